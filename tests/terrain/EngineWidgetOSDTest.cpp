// The engine widget's on-screen display, tooltips, view settings kept
// between runs, camera reset and GL start-up failure.
#include "terrain/widget/TerrainEngineWidget.h"

#include "config/UserScopeSettings.h"
#include "config/UserSettingsStore.h"
#include "engine/gl/Camera.h"
#include "terrain/widget/TerrainExceptionReasons.h"
#include "foundation/Log.h"
#include "overlaylib/OpenGLFontEngine.h"
#include "overlaylib/OverlayManager.h"
#include "overlaylib/TextBlock.h"
#include "overlaylib/TextOverlay.h"
#include "overlaylib/ToolTipOverlay.h"
#include "terrain/navigation/InputDevice.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/ui/InputEventFilter.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"
#include "tests/terrain/WidgetPictureSupport.h"
#include "terrain/widget/ViewOverlays.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QGLContext>
#include <QOpenGLContext>
#include <QProcess>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace enginewidgetosdtest {

namespace {

// ---- the widget ----

bool isWhite(QColor c)
{
    return c.red() > 230 && c.green() > 230 && c.blue() > 230;
}

class EngineWidgetOSD : public testing::Test, protected widgetpicture::EngineWidgetScene {
protected:
    EngineWidgetOSD()
    {
        ini.set("START_NAVIGATIONMODE", "NM_HELICOPTER");
        ini.set("OSD_FONT", "Liberation Sans");
        ini.set("TOOLTIP_FONT", "Liberation Sans");
    }

    // Shown at 400 x 300 over the relief, with the fonts and a helicopter
    // that holds still.
    void buildWidget()
    {
        ASSERT_NO_FATAL_FAILURE(startWidget(400, 300));
        useTestFonts();
        addController(new widgetpicture::StillMode("NM_HELICOPTER"));
        showRelief();
    }

    TextOverlay* osdOverlay() { return dynamic_cast<TextOverlay*>(OverlayManager::instance()->getOverlay("/OSD")); }
};

TEST_F(EngineWidgetOSD, CameraPositionLineOverTheTerrain)
{
    ini.set("OSD_POSITION_X", "6");
    ini.set("OSD_POSITION_Y", "30");
    buildWidget();
    widget->setOSDInfoType(1);
    widget->setOSDFormat(0);
    EXPECT_EQ(INIFile::instance().getString("OSD_INFO_TYPE"), "VIEWER");
    EXPECT_EQ(INIFile::instance().getString("OSD_FORMAT"), "LATLON_DMS");
    const QImage picture = settledFrame();
    ASSERT_FALSE(picture.isNull());
    testsupport::savePicture(picture, "EngineWidget_osd_camera_dms");

    TextOverlay* osd = osdOverlay();
    ASSERT_NE(osd, nullptr);
    EXPECT_TRUE(osd->isVisible());
    const std::string text = widget->overlays().osdText().toStdString();
    // Five blanks before each part; without expert labelling the height
    // system is not named and the text ends in a blank.
    EXPECT_EQ(text.rfind("<camera position>      46\u00b0", 0), 0u) << text;
    EXPECT_NE(text.find("\" N     "), std::string::npos) << text;
    EXPECT_NE(text.find("\" O     <height>: "), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 3), " m ") << text;
    // Anchored 30 pixels above the bottom edge, 32 pixels high.
    EXPECT_EQ(osd->geometry().left, 6);
    EXPECT_EQ(osd->geometry().top, picture.height() - 30);
    int ink = 0, inkLeft = picture.width();
    for (int y = picture.height() - 30; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (isWhite(QColor(picture.pixel(x, y)))) {
                ++ink;
                inkLeft = std::min(inkLeft, x);
            }
    EXPECT_GT(ink, 100);
    EXPECT_GE(inkLeft, 6);

    // UTM: the same camera in the grid; then hidden.
    widget->setOSDFormat(2);
    widget->renderOSD();
    EXPECT_EQ(widget->overlays().osdText().toStdString().rfind(
                  "<camera position>      UTM 32:N     600.000 m E     5.188.000 m     <height>: ", 0),
        0u)
        << widget->overlays().osdText().toStdString();
    widget->setOSDFormat(3);
    widget->renderOSD();
    testsupport::savePicture(settledFrame(), "EngineWidget_osd_camera_utmref");
    widget->setOSDVisible(false);
    widget->renderOSD();
    EXPECT_FALSE(osd->isVisible());
}

TEST_F(EngineWidgetOSD, CursorLineAndCursorTooltip)
{
    buildWidget();
    settledFrame();
    widget->setOSDFormat(5);
    // Over the terrain near the bottom of the view, and over the sky.
    widget->overlays().updateCursorOSD(widget->width() / 2, widget->height() - 40);
    const std::string hit = widget->overlays().osdText().toStdString();
    // The cursor line carries the relief's height there.
    EXPECT_EQ(hit.rfind("<cursor position>      46,", 0), 0u) << hit;
    EXPECT_NE(hit.find("\u00b0 O     <height>: "), std::string::npos) << hit;
    widget->overlays().updateCursorOSD(widget->width() / 2, 2);
    EXPECT_EQ(widget->overlays().osdText().toStdString(), "<cursor position> unbekannt");
    widget->overlays().updateCursorOSD(-5, 10);
    EXPECT_EQ(widget->overlays().osdText().toStdString(), "<cursor position> unbekannt");

    // Info type 3 keeps the cursor text from frame to frame.
    widget->setOSDInfoType(3);
    widget->overlays().updateCursorOSD(widget->width() / 2, widget->height() - 40);
    widget->renderOSD();
    EXPECT_EQ(widget->overlays().osdText().toStdString(), hit);

    bool picked = false;
    widget->makeCurrent();
    const Vector3d point = widget->getCamera()->pickDepth(200, 60, picked);
    ASSERT_TRUE(picked);
    widget->showCursorPositionToolTip(200, 240, Vector3f(float(point.x), float(point.y), float(point.z)));
    auto* tip = dynamic_cast<ToolTipOverlay*>(OverlayManager::instance()->getOverlay("/OSDCursorPos"));
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->block()->effect, TextBlock::Outline);
    EXPECT_EQ(tip->block()->font.size, 9u); // 12 x 0.8
    testsupport::savePicture(settledFrame(), "EngineWidget_osd_cursor_tooltip");
    widget->hideCursorPositionToolTip();
    EXPECT_FALSE(tip->isVisible());
}

// The scene's layout of the demo (OSD_POSITION_X/_Y) with the cursor line
// it starts with: the line is drawn from the first frame, before the
// pointer ever moved over the view.
TEST_F(EngineWidgetOSD, TheCursorLineIsDrawnBeforeThePointerMoved)
{
    ini.set("OSD_POSITION_X", "124");
    ini.set("OSD_POSITION_Y", "32");
    ini.set("OSD_INFO_TYPE", "CURSOR");
    buildWidget();
    const QImage picture = settledFrame();
    ASSERT_FALSE(picture.isNull());
    testsupport::savePicture(picture, "EngineWidget_osd_cursor_at_start");
    EXPECT_EQ(widget->overlays().osdText().toStdString().rfind("<cursor position> ", 0), 0u)
        << widget->overlays().osdText().toStdString();
    TextOverlay* osd = osdOverlay();
    ASSERT_NE(osd, nullptr);
    EXPECT_TRUE(osd->isVisible());
    int ink = 0;
    for (int y = picture.height() - 32; y < picture.height(); ++y)
        for (int x = 124; x < picture.width(); ++x)
            ink += isWhite(QColor(picture.pixel(x, y))) ? 1 : 0;
    EXPECT_GT(ink, 100) << "the position line at the lower edge";
}

TEST_F(EngineWidgetOSD, ToolTipIsCentredAboveThePointAndKeptInside)
{
    buildWidget();
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    widget->showToolTip(origin.x() + 200, origin.y() + 150, "Hütte 2245 m", Vector4f(1.0f, 0.5f, 0.0f, 1.0f), 14);
    ASSERT_TRUE(widget->overlays().toolTipShown());
    auto* tip = dynamic_cast<ToolTipOverlay*>(OverlayManager::instance()->getOverlay("TOOLTIP"));
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->block()->textColor, 0xFF007FFFu);
    const QPoint centred = widget->overlays().toolTipPosition();
    EXPECT_LT(centred.x(), 200);
    EXPECT_LT(centred.y(), 150);
    // At the top left corner the tip is pushed inside.
    widget->showToolTip(origin.x(), origin.y(), "Hütte 2245 m", Vector4f(1, 1, 1, 1), 14);
    EXPECT_EQ(widget->overlays().toolTipPosition().x(), 0);
    EXPECT_GT(widget->overlays().toolTipPosition().y(), 0);
    // An empty text hides it.
    widget->showToolTip(origin.x(), origin.y(), QString(), Vector4f(1, 1, 1, 1), 14);
    EXPECT_FALSE(widget->overlays().toolTipShown());
    EXPECT_FALSE(tip->isVisible());
}

// A layer's tooltip (given in widget coordinates) shows only while the
// mouse is over the view and no key or button of a device is held.
TEST_F(EngineWidgetOSD, RelativeToolTipWaitsWhileTheUserSteers)
{
    buildWidget();
    const Vector4f white(1, 1, 1, 1);
    widget->setAttribute(Qt::WA_UnderMouse, false);
    widget->showToolTipRelative(QPoint(200, 150), "Hütte", white, 14);
    EXPECT_FALSE(widget->overlays().toolTipShown()) << "the mouse is elsewhere";

    widget->setAttribute(Qt::WA_UnderMouse, true);
    InputDevice* keyboard = controller->findDevice("KEYB");
    ASSERT_NE(keyboard, nullptr);
    QTest::keyPress(widget.get(), Qt::Key_W);
    ASSERT_TRUE(keyboard->isActive());
    widget->showToolTipRelative(QPoint(200, 150), "Hütte", white, 14);
    EXPECT_FALSE(widget->overlays().toolTipShown()) << "a held key steers the camera";

    QTest::keyRelease(widget.get(), Qt::Key_W);
    ASSERT_FALSE(keyboard->isActive());
    widget->showToolTipRelative(QPoint(200, 150), "Hütte", white, 14);
    EXPECT_TRUE(widget->overlays().toolTipShown());
    EXPECT_LT(widget->overlays().toolTipPosition().x(), 200) << "centred above the point, in widget coordinates";
    widget->hideToolTip();
}

TEST_F(EngineWidgetOSD, ViewSurvivesARestartAndOtherKeysStay)
{
    buildWidget();
    settledFrame();
    QSettings& settings = UserSettingsStore::instance().settings();
    settings.setValue("Directories/GPXExportDialogDirectory", "/home/user/tracks");
    settings.setValue("Camera/ResetPosition", "(1, 2, 3)");
    // A view of its own: closer, from the west.
    controller->setCameraView(596000, 5200000, 5000, 600000, 5200000, 1500, 0, 0, 1);
    widget->setOSDFormat(2);
    widget->setOSDInfoType(1);
    widget->setOSDVisible(false);
    // The settings dialog hands the chosen height datum to the store.
    UserSettingsStore::instance().setOsdHeightDatum(1);
    const Vector3d eye = widget->getCamera()->getPosition();
    UserSettingsStore::instance().save();

    EXPECT_EQ(settings.value("Directories/GPXExportDialogDirectory").toString(), "/home/user/tracks");
    EXPECT_EQ(settings.value("Camera/ResetPosition").toString(), "(1, 2, 3)");
    EXPECT_TRUE(settings.contains("Camera/LookAt"));
    EXPECT_EQ(settings.value("GraphicSettings/OSDFormat").toInt(), 2);

    // The next run: a new widget, the store read back from disk.
    dropWidget();
    ini.set("OSD_FORMAT", "LATLON");
    ini.set("OSD_INFO_TYPE", "CURSOR");
    ini.set("OSD_HEIGHTDATUM", "EGM08ORTHO");
    UserSettingsStore::destroy();
    UserSettingsStore::create("VelmarokTest", "Navigation");
    buildWidget();
    EXPECT_EQ(widget->overlays().osdHeightDatum(), 1) << "the stored height datum wins over the scene's";
    EXPECT_TRUE(widget->osdVisible());
    widget->restoreViewSettings();
    EXPECT_EQ(widget->osdFormat(), 2);
    EXPECT_EQ(widget->osdInfoType(), 1);
    EXPECT_FALSE(widget->osdVisible());
    const Vector3d restored = widget->getCamera()->getPosition();
    EXPECT_NEAR(restored.x, eye.x, 1.0);
    EXPECT_NEAR(restored.y, eye.y, 1.0);
    EXPECT_NEAR(restored.z, eye.z, 1.0);
    EXPECT_EQ(UserSettingsStore::instance().settings().value("Directories/GPXExportDialogDirectory").toString(),
        "/home/user/tracks");
}

TEST_F(EngineWidgetOSD, UnreadableStoredCameraFallsBackToTheStartCamera)
{
    buildWidget();
    const Vector3d start = widget->getCamera()->getPosition();
    QSettings& settings = UserSettingsStore::instance().settings();
    settings.setValue("Camera/UpVector", "(0, 0, 1)");
    settings.setValue("Camera/Position", "(12 34)");
    settings.setValue("Camera/LookAt", "(1, 2, 3)");
    settings.setValue("GraphicSettings/OSDFormat", "vier");
    controller->setCameraView(596000, 5200000, 5000, 600000, 5200000, 1500, 0, 0, 1);
    logging::setLevels(1);
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(widget->restoreViewSettings());
    const std::string log = testing::internal::GetCapturedStderr();
    logging::setLevels(0);
    EXPECT_NE(log.find("String conversion \"(12 34)\""), std::string::npos) << log;
    EXPECT_NE(log.find("Invalid Camera Position."), std::string::npos) << log;
    const Vector3d now = widget->getCamera()->getPosition();
    EXPECT_NEAR(now.x, start.x, 1.0);
    EXPECT_NEAR(now.y, start.y, 1.0);
    EXPECT_NEAR(now.z, start.z, 1.0);
}

// A first start has no stored camera and begins at the start camera without
// an error line; a stored camera that lacks its look-at point (saved while
// the view had no size) still reports the line.
TEST_F(EngineWidgetOSD, StartCameraErrorLineOnlyForABadStoredCamera)
{
    buildWidget();
    const Vector3d start = widget->getCamera()->getPosition();
    struct Case {
        const char* name;
        bool storePositionOnly;
        bool errorLine;
    };
    for (const Case& c : { Case { "first start", false, false }, Case { "no look-at point", true, true } }) {
        QSettings& settings = UserSettingsStore::instance().settings();
        settings.remove("Camera");
        if (c.storePositionOnly) {
            settings.setValue("Camera/UpVector", "(0, 0, 1)");
            settings.setValue("Camera/Position", "(598000, 5200000, 6000)");
        }
        controller->setCameraView(596000, 5200000, 5000, 600000, 5200000, 1500, 0, 0, 1);
        logging::setLevels(1);
        testing::internal::CaptureStderr();
        widget->restoreViewSettings();
        const std::string log = testing::internal::GetCapturedStderr();
        logging::setLevels(0);
        EXPECT_EQ(log.find("Invalid Camera Position.") != std::string::npos, c.errorLine) << c.name << ": " << log;
        const Vector3d now = widget->getCamera()->getPosition();
        EXPECT_NEAR((now - start).length(), 0.0, 1.0) << c.name;
    }
}

TEST_F(EngineWidgetOSD, CameraResetTakesTheResetValuesButTheSavedLookAt)
{
    buildWidget();
    settledFrame();
    QSettings& settings = UserSettingsStore::instance().settings();
    // Administrator's reset view, west of the relief's centre; no saved camera.
    settings.setValue("Camera/ResetPosition", "(598000.0000000, 5200000.0000000, 6000.0000000)");
    settings.setValue("Camera/ResetLookAt", "(600000.0000000, 5200000.0000000, 1500.0000000)");
    settings.setValue("Camera/ResetUpVector", "(0.0000000, 0.0000000, 1.0000000)");
    controller->setCameraView(596000, 5190000, 5000, 600000, 5200000, 1500, 0, 0, 1);
    widget->resetCamera();
    Vector3d eye = widget->getCamera()->getPosition();
    EXPECT_NEAR(eye.x, 598000.0, 1.0);
    EXPECT_NEAR(eye.z, 6000.0, 1.0);
    // A saved look-at point wins over the reset one; a saved position does not.
    settings.setValue("Camera/Position", "(590000, 5100000, 9000)");
    settings.setValue("Camera/LookAt", "(600000, 5210000, 1500)");
    widget->resetCamera();
    eye = widget->getCamera()->getPosition();
    EXPECT_NEAR(eye.x, 598000.0, 1.0);
    // An unreadable reset value gives way to the saved one.
    settings.setValue("Camera/ResetPosition", "kaputt");
    testing::internal::CaptureStderr();
    widget->resetCamera();
    testing::internal::GetCapturedStderr();
    eye = widget->getCamera()->getPosition();
    EXPECT_NEAR(eye.x, 590000.0, 1.0);
}

// An unattended kiosk view: without CAMERA_RESET_INTERVAL there is no reset
// timer; with it a repeating timer of the interval in seconds, restarted by
// every input event the application's filter sees, whose end brings the
// start camera back.
TEST_F(EngineWidgetOSD, CameraResetTimerBringsTheStartCameraBack)
{
    buildWidget();
    EXPECT_EQ(widget->cameraResetTimer(), nullptr);
    dropWidget();

    ini.set("CAMERA_RESET_INTERVAL", "1");
    buildWidget();
    QTimer* timer = widget->cameraResetTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 1000);
    EXPECT_FALSE(timer->isSingleShot());
    EXPECT_TRUE(timer->isActive());
    const QImage start = settledFrame();
    testsupport::savePicture(start, "EngineWidget_camera_reset_start");
    const Vector3d startEye = widget->getCamera()->getPosition();

    // Looked elsewhere while the timer stands still...
    timer->stop();
    const Camera& startCamera = *widget->getCamera();
    const Vector3d up = startCamera.getUpVector();
    const Vector3d eye = startEye + up * 3000.0;
    const Vector3d centre = eye + startCamera.getViewDirection() * 1000.0 - up * 300.0;
    controller->setCameraView(eye.x, eye.y, eye.z, centre.x, centre.y, centre.z, up.x, up.y, up.z);
    const QImage moved = settledFrame();
    testsupport::savePicture(moved, "EngineWidget_camera_reset_moved");
    EXPECT_GT((widget->getCamera()->getPosition() - startEye).length(), 1000.0);

    // ...a mouse move through the application starts the timer again, and
    // the view comes back when it ends.
    InputEventFilter filter(widget.get());
    qApp->installEventFilter(&filter);
    QMouseEvent move(QEvent::MouseMove, QPointF(120, 90), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget.get(), &move);
    qApp->removeEventFilter(&filter);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return (widget->getCamera()->getPosition() - startEye).length() < 1.0; }, 20000));
    const QImage back = settledFrame();
    testsupport::savePicture(back, "EngineWidget_camera_reset_back");
    EXPECT_LT(widgetpicture::meanDifference(start, back), 2.0);
    EXPECT_GT(widgetpicture::meanDifference(start, moved), 5.0);
}

// Runs in a child process whose toolkit has no OpenGL integration, so the
// widget gets no context and the extension loading fails.
TEST(EngineWidgetStart, GLFailureChild)
{
    if (qEnvironmentVariableIsEmpty("VELMAROK_GL_FAILURE_CHILD"))
        GTEST_SKIP() << "runs only inside GLFailureGivesTheCodedMessage";
    testsupport::qtApplication();
    configtest::IniScope ini;
    navtest::UserSettingsScope user;
    TerrainEngineWidget widget(nullptr, "MainTerrainEngine");
    widget.resize(64, 64);
    widget.show();
    QCoreApplication::processEvents();
    logging::setLevels(1);
    try {
        widget.checkOpenGL();
        FAIL() << "no exception";
    } catch (const TerrainException& e) {
        EXPECT_EQ(e.reason(), TerrainExceptionReasons::OpenGLInitFailed);
        EXPECT_FALSE(e.generic());
        std::fprintf(stderr, "shown: %s\n", e.displayText().c_str());
    }
}

TEST(EngineWidgetStart, GLFailureGivesTheCodedMessage)
{
    testsupport::qtApplication();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VELMAROK_GL_FAILURE_CHILD", "1");
    // The X platform without its GL integration (and, should the offscreen
    // platform be asked for, that one without GLX).
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("QT_XCB_GL_INTEGRATION", "none");
    environment.insert("QT_QPA_OFFSCREEN_NO_GLX", "1");
    // The child runs its one test whatever shard this process is.
    environment.remove("GTEST_SHARD_INDEX");
    environment.remove("GTEST_TOTAL_SHARDS");
    environment.remove("GTEST_SHARD_STATUS_FILE");
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), { "--gtest_filter=EngineWidgetStart.GLFailureChild" });
    ASSERT_TRUE(child.waitForFinished(120000));
    const std::string out = child.readAllStandardOutput().toStdString();
    const std::string err = child.readAllStandardError().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out << err;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    EXPECT_NE(err.find("GLEW initialisation failed!"), std::string::npos) << err;
    EXPECT_NE(err.find("shown: Unable to initialize OpenGL correctly. Please ensure current graphic card drivers "
                       "are installed."),
        std::string::npos)
        << err;
}

} // namespace

} // namespace enginewidgetosdtest
