// The engine widget on the test display shows a dataset made by the dataset
// maker: built from a scene configuration, given a controller, a terrain
// and the start camera of the configuration, it draws frames on the
// controller's redraw timer until the terrain is complete and the camera
// rests. The last frame is read back before its swap (at the frame's
// "swap" step) and saved. The program adds its terrains on a loader
// thread, where no GL context is current: the fixed-function surface made
// there still textures the relief, frame after frame.
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/gl/Camera.h"
#include "engine/render/SingleTexturedTerrainSurface.h"
#include "engine/render/Terrain.h"
#include "engine/render/TerrainRenderingEffect.h"
#include "engine/geo/UTMInverseTable.h"
#include "foundation/FolderRegistry.h"
#include "terrain/navigation/QtCamController.h"
#include "tests/terrain/MaskImageSupport.h"
#include "tests/terrain/NavigationTestSupport.h"
#include "tests/terrain/WidgetPictureSupport.h"
#include "engine/render/TerrainEngine.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <cmath>
#include <thread>

namespace enginewidgetpicturetest {

namespace {

using widgetpicture::FrameGrabber;
using widgetpicture::isDark;
using widgetpicture::StillMode;

// Grabs the frames the controller's timer draws until the terrain is
// complete and the camera rests: each tick repaints, and each frame asks
// for the next while the terrain loads or the camera moves; the cycle ends
// with a frame that asks for no other. The grabber stays on the frames.
testing::AssertionResult framesRest(TerrainEngineWidget& widget, QtCamController& controller, FrameGrabber& grabber)
{
    widget.renderingEffects().back()->traceHook = [&grabber](const char* step) { grabber.onStep(step); };
    QSignalSpy ticks(&controller, &QtCamController::controllerEventTriggered);
    if (QTest::qWaitFor(
            [&] {
                return !controller.redrawTimer().isActive() && grabber.frames > 0 && grabber.frames >= ticks.count();
            },
            120000))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << ticks.count() << " ticks, " << grabber.frames << " frames";
}

// The frames until they rest, as framesRest, the grabber taken off them
// after; the last one saved as the picture of that name. The grabber.
FrameGrabber restedFrames(TerrainEngineWidget& widget, QtCamController& controller, const char* name)
{
    FrameGrabber grabber(widget);
    EXPECT_TRUE(framesRest(widget, controller, grabber));
    widget.renderingEffects().back()->traceHook = nullptr;
    if (!grabber.last.isNull())
        testsupport::savePicture(grabber.last, name);
    return grabber;
}

TEST(EngineWidgetPicture, ShowsAGeneratedReliefFromTheStartCameraAndThenRests)
{
    widgetpicture::ReliefScene scene;
    widgetpicture::setSouthView(scene.ini);

    ASSERT_TRUE(scene.show());
    TerrainEngineWidget& widget = *scene.widget;
    ASSERT_TRUE(widget.isValid());
    ASSERT_TRUE(widget.checkOpenGL());
    EXPECT_TRUE(widget.isInitialised());

    QtCamController& controller = scene.attachController();
    ASSERT_TRUE(widget.addTerrainDataset(scene.dataset, false));
    EXPECT_TRUE(widget.isSetupComplete());
    EXPECT_FALSE(widget.addTerrainDataset(scene.dir.filePath("missing").toStdString(), false));
    auto* mode = new StillMode;
    controller.addMode(mode);
    controller.reset(); // START_NAVIGATIONMODE is NM_POI by default
    EXPECT_EQ(controller.currentMode(), mode);
    widget.setSceneReady(true);

    const FrameGrabber grabber = restedFrames(widget, controller, "EngineWidget_relief");
    ASSERT_FALSE(grabber.last.isNull());

    EXPECT_FALSE(controller.redrawTimer().isActive());
    ASSERT_EQ(widget.engine().getTerrains().size(), 1u);
    EXPECT_FALSE(widget.engine().getTerrains().front()->needsRedraw());
    EXPECT_GT(widget.engine().getTriangleCount(), 1000u);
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
    widgetpicture::ReliefScene scene;
    scene.ini.set("GLSL_ENABLED", "0");
    widgetpicture::setSouthView(scene.ini);

    ASSERT_TRUE(scene.show());
    TerrainEngineWidget& widget = *scene.widget;
    ASSERT_TRUE(widget.checkOpenGL());
    QtCamController& controller = scene.attachController();
    // As the program's start-up does it: on another thread, with no GL
    // context current there.
    bool added = false;
    std::thread loader([&] { added = widget.addTerrainDataset(scene.dataset, false); });
    loader.join();
    ASSERT_TRUE(added);
    auto* mode = new StillMode;
    controller.addMode(mode);
    controller.reset();
    widget.setSceneReady(true);

    FrameGrabber grabber(widget);
    ASSERT_TRUE(framesRest(widget, controller, grabber));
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
    widgetpicture::ReliefScene scene;
    const QTemporaryDir& dir = scene.dir;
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
    scene.ini.set("MASK_TEXTURE", "hole.png");
    widgetpicture::setSouthView(scene.ini);

    ASSERT_NO_FATAL_FAILURE(scene.start(scene.GLStarted));
    TerrainEngineWidget& widget = *scene.widget;
    QtCamController& controller = *scene.controller;
    ASSERT_EQ(widget.engine().getTerrains().size(), 1u);
    Terrain& terrain = *widget.engine().getTerrains().front();
    ASSERT_NE(dynamic_cast<MaskedTexturedTerrainSurface*>(terrain.activeSurface()), nullptr);
    auto* mode = new StillMode;
    controller.addMode(mode);
    controller.reset();
    widget.setSceneReady(true);

    const FrameGrabber grabber = restedFrames(widget, controller, "EngineWidget_relief_masked");
    ASSERT_FALSE(grabber.last.isNull());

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
