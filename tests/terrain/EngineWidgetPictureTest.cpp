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
#include "engine/SingleTexturedTerrainSurface.h"
#include "engine/Terrain.h"
#include "engine/UTMInverseTable.h"
#include "terrain/navigation/QtCamController.h"
#include "engine/TerrainRenderingEffect.h"
#include "foundation/FolderRegistry.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/MaskImageSupport.h"
#include "tests/terrain/NavigationTestSupport.h"
#include "tests/terrain/WidgetPictureSupport.h"
#include "tests/engine/ReliefSupport.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <cmath>
#include <thread>

namespace enginewidgetpicturetest {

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

// The relief under a mask that cuts a round hole of 3 km radius around the
// look-at point: through the hole the view sees the cleared background,
// around it the relief as before.
TEST(EngineWidgetPicture, MaskedSurfaceCutsTheMaskedOutPartOfTheRelief)
{
    testsupport::qtApplication();
    configtest::IniScope ini;
    navtest::UserSettingsScope user;
    QTemporaryDir dir;
    const std::string dataset = makeRelief(dir);
    // The relief's square, north-west corner first.
    const double west = 590000, north = 5215000, east = 610000, south = 5195000;
    const double holeX = 600000, holeY = 5206000, radius = 3000;
    masktest::writeMask(dir.filePath("hole").toStdString(), west, north, east, south, [&](double u, double v) {
        return std::hypot(west + u * (east - west) - holeX, north + v * (south - north) - holeY) < radius;
    });
    struct FolderScope {
        FolderScope() { FolderRegistry::clear(); }
        ~FolderScope() { FolderRegistry::clear(); }
    } folders;
    FolderRegistry::addFolder(FolderRegistry::Terrain, dir.path().toStdString());
    ini.set("MASK_TEXTURE", "hole.png");
    widgetpicture::setSouthView(ini);

    TerrainEngineWidget widget(nullptr, "MainTerrainEngine");
    ASSERT_TRUE(widgetpicture::showExposed(widget));
    ASSERT_TRUE(widget.checkOpenGL());
    QtCamController controller(&widget, "camcontroller", &widget);
    widget.setCamController(&controller);
    ASSERT_TRUE(widget.addTerrainDataset(dataset, false));
    ASSERT_EQ(widget.getTerrains().size(), 1u);
    Terrain& terrain = *widget.getTerrains().front();
    ASSERT_NE(dynamic_cast<MaskedTexturedTerrainSurface*>(terrain.activeSurface()), nullptr);
    auto* mode = new StillMode;
    controller.addMode(mode);
    controller.reset();
    widget.setSceneReady(true);

    FrameGrabber grabber(widget);
    widget.renderingEffects().back()->traceHook = [&grabber](const char* step) { grabber.onStep(step); };
    QSignalSpy ticks(&controller, &QtCamController::controllerEventTriggered);
    const bool rested = QTest::qWaitFor(
        [&] { return !controller.redrawTimer().isActive() && grabber.frames > 0 && grabber.frames >= ticks.count(); },
        120000);
    EXPECT_TRUE(rested) << ticks.count() << " ticks, " << grabber.frames << " frames";
    widget.renderingEffects().back()->traceHook = nullptr;
    ASSERT_FALSE(grabber.last.isNull());
    testsupport::savePicture(grabber.last, "EngineWidget_relief_masked");

    // Where the view meets the ground at the hole's centre, the relief is
    // gone; the near foreground and the slopes left and right of the hole
    // are drawn.
    const QImage& picture = grabber.last;
    GeodCoordd hole;
    ASSERT_TRUE(utmToLatLon(holeX, holeY, 32, false, hole));
    const Vector3d holePoint = widget.getDatum().toCartesian(GeodCoordd(hole.lat, hole.lon), 1500.0);
    const Vector3d window = widget.getCamera()->projectToWindow(holePoint);
    const int hx = int(window.x), hy = picture.height() - 1 - int(window.y);
    ASSERT_TRUE(picture.rect().contains(hx, hy)) << hx << ", " << hy;
    int dark = 0, judged = 0;
    for (int y = hy - 4; y <= hy + 4; ++y)
        for (int x = hx - 8; x <= hx + 8; ++x, ++judged)
            dark += isDark(QColor(picture.pixel(x, y)));
    EXPECT_GT(dark, judged * 9 / 10) << "hole at " << hx << ", " << hy;
    int foreground = 0;
    for (int x = 0; x < picture.width(); ++x)
        foreground += !isDark(QColor(picture.pixel(x, picture.height() - 3)));
    EXPECT_GT(foreground, picture.width() * 9 / 10);
    int beside = 0, besideJudged = 0;
    // Up to 120 pixels aside: the relief's east edge ends in the view.
    for (int x = 0; x < picture.width(); ++x) {
        if (std::abs(x - hx) < 60 || std::abs(x - hx) > 120)
            continue;
        ++besideJudged;
        beside += !isDark(QColor(picture.pixel(x, hy)));
    }
    EXPECT_GT(beside, besideJudged * 8 / 10) << "hole at " << hx << ", " << hy;
}

} // namespace

} // namespace enginewidgetpicturetest
