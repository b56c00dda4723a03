// Watchers: what a change of their settings marks for rendering, their local
// frame, the frame-buffer messages, and, over the generated relief, when the
// depth cube map is rendered and that the distances it holds are those of
// the relief, also where two cube faces meet.
#include "tests/GLTestSupport.h"

#include "engine/render/BoxMapWatcher.h"
#include "engine/geo/Datum.h"
#include "engine/render/StereoRenderStageList.h"
#include "engine/render/Terrain.h"
#include "engine/dataset/TerrainDataset.h"
#include "engine/render/Watcher.h"
#include "tests/config/IniScope.h"
#include "tests/engine/CapturedLog.h"
#include "tests/engine/TerrainStageSupport.h"
#include "tests/engine/WatcherSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// A new watcher is dirty, and nothing is rendered here that could clear it. Deriving from Watcher
// gives the test access to m_dirty, so it can start each case from a clean state.
struct CleanableWatcher : Watcher {
    void clean() { m_dirty = false; }
};

TEST(Watcher, OnlyANewPositionOrFarDistanceMarksTheViewForRendering)
{
    CleanableWatcher w;
    EXPECT_FALSE(w.isEnabled());
    EXPECT_TRUE(w.isDirty());
    EXPECT_EQ(w.position().length(), 0.0);
    EXPECT_EQ(w.farDistance(), 0.0f);
    EXPECT_EQ(w.heading(), 0.0f);
    EXPECT_EQ(w.horizontalFieldOfView(), 0.0f);
    EXPECT_EQ(w.verticalFieldOfView(), 0.0f);
    EXPECT_EQ(w.colour().x, 1.0f);
    EXPECT_EQ(w.colour().y, 0.2f);
    EXPECT_EQ(w.colour().z, 0.2f);
    EXPECT_EQ(w.colour().w, 0.5f);

    const double x = 4300000.0, y = 680000.0, z = 4640000.0;
    // setPosition returns true if the given position counts as the one already held. The first
    // call moves the watcher away from the origin and so returns false.
    EXPECT_FALSE(w.setPosition(x, y, z));
    w.clean();
    struct Case {
        const char* what;
        std::function<void()> change;
        bool dirty;
    };
    // The cases run in this order on one watcher. The tolerance for an equal position lies between
    // 0.001 and 0.1, and the far distance of 0 is "the same" only because none has been set
    // before.
    const Case cases[] = {
        { "same position", [&] { EXPECT_TRUE(w.setPosition(x, y, z)); }, false },
        { "a millimetre off", [&] { EXPECT_TRUE(w.setPosition(x + 0.001, y, z)); }, false },
        { "ten centimetres off", [&] { EXPECT_FALSE(w.setPosition(x + 0.1, y, z)); }, true },
        { "same far distance", [&] { w.setFarDistance(0.0f); }, false },
        { "new far distance", [&] { w.setFarDistance(5000.0f); }, true },
        { "heading", [&] { w.setHeading(45.0f); }, false },
        { "field of view", [&] { w.setFieldOfView(120.0f, 180.0f); }, false },
        { "colour", [&] { w.setColour(0, 1, 0, 1); }, false },
        { "enabled", [&] { w.setEnabled(true); }, false },
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(w.isDirty(), c.dirty) << c.what;
        // Without this, the mark left by one case would carry over and the next one expecting
        // false would fail.
        w.clean();
    }
    // Settings that do not mark the view must still be stored.
    EXPECT_EQ(w.heading(), 45.0f);
    EXPECT_EQ(w.horizontalFieldOfView(), 120.0f);
    EXPECT_EQ(w.verticalFieldOfView(), 180.0f);
    EXPECT_EQ(w.colour().y, 1.0f);
    EXPECT_TRUE(w.isEnabled());
}

TEST(BoxMapWatcher, AnyPositionOrFarDistanceCallMarksEveryFace)
{
    BoxMapWatcher w;
    for (int face = 0; face < 6; ++face)
        EXPECT_TRUE(w.isFaceDirty(face));
    EXPECT_TRUE(w.isDirty());
    EXPECT_FALSE(w.isActive());
    w.setEnabled(true);
    // Being active follows from being enabled, even while there is no dataset to render.
    EXPECT_TRUE(w.isActive());
    // Without dataset and program manager nothing is rendered and nothing
    // is cleared.
    Camera camera;
    w.setFarDistance(1000.0f);
    w.onRender(camera, 0);
    EXPECT_TRUE(w.isDirty());
    EXPECT_EQ(w.cubeTexture(), 0u);
    RenderStage::Progress progress;
    // With no cube map rendered there is neither progress nor a depth range to report, so both
    // calls return false.
    EXPECT_FALSE(w.getProgress(progress));
    float n = 0, f = 0;
    EXPECT_FALSE(w.getDepthRange(n, f));
    EXPECT_FALSE(w.setPosition(1.0, 2.0, 3.0));
    // The Vector3d overload gets the position set just before and must recognise it as the same
    // one.
    EXPECT_TRUE(w.setPosition(Vector3d(1.0, 2.0, 3.0)));
}

TEST(BoxMapWatcher, LocalFrameTakesRenderDirectionsToEastNorthUp)
{
    const Datum& datum = Datum::defaultDatum();
    // The places differ in the signs of latitude and longitude, and one lies close to the equator,
    // so a swapped or negated axis cannot pass by symmetry.
    for (const auto& place : { std::make_pair(46.9, 9.1), std::make_pair(-33.0, 151.2), std::make_pair(0.5, -70.0) }) {
        const double latitude = place.first, longitude = place.second;
        BoxMapWatcher w;
        // The local frame is derived from the position, so the position has to be set before
        // localFrame() is called.
        w.setPosition(datum.toCartesian(GeodCoordd(latitude, longitude), 1800.0));
        const Matrix3f m = w.localFrame();
        // As GL applies it: column-major storage.
        const auto apply = [&](const Vector3d& v) {
            // Elements 0, 3 and 6 form the first row because the storage runs down the columns.
            // Reading 0, 1, 2 as a row would apply the transpose, which for a rotation is its
            // inverse.
            return Vector3d(m.m[0] * v.x + m.m[3] * v.y + m.m[6] * v.z, m.m[1] * v.x + m.m[4] * v.y + m.m[7] * v.z,
                m.m[2] * v.x + m.m[5] * v.y + m.m[8] * v.z);
        };
        const Vector3d east = apply(datum.eastVector(latitude, longitude));
        const Vector3d north = apply(datum.northVector(latitude, longitude));
        const Vector3d up = apply(datum.upVector(latitude, longitude));
        // East must come out as the x axis, north as y and up as z. The matrix holds floats, hence
        // the tolerance of 1e-4.
        const double expected[3][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
        const Vector3d got[3] = { east, north, up };
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(got[i].x, expected[i][0], 1e-4) << latitude << " " << i;
            EXPECT_NEAR(got[i].y, expected[i][1], 1e-4) << latitude << " " << i;
            EXPECT_NEAR(got[i].z, expected[i][2], 1e-4) << latitude << " " << i;
        }
    }
}

TEST(BoxMapWatcher, FramebufferStatusMessages)
{
    // Statuses without a text of their own are reported in decimal: 0x8CD9 appears as 36057.
    const struct {
        unsigned status;
        const char* message;
    } cases[] = {
        { 0x8CD6, "Framebuffer incomplete." },
        { 0x8CD7, "Framebuffer incomplete, missing attachment" },
        { 0x8CDB, "Framebuffer incomplete, missing draw buffer" },
        { 0x8CDC, "Framebuffer incomplete, missing read buffer" },
        { 0x8CDD, "Unsupported framebuffer format" },
        { 0x8CD9, "Unknown framebuffer status 36057" }, // incomplete dimensions
        { 0x8CDA, "Unknown framebuffer status 36058" }, // incomplete formats
    };
    for (const auto& c : cases)
        EXPECT_EQ(BoxMapWatcher::framebufferStatusMessage(c.status), c.message) << c.status;
}

TEST(BoxMapWatcher, FaceTableIsGLsCubeMapLayout)
{
    // Each face camera's picture, read as GL reads the face, must show what
    // lies in that direction: the centre and the corners of the face
    // image map back through the camera's axes.
    for (int face = 0; face < 6; ++face) {
        Vector3d direction, up;
        BoxMapWatcher::faceDirection(face, direction, up);
        // Viewing direction cross up gives the camera's right-hand side, the direction in which
        // window x grows.
        const Vector3d right = direction.cross(up);
        // Window x grows with s, window y (rows from the bottom) with t.
        for (const auto& st : { std::make_pair(0.5, 0.5), std::make_pair(0.9, 0.5), std::make_pair(0.5, 0.9),
                 std::make_pair(0.1, 0.2) }) {
            // Maps s and t from 0..1 to -1..1 across a face seen at 90 degrees. For (0.9, 0.5) the
            // point is direction + 0.8 * right, and (0.5, 0.5) gives the axis itself. All offsets
            // stay below 1, so the point cannot slip onto a neighbouring face.
            const Vector3d seen = direction + right * (2 * st.first - 1) + up * (2 * st.second - 1);
            double s = 0, t = 0;
            EXPECT_EQ(watchertest::cubeFace(seen, s, t), face);
            EXPECT_NEAR(s, st.first, 1e-12) << face;
            EXPECT_NEAR(t, st.second, 1e-12) << face;
        }
    }
}

// The relief with a watcher on a GLSL terrain, rendered off-screen.
struct WatcherScene {
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;
    // Members are destroyed in reverse order, so the context, declared first, outlives the engine
    // and the watcher, which use it.
    testsupport::GLTestContext gl { kWidth, kHeight };
    configtest::IniScope ini;
    stagetest::RegistrySlots registries;
    stagetest::GlslChoice glsl { true };
    std::unique_ptr<TerrainEngine> engine;
    Terrain* terrain = nullptr;
    std::unique_ptr<BoxMapWatcher> watcher;

    // Must have returned true before factory() or at() is used, since both go through the terrain
    // and its dataset. It returns false without a valid context or if the relief does not load.
    bool start()
    {
        if (!gl.valid())
            return false;
        engine = stagetest::makeEngine(kWidth, kHeight);
        terrain = new Terrain;
        if (!terrain->load(relieftest::sharedRelief()))
            return false;
        engine->addTerrain(terrain);
        watcher = std::make_unique<BoxMapWatcher>();
        // The watcher needs both the dataset and the program manager; lacking them, onRender
        // leaves every face dirty. The terrain must be loaded first, as both come from it.
        watcher->setDataset(terrain->dataset());
        watcher->setProgramManager(terrain->getProgramManager());
        // The scene list and the terrain each receive a plain pointer, while the unique_ptr here
        // stays the owner.
        engine->getSceneList().addStage(TerrainEngine::BoxMapWatcherPriority, watcher.get(), 0);
        terrain->setBoxMapWatcher(watcher.get());
        relieftest::placeCamera(engine->getCamera(), factory(), { 600000, 5191000, 4200 }, { 600000, 5210000, 1500 },
            kWidth, kHeight);
        return true;
    }
    ~WatcherScene()
    {
        // The context is bound before anything is released, and the terrain lets go of its pointer
        // before the watcher is destroyed, so it is not left pointing at a dead object.
        gl.bind();
        if (terrain)
            terrain->setBoxMapWatcher(nullptr);
        // The watcher first: it gives back what it holds of the dataset.
        watcher.reset();
        engine.reset();
    }
    const GeoRefFactory& factory() const { return *terrain->dataset()->geoRefFactory(); }
    Vector3d at(double x, double y, double aboveGround) const
    {
        // x and y are map coordinates, and the height is counted from the relief at that spot:
        // at(598500, 5204500, 30) is a point 30 m above the ground there.
        return relieftest::renderPoint(factory(), x, y, relieftest::reliefHeight(x, y) + aboveGround);
    }
    // Frames until the watcher's cube map is complete (at most limit).
    int renderUntilClean(int limit)
    {
        for (int frame = 1; frame <= limit; ++frame) {
            gl.bind();
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            engine->renderFrame();
            // Checked after the frame, so at least one frame is drawn even if the watcher was
            // clean before.
            if (!watcher->isDirty())
                return frame;
        }
        // One more than the limit means the map was not completed. With a limit of 40 the result
        // is 41, and the callers' EXPECT_LE fails.
        return limit + 1;
    }
};

TEST(BoxMapWatcherGL, RendersOnlyWhenEnabledAndLeavesTheFrameStateAsItFoundIt)
{
    WatcherScene scene;
    ASSERT_TRUE(scene.start());
    BoxMapWatcher& w = *scene.watcher;
    w.setPosition(scene.at(598500, 5204500, 30));
    w.setFarDistance(4000.0f);
    w.setFieldOfView(360.0f, 180.0f);

    // The watcher is still disabled. Position, far distance and field of view are set, yet these
    // frames must neither create a texture nor clear a face.
    stagetest::renderUntilStill(scene.gl, *scene.engine, 10);
    EXPECT_TRUE(w.isDirty());
    EXPECT_EQ(w.cubeTexture(), 0u);
    for (int face = 0; face < 6; ++face)
        EXPECT_TRUE(w.isFaceDirty(face));

    w.setEnabled(true);
    // Binding comes before the query, so the value kept is the scene's own framebuffer, against
    // which the binding is compared after the watcher has drawn into its own.
    scene.gl.bind();
    GLint framebuffer = 0, viewport[4] = {};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    // The terrain asks for frames until the watcher's view is complete.
    EXPECT_TRUE(scene.terrain->needsRedraw());
    const int frames = stagetest::renderUntilStill(scene.gl, *scene.engine, 40);
    EXPECT_LE(frames, 40) << "the engine never stopped asking for frames";
    EXPECT_FALSE(w.isDirty());
    EXPECT_NE(w.cubeTexture(), 0u);
    for (int face = 0; face < 6; ++face)
        EXPECT_FALSE(w.isFaceDirty(face)) << face;
    GLint after = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &after);
    EXPECT_EQ(after, framebuffer);
    // Rendering the faces needs a viewport of their size. If it were left set, the next view would
    // be drawn at the wrong size.
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], WatcherScene::kWidth);
    EXPECT_EQ(viewport[3], WatcherScene::kHeight);
    // A polygon offset left enabled would shift the depth of all filled surfaces drawn later.
    EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Turning the view or widening its cone renders nothing again; moving
    // the watcher does.
    w.setHeading(90.0f);
    w.setFieldOfView(90.0f, 180.0f);
    EXPECT_FALSE(w.isDirty());
    w.setPosition(scene.at(599000, 5204500, 30));
    EXPECT_TRUE(w.isDirty());
    EXPECT_LE(scene.renderUntilClean(40), 40);
}

TEST(BoxMapWatcherGL, CubeMapHoldsTheReliefsDistancesAlsoWhereFacesMeet)
{
    WatcherScene scene;
    ASSERT_TRUE(scene.start());
    BoxMapWatcher& w = *scene.watcher;
    const double farDistance = 6000.0;
    w.setPosition(scene.at(598500, 5204500, 40));
    w.setFarDistance(float(farDistance));
    w.setFieldOfView(360.0f, 180.0f);
    w.setEnabled(true);
    ASSERT_LE(scene.renderUntilClean(40), 40);

    const int size = BoxMapWatcher::kFaceWidth;
    // One float per texel, stored row by row from t = 0 upwards, so the texel at (col, row) has
    // index row * size + col.
    std::vector<float> faces[6];
    w.bindCubeMap(0);
    for (int face = 0; face < 6; ++face) {
        faces[face].resize(std::size_t(size) * size);
        // Reads the texture bound to the active unit, so the map must be bound first. The six face
        // targets have consecutive values starting at positive X, which lets the face number be
        // added.
        glGetTexImage(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GL_DEPTH_COMPONENT, GL_FLOAT, faces[face].data());
    }
    w.unbindCubeMap(0);
    glActiveTexture(GL_TEXTURE0);

    // Rays a few degrees below the horizon all around, kept where two
    // cube faces meet (the two largest components nearly equal).
    const Datum& datum = Datum::defaultDatum();
    const GeodCoordd place = datum.toGeodetic(w.position());
    const Vector3d east = datum.eastVector(place.lat, place.lon);
    const Vector3d north = datum.northVector(place.lat, place.lon);
    const Vector3d up = datum.upVector(place.lat, place.lon);
    const Vector3d eye = w.eyePosition();
    // These must be the near and far planes the face cameras used; otherwise the depth formula
    // below gives wrong distances.
    const double n = 1.0, f = farDistance;
    std::set<int> facesSeen;
    int compared = 0, matching = 0;
    for (double depression : { 4.0, 8.0, 16.0 }) {
        for (double azimuth = 0; azimuth < 360; azimuth += 0.05) {
            const double a = azimuth * M_PI / 180, d = depression * M_PI / 180;
            // Azimuth 0 points north and 90 east; the depression tilts the ray downwards. The
            // three base vectors are perpendicular unit vectors, so r has length 1.
            const Vector3d r = (north * std::cos(a) + east * std::sin(a)) * std::cos(d) - up * std::sin(d);
            double c[3] = { std::fabs(r.x), std::fabs(r.y), std::fabs(r.z) };
            std::sort(c, c + 3);
            // After sorting, c[2] is the largest component and c[1] the second. Two faces meet
            // where they are equal. Components of 0.700 and 0.699 differ by 0.001, less than
            // 0.0014, and are kept; 0.700 and 0.690 are skipped.
            if (c[2] - c[1] > 0.002 * c[2])
                continue;
            double s = 0, t = 0;
            const int face = watchertest::cubeFace(r, s, t);
            // s or t can be exactly 1 on an edge, which would give the index size, one past the
            // last texel; min keeps it inside.
            const int col = std::min(size - 1, int(s * size)), row = std::min(size - 1, int(t * size));
            // The ray through the texel's centre, as the face camera drew it.
            Vector3d texel = watchertest::cubeDirection(face, (col + 0.5) / size, (row + 0.5) / size);
            texel = texel * (1.0 / texel.length());
            const double stored = faces[face][std::size_t(row) * size + std::size_t(col)];
            // Undoes the perspective depth: 0 gives the near plane at 1 and 1 gives the far plane
            // at 6000. A stored 0.999 already means 6000 / 6.999, about 857 m, so most of the
            // depth range lies close to the eye.
            const double z = f * n / (f - stored * (f - n));
            // View depth over the cosine of the ray's angle to the face axis.
            const double cosine = std::max({ std::fabs(texel.x), std::fabs(texel.y), std::fabs(texel.z) });
            const double distance = z / cosine;
            const double truth = watchertest::rayToRelief(scene.factory(), eye, texel, farDistance * 1.2);
            // Keeps hits between 200 m and 5400 m, away from the near ground and from the far
            // plane, where terrain may be cut off.
            if (truth < 200.0 || truth > farDistance * 0.9)
                continue;
            ++compared;
            facesSeen.insert(face);
            // The point the map holds lies on the relief (a grazing ray may
            // meet it a little earlier or later, but not off the surface).
            const double off = watchertest::heightAboveRelief(scene.factory(), eye + texel * distance);
            if (std::fabs(off) < 8.0)
                ++matching;
            else
                ADD_FAILURE() << "face " << face << " azimuth " << azimuth << " depression " << depression << ": map "
                              << distance << " m (" << off << " m off the ground), relief " << truth << " m";
            // Limits the output when the map is wrong. It leaves only the azimuth loop; each later
            // depression then stops after its first compared ray.
            if (compared - matching > 5)
                break;
        }
    }
    // Guards against a pass with little or nothing compared: the filters above could drop almost
    // every ray, and matching would still equal compared.
    EXPECT_GE(facesSeen.size(), 3u);
    EXPECT_GE(compared, 30);
    EXPECT_EQ(matching, compared);
}

} // namespace
