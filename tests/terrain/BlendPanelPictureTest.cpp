// The texture-blending panel below the places tree, used with the real
// mouse over the engine widget: a terrain of two texture channels (red and
// blue), the slider's handle dragged from 0 to 100 and back to the middle;
// the view draws the first channel at 0 (through the chooser's pair), the
// second alone at 100 and both blended between, and its own change moves
// the slider. Pictures of each step go to build/test-pictures.
#include "tests/engine/ChannelDatasetSupport.h" // before the GL headers of the widget

#include "engine/dataset/TerrainDatasetInterface.h"
#include "engine/render/BlendedTerrainSurface.h"
#include "engine/render/BlendingState.h"
#include "engine/render/SingleTexturedTerrainSurface.h"
#include "engine/render/Terrain.h"
#include "engine/render/TextureBlendSettings.h"
#include "engine/gl/Camera.h"
#include "shapelib/BlendLayerWidget.h"
#include "shapelib/SHPWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/terrain/WidgetPictureSupport.h"
#include "engine/render/TerrainEngine.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <memory>
#include <string>

namespace blendpanelpicture {
namespace {

// A DXT1 texture cell of one colour (RGB 565).
std::string colourCell(std::uint16_t colour)
{
    std::string cell;
    for (std::uint32_t word : { 7u, 4u, 4u })
        cell.append(reinterpret_cast<const char*>(&word), 4);
    cell.append(reinterpret_cast<const char*>(&colour), 2);
    cell.append(reinterpret_cast<const char*>(&colour), 2);
    cell.append(4, '\0');
    return cell;
}

// "<dir>/blend": the flat patch of the channel datasets (600000 to 605000 m
// east, 5197000 to 5200000 m north, about 1000 m high) with "texturemap"
// red and "texturemap2" blue.
std::string writeTwoColourTerrain(const TempDir& dir)
{
    storewriter::ChannelGeoreference geo;
    geo.extentX = 5000;
    geo.extentY = -3000;
    geo.tileEdge = 64;
    const std::vector<std::string> names = { "geometry", "texturemap", "texturemap2" };
    std::vector<storewriter::DatasetChannel> layouts;
    for (const std::string& name : names)
        layouts.push_back({ storewriter::channelHeader(name, geo) });
    const std::string path = dir.file("blend");
    storewriter::DatasetWriter writer;
    EXPECT_TRUE(writer.create(path, layouts)) << writer.error();
    const std::string cells[] = { channeldataset::patchCell(), colourCell(0xf800), colourCell(0x001f) };
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(writer.fillChannel(i, [&](std::uint32_t, std::uint32_t, std::uint32_t) { return cells[i]; }))
            << writer.error();
    EXPECT_TRUE(writer.writeBoundingBoxes(path, 0, [](std::uint32_t, std::uint32_t, std::uint32_t) {
        return min_max_t { 1000.0f, 1060.0f };
    })) << writer.error();
    EXPECT_TRUE(writer.finish()) << writer.error();
    return path;
}

class BlendPanelPicture : public testing::Test, protected widgetpicture::EngineWidgetScene {
protected:
    BlendPanelPicture()
    {
        ini.set("TMAP_BLEND_ENABLE", "1");
        ini.set("TMAP_BLEND_VALUE", "0");
        // From the south, over the patch's southern edge, at its middle.
        widgetpicture::setStartView(ini, "(602500, 5192000, 4000)", "(602500, 5198500, 1000)");
        BlendingState::instance()->readFromIni(INIFile::instance());
    }
    ~BlendPanelPicture() override
    {
        if (widget)
            widget->setShapeWidget(nullptr);
        panel.reset();
        dropWidget();
        TextureBlendSettings::instance() = savedSettings;
        INIFile none;
        BlendingState::instance()->readFromIni(none);
    }
    // Drags the slider's handle with the left button to x in the slider.
    void dragHandle(QSlider& slider, int x)
    {
        QStyleOptionSlider option;
        option.initFrom(&slider);
        option.orientation = slider.orientation();
        option.minimum = slider.minimum();
        option.maximum = slider.maximum();
        option.sliderPosition = slider.sliderPosition();
        option.sliderValue = slider.value();
        option.tickPosition = slider.tickPosition();
        option.tickInterval = slider.tickInterval();
        option.pageStep = slider.pageStep();
        const QRect handle = slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
        const QPoint from = handle.center();
        QTest::mousePress(&slider, Qt::LeftButton, {}, from);
        // The toolkit's test moves carry no button in this Qt: the moves a
        // hand makes while holding the button, as the window system sends them.
        const int steps = 10;
        for (int i = 1; i <= steps; ++i) {
            const QPoint at(from.x() + (x - from.x()) * i / steps, from.y());
            QMouseEvent move(QEvent::MouseMove, at, slider.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&slider, &move);
        }
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(x, from.y()));
    }

    TextureBlendSettings savedSettings = TextureBlendSettings::instance();
    TempDir data;
    std::unique_ptr<shp::SHPWidget> panel;
};

TEST_F(BlendPanelPicture, DraggingTheSliderBlendsTheReliefBetweenItsTwoChannels)
{
    ASSERT_NO_FATAL_FAILURE(startWidget(320, 240));
    addController(new widgetpicture::StillMode);
    ASSERT_TRUE(widget->addTerrainDataset(writeTwoColourTerrain(data), false));
    controller->reset();
    widget->finishInitialisation();

    // The places panel as the main window makes it, registered with the view.
    panel = std::make_unique<shp::SHPWidget>(nullptr, "shpWidget", Qt::WindowFlags(), false, nullptr, nullptr);
    widget->setShapeWidget(panel.get());
    QSlider* slider = panel->findChild<QSlider*>(QStringLiteral("texture_blend_slider"));
    ASSERT_NE(slider, nullptr);
    ASSERT_NE(panel->blendLayerWidget(), nullptr);
    EXPECT_TRUE(panel->blendLayerWidget()->twoChannels());
    EXPECT_EQ(panel->blendLayerWidget()->leftText(), QStringLiteral("Luftbild"));
    EXPECT_EQ(panel->blendLayerWidget()->rightText(), QStringLiteral("Karte"));
    panel->resize(260, 400);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get(), 10000));
    testsupport::savePicture(panel->grab().toImage(), "BlendPanel_panel");

    Terrain& terrain = *widget->engine().getTerrains().front();
    auto* blend = dynamic_cast<BlendedTerrainSurface*>(terrain.getSurface("blendmaps"));
    auto* single = dynamic_cast<SingleTexturedTerrainSurface*>(terrain.getSurface("tmap"));
    ASSERT_NE(blend, nullptr);
    ASSERT_NE(single, nullptr);
    testsupport::savePicture(settledFrame(), "BlendPanel_relief_at_0");
    EXPECT_EQ(widget->blendValue(), 0);
    // The chooser's pair reached the view: source first.
    EXPECT_EQ(blend->channelName(0), "texturemap");
    EXPECT_EQ(blend->channelName(1), "texturemap2");

    dragHandle(*slider, slider->width() - 2);
    EXPECT_EQ(slider->value(), 100);
    EXPECT_EQ(widget->blendValue(), 100);
    EXPECT_EQ(terrain.activeSurface(), single);
    EXPECT_EQ(single->channelName(0), "texturemap2") << "at 100 the second channel alone";
    testsupport::savePicture(panel->grab().toImage(), "BlendPanel_panel_at_100");
    testsupport::savePicture(settledFrame(), "BlendPanel_relief_at_100");

    dragHandle(*slider, slider->width() / 2);
    const int middle = slider->value();
    EXPECT_GT(middle, 30);
    EXPECT_LT(middle, 70);
    EXPECT_EQ(widget->blendValue(), middle);
    EXPECT_EQ(terrain.activeSurface(), blend);
    EXPECT_NEAR(blend->blendShader()->blendFactor, 1.0f - middle / 100.0f, 0.011f) << "both channels, blended";
    testsupport::savePicture(settledFrame(), "BlendPanel_relief_blended");

    // The view's own change (Alt and the wheel) moves the slider.
    widget->setTextureBlending(0);
    EXPECT_EQ(slider->value(), 0);
}

// The relief of one image channel: nothing to blend to. The slider is
// disabled and says why; asked for the second channel all the same (a
// wheel with Alt, a configured start value), the relief keeps its image.
TEST_F(BlendPanelPicture, WithOneImageChannelTheSliderIsDisabledAndTheReliefKeepsItsImage)
{
    ASSERT_NO_FATAL_FAILURE(startWidget(320, 240));
    addController(new widgetpicture::StillMode);
    ASSERT_NO_FATAL_FAILURE(showRelief());
    ASSERT_FALSE(widget->engine().getTerrains().front()->dataset()->hasChannel("texturemap2"));
    const QImage before = settledFrame();

    panel = std::make_unique<shp::SHPWidget>(nullptr, "shpWidget", Qt::WindowFlags(), false, nullptr, nullptr);
    widget->setShapeWidget(panel.get());
    QSlider* slider = panel->findChild<QSlider*>(QStringLiteral("texture_blend_slider"));
    ASSERT_NE(slider, nullptr);
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_TRUE(slider->toolTip().contains(QStringLiteral("nur einen Bildkanal"))) << slider->toolTip().toStdString();
    EXPECT_TRUE(slider->toolTip().contains(QStringLiteral("texturemap2"))) << slider->toolTip().toStdString();
    panel->resize(260, 400);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get(), 10000));
    testsupport::savePicture(panel->grab().toImage(), "BlendPanel_one_channel_panel");

    widget->setTextureBlending(100);
    EXPECT_EQ(widget->blendValue(), 0) << "no channel to blend to";
    EXPECT_EQ(slider->value(), 0);
    const QImage after = settledFrame();
    testsupport::savePicture(after, "BlendPanel_one_channel_relief");
    EXPECT_LT(widgetpicture::meanDifference(before, after), 2.0) << "the relief keeps its one image";
}

} // namespace
} // namespace blendpanelpicture
