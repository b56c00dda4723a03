// The settings dialog over a recorded view: which pages it offers, the speed
// and quality mappings, what "OK" applies and stores, what "Abbrechen" puts
// back, and the position display codes the combos cannot show.
#include "terrain/ui/SettingDialog.h"

#include "config/FollowPathSettings.h"
#include "engine/gl/GridOptions.h"
#include "config/INIFile.h"
#include "config/StartConfiguration.h"
#include "config/UserScopeSettings.h"
#include "config/UserSettingsStore.h"
#include "engine/gl/Camera.h"
#include "engine/render/FogSettings.h"
#include "terrain/analysis/FlyThroughFollowablePathWidget.h"
#include "terrain/analysis/FollowPathParameterWidget.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/base/EditableValueSlider.h"
#include "terrain/ui/FogOptionsWidget.h"
#include "terrain/ui/GridOptionsWidget.h"
#include "terrain/widget/SettingsCallbacks.h"
#include "tests/config/ConfigTestSupport.h"
#include "tests/ui/RecordedSettingsView.h"
#include "tests/ui/UiTestSupport.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace settingdialogtest {

namespace {

using Keys = std::map<std::string, std::string>;
using uitest::RecordedView;

// A fresh configuration with the keys, per-user settings in a scratch
// folder, fresh live records and the recorded view; the dialog made on
// the start values of that configuration.
class SettingDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
        resetRecords();
        view.install();
    }
    void TearDown() override
    {
        dialog.reset();
        start.reset();
        RecordedView::uninstall();
        UserSettingsStore::destroy();
        resetRecords();
    }
    static void resetRecords()
    {
        FogSettings::instance() = FogSettings();
        GridOptions::instance() = GridOptions();
        FollowPathSettings::instance() = FollowPathSettings();
    }
    void make(const Keys& keys = {})
    {
        uitest::freshConfiguration(keys);
        UserSettingsStore::create("VelmarokTest", "SettingDialog");
        start = std::make_unique<StartConfiguration>(INIFile::instance());
        dialog = std::make_unique<SettingDialog>(nullptr, start.get());
    }
    // Opened as the main window opens it.
    void open()
    {
        dialog->showSettings(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    std::vector<int> visibleRows() const
    {
        std::vector<int> rows;
        for (int row = 0; row < dialog->m_settingTypeList->count(); ++row)
            if (!dialog->m_settingTypeList->isRowHidden(row))
                rows.push_back(row);
        return rows;
    }
    void clickOk() { QTest::mouseClick(dialog->m_okButton, Qt::LeftButton); }
    // The stored per-user value as a later run reads it.
    QVariant stored(const char* key)
    {
        return UserSettingsStore::instance().settings().value(QString::fromLatin1(key));
    }

    QTemporaryDir home;
    RecordedView view;
    std::unique_ptr<StartConfiguration> start;
    std::unique_ptr<SettingDialog> dialog;
};

TEST_F(SettingDialogTest, PagesFollowTheirSwitches)
{
    struct Case {
        Keys keys;
        std::vector<int> rows;
    };
    const Case cases[] = {
        { {}, { 2, 3, 4, 5, 6, 8, 9 } },
        { { { "ADJUSTABLE_USER_SETTINGS", "true" } }, { 1, 2, 3, 4, 5, 6, 8, 9 } },
        { { { "AVAILABILITY/STEREO_MODE", "false" }, { "AVAILABILITY/EXPORT_TO_GPX_FUNCTION", "false" } },
            { 2, 4, 6, 8, 9 } },
        { { { "AVAILABILITY/FOLLOW_PATH_FUNCTION", "false" }, { "AVAILABILITY/FLY_THROUGH_PATH_FUNCTION", "true" } },
            { 2, 3, 4, 5, 7, 8, 9 } },
        { { { "AVAILABILITY/GRID", "false" }, { "AVAILABILITY/WEATHER_EFFECTS", "false" } }, { 2, 3, 4, 5, 6 } },
    };
    for (const Case& c : cases) {
        make(c.keys);
        open();
        EXPECT_EQ(visibleRows(), c.rows) << ::testing::PrintToString(c.keys);
        // Opened on the quality page.
        EXPECT_EQ(dialog->m_settingTypeList->currentRow(), 2);
        EXPECT_EQ(dialog->widgetStack->currentWidget(), dialog->qualityPage);
        const bool grid = !c.keys.count("AVAILABILITY/GRID");
        EXPECT_EQ(dialog->gridWidget()->isChecked(), grid);
        EXPECT_EQ(GridOptions::instance().enabled, grid) << "the unchecked box switches the live grid off";
        EXPECT_EQ(dialog->weatherWidget()->isChecked(), !c.keys.count("AVAILABILITY/WEATHER_EFFECTS"));
        dialog.reset();
        resetRecords();
    }

    // The stacked pages: the two feature pages in place of the
    // placeholders, the boxes on theirs; the opening angle only on demand.
    make({ { "AVAILABILITY/ADJUSTABLE_FOV", "true" } });
    EXPECT_EQ(dialog->windowTitle(), "Einstellungen");
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowContextHelpButtonHint);
    ASSERT_EQ(dialog->widgetStack->count(), 10);
    EXPECT_EQ(dialog->widgetStack->widget(6), dialog->followPathPage());
    EXPECT_EQ(dialog->widgetStack->widget(7), dialog->flyThroughPage());
    EXPECT_EQ(dialog->widgetStack->indexOf(dialog->flightParamsPage), -1);
    EXPECT_EQ(dialog->widgetStack->indexOf(dialog->flyThrougProxyPage), -1);
    EXPECT_EQ(dialog->gridWidget()->parentWidget(), dialog->gridPage);
    EXPECT_EQ(dialog->weatherWidget()->parentWidget(), dialog->weatherVisbilityPage);
    open();
    EXPECT_TRUE(dialog->fieldOfViewWidget->isVisibleTo(dialog.get()));
    // Choosing a row with the mouse shows its page.
    QListWidget* list = dialog->m_settingTypeList;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(9)).center());
    EXPECT_EQ(dialog->widgetStack->currentWidget(), dialog->weatherVisbilityPage);
    make();
    open();
    EXPECT_FALSE(dialog->fieldOfViewWidget->isVisibleTo(dialog.get()));
}

TEST_F(SettingDialogTest, SpeedLimitsAreValidated)
{
    struct Case {
        const char* minimum;
        const char* maximum;
        double usedMinimum;
        double usedMaximum;
        bool minWarning;
        bool maxWarning;
    };
    const Case cases[] = {
        { "0.5", "3", 0.5, 3.0, false, false },
        { "1.0", "1.0", 0.25, 2.0, true, true },
        { "0", "4", 0.25, 4.0, true, false },
        { "-0.5", "0.5", 0.25, 2.0, true, true },
    };
    for (const Case& c : cases) {
        configtest::CapturedLog log(100);
        make({ { "USER_NAVIGATION_MIN_SPEED", c.minimum }, { "USER_NAVIGATION_MAX_SPEED", c.maximum } });
        const std::string lines = log.out() + log.err();
        EXPECT_DOUBLE_EQ(dialog->minimumSpeedFactor(), c.usedMinimum) << c.minimum;
        EXPECT_DOUBLE_EQ(dialog->maximumSpeedFactor(), c.usedMaximum) << c.maximum;
        EXPECT_EQ(lines.find("Invalid navigation min speed: ") != std::string::npos, c.minWarning) << lines;
        EXPECT_EQ(lines.find("! Must be in ]0,1[") != std::string::npos, c.minWarning) << lines;
        EXPECT_EQ(lines.find("Invalid navigation max speed: ") != std::string::npos, c.maxWarning) << lines;
        EXPECT_EQ(lines.find("! Must be greater than 1") != std::string::npos, c.maxWarning) << lines;
    }
}

TEST_F(SettingDialogTest, SpeedSliderMapsToFactorsPerAxis)
{
    make({ { "USER_NAVIGATION_MIN_SPEED", "0.25" }, { "USER_NAVIGATION_MAX_SPEED", "3" } });
    const std::pair<int, double> positions[] = { { 10, 1.0 }, { 0, 0.25 }, { 20, 3.0 }, { 5, 0.625 }, { 15, 2.0 } };
    for (const auto& [position, factor] : positions) {
        EXPECT_DOUBLE_EQ(dialog->sliderToSpeedFactor(position), factor) << position;
        EXPECT_EQ(dialog->speedFactorToSlider(factor), position) << factor;
    }

    // The navigation page is hidden from the list but its controls still
    // work: the user moves the slider for one axis, then takes another.
    open();
    QListWidget* axes = dialog->m_speedParamList;
    EXPECT_EQ(axes->currentRow(), -1);
    axes->setCurrentRow(1);
    EXPECT_EQ(dialog->m_speedSlider->value(), 10);
    dialog->m_speedSlider->setFocus();
    QTest::keyClick(dialog->m_speedSlider, Qt::Key_Home);
    axes->setCurrentRow(2);
    EXPECT_DOUBLE_EQ(dialog->speedFactor(1), 0.25);
    QTest::keyClick(dialog->m_speedSlider, Qt::Key_End);
    clickOk();
    // The current axis takes the slider on "OK"; all seven are stored.
    EXPECT_DOUBLE_EQ(UserSettingsStore::instance().userSpeed(1), 0.25);
    EXPECT_DOUBLE_EQ(UserSettingsStore::instance().userSpeed(2), 3.0);
    EXPECT_DOUBLE_EQ(UserSettingsStore::instance().userSpeed(0), 1.0);
    UserSettingsStore::destroy();
    EXPECT_DOUBLE_EQ(UserSettingsStore::create("VelmarokTest", "SettingDialog").userSpeed(2), 3.0);
}

TEST_F(SettingDialogTest, QualitySliderShowsAndAppliesThePixelError)
{
    struct Case {
        bool expert;
        int position; // of pixel error 2.0
        int minimum;
        int maximum;
        double oneStepLeft; // the pixel error one position to the left
    };
    const Case cases[] = {
        { false, 140, 0, 160, 2.025 },
        { true, 90, -10, 100, std::pow(2.0, 1.1) },
    };
    for (const Case& c : cases) {
        make({ { "EXPERT_QUALITY_SETTINGS", c.expert ? "true" : "false" } });
        EXPECT_EQ(dialog->expertQuality(), c.expert);
        EXPECT_EQ(dialog->imageQualitySlider->value(), c.position) << "PIXEL_ERROR's default at reset";
        EXPECT_EQ(dialog->imageQualitySlider->minimum(), c.minimum);
        EXPECT_EQ(dialog->imageQualitySlider->maximum(), c.maximum);
        view.pixelError = 2.0f;
        view.calls.clear();
        open();
        EXPECT_EQ(dialog->imageQualitySlider->value(), c.position);
        // Unmoved: no pixel error is applied.
        clickOk();
        EXPECT_EQ(std::count_if(view.calls.begin(), view.calls.end(),
                      [](const std::string& call) { return call.rfind("setPixelError", 0) == 0; }),
            0);
        open();
        dialog->imageQualitySlider->setFocus();
        QTest::keyClick(dialog->imageQualitySlider, Qt::Key_Left);
        clickOk();
        EXPECT_NEAR(view.pixelError, c.oneStepLeft, 1e-5) << c.expert;
        // The ends of the slider.
        EXPECT_DOUBLE_EQ(dialog->sliderToPixelError(c.maximum), c.expert ? 1.0 : 1.5);
        EXPECT_DOUBLE_EQ(dialog->sliderToPixelError(c.minimum), c.expert ? 2048.0 : 5.5);
        // A pixel error that is not positive has no logarithm: the left end.
        EXPECT_EQ(dialog->pixelErrorToSlider(0.0), c.expert ? c.minimum : 220);
    }
}

TEST_F(SettingDialogTest, OkWithoutChangesAppliesOnlyTheStereoPreset)
{
    make();
    Camera camera;
    camera.setFieldOfView(60.0);
    QtCamController controller(nullptr, "camcontroller", nullptr);
    controller.setCamera(&camera);
    open();
    dialog->setCamController(&controller);
    EXPECT_DOUBLE_EQ(dialog->fieldOfViewSlider()->value(), 60.0);
    // The engine's pair is the middle preset.
    EXPECT_EQ(dialog->stereoCombo->currentIndex(), 1);
    EXPECT_EQ(dialog->coordinateSystemCB->currentData().toInt(), 2);
    EXPECT_EQ(dialog->heightSystemCB->currentData().toInt(), 3);
    EXPECT_EQ(dialog->shownInfoCB->currentIndex(), 2);
    camera.setFieldOfView(30.0);
    clickOk();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(view.calls, (std::vector<std::string> { "setFocalLength 580", "setEyeSeparation 25" }));
    // Written all the same: mask, speed factors, format and datum, angle.
    EXPECT_TRUE(stored("UserSettingParams").isValid());
    EXPECT_TRUE(stored("UserSpeed").isValid());
    EXPECT_EQ(stored("OSDFormat").toInt(), 2);
    EXPECT_EQ(stored("OSDHeightDatum").toInt(), 3);
    EXPECT_FLOAT_EQ(INIFile::instance().getReal("FIELD_OF_VIEW"), 60.0f);
    EXPECT_DOUBLE_EQ(camera.getFieldOfView(), 60.0);

    // Choosing another preset applies its pair.
    view.calls.clear();
    open();
    dialog->stereoCombo->setCurrentIndex(0);
    clickOk();
    EXPECT_EQ(view.calls, (std::vector<std::string> { "setFocalLength 300", "setEyeSeparation 20" }));
}

TEST_F(SettingDialogTest, ExpertStereoAppliesMovedSlidersOnly)
{
    make({ { "EXPERT_STEREO_SETTINGS", "true" } });
    EXPECT_TRUE(dialog->simpleSettingsGB->isHidden());
    EXPECT_FALSE(dialog->eyeSepGB->isHidden());
    EXPECT_EQ(dialog->focalLengthSlider->value(), 100) << "FOCAL_LENGTH 1000 clamped";
    view.focalLength = 580.0f;
    view.eyeSeparation = 25.0f;
    open();
    EXPECT_EQ(dialog->focalLengthSlider->value(), 100);
    EXPECT_EQ(dialog->eyeseparationSlider->value(), 25);
    dialog->eyeseparationSlider->setFocus();
    QTest::keyClick(dialog->eyeseparationSlider, Qt::Key_Right);
    clickOk();
    EXPECT_EQ(view.calls, (std::vector<std::string> { "setEyeSeparation 26" }));
}

TEST_F(SettingDialogTest, SaveMaskFollowsTheBoxes)
{
    make({ { "ADJUSTABLE_USER_SETTINGS", "true" }, { "SAVE_CAMERA_POS_SETTING", "false" } });
    UserSettingsStore::instance().setUserSettingParams(-1);
    open();
    EXPECT_FALSE(dialog->m_saveCameraPostion->isEnabled());
    EXPECT_FALSE(dialog->m_saveCameraPostion->isChecked()) << "a disabled box stays unchecked";
    EXPECT_TRUE(dialog->m_saveMap->isChecked());
    // The user unchecks "Kompass" (bit 2).
    QTest::mouseClick(dialog->m_saveCompass, Qt::LeftButton);
    clickOk();
    EXPECT_EQ(UserSettingsStore::instance().userSettingParams(), 0xFFF & ~(1 << 2) & ~(1 << 5));
}

TEST_F(SettingDialogTest, WayPointSliderAtItsMaximumMeansNoLimit)
{
    make({ { "GPX_EXPORT_MAX_VERTICES_MAX", "1000" } });
    open();
    EXPECT_EQ(dialog->wayPointSlider->value(), 450);
    EXPECT_EQ(dialog->currentWayPoints->text(), "450");
    EXPECT_EQ(dialog->wayPointSlider->maximum(), 1000);
    dialog->wayPointSlider->setFocus();
    QTest::keyClick(dialog->wayPointSlider, Qt::Key_End);
    EXPECT_EQ(dialog->currentWayPoints->text(), "Unbegrenzt");
    clickOk();
    EXPECT_EQ(INIFile::instance().getString("GPX_EXPORT_MAX_VERTICES"), "2147483647");
    // Shown again: the stored "no limit" sits at the right end.
    open();
    EXPECT_EQ(dialog->wayPointSlider->value(), 1000);
    EXPECT_EQ(dialog->currentWayPoints->text(), "Unbegrenzt");
    QTest::keyClick(dialog->wayPointSlider, Qt::Key_PageDown);
    EXPECT_EQ(dialog->currentWayPoints->text(), "990");
    clickOk();
    EXPECT_EQ(INIFile::instance().getString("GPX_EXPORT_MAX_VERTICES"), "990");
}

TEST_F(SettingDialogTest, ChoosingThePointOfInterestShowsItsMarker)
{
    make();
    QSignalSpy marker(dialog.get(), &SettingDialog::poiMarkerSetVisible);
    open();
    dialog->shownInfoCB->setFocus();
    QTest::keyClick(dialog->shownInfoCB, Qt::Key_Up);
    EXPECT_EQ(dialog->shownInfoCB->currentIndex(), 1);
    clickOk();
    ASSERT_EQ(marker.count(), 1);
    EXPECT_TRUE(marker.takeFirst().at(0).toBool());
    EXPECT_EQ(view.infoType, 2);

    open();
    EXPECT_EQ(dialog->shownInfoCB->currentIndex(), 1);
    QTest::keyClick(dialog->shownInfoCB, Qt::Key_Up);
    clickOk();
    ASSERT_EQ(marker.count(), 1);
    EXPECT_FALSE(marker.takeFirst().at(0).toBool());
    EXPECT_EQ(view.infoType, 1);

    // Unchanged: nothing.
    open();
    clickOk();
    EXPECT_EQ(marker.count(), 0);
}

TEST_F(SettingDialogTest, CodesWithoutAnItemAreKeptOnOk)
{
    struct Case {
        int format;
        int heightDatum;
        bool formatShown;
        bool datumShown;
    };
    const Case cases[] = {
        { 4, 2, false, false }, { 5, 4, true, false }, { 3, 3, false, true }, // UTMREF without its switch
        { 1, 1, true, false }, // the ellipsoid without its switch
    };
    for (const Case& c : cases) {
        make();
        view.format = c.format;
        view.heightDatum = c.heightDatum;
        view.calls.clear();
        open();
        EXPECT_EQ(dialog->coordinateSystemCB->currentIndex() >= 0, c.formatShown) << c.format;
        EXPECT_EQ(dialog->heightSystemCB->currentIndex() >= 0, c.datumShown) << c.heightDatum;
        clickOk();
        for (const std::string& call : view.calls)
            EXPECT_TRUE(call.rfind("setOsd", 0) != 0) << call;
        EXPECT_EQ(view.format, c.format);
        EXPECT_EQ(view.heightDatum, c.heightDatum);
        EXPECT_EQ(stored("OSDFormat").toInt(), c.format);
        EXPECT_EQ(stored("OSDHeightDatum").toInt(), c.heightDatum);
        dialog.reset();
    }

    // A chosen item is applied.
    make({ { "AVAILABILITY/COORDINATESYSTEM_UTMREF", "true" }, { "AVAILABILITY/HEIGHTSYSTEM_WGS84_ELLPS", "true" } });
    view.format = 4;
    view.heightDatum = 2;
    view.calls.clear();
    open();
    dialog->coordinateSystemCB->setCurrentIndex(dialog->coordinateSystemCB->findData(3));
    dialog->heightSystemCB->setCurrentIndex(dialog->heightSystemCB->findData(1));
    clickOk();
    EXPECT_EQ(view.format, 3);
    EXPECT_EQ(view.heightDatum, 1);
    EXPECT_EQ(stored("OSDFormat").toInt(), 3);
}

TEST_F(SettingDialogTest, CancelRestoresGridAndWeatherAndCentresTheSpeedSlider)
{
    make();
    open();
    // The saved state is what "OK" left last.
    clickOk();
    const GridOptions grid = GridOptions::instance();
    open();
    dialog->m_speedParamList->setCurrentRow(0);
    dialog->m_speedSlider->setValue(3);
    dialog->setCurrentPage(8);
    dialog->gridWidget()->projectionBox()->setCurrentIndex(1);
    EXPECT_EQ(GridOptions::instance().targetProjection, int(GridOptions::Geographic)) << "the live grid at once";
    dialog->setCurrentPage(9);
    dialog->weatherWidget()->effectBox()->setCurrentIndex(2);
    EXPECT_TRUE(FogSettings::instance().enabled);
    QTest::mouseClick(dialog->m_cancelButton, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(GridOptions::instance().targetProjection, grid.targetProjection);
    EXPECT_FLOAT_EQ(GridOptions::instance().sizeX, grid.sizeX);
    EXPECT_FALSE(FogSettings::instance().enabled);
    EXPECT_EQ(FogSettings::instance().effect, 0);
    EXPECT_EQ(dialog->m_speedSlider->value(), 10);
    EXPECT_DOUBLE_EQ(dialog->speedFactor(0), 1.0) << "the factor changes when the slider is next taken over";

    // Escape cancels the same way.
    open();
    dialog->weatherWidget()->effectBox()->setCurrentIndex(3);
    EXPECT_TRUE(FogSettings::instance().enabled);
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(FogSettings::instance().enabled);
    EXPECT_EQ(FogSettings::instance().effect, 0);

    // "OK" keeps them: a later "Zurücksetzen" returns to that state.
    open();
    dialog->weatherWidget()->effectBox()->setCurrentIndex(2);
    clickOk();
    open();
    dialog->weatherWidget()->effectBox()->setCurrentIndex(0);
    QTest::mouseClick(dialog->m_resetAllButton, Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(FogSettings::instance().effect, 2);
    EXPECT_TRUE(FogSettings::instance().enabled);
}

TEST_F(SettingDialogTest, ResetEmitsAndReloadsTheStartValues)
{
    make();
    QSignalSpy resets(dialog.get(), &SettingDialog::resetAllSettings);
    view.pixelError = 4.0f;
    open();
    EXPECT_EQ(dialog->imageQualitySlider->value(), 60);
    dialog->setCurrentPage(4);
    dialog->coordinateSystemCB->setCurrentIndex(2);
    QTest::mouseClick(dialog->m_resetButton, Qt::LeftButton);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(dialog->imageQualitySlider->value(), 140) << "PIXEL_ERROR 2.0";
    EXPECT_EQ(dialog->coordinateSystemCB->currentData().toInt(), 1) << "OSD_FORMAT LATLON";
    EXPECT_TRUE(dialog->m_settingTypeList->isRowHidden(0));
}

TEST_F(SettingDialogTest, LanguageChangeRefillsTheSystemCombos)
{
    make();
    open();
    ASSERT_EQ(dialog->coordinateSystemCB->count(), 3);
    // Chosen by the user, not yet applied.
    dialog->coordinateSystemCB->setCurrentIndex(1);
    dialog->wayPointSlider->setValue(700);
    INIFile::instance().setString("AVAILABILITY/COORDINATESYSTEM_UTMREF", "true");
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(dialog.get(), &change);
    ASSERT_EQ(dialog->coordinateSystemCB->count(), 4);
    EXPECT_EQ(dialog->coordinateSystemCB->itemData(3).toInt(), 3);
    EXPECT_EQ(dialog->coordinateSystemCB->currentData().toInt(), 5) << "the choice survives the refill";
    EXPECT_EQ(dialog->currentWayPoints->text(), "700") << "not the form's text";
    EXPECT_EQ(dialog->m_settingTypeList->item(2)->text(), "Darstellungsparameter");

    // A code without an item stays without selection, so "OK" keeps it.
    view.format = 4;
    open();
    QCoreApplication::sendEvent(dialog.get(), &change);
    EXPECT_EQ(dialog->coordinateSystemCB->currentIndex(), -1);
    clickOk();
    EXPECT_EQ(view.format, 4);
}

TEST_F(SettingDialogTest, FeaturePagesWriteTheirValuesOnOk)
{
    make({ { "FOLLOW_PATH/MIN_FLIGHT_HEIGHT", "250" } });
    open();
    EXPECT_DOUBLE_EQ(dialog->followPathPage()->flightHeightSlider()->value(), 250.0);
    dialog->followPathPage()->flightHeightSlider()->setValue(20000.0);
    dialog->flyThroughPage()->pitchSlider()->setValue(-30.0);
    dialog->flyThroughPage()->unitBox()->setCurrentIndex(1);
    EXPECT_EQ(dialog->flyThroughPage()->speedSlider()->suffix(), "  km/h");
    clickOk();
    EXPECT_FLOAT_EQ(INIFile::instance().getReal("FOLLOW_PATH/MIN_FLIGHT_HEIGHT"), 10000.0f) << "clamped to 10 km";
    EXPECT_FLOAT_EQ(FollowPathSettings::instance().viewPitch, -30.0f);
    EXPECT_EQ(FollowPathSettings::instance().speedUnit, 1);
}

// Clicks a checkable group box's check box as a user does.
void clickCheckBoxOf(QGroupBox* box)
{
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.subControls = QStyle::SC_GroupBoxCheckBox | QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    option.features = box->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
    option.state |= box->isChecked() ? QStyle::State_On : QStyle::State_Off;
    const QRect check = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox, box);
    ASSERT_TRUE(check.isValid());
    QTest::mouseClick(box, Qt::LeftButton, {}, check.center());
}

// Types a number into a slider's field and leaves it.
void typeInto(EditableValueSlider* slider, const QString& text)
{
    QDoubleSpinBox* field = slider->spinBox();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Tab);
}

TEST_F(SettingDialogTest, FollowPathPagesAsTheUserSetsThem)
{
    FollowPathSettings::instance().speedType = FollowPathSettings::TotalDuration;
    FollowPathSettings::instance().flightDuration = 120.0;
    make({ { "FOLLOW_PATH/MIN_FLIGHT_HEIGHT", "250" }, { "AVAILABILITY/FLY_THROUGH_PATH_FUNCTION", "true" } });
    open();
    dialog->setCurrentPage(7);
    FlyThroughFollowablePathWidget* page = dialog->flyThroughPage();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
    ASSERT_TRUE(page->isVisible());

    // The record's speed type is the one checked box; the others' fields
    // cannot be edited.
    EXPECT_FALSE(page->speedTypeBox(0)->isChecked());
    EXPECT_TRUE(page->speedTypeBox(1)->isChecked());
    EXPECT_FALSE(page->speedTypeBox(2)->isChecked());
    EXPECT_EQ(page->speedTypeBox(0)->title(), QStringLiteral("Konstante Geschwindigkeit"));
    EXPECT_EQ(page->speedTypeBox(1)->title(), QStringLiteral("Gesamtflugdauer"));
    EXPECT_EQ(page->speedTypeBox(2)->title(), QString::fromUtf8("Höhenabhängige Fluggeschwindigkeit"));
    EXPECT_DOUBLE_EQ(page->durationSlider()->value(), 120.0);
    EXPECT_TRUE(page->durationSlider()->isEnabled());
    EXPECT_FALSE(page->speedSlider()->isEnabled());
    EXPECT_FALSE(page->minSpeedSlider()->isEnabled());

    // A click on the checked box keeps it checked; a click on another one
    // moves the choice there.
    clickCheckBoxOf(page->speedTypeBox(1));
    EXPECT_TRUE(page->speedTypeBox(1)->isChecked());
    EXPECT_EQ(page->speedType(), 1);
    clickCheckBoxOf(page->speedTypeBox(2));
    EXPECT_EQ(page->speedType(), 2);
    EXPECT_FALSE(page->speedTypeBox(0)->isChecked());
    EXPECT_FALSE(page->speedTypeBox(1)->isChecked());
    EXPECT_TRUE(page->minSpeedSlider()->isEnabled());
    EXPECT_FALSE(page->durationSlider()->isEnabled());
    clickCheckBoxOf(page->speedTypeBox(2));
    EXPECT_TRUE(page->speedTypeBox(2)->isChecked());
    clickCheckBoxOf(page->speedTypeBox(0));
    EXPECT_EQ(page->speedType(), 0);
    EXPECT_TRUE(page->speedSlider()->isEnabled());

    // A new unit keeps the number and changes only the suffix; the speeds
    // by height stay in m/s.
    typeInto(page->speedSlider(), QStringLiteral("800"));
    EXPECT_DOUBLE_EQ(page->speedSlider()->value(), 800.0);
    page->unitBox()->setFocus();
    QTest::keyClick(page->unitBox(), Qt::Key_Down);
    EXPECT_EQ(page->unitBox()->currentIndex(), 1);
    EXPECT_EQ(page->speedSlider()->suffix(), QStringLiteral("  km/h"));
    EXPECT_DOUBLE_EQ(page->speedSlider()->value(), 800.0);
    EXPECT_EQ(page->minSpeedSlider()->suffix(), QStringLiteral(" m/s"));
    EXPECT_EQ(page->maxSpeedSlider()->suffix(), QStringLiteral(" m/s"));

    // "Abbrechen" writes nothing.
    const FollowPathSettings before = FollowPathSettings::instance();
    typeInto(dialog->followPathPage()->flightHeightSlider(), QStringLiteral("3000"));
    QTest::mouseClick(dialog->m_cancelButton, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(FollowPathSettings::instance().speedType, before.speedType);
    EXPECT_EQ(FollowPathSettings::instance().speedUnit, before.speedUnit);
    EXPECT_DOUBLE_EQ(FollowPathSettings::instance().flightSpeed, before.flightSpeed);
    EXPECT_FLOAT_EQ(INIFile::instance().getReal("FOLLOW_PATH/MIN_FLIGHT_HEIGHT"), 250.0f);

    // "OK" fills every field; the sliders kept what was set before.
    open();
    EXPECT_DOUBLE_EQ(dialog->followPathPage()->flightHeightSlider()->value(), 3000.0);
    typeInto(page->pitchSlider(), QStringLiteral("-30"));
    typeInto(page->yawSlider(), QStringLiteral("40"));
    typeInto(page->heightOffsetSlider(), QStringLiteral("200"));
    clickCheckBoxOf(page->speedTypeBox(2));
    typeInto(page->minSpeedSlider(), QStringLiteral("150"));
    typeInto(page->maxSpeedSlider(), QStringLiteral("2500"));
    typeInto(page->minSpeedHeightSlider(), QStringLiteral("800"));
    typeInto(page->maxSpeedHeightSlider(), QStringLiteral("3500"));
    page->durationSlider()->setValue(95.0); // not editable now, still written
    clickOk();
    const FollowPathSettings& record = FollowPathSettings::instance();
    EXPECT_FLOAT_EQ(record.viewPitch, -30.0f);
    EXPECT_FLOAT_EQ(record.viewYaw, 40.0f);
    EXPECT_FLOAT_EQ(record.cameraHeightOffset, 200.0f);
    EXPECT_DOUBLE_EQ(record.flightSpeed, 800.0);
    EXPECT_EQ(record.speedUnit, FollowPathSettings::KilometresPerHour);
    EXPECT_DOUBLE_EQ(record.flightDuration, 95.0);
    EXPECT_DOUBLE_EQ(record.minFlightSpeed, 150.0);
    EXPECT_DOUBLE_EQ(record.maxFlightSpeed, 2500.0);
    EXPECT_DOUBLE_EQ(record.minSpeedHeight, 800.0);
    EXPECT_DOUBLE_EQ(record.maxSpeedHeight, 3500.0);
    EXPECT_EQ(record.speedType, FollowPathSettings::HeightDependentSpeed);
    EXPECT_FLOAT_EQ(INIFile::instance().getReal("FOLLOW_PATH/MIN_FLIGHT_HEIGHT"), 3000.0f);
    EXPECT_FLOAT_EQ(FollowPathSettings::flightHeight(), 3000.0f);
}

TEST_F(SettingDialogTest, TheFlightHeightStaysBetween100MetresAnd10Kilometres)
{
    // Typed by the user (the field takes no number beyond its range), or
    // set from elsewhere.
    const struct {
        const char* typed;
        double set;
        float stored;
    } cases[] = { { "4200", 0.0, 4200.0f }, { "100", 0.0, 100.0f }, { "10000", 0.0, 10000.0f },
        { "25000", 0.0, 2500.0f }, { nullptr, 50.0, 100.0f }, { nullptr, 20000.0, 10000.0f } };
    make();
    EditableValueSlider* height = dialog->followPathPage()->flightHeightSlider();
    EXPECT_DOUBLE_EQ(height->value(), 100.0) << "the default";
    EXPECT_DOUBLE_EQ(height->spinBox()->minimum(), 100.0);
    EXPECT_DOUBLE_EQ(height->spinBox()->maximum(), 10000.0);
    EXPECT_EQ(height->suffix(), QStringLiteral(" m"));
    for (const auto& c : cases) {
        open();
        dialog->setCurrentPage(6);
        EXPECT_EQ(dialog->widgetStack->currentWidget(), dialog->followPathPage());
        if (c.typed)
            typeInto(height, QString::fromLatin1(c.typed));
        else
            height->setValue(c.set);
        clickOk();
        EXPECT_FLOAT_EQ(INIFile::instance().getReal("FOLLOW_PATH/MIN_FLIGHT_HEIGHT"), c.stored)
            << (c.typed ? c.typed : std::to_string(c.set));
    }
}

TEST_F(SettingDialogTest, EmptyViewEntryIsAnError)
{
    make();
    EXPECT_TRUE(SettingDialog::viewEntriesPresent());
    SettingsCallbacks::instance().view.osdHeightDatum = nullptr;
    EXPECT_FALSE(SettingDialog::viewEntriesPresent());
    EXPECT_THROW(dialog->showSettings(false), std::logic_error);
}

TEST_F(SettingDialogTest, BadConfigurationValuesTakeTheirDefaults)
{
    configtest::CapturedLog log(100);
    make(
        { { "FIELD_OF_VIEW", "wide" }, { "GPX_EXPORT_MAX_VERTICES_MAX", "many" }, { "EXPERT_QUALITY_SETTINGS", "x" } });
    EXPECT_DOUBLE_EQ(dialog->fieldOfViewSlider()->value(), 45.0);
    EXPECT_EQ(dialog->wayPointSlider->maximum(), 2000);
    EXPECT_FALSE(dialog->expertQuality());
    EXPECT_FLOAT_EQ(INIFile::instance().getReal("FIELD_OF_VIEW"), 45.0f) << "written back";
    // An opening angle out of range is stored clamped.
    dialog.reset();
    make({ { "FIELD_OF_VIEW", "170" } });
    EXPECT_FLOAT_EQ(INIFile::instance().getReal("FIELD_OF_VIEW"), 150.0f);
}

} // namespace

} // namespace settingdialogtest
