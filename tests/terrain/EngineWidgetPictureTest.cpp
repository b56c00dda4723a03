// The engine widget on the test display shows a dataset made by the dataset
// maker: built from a scene configuration, given a controller, a terrain
// and the start camera of the configuration, it draws frames on the
// controller's redraw timer until the terrain is complete and the camera
// rests. The last frame is read back before its swap (at the frame's
// "swap" step) and saved. The program adds its terrains on a loader
// thread, where no GL context is current: the fixed-function surface made
// there still textures the relief, frame after frame.
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/Camera.h"
#include "engine/Terrain.h"
#include "engine/UTMInverseTable.h"
#include "terrain/navigation/QtCamController.h"
#include "engine/TerrainRenderingEffect.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"
#include "tests/terrain/WidgetPictureSupport.h"
#include "tests/engine/ReliefSupport.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <thread>

namespace {

// Places the camera where the start view says and holds it there.
class StillMode : public ControlMode {
public:
    std::string name() const override { return "NM_POI"; }
    void updateCamera() override { ++updates; }
    void setCameraView(double ex, double ey, double ez, double tx, double ty, double tz, double ux, double uy,
        double uz) override
    {
        controller()->getCamera()->setLookAt(Vector3d(ex, ey, ez), Vector3d(tx, ty, tz), Vector3d(ux, uy, uz));
    }
    int updates = 0;
};

using widgetpicture::FrameGrabber;
using widgetpicture::isDark;

// The relief at 100 m spacing: a small dataset, quick to make.
std::string makeRelief(const QTemporaryDir& dir)
{
    const std::string out = dir.filePath("relief").toStdString();
    std::string error;
    EXPECT_TRUE(relieftest::makeRelief(out, &error, 100.0)) << error;
    return out;
}

TEST(EngineWidgetPicture, ShowsAGeneratedReliefFromTheStartCameraAndThenRests)
{
    testsupport::qtApplication();
    configtest::IniScope ini;
    navtest::UserSettingsScope user;
    QTemporaryDir dir;
    const std::string dataset = makeRelief(dir);

    widgetpicture::setSouthView(ini);

    TerrainEngineWidget widget(nullptr, "MainTerrainEngine");
    ASSERT_TRUE(widgetpicture::showExposed(widget));
    ASSERT_TRUE(widget.isValid());
    ASSERT_TRUE(widget.checkOpenGL());
    EXPECT_TRUE(widget.isInitialised());

    QtCamController controller(&widget, "camcontroller", &widget);
    widget.setCamController(&controller);
    ASSERT_TRUE(widget.addTerrainDataset(dataset, false));
    EXPECT_TRUE(widget.isSetupComplete());
    EXPECT_FALSE(widget.addTerrainDataset(dir.filePath("missing").toStdString(), false));
    auto* mode = new StillMode;
    controller.addMode(mode);
    controller.reset(); // START_NAVIGATIONMODE is NM_POI by default
    EXPECT_EQ(controller.currentMode(), mode);
    widget.setSceneReady(true);

    FrameGrabber grabber(widget);
    widget.renderingEffects().back()->traceHook = [&grabber](const char* step) { grabber.onStep(step); };
    QSignalSpy ticks(&controller, &QtCamController::controllerEventTriggered);
    // Each tick repaints, and each frame asks for the next while the
    // terrain loads or the camera moves; the cycle ends with a frame that
    // asks for no other.
    const bool rested = QTest::qWaitFor(
        [&] { return !controller.redrawTimer().isActive() && grabber.frames > 0 && grabber.frames >= ticks.count(); },
        120000);
    EXPECT_TRUE(rested) << ticks.count() << " ticks, " << grabber.frames << " frames";
    widget.renderingEffects().back()->traceHook = nullptr;
    ASSERT_FALSE(grabber.last.isNull());
    testsupport::savePicture(grabber.last, "EngineWidget_relief");

    EXPECT_FALSE(controller.redrawTimer().isActive());
    ASSERT_EQ(widget.getTerrains().size(), 1u);
    EXPECT_FALSE(widget.getTerrains().front()->needsRedraw());
    EXPECT_GT(widget.getTriangleCount(), 1000u);
    EXPECT_GE(mode->updates, grabber.frames);

    // The terrain fills the lower part of the view; the sky above the far
    // edge of the relief stays clear.
    const QImage& picture = grabber.last;
    EXPECT_GT(widgetpicture::terrainShare(picture), 0.9);
    for (int x = 0; x < picture.width(); x += 8)
        EXPECT_TRUE(isDark(QColor(picture.pixel(x, 2)))) << x;

    // The centre of the view picks the relief near the look-at point; the
    // sky picks nothing.
    bool hit = false;
    // Picks read the depth buffer of the last frame; one more frame makes
    // sure it belongs to the window as it is now (the test display may give
    // the window new buffers after its first frame).
    widget.updateGL();
    const Vector3d centre = controller.pickScreenPoint(-1, -1, hit);
    ASSERT_TRUE(hit);
    const GeodCoordd lookAt = widget.getDatum().toGeodetic(centre);
    const double lookAtY = 5207000.0;
    GeodCoordd expected;
    ASSERT_TRUE(utmToLatLon(600000.0, lookAtY, 32, false, expected));
    EXPECT_NEAR(lookAt.lon, expected.lon, 0.02);
    EXPECT_NEAR(lookAt.lat, expected.lat, 0.05);
    controller.pickScreenPoint(160, 2, hit);
    EXPECT_FALSE(hit);
}

TEST(EngineWidgetPicture, AReliefAddedOnALoaderThreadIsTexturedInEveryFixedFunctionFrame)
{
    testsupport::qtApplication();
    configtest::IniScope ini;
    navtest::UserSettingsScope user;
    ini.set("GLSL_ENABLED", "0");
    QTemporaryDir dir;
    const std::string dataset = makeRelief(dir);
    widgetpicture::setSouthView(ini);

    TerrainEngineWidget widget(nullptr, "MainTerrainEngine");
    ASSERT_TRUE(widgetpicture::showExposed(widget));
    ASSERT_TRUE(widget.checkOpenGL());
    QtCamController controller(&widget, "camcontroller", &widget);
    widget.setCamController(&controller);
    // As the program's start-up does it: on another thread, with no GL
    // context current there.
    bool added = false;
    std::thread loader([&] { added = widget.addTerrainDataset(dataset, false); });
    loader.join();
    ASSERT_TRUE(added);
    auto* mode = new StillMode;
    controller.addMode(mode);
    controller.reset();
    widget.setSceneReady(true);

    FrameGrabber grabber(widget);
    widget.renderingEffects().back()->traceHook = [&grabber](const char* step) { grabber.onStep(step); };
    QSignalSpy ticks(&controller, &QtCamController::controllerEventTriggered);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !controller.redrawTimer().isActive() && grabber.frames > 0 && grabber.frames >= ticks.count(); },
        120000));
    // Frames after the terrain is complete, each judged on its own.
    for (int k = 0; k < 3; ++k) {
        const int before = grabber.frames;
        widget.updateGL();
        ASSERT_EQ(grabber.frames, before + 1);
        const QImage& picture = grabber.last;
        if (k == 2)
            testsupport::savePicture(picture, "EngineWidget_relief_fixedFunction_loaderThread");
        EXPECT_GT(widgetpicture::terrainShare(picture), 0.9) << k;
        // The relief's texture is green and grey: hardly a white pixel, and
        // green ahead of blue on the whole.
        EXPECT_LT(widgetpicture::lowerHalfShare(picture, widgetpicture::isWhite), 0.05) << k;
        EXPECT_GT(widgetpicture::lowerHalfShare(picture, [](QColor c) { return c.green() > c.blue() + 20; }), 0.5)
            << k;
    }
    widget.renderingEffects().back()->traceHook = nullptr;
}

} // namespace
