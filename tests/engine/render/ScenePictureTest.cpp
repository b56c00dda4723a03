// The analysis and decoration stages over the generated relief, as a viewer
// shows them: the sky box behind the terrain, a flooding disc at a water
// level in a valley that the higher terrain cuts, a point marker above the
// highest peak, a line of sight across the valley, the lens flare of a sun
// low in the sky, and the terrain that a watcher in the foreground hills
// sees, tinted. Pictures are saved for a person to look at; the checks
// compare the view drawn without the disc and the flare with the one with
// them, and that one with the one where the watcher's view is tinted too.
#include "tests/GLTestSupport.h"

#include "engine/render/BoxMapWatcher.h"
#include "engine/gl/GridOptions.h"
#include "engine/geo/Datum.h"
#include "engine/render/FloodingModelRenderStage.h"
#include "engine/render/Gizmo.h"
#include "engine/render/GizmoRenderStage.h"
#include "engine/render/LensFlareRenderStage.h"
#include "engine/render/SHPIconTextureCache.h"
#include "engine/render/SkyBox.h"
#include "engine/render/StereoRenderStageList.h"
#include "engine/render/Terrain.h"
#include "engine/dataset/TerrainDataset.h"
#include "engine/render/TextureBlendSettings.h"
#include "foundation/FolderRegistry.h"
#include "tests/config/IniScope.h"
#include "tests/engine/TerrainStageSupport.h"
#include "tests/engine/ReliefSupport.h"
#include "tests/engine/WatcherSupport.h"
#include "tools/makeskybox/SkyImages.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSceneWidth = 480;
constexpr int kSceneHeight = 320;

struct Place {
    double x = 0, y = 0, height = 0;
};

GeodCoordd geodetic(const GeoRefFactory& factory, double x, double y, double& height)
{
    double latitude = 0, longitude = 0;
    Datum::defaultDatum().cartesianToGeodetic(relieftest::renderPoint(factory, x, y, 0.0), latitude, longitude, height);
    return GeodCoordd(latitude, longitude);
}

QColor scenePixelAt(const QImage& picture, const Vector3d& window)
{
    return QColor(picture.pixel(int(window.x), kSceneHeight - 1 - int(window.y)));
}

TEST(ScenePicture, SkyFloodingMarkersAndFlareOverTheRelief)
{
    const std::string& path = relieftest::sharedRelief();
    testsupport::GLTestContext gl(kSceneWidth, kSceneHeight);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    configtest::IniScope ini;
    QTemporaryDir images;
    std::string error;
    ASSERT_TRUE(skyimages::writeFaces(images.path().toStdString(), 256, &error)) << error;
    FolderRegistry::clear();
    FolderRegistry::addFolder(FolderRegistry::Images, images.path().toStdString());
    const std::vector<std::string> faces = skyimages::faceNames();
    for (int i = 0; i < 6; ++i)
        ini.set("SKYBOX_IMAGE_" + std::to_string(i), faces[i]);

    stagetest::RegistrySlots registries;
    stagetest::GlslChoice glsl(true);
    // No coordinate grid over the tints.
    struct GridOff {
        bool saved = GridOptions::instance().enabled;
        GridOff() { GridOptions::instance().enabled = false; }
        ~GridOff() { GridOptions::instance().enabled = saved; }
    } gridOff;
    auto engine = stagetest::makeEngine(kSceneWidth, kSceneHeight);
    auto* terrain = new Terrain;
    ASSERT_TRUE(terrain->load(path));
    engine->addTerrain(terrain);
    const GeoRefFactory& factory = *terrain->dataset()->geoRefFactory();

    SkyBox sky;
    ASSERT_TRUE(sky.loadImages());
    engine->getSceneList().addStage(TerrainEngine::SkyBoxPriority, &sky, 0);
    GizmoRenderStage gizmos;
    engine->getSceneList().addStage(TerrainEngine::GizmoPriority, &gizmos, 0);
    FloodingModelRenderStage flooding;
    engine->getSceneList().addStage(TerrainEngine::FloodingModelPriority, &flooding, 0);

    // From 4 km south of the relief, 4.2 km up, looking north over it and a
    // little above its far edge.
    const Vector3d eyeUtm(600000, 5191000, 4200), targetUtm(600000, 5210000, 1500);
    Camera& camera = engine->getCamera();
    relieftest::placeCamera(camera, factory, eyeUtm, targetUtm, kSceneWidth, kSceneHeight);

    // The lowest place in the middle of the view and the highest of the
    // relief's near half.
    Place low { 0, 0, 1e9 }, high { 0, 0, -1e9 };
    for (double y = 5196000; y <= 5206000; y += 150)
        for (double x = 592000; x <= 608000; x += 150) {
            const double h = relieftest::reliefHeight(x, y);
            if (h < low.height && std::fabs(x - 600000) < 4000 && y > 5198000)
                low = { x, y, h };
            if (h > high.height && std::fabs(x - 600000) < 5000)
                high = { x, y, h };
        }
    ASSERT_GT(high.height - low.height, 500.0);

    // Water 200 m above the valley floor, 2.5 km around it.
    const double waterLevel = low.height + 200.0;
    FloodingSettings flood;
    flood.enabled = true;
    double ignored = 0;
    flood.position = geodetic(factory, low.x, low.y, ignored);
    flood.height = waterLevel;
    flood.radius = 2500.0f;
    flooding.setFlooding(flood);

    auto peakMarker = std::make_shared<PointMarkerGizmo>();
    peakMarker->setValues(geodetic(factory, high.x, high.y, ignored), high.height + 400.0);
    peakMarker->style.pointSize = 8.0f;
    gizmos.addGizmo(peakMarker);
    auto sight = std::make_shared<LineMarkerGizmo>();
    sight->setEndPoints(geodetic(factory, low.x - 3000, low.y, ignored), relieftest::reliefHeight(low.x - 3000, low.y) + 300,
        geodetic(factory, low.x + 3000, low.y + 1000, ignored), relieftest::reliefHeight(low.x + 3000, low.y + 1000) + 300);
    sight->setVisibleFraction(0.4f);
    sight->visibleWidth = sight->hiddenWidth = 3.0f;
    const float green[4] = { 0.2f, 1.0f, 0.2f, 1.0f }, orange[4] = { 1.0f, 0.5f, 0.0f, 1.0f };
    std::copy(green, green + 4, sight->visibleColour);
    std::copy(orange, orange + 4, sight->hiddenColour);
    gizmos.addGizmo(sight);

    // The sun low in the north-east sky, about 6 degrees up.
    LensFlareRenderStage* flare = engine->getLensFlareStage();
    ASSERT_NE(flare, nullptr);
    const Vector3d eye = relieftest::renderPoint(factory, eyeUtm.x, eyeUtm.y, eyeUtm.z);
    Vector3d sunDirection = relieftest::renderPoint(factory, 606000, 5212000, 4200 + 21000 * std::tan(6.0 * 3.14159265 / 180.0)) - eye;
    sunDirection = sunDirection * (1.0 / sunDirection.length());
    flare->setSunPosition(Vector3f(sunDirection));

    // Without disc and flare first, then with them.
    flooding.setEnabled(false);
    flare->setFlareEnabled(false);
    stagetest::renderUntilStill(gl, *engine, 40);
    std::vector<float> plainDepth(std::size_t(kSceneWidth) * kSceneHeight);
    gl.bind();
    glReadPixels(0, 0, kSceneWidth, kSceneHeight, GL_DEPTH_COMPONENT, GL_FLOAT, plainDepth.data());
    const QImage plain = gl.grab();
    flooding.setEnabled(true);
    flare->setFlareEnabled(true);
    stagetest::renderUntilStill(gl, *engine, 40);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const QImage picture = gl.grab();
    testsupport::savePicture(picture, "ScenePicture_relief");
    testsupport::savePicture(plain, "ScenePicture_relief_plain");
    const Camera view = engine->getCamera();

    // Sky: the top rows are blue sky, no longer black.
    for (int x = 10; x < kSceneWidth; x += 60) {
        const QColor top(plain.pixel(x, 2));
        EXPECT_GT(top.blue(), top.red() + 20) << x << ": " << top.name().toStdString();
        EXPECT_GT(top.blue(), 150) << x;
    }

    // The disc: where the relief lies well below the water and no nearer
    // hill hides the water's surface, the terrain is seen through blue
    // water; where it rises well above, it cuts the disc and stays as it was.
    int below = 0, tinted = 0, above = 0, untouched = 0;
    for (double y = low.y - 2400; y <= low.y + 2400; y += 200)
        for (double x = low.x - 2400; x <= low.x + 2400; x += 200) {
            if (std::hypot(x - low.x, y - low.y) > 2300)
                continue;
            const double h = relieftest::reliefHeight(x, y);
            if (h > waterLevel + 60) {
                const Vector3d w = view.projectToWindow(relieftest::renderPoint(factory, x, y, h));
                if (w.x < 2 || w.y < 2 || w.x > kSceneWidth - 3 || w.y > kSceneHeight - 3)
                    continue;
                ++above;
                if (scenePixelAt(picture, w) == scenePixelAt(plain, w))
                    ++untouched;
            } else if (h < waterLevel - 60) {
                const Vector3d w = view.projectToWindow(relieftest::renderPoint(factory, x, y, waterLevel));
                if (w.x < 2 || w.y < 2 || w.x > kSceneWidth - 3 || w.y > kSceneHeight - 3)
                    continue;
                const float depth = plainDepth[std::size_t(int(w.y)) * kSceneWidth + std::size_t(int(w.x))];
                if ((w.z + 1.0) / 2.0 > depth - 1e-5)
                    continue; // behind a hill
                ++below;
                const QColor with = scenePixelAt(picture, w), without = scenePixelAt(plain, w);
                if (with.blue() - with.red() > without.blue() - without.red() + 20)
                    ++tinted;
            }
        }
    ASSERT_GT(below, 10);
    ASSERT_GT(above, 5);
    EXPECT_GE(tinted, below * 7 / 10) << tinted << " of " << below;
    EXPECT_GE(untouched, above * 9 / 10) << untouched << " of " << above;

    // The flare: brighter around the sun than the plain sky there.
    Camera sunCamera(view);
    sunCamera.setPosition(Vector3d(0, 0, 0));
    const Vector3d sun = sunCamera.projectToWindow(Vector3d(flare->getSunPosition()));
    ASSERT_GT(sun.x, 0);
    ASSERT_LT(sun.x, kSceneWidth);
    ASSERT_GT(sun.y, 0);
    ASSERT_LT(sun.y, kSceneHeight);
    EXPECT_GT(qGray(scenePixelAt(picture, sun).rgb()), qGray(scenePixelAt(plain, sun).rgb()) + 10);

    // The peak marker's point, red above the peak.
    const Vector3d mark = view.projectToWindow(relieftest::renderPoint(factory, high.x, high.y, high.height + 400.0));
    const QColor markColour = scenePixelAt(picture, mark);
    EXPECT_GT(markColour.red(), markColour.green() + 80) << markColour.name().toStdString();

    // A watcher 40 m over the foreground hills, seeing 6 km all around:
    // now the terrain it sees is tinted.
    const double watcherX = 598000, watcherY = 5199500;
    const Vector3d watcherAt = relieftest::renderPoint(factory, watcherX, watcherY, relieftest::reliefHeight(watcherX, watcherY) + 40);
    const double reach = 6000.0;
    BoxMapWatcher watcher;
    watcher.setDataset(terrain->dataset());
    watcher.setProgramManager(terrain->getProgramManager());
    engine->getSceneList().addStage(TerrainEngine::BoxMapWatcherPriority, &watcher, 0);
    terrain->setBoxMapWatcher(&watcher);
    watcher.setPosition(watcherAt);
    watcher.setFarDistance(float(reach));
    watcher.setFieldOfView(360.0f, 180.0f);
    watcher.setEnabled(true);
    stagetest::renderUntilStill(gl, *engine, 40);
    ASSERT_FALSE(watcher.isDirty());
    const QImage watched = gl.grab();
    testsupport::savePicture(watched, "ScenePicture_relief_watcher");

    // Ground points the main camera sees, away from the water, sorted by
    // whether the watcher's line of sight to them clears the relief by a
    // margin or runs well below it.
    struct Ground {
        Vector3d window;
        double azimuth;
    };
    std::vector<Ground> seen, hidden;
    for (double y = watcherY - reach; y <= watcherY + reach; y += 150)
        for (double x = watcherX - reach; x <= watcherX + reach; x += 150) {
            const double range = std::hypot(x - watcherX, y - watcherY);
            if (range > reach * 0.9 || range < 300)
                continue;
            const double h = relieftest::reliefHeight(x, y);
            if (std::hypot(x - low.x, y - low.y) < flood.radius + 200 && h < waterLevel + 60)
                continue;
            const Vector3d point = relieftest::renderPoint(factory, x, y, h);
            const Vector3d w = view.projectToWindow(point);
            if (w.x < 2 || w.y < 2 || w.x > kSceneWidth - 3 || w.y > kSceneHeight - 3)
                continue;
            const float depth = plainDepth[std::size_t(int(w.y)) * kSceneWidth + std::size_t(int(w.x))];
            if ((w.z + 1.0) / 2.0 > depth + 2e-5)
                continue; // the main camera does not see it
            const double clear = watchertest::clearance(factory, watcherAt, point);
            const double azimuth = std::atan2(x - watcherX, y - watcherY) * 180.0 / 3.14159265358979;
            if (clear > 20)
                seen.push_back({ w, azimuth });
            else if (clear < -20)
                hidden.push_back({ w, azimuth });
        }
    ASSERT_GT(seen.size(), 20u);
    ASSERT_GT(hidden.size(), 20u);
    const auto isTinted = [&](const QImage& image, const Ground& g) {
        const QColor with = scenePixelAt(image, g.window), without = scenePixelAt(picture, g.window);
        return (with.red() - with.green()) > (without.red() - without.green()) + 25;
    };
    const auto count = [&](const QImage& image, const std::vector<Ground>& points, double from, double to) {
        int n = 0, t = 0;
        for (const Ground& g : points)
            if (g.azimuth >= from && g.azimuth <= to) {
                ++n;
                t += isTinted(image, g) ? 1 : 0;
            }
        return std::make_pair(t, n);
    };
    const auto seenTint = count(watched, seen, -180, 180), hiddenTint = count(watched, hidden, -180, 180);
    EXPECT_GE(seenTint.first, seenTint.second * 85 / 100) << seenTint.first << " of " << seenTint.second;
    EXPECT_LE(hiddenTint.first, hiddenTint.second / 10) << hiddenTint.first << " of " << hiddenTint.second;

    // Looking east within 120 degrees: the same cube map, what lies west
    // is no longer tinted.
    watcher.setHeading(90.0f);
    watcher.setFieldOfView(120.0f, 180.0f);
    stagetest::renderUntilStill(gl, *engine, 40);
    EXPECT_FALSE(watcher.isDirty());
    const QImage east = gl.grab();
    testsupport::savePicture(east, "ScenePicture_relief_watcher_east");
    const auto eastTint = count(east, seen, 40, 140), westTint = count(east, seen, -140, -40);
    ASSERT_GT(eastTint.second, 5);
    ASSERT_GT(westTint.second, 5);
    EXPECT_GE(eastTint.first, eastTint.second * 85 / 100) << eastTint.first << " of " << eastTint.second;
    EXPECT_EQ(westTint.first, 0) << westTint.second;

    terrain->setBoxMapWatcher(nullptr);
    shp::SHPIconTextureCache::instance().clear();
    FolderRegistry::clear();
}

} // namespace
