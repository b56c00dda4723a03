// The engine widget on the test display shows a dataset made by the dataset
// maker: built from a scene configuration, given a controller, a terrain
// and the start camera of the configuration, it draws frames on the
// controller's redraw timer until the terrain is complete and the camera
// rests. The last frame is read back before its swap (at the frame's
// "swap" step) and saved.
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/Camera.h"
#include "engine/SingleTexturedTerrainSurface.h"
#include "foundation/FolderRegistry.h"
#include "engine/Terrain.h"
#include "engine/UTMInverseTable.h"
#include "terrain/navigation/QtCamController.h"
#include "engine/TerrainRenderingEffect.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/MaskImageSupport.h"
#include "tests/terrain/NavigationTestSupport.h"
#include "tests/engine/ReliefSupport.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QWindow>

#include <cmath>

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

// Reads each frame's back buffer before the effect swaps it.
struct FrameGrabber {
    explicit FrameGrabber(QWidget& w)
        : widget(w)
    {
    }
    void onStep(const char* step)
    {
        if (std::string(step) == "swap")
            onFrame();
    }
    void onFrame()
    {
        QImage picture(widget.width(), widget.height(), QImage::Format_RGBA8888);
        glFinish();
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, picture.width(), picture.height(), GL_RGBA, GL_UNSIGNED_BYTE, picture.bits());
        last = picture.mirrored().convertToFormat(QImage::Format_RGB32);
        ++frames;
    }
    QWidget& widget;
    QImage last;
    int frames = 0;
};

// The relief at 100 m spacing: a small dataset, quick to make.
std::string makeRelief(const QTemporaryDir& dir)
{
    const std::string out = dir.filePath("relief").toStdString();
    std::string error;
    EXPECT_TRUE(relieftest::makeRelief(out, &error, 100.0)) << error;
    return out;
}

bool isDark(QColor c)
{
    return c.red() < 16 && c.green() < 16 && c.blue() < 16;
}

TEST(EngineWidgetPicture, ShowsAGeneratedReliefFromTheStartCameraAndThenRests)
{
    testsupport::qtApplication();
    configtest::IniScope ini;
    navtest::UserSettingsScope user;
    QTemporaryDir dir;
    const std::string dataset = makeRelief(dir);

    // Seen from the south at 9 km, looking north over the relief's centre.
    ini.set("START_CAMERA_UTM_ZONE", "32");
    ini.set("START_CAMERA_POSITION", "(600000, 5188000, 9000)");
    ini.set("START_POI_POSITION", "(600000, 5207000, 1500)");
    ini.set("START_CAMERA_UPVECTOR", "(0.671089, 0.122141, 0.731246)");

    TerrainEngineWidget widget(nullptr, "MainTerrainEngine");
    widget.resize(320, 240);
    widget.show();
    QElapsedTimer clock;
    clock.start();
    while (!(widget.windowHandle() && widget.windowHandle()->isExposed()) && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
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
    int terrain = 0;
    for (int y = picture.height() / 2; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            terrain += !isDark(QColor(picture.pixel(x, y)));
    EXPECT_GT(terrain, picture.width() * picture.height() / 2 * 9 / 10);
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
    ini.set("START_CAMERA_UTM_ZONE", "32");
    ini.set("START_CAMERA_POSITION", "(600000, 5188000, 9000)");
    ini.set("START_POI_POSITION", "(600000, 5207000, 1500)");
    ini.set("START_CAMERA_UPVECTOR", "(0.671089, 0.122141, 0.731246)");

    TerrainEngineWidget widget(nullptr, "MainTerrainEngine");
    widget.resize(320, 240);
    widget.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); }, 10000));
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
    for (int x = 0; x < picture.width(); ++x) {
        if (std::abs(x - hx) < 60)
            continue;
        ++besideJudged;
        beside += !isDark(QColor(picture.pixel(x, hy)));
    }
    EXPECT_GT(beside, besideJudged * 8 / 10) << "hole at " << hx << ", " << hy;
}

} // namespace
