// The settings dialog's grid and weather boxes over the relief: the view
// redraws as soon as the user changes them, with the grid and with fog, and
// "Abbrechen" brings the earlier picture back. The dialog talks to the real
// engine widget through its settings entries.
#include "terrain/ui/SettingDialog.h"

#include "engine/gl/GridOptions.h"
#include "engine/render/Terrain.h"
#include "engine/render/TextureBlendSettings.h"
#include "engine/render/FogSettings.h"
#include "terrain/base/EditableValueSlider.h"
#include "terrain/ui/FogOptionsWidget.h"
#include "terrain/ui/GridOptionsWidget.h"
#include "tests/terrain/WidgetPictureSupport.h"
#include "engine/render/TerrainEngine.h"

#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace settingdialogrelieftest {

namespace {

// Share of the lower half that is nearly white (the grid's lines).
double whiteShare(const QImage& picture)
{
    return widgetpicture::lowerHalfShare(picture, [](QColor c) { return widgetpicture::isWhite(c); });
}

double meanLowerGrey(const QImage& picture)
{
    double sum = 0.0;
    int count = 0;
    for (int y = picture.height() / 2; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x, ++count)
            sum += qGray(picture.pixel(x, y));
    return count ? sum / count : 0.0;
}

class SettingDialogOverRelief : public testing::Test, protected widgetpicture::EngineWidgetScene {
protected:
    SettingDialogOverRelief()
    {
        // Neither grid nor fog at first.
        GridOptions::instance() = GridOptions();
        GridOptions::instance().enabled = false;
        FogSettings::instance() = FogSettings();
        ini.set("START_NAVIGATIONMODE", "NM_HELICOPTER");
        // The grid is drawn by the terrain shader.
        ini.set("GLSL_ENABLED", "1");
    }
    ~SettingDialogOverRelief() override
    {
        dialog.reset();
        dropWidget();
        setGLSLSupported(m_glslBefore);
        GridOptions::instance() = GridOptions();
        FogSettings::instance() = FogSettings();
    }
    // Frames drawn because the view was asked to repaint (not asked here).
    QImage redrawn()
    {
        QImage picture;
        EXPECT_TRUE(settle(picture, false));
        return picture;
    }
    // The box's check indicator with the keyboard.
    static void toggle(QGroupBox* box)
    {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Space);
    }

    const bool m_glslBefore = isGLSLSupported();
    std::unique_ptr<SettingDialog> dialog;
};

TEST_F(SettingDialogOverRelief, ViewRedrawsWithGridAndFog)
{
    ASSERT_NO_FATAL_FAILURE(startWidget(400, 300));
    addController(new widgetpicture::StillMode("NM_HELICOPTER"));
    ASSERT_NO_FATAL_FAILURE(showRelief());
    const QImage before = settledFrame();
    ASSERT_FALSE(before.isNull());
    testsupport::savePicture(before, "SettingDialog_relief_before");

    dialog = std::make_unique<SettingDialog>(nullptr);
    dialog->connectEngineWidget(widget.get());
    dialog->showSettings(true);
    dialog->setCamController(controller.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    EXPECT_FALSE(dialog->gridWidget()->isChecked());

    // The grid switched on: the view redraws by itself, with white lines.
    dialog->setCurrentPage(8);
    toggle(dialog->gridWidget());
    ASSERT_TRUE(GridOptions::instance().enabled);
    const QImage grid = redrawn();
    testsupport::savePicture(grid, "SettingDialog_relief_grid");
    EXPECT_GT(whiteShare(grid), whiteShare(before) + 0.005) << whiteShare(before) << " " << whiteShare(grid);

    // "Nebel": the far terrain fades into the fog's light grey.
    dialog->setCurrentPage(9);
    QComboBox* effect = dialog->weatherWidget()->effectBox();
    effect->setFocus();
    QTest::keyClick(effect, Qt::Key_Down);
    QTest::keyClick(effect, Qt::Key_Down);
    ASSERT_EQ(FogSettings::instance().effect, 2);
    ASSERT_TRUE(FogSettings::instance().enabled);
    const QImage fog = redrawn();
    testsupport::savePicture(fog, "SettingDialog_relief_grid_fog");
    EXPECT_GT(meanLowerGrey(fog), meanLowerGrey(grid) + 10.0) << meanLowerGrey(grid) << " " << meanLowerGrey(fog);

    // Both boxes as the dialog shows them.
    testsupport::savePicture(dialog->gridWidget()->grab().toImage(), "SettingDialog_grid_box");
    testsupport::savePicture(dialog->weatherWidget()->grab().toImage(), "SettingDialog_weather_box");

    // "Abbrechen": both boxes go back to their saved state, and so does the
    // view.
    QTest::mouseClick(dialog->m_cancelButton, Qt::LeftButton);
    EXPECT_FALSE(GridOptions::instance().enabled);
    EXPECT_FALSE(FogSettings::instance().enabled);
    const QImage after = redrawn();
    testsupport::savePicture(after, "SettingDialog_relief_cancelled");
    EXPECT_LT(widgetpicture::meanDifference(before, after), 1.0);
}

// Without GLSL the terrain is drawn by the fixed-function surface over the
// ARB warp: "Atmosphäre" at 3000 m sight fades the relief seen from afar
// into the fog's colour too.
TEST_F(SettingDialogOverRelief, FogFadesTheReliefWithoutGLSL)
{
    ini.set("GLSL_ENABLED", "0");
    ASSERT_NO_FATAL_FAILURE(startWidget(400, 300));
    ASSERT_FALSE(isGLSLSupported());
    addController(new widgetpicture::StillMode("NM_HELICOPTER"));
    ASSERT_NO_FATAL_FAILURE(showRelief());
    const QImage clear = settledFrame();
    ASSERT_FALSE(clear.isNull());

    dialog = std::make_unique<SettingDialog>(nullptr);
    dialog->connectEngineWidget(widget.get());
    dialog->showSettings(true);
    dialog->setCamController(controller.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    dialog->setCurrentPage(9);
    QComboBox* effect = dialog->weatherWidget()->effectBox();
    effect->setFocus();
    QTest::keyClick(effect, Qt::Key_Down);
    ASSERT_EQ(FogSettings::instance().effect, 1);
    // The distance as typed into the slider's field.
    dialog->weatherWidget()->maxSightSlider()->setValue(3000.0);
    ASSERT_FLOAT_EQ(FogSettings::instance().maxSightDistance, 3000.0f);
    const QImage fog = redrawn();
    testsupport::savePicture(clear, "SettingDialog_relief_fixed_function_clear");
    testsupport::savePicture(fog, "SettingDialog_relief_fixed_function_fog");
    EXPECT_GT(widgetpicture::meanDifference(clear, fog), 20.0);
}

// "Darstellungsqualität" at "Niedrig" and "OK": the view redraws by itself,
// and the LOD pass chooses coarser cells, fewer triangles, for the same view.
TEST_F(SettingDialogOverRelief, LowQualityDrawsFewerTrianglesAtOnce)
{
    // Samples of 25 m in small cells: levels enough for the pass to choose
    // from (the shared relief of 100 m is drawn whole at any quality).
    std::string error;
    reliefPath = dataDir.filePath("fine").toStdString();
    ASSERT_TRUE(relieftest::makeRelief(reliefPath, &error, 25.0, 2, 64)) << error;
    ASSERT_NO_FATAL_FAILURE(startWidget(400, 300));
    addController(new widgetpicture::StillMode("NM_HELICOPTER"));
    ASSERT_NO_FATAL_FAILURE(showRelief());
    const QImage high = settledFrame();
    ASSERT_FALSE(high.isNull());
    ASSERT_FALSE(widget->engine().getTerrains().empty());
    const unsigned highTriangles = widget->engine().getTerrains().front()->getTriangleCount();
    testsupport::savePicture(high, "SettingDialog_relief_quality_high");

    dialog = std::make_unique<SettingDialog>(nullptr);
    dialog->connectEngineWidget(widget.get());
    dialog->showSettings(true);
    dialog->setCamController(controller.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    dialog->setCurrentPage(0);
    dialog->imageQualitySlider->setFocus();
    QTest::keyClick(dialog->imageQualitySlider, Qt::Key_Home);
    ASSERT_EQ(dialog->imageQualitySlider->value(), dialog->imageQualitySlider->minimum());
    QTest::mouseClick(dialog->m_okButton, Qt::LeftButton);

    const QImage low = redrawn();
    const unsigned lowTriangles = widget->engine().getTerrains().front()->getTriangleCount();
    testsupport::savePicture(low, "SettingDialog_relief_quality_low");
    EXPECT_LT(double(lowTriangles), 0.8 * highTriangles) << highTriangles << " " << lowTriangles;
    EXPECT_GT(widgetpicture::meanDifference(high, low), 0.2);
}

} // namespace

} // namespace settingdialogrelieftest
