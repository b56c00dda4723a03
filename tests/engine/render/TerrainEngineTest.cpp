// The terrain engine's stage tree and frame: the near/far rule, fog, the
// frame's statistics and counters, the redraw wish, exceptions per phase and
// the lens-flare stage of initialize. Runs on the GL test context.
#include "engine/gl/Camera.h"
#include "engine/geo/Datum.h"
#include "engine/render/LODMeshRenderer.h"
#include "engine/render/LensFlareRenderStage.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/RenderStageList.h"
#include "engine/render/StereoRenderStageList.h"
#include "engine/render/Terrain.h"
#include "engine/render/TerrainEngine.h"
#include "engine/render/FogSettings.h"
#include "foundation/Log.h"
#include "foundation/PerformanceCounter.h"
#include "foundation/Timer.h"
#include "tests/GLTestSupport.h"
#include "tests/config/IniScope.h"
#include "tests/engine/EngineTestStages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>

namespace {

using enginetest::ScriptedStage;
using Failure = ScriptedStage::Failure;

// A terrain whose triangle count and redraw wish are plain fields, so a test can change what the
// engine reads between two frames. The remaining terrain behaviour is inherited, which the query
// test relies on when it expects untouched heights.
class CountedTerrain : public Terrain {
public:
    unsigned triangles = 0;
    bool redraw = false;
    int subWindowRenders = 0;
    unsigned getTriangleCount() const override { return triangles; }
    bool needsRedraw() const override { return redraw; }
    void renderSubWindow(const Camera&) override { ++subWindowRenders; }
};

// Supplies the datum from which the heading test builds its local frame, so the engine and the
// expected values use the same ellipsoid.
class SphereTerrain : public Terrain {
public:
    Datum getDatum() const override { return Datum::defaultDatum(); }
};

// A mesh stage with empty update and render, so its one influence on these frames is the redraw
// wish. That way a frame asking for another can be traced to the field a test has just set.
class LoadingMeshStage : public LODMeshRenderer {
public:
    bool loading = false;
    void onUpdate(const Camera&, const RenderOptions&) override { }
    void onRender(const Camera&, int) override { }
    bool needsRedraw() const override { return loading; }
};

class TerrainEngineTest : public testing::Test {
protected:
    // Leaves each test with an initialized engine whose scene list also holds the scripted stage
    // at priority 30. A fatal failure in here keeps the test body from running, so the tests use
    // m_engine without checking it for null.
    void SetUp() override
    {
        ASSERT_TRUE(m_gl.valid()) << m_gl.error().toStdString();
        m_engine = makeEngine();
        testing::internal::CaptureStdout(); // the start-up's GL strings
        // The result is kept and checked after the capture has been closed. An assertion placed
        // between the two capture calls would return early and leave stdout redirected for the
        // following tests.
        const bool initialized = m_engine->initialize();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(initialized);
        m_engine->getSceneList().addStage(30, &m_stage, 0);
    }

    // The log level is global. frameLog and the test without a display raise it to 1, and
    // resetting it here also covers tests that stop at a failed assertion.
    void TearDown() override { logging::setLevels(0); }

    // An engine over a display and input of its own.
    static std::unique_ptr<TerrainEngine> makeEngine()
    {
        return std::make_unique<enginetest::OwningTerrainEngine>(64, 48);
    }

    // Runs one frame with stderr captured; returns the log.
    std::string frameLog(bool& result)
    {
        // The level has to be raised before the frame runs, or the error lines the callers search
        // for might not reach stderr. The frame's own return value goes out through the parameter,
        // because the log takes the return slot.
        logging::setLevels(1);
        testing::internal::CaptureStderr();
        result = m_engine->renderFrame();
        return testing::internal::GetCapturedStderr();
    }

    // The order of these members matters, since they are destroyed in reverse. The engine goes
    // first, while the stage its scene list points to and the GL context are still alive.
    testsupport::GLTestContext m_gl { 64, 48 };
    configtest::IniScope m_ini;
    ScriptedStage m_stage;
    std::unique_ptr<TerrainEngine> m_engine;
};

TEST_F(TerrainEngineTest, BuildsTheStageTreeAndSetsUpTheCamera)
{
    // The three lists are themselves stages of the master list, so one update and one render of
    // the master list reach the whole tree. The priorities 10, 50 and 90 put the scene between
    // what comes before and after it.
    const auto& master = m_engine->getMasterList().entries();
    ASSERT_EQ(master.size(), 3u);
    EXPECT_EQ(master[0].priority, 10);
    EXPECT_EQ(master[0].stage, &m_engine->getPreSceneList());
    EXPECT_EQ(master[1].priority, 50);
    EXPECT_EQ(master[1].stage, &m_engine->getSceneList());
    EXPECT_EQ(master[2].priority, 90);
    EXPECT_EQ(master[2].stage, &m_engine->getPostSceneList());
    for (const auto& entry : master)
        EXPECT_EQ(entry.pass, 0);

    // The viewport must come from the display that makeEngine creates with 64 by 48 pixels, as the
    // test sets no size on the camera.
    int width = 0;
    int height = 0;
    m_engine->getCamera().getViewportSize(width, height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    EXPECT_FLOAT_EQ(m_engine->getMinNearPlane(), 25.0f);
}

TEST_F(TerrainEngineTest, InitializeSetsTheDefaultGLState)
{
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0] + clear[1] + clear[2], 0.0f);
    EXPECT_EQ(clear[3], 1.0f);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    GLint value = 0;
    // GL_LEQUAL, clockwise front faces and flat shading all differ from the state of a fresh GL
    // context (GL_LESS, counter-clockwise, smooth), so these checks fail if initialize leaves any
    // of them alone.
    glGetIntegerv(GL_DEPTH_FUNC, &value);
    EXPECT_EQ(value, GL_LEQUAL);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    glGetIntegerv(GL_FRONT_FACE, &value);
    EXPECT_EQ(value, GL_CW);
    glGetIntegerv(GL_SHADE_MODEL, &value);
    EXPECT_EQ(value, GL_FLAT);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    // Fog is off after the start, yet its mode and density are already set. The fog test below
    // depends on the mode not being GL_LINEAR here.
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    glGetIntegerv(GL_FOG_MODE, &value);
    EXPECT_EQ(value, GL_EXP2);
    GLfloat density = 0.0f;
    glGetFloatv(GL_FOG_DENSITY, &density);
    EXPECT_FLOAT_EQ(density, 0.0001f);
}

// One depth range as a stage reports it, with the camera planes the frame must derive from it. An
// empty optional stands for a stage that reports no range.
struct DepthCase {
    const char* name;
    std::optional<std::pair<float, float>> reported;
    const char* minNearPlane; // null: the default 25
    double expectedNear;
    double expectedFar;
};

TEST_F(TerrainEngineTest, NearAndFarFollowTheReportedDepthRange)
{
    // Each plane gets the larger of two margins, 1 % or one unit. For 500 to 20000 the near plane
    // is 500 / 1.01 = 495.05 rather than 499, and the far plane 20200 rather than 20001. For 10 to
    // 50 the unit wins with 9 and 51, and the default floor then lifts 9 to 25. In the last case
    // the far plane would be 21, in front of the near plane at 25, so 50 is expected instead.
    const DepthCase cases[] = {
        { "1 % slack beats one unit", std::make_pair(500.0f, 20000.0f), nullptr, 500.0f / 1.01f, 20200.0 },
        { "one unit beats 1 %, floor 25", std::make_pair(10.0f, 50.0f), nullptr, 25.0, 51.0 },
        { "nothing reported", std::nullopt, nullptr, 25.0, 10000.0 },
        { "nothing reported, low floor", std::nullopt, "0.5", 1.0, 10000.0 },
        { "close range, low floor", std::make_pair(10.0f, 50.0f), "0.5", 9.0, 51.0 },
        { "far terrain", std::make_pair(1000.0f, 1.0e6f), nullptr, 1000.0f / 1.01f, 1.01e6 },
        { "everything nearer than the floor", std::make_pair(10.0f, 20.0f), nullptr, 25.0, 50.0 },
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The setting is written or erased before the engine is built, so it is in place whenever
        // the engine reads it. The erase matters because the cases share one ini, and a floor of
        // 0.5 would otherwise carry over to the next case.
        if (c.minNearPlane)
            m_ini.set("MIN_NEAR_PLANE", c.minNearPlane);
        else
            m_ini.erase("MIN_NEAR_PLANE");
        auto engine = makeEngine();
        ScriptedStage stage;
        stage.depthRange = c.reported;
        stage.setEnabled(false); // the depth range counts all the same
        engine->getSceneList().addStage(30, &stage, 0);
        engine->renderFrame();
        // The tolerances are relative, as the values run from 1 to about a million. They are still
        // tight enough to tell the margins apart: around 495.05 the allowance is about 0.5, which
        // excludes 499.
        EXPECT_NEAR(engine->getCamera().getNear(), c.expectedNear, 1e-3 * c.expectedNear);
        EXPECT_NEAR(engine->getCamera().getFar(), c.expectedFar, 1e-5 * c.expectedFar);
        EXPECT_EQ(stage.renders, 0);
    }
}

TEST_F(TerrainEngineTest, FogFromTheSettingsOnlyWhenEnabled)
{
    // The fog settings are one shared instance, so a copy is kept and written back at the end for
    // the tests that follow.
    FogSettings& fog = FogSettings::instance();
    const FogSettings saved = fog;

    fog.enabled = false;
    // GL_LINEAR serves as a marker. It is neither the mode initialize sets nor the one the
    // settings lead to below, so any write to the fog mode during the frame would show.
    glFogi(GL_FOG_MODE, GL_LINEAR);
    m_engine->renderFrame();
    GLint mode = 0;
    glGetIntegerv(GL_FOG_MODE, &mode);
    EXPECT_EQ(mode, GL_LINEAR) << "fog state touched while fog is off";
    EXPECT_FALSE(glIsEnabled(GL_FOG));

    // The enabled field was set to false above and is not set back by hand, so the calls to the
    // setters have to be what turns the fog on.
    fog.setEffect(3);
    fog.setSightDistance(8000.0f);
    m_engine->renderFrame();
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    glGetIntegerv(GL_FOG_MODE, &mode);
    EXPECT_EQ(mode, GL_EXP);
    GLfloat density = 0.0f;
    glGetFloatv(GL_FOG_DENSITY, &density);
    // The density falls as the sight distance grows: 4 / 8000 gives 0.0005 per unit.
    EXPECT_FLOAT_EQ(density, 4.0f / 8000.0f);
    GLfloat colour[4];
    glGetFloatv(GL_FOG_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 0.75f);
    EXPECT_FLOAT_EQ(colour[1], 0.6f);
    EXPECT_FLOAT_EQ(colour[2], 0.4f);
    EXPECT_FLOAT_EQ(colour[3], 1.0f);

    // GL state and settings are both put back. The checks above are EXPECTs, which carry on after
    // a failure, so a failed one does not skip this restoring.
    glDisable(GL_FOG);
    fog = saved;
}

TEST_F(TerrainEngineTest, FrameStatisticsAndPhaseCounters)
{
    // The counters are looked up by name and belong to the process, not to this engine. Whether
    // they exist already depends on which tests ran before, hence the second lookup after a frame.
    auto* update = dynamic_cast<perf::TimingPerformanceCounter*>(
        perf::PerformanceCounter::find("Rendering/Update Master Stages"));
    auto* render = dynamic_cast<perf::TimingPerformanceCounter*>(
        perf::PerformanceCounter::find("Rendering/Render Master Stages"));
    if (!update || !render) {
        m_engine->renderFrame(); // the first frame of the process registers them
        update = dynamic_cast<perf::TimingPerformanceCounter*>(
            perf::PerformanceCounter::find("Rendering/Update Master Stages"));
        render = dynamic_cast<perf::TimingPerformanceCounter*>(
            perf::PerformanceCounter::find("Rendering/Render Master Stages"));
    }
    ASSERT_NE(update, nullptr);
    ASSERT_NE(render, nullptr);
    EXPECT_NE(update->location().find("TerrainEngine::renderScene"), std::string::npos) << update->location();
    EXPECT_NE(update->location().find("TerrainEngine.cpp("), std::string::npos) << update->location();
    EXPECT_TRUE(update->hasFlag(perf::PerformanceCounter::Registered));
    // Frames of earlier tests are already in these counts, so the checks below compare differences
    // instead of absolute numbers.
    const std::uint32_t updatesBefore = update->count();
    const std::uint32_t rendersBefore = render->count();

    auto* first = new CountedTerrain;
    first->triangles = 1200;
    auto* second = new CountedTerrain;
    second->triangles = 34;
    m_engine->addTerrain(first);
    m_engine->addTerrain(second);
    // 3 of 12 items loaded must come out as 25 percent.
    m_stage.progress = RenderStage::Progress { 3.0f, 12.0f };
    // The coordinates are of the size of an earth radius, but chosen so that a float holds them
    // exactly: near 4000000 neighbouring floats are 0.25 apart, so the half survives the
    // conversion.
    m_engine->getCamera().setPosition(Vector3d(4000000.5, 12.25, 4900000.0));
    const unsigned framesBefore = m_engine->getFrameCounter();

    // Two frames are rendered so that a total which kept growing would show. The triangle count
    // must be 1200 + 34 = 1234 and not 2468, and each terrain counts once although it has three
    // entries in the scene list.
    m_engine->renderFrame();
    m_engine->renderFrame();

    EXPECT_EQ(update->count(), updatesBefore + 2);
    EXPECT_EQ(render->count(), rendersBefore + 2);
    EXPECT_GE(render->value(), 0.0);
    EXPECT_EQ(m_engine->getFrameCounter(), framesBefore + 2);
    EXPECT_EQ(m_engine->getTriangleCount(), 1234u);
    EXPECT_FLOAT_EQ(m_engine->getLoadingProgress(), 25.0f);
    EXPECT_FLOAT_EQ(m_engine->getLastCameraPosition()[0], 4000000.5f);
    EXPECT_FLOAT_EQ(m_engine->getLastCameraPosition()[1], 12.25f);
    EXPECT_FLOAT_EQ(m_engine->getLastCameraPosition()[2], 4900000.0f);
    // Each terrain stands in the scene three times, with passes 0, 1, 2.
    int terrainEntries = 0;
    for (const auto& entry : m_engine->getSceneList().entries()) {
        if (entry.stage == first) {
            // Pass 0 is at priority 20, ahead of the scripted stage at 30, while passes 1 and 2
            // follow it at 40 and 41.
            EXPECT_EQ(entry.priority, entry.pass == 0 ? 20 : 39 + entry.pass);
            ++terrainEntries;
        }
    }
    EXPECT_EQ(terrainEntries, 3);
    // Nothing to load leaves the percentage as it was.
    m_stage.progress = RenderStage::Progress { 0.0f, 0.0f };
    m_engine->renderFrame();
    EXPECT_FLOAT_EQ(m_engine->getLoadingProgress(), 25.0f);
}

// Three days are 259200 seconds, where neighbouring floats lie 1/64 s (about 16 ms) apart, so a
// step of 1 ms would be lost in a float. A double still resolves about 3e-11 s there, well inside
// the tolerance of 1e-9.
TEST_F(TerrainEngineTest, FrameTimeKeepsMillisecondsAfterDaysOfRunning)
{
    TimerAPI* timer = Engine::timer();
    ASSERT_NE(timer, nullptr);
    const double threeDays = 3 * 86400.0;
    // The clock is stopped so that each frame sees exactly the time set here. The timer is reached
    // through a static call and shared beyond this engine, so it has to be resumed at the end.
    timer->pause();
    timer->setTime(threeDays + 0.001);
    m_engine->renderFrame();
    const double first = m_engine->getFrameTime();
    timer->setTime(threeDays + 0.002);
    m_engine->renderFrame();
    EXPECT_NEAR(m_engine->getFrameTime() - first, 0.001, 1e-9);
    EXPECT_DOUBLE_EQ(m_engine->getRenderStartTime(), threeDays + 0.002);
    timer->resume();
}

// renderFrame returns the redraw wish. Terrain and mesh stage are switched on one at a time, with
// a quiet frame before and after, so each is shown to be enough by itself and the wish to end with
// its cause.
TEST_F(TerrainEngineTest, RedrawIsWantedWhileATerrainOrAMeshStageIsNotDone)
{
    auto* terrain = new CountedTerrain;
    auto* meshes = new LoadingMeshStage;
    m_engine->addTerrain(terrain);
    ASSERT_TRUE(m_engine->addMeshStage(meshes));
    EXPECT_FALSE(m_engine->renderFrame());
    terrain->redraw = true;
    EXPECT_TRUE(m_engine->renderFrame());
    terrain->redraw = false;
    meshes->loading = true;
    EXPECT_TRUE(m_engine->renderFrame());
    meshes->loading = false;
    EXPECT_FALSE(m_engine->renderFrame());
}

// A standard exception during update abandons the frame before anything is drawn, and the frame
// returns true so that the caller tries again. The failure is then cleared, and the render count
// going from 0 to 1 shows that the next frame gets through.
TEST_F(TerrainEngineTest, StandardExceptionInUpdateSkipsTheRenderAndAsksForAnotherFrame)
{
    m_stage.updateFailure = Failure::StdException;
    bool result = false;
    const std::string log = frameLog(result);
    EXPECT_TRUE(result);
    EXPECT_NE(log.find(" [e] TerrainEngine::renderScene caught std::exception \"update went wrong \" during update!\n"),
        std::string::npos)
        << log;
    EXPECT_EQ(m_stage.renders, 0);

    // The next frame runs normally.
    m_stage.updateFailure = Failure::None;
    EXPECT_FALSE(m_engine->renderFrame());
    EXPECT_EQ(m_stage.renders, 1);
}

// Unlike a standard exception, one of another type does not stop the frame: the stage is still
// rendered and no further frame is asked for. The reported depth range is used as well, since the
// far plane becomes 20000 * 1.01 = 20200.
TEST_F(TerrainEngineTest, OtherExceptionInUpdateIsLoggedAndTheFrameRendered)
{
    m_stage.updateFailure = Failure::Other;
    m_stage.depthRange = std::make_pair(500.0f, 20000.0f);
    bool result = true;
    const std::string log = frameLog(result);
    EXPECT_FALSE(result);
    EXPECT_NE(log.find(" [e] TerrainEngine::renderScene caught exception during update!\n"), std::string::npos) << log;
    EXPECT_EQ(m_stage.renders, 1);
    EXPECT_NEAR(m_engine->getCamera().getFar(), 20200.0, 0.1);
}

TEST_F(TerrainEngineTest, ExceptionInRenderEndsTheFrameAndKeepsTheStatistics)
{
    auto* terrain = new CountedTerrain;
    terrain->triangles = 77;
    m_engine->addTerrain(terrain);
    m_stage.progress = RenderStage::Progress { 1.0f, 4.0f };
    // A good frame first fixes the statistics at 77 triangles and 25 percent. The values changed
    // after it (5 triangles, 4 of 4 loaded, a redraw wish) must stay invisible until a frame
    // completes again.
    m_engine->renderFrame();
    ASSERT_EQ(m_engine->getTriangleCount(), 77u);
    terrain->triangles = 5;
    terrain->redraw = true;
    m_stage.progress = RenderStage::Progress { 4.0f, 4.0f };

    const std::pair<Failure, const char*> failures[] = {
        { Failure::StdException,
            " [e] TerrainEngine::renderScene caught std::exception \"render went wrong \" during render!\n" },
        { Failure::Other, " [e] TerrainEngine::renderScene caught exception during render!\n" },
    };
    for (const auto& [failure, line] : failures) {
        m_stage.renderFailure = failure;
        const unsigned frames = m_engine->getFrameCounter();
        bool result = true;
        const std::string log = frameLog(result);
        // The result is false although the terrain asks for a redraw, so an exception during
        // render also suppresses that wish.
        EXPECT_FALSE(result);
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_EQ(m_engine->getTriangleCount(), 77u);
        EXPECT_FLOAT_EQ(m_engine->getLoadingProgress(), 25.0f);
        // The failed frame is counted all the same, while triangle count and loading progress keep
        // the values of the last complete frame.
        EXPECT_EQ(m_engine->getFrameCounter(), frames + 1);
    }

    // The engine stays usable.
    m_stage.renderFailure = Failure::None;
    // The terrain's wish has been set since before the failures, so the first complete frame
    // reports it, together with the new count of 5 and 100 percent.
    EXPECT_TRUE(m_engine->renderFrame());
    EXPECT_EQ(m_engine->getTriangleCount(), 5u);
    EXPECT_FLOAT_EQ(m_engine->getLoadingProgress(), 100.0f);
}

TEST_F(TerrainEngineTest, SecondInitializeAddsTheLensFlareOnce)
{
    m_ini.set("SKYBOX_SUN_POSITION", "(1, 2, 3)");
    m_ini.set("SKYBOX_LENSFLARES_FULLINTENSITY_RADIUS", "200");
    // A second engine is needed because the fixture's engine was initialized in SetUp, before
    // these settings were made.
    auto engine = makeEngine();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(engine->initialize());
    LensFlareRenderStage* flare = engine->getLensFlareStage();
    ASSERT_NE(flare, nullptr);
    ASSERT_TRUE(engine->initialize());
    testing::internal::GetCapturedStdout();
    // Initializing again must keep the same stage object and not add it to the scene a second
    // time, or the flare would be drawn twice per frame. Its priority of 99 places it after the
    // terrain passes and the scripted stage.
    EXPECT_EQ(engine->getLensFlareStage(), flare);

    int entries = 0;
    for (const auto& entry : engine->getSceneList().entries()) {
        if (entry.stage == flare) {
            ++entries;
            EXPECT_EQ(entry.priority, 99);
            EXPECT_EQ(entry.pass, 0);
        }
    }
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(flare->getSunPosition().x, 1.0f);
    EXPECT_EQ(flare->getSunPosition().z, 3.0f);
    EXPECT_EQ(flare->getFullIntensityRadius(), 200.0f);
    // No falloff is set in the ini, so this is the default, whereas the radius of 200 comes from
    // the setting above.
    EXPECT_FLOAT_EQ(flare->getIntensityFalloff(), 0.005f);
}

TEST_F(TerrainEngineTest, NoLensFlareWhenSwitchedOff)
{
    m_ini.set("SKYBOX_LENSFLARES", "0");
    auto engine = makeEngine();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(engine->initialize());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(engine->getLensFlareStage(), nullptr);
    // This engine is not the fixture's and has no scripted stage added, so without the flare its
    // scene list is empty.
    EXPECT_TRUE(engine->getSceneList().entries().empty());
}

TEST_F(TerrainEngineTest, InitializeFailsWithoutADisplay)
{
    enginetest::PlainInput input;
    // The input is valid and the display null, so the missing display is the one thing that can be
    // reported. The failure has to show both in the return value and in the log.
    TerrainEngine engine(nullptr, &input);
    logging::setLevels(1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(engine.initialize());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("failed (missing display API instance)!"), std::string::npos) << log;
    EXPECT_EQ(engine.getLensFlareStage(), nullptr);
}

TEST_F(TerrainEngineTest, TerrainQueriesByIndex)
{
    auto* terrain = new CountedTerrain;
    m_engine->addTerrain(terrain);
    float low = -1.0f;
    float high = -2.0f;
    // The terrain here leaves the heights alone, so the odd starting values -1 and -2 must come
    // back unchanged. True therefore says that a terrain with this index exists, not that heights
    // were filled in. Index 1 is one past the end and gives false.
    EXPECT_TRUE(m_engine->getBBoxMinMaxHeight(Vector3f(0, 0, 0), 0, low, high));
    EXPECT_EQ(low, -1.0f);
    EXPECT_EQ(high, -2.0f);
    EXPECT_FALSE(m_engine->getBBoxMinMaxHeight(Vector3f(0, 0, 0), 1, low, high));

    m_engine->hideTerrain(0);
    EXPECT_FALSE(terrain->isEnabled());
    m_engine->showTerrain(0);
    EXPECT_TRUE(terrain->isEnabled());
    m_engine->hideTerrain(5); // out of range: nothing

    unsigned x0 = 10, y0 = 10, x1 = 30, y1 = 20;
    // The terrain is asked once for the window, although addTerrain enters it in the scene list
    // once for each of its three passes.
    m_engine->renderTerrainsInWindow(x0, y0, x1, y1);
    EXPECT_EQ(terrain->subWindowRenders, 1);
}

TEST_F(TerrainEngineTest, PropertyAccessorsAndTheFocalLengthOfTheFrame)
{
    m_engine->setProgressiveRendering(true);
    EXPECT_TRUE(m_engine->isProgressiveRendering());
    EXPECT_TRUE(m_engine->getRenderOptions().hasFlag(RenderOptions::PROGRESSIVE_RENDERING));
    m_engine->setProgressiveRendering(false);
    EXPECT_FALSE(m_engine->isProgressiveRendering());
    m_engine->setEyeSeparation(0.065f);
    EXPECT_FLOAT_EQ(m_engine->getEyeSeparation(), 0.065f);
    // The focal length is set on the engine but read from the camera after a frame, because the
    // frame is what hands it over.
    m_engine->setFocalLength(1234.0f);
    m_engine->getRenderOptions().lodValue = 7.0f;
    m_engine->renderFrame();
    EXPECT_DOUBLE_EQ(m_engine->getCamera().getFocalLength(), 1234.0);
    // The 7 written before the frame is gone afterwards: the frame starts the LOD value afresh, so
    // a value set from outside does not last.
    EXPECT_EQ(m_engine->getRenderOptions().lodValue, 0.0f);

    Camera other;
    other.setPosition(Vector3d(1, 2, 3));
    m_engine->setCameraTo(other);
    EXPECT_EQ(m_engine->getCamera().getPosition().y, 2.0);
}

// Directions are given as north, east and up parts, so the cases read like a compass. The test
// turns them into earth-centred vectors before it passes them to the camera.
struct HeadingCase {
    const char* name;
    double north, east, up; // view direction in the local frame
    double upNorth, upEast, upUp; // camera up vector in the local frame
    double expectedHeading; // radians
    double forwardNorth, forwardEast; // expected horizontal view direction
};

TEST_F(TerrainEngineTest, CompassHeadingFromTheFirstTerrainsDatum)
{
    // Without a terrain there is no datum and hence no north. Both outputs must still be written,
    // as forward (0, 0, 1) and heading 0, and the nines show that they really are overwritten.
    Vector3d forward(9, 9, 9);
    double heading = 9.0;
    m_engine->getCompassHeading(forward, heading);
    EXPECT_EQ(forward.z, 1.0);
    EXPECT_EQ(forward.x + forward.y, 0.0);
    EXPECT_EQ(heading, 0.0);

    m_engine->addTerrain(new SphereTerrain);
    const Datum& datum = Datum::defaultDatum();
    const double latitude = 47.0, longitude = 11.0;
    Vector3d eye;
    datum.geodeticToCartesian(latitude, longitude, 2000.0, eye);
    const Vector3d n = datum.northVector(latitude, longitude);
    const Vector3d e = datum.eastVector(latitude, longitude);
    const Vector3d u = datum.upVector(latitude, longitude);
    const double pi = 3.14159265358979323846;
    const double s = std::sqrt(0.5);
    // The heading grows from north towards east and is negative towards west. The view direction
    // decides it even when the camera is rolled and its up vector points east. Looking straight
    // down, the view has no horizontal part, so the top of the picture decides: up towards east
    // gives pi / 2.
    const HeadingCase cases[] = {
        { "north, level", 1, 0, 0, 0, 0, 1, 0.0, 1, 0 },
        { "east, level", 0, 1, 0, 0, 0, 1, pi / 2, 0, 1 },
        { "west, level", 0, -1, 0, 0, 0, 1, -pi / 2, 0, -1 },
        { "north-east, looking down a little", s, s, -0.2, 0, 0, 1, pi / 4, s, s },
        { "straight down, top of the picture east", 0, 0, -1, 0, 1, 0, pi / 2, 0, 1 },
        { "north, rolled onto its side", 1, 0, 0, 0, 1, 0, 0.0, 1, 0 },
        { "north-west, rolled onto its side", s, -s, 0, s, s, 0, -pi / 4, s, -s },
    };
    for (const HeadingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Vector3d view = n * c.north + e * c.east + u * c.up;
        const Vector3d up = n * c.upNorth + e * c.upEast + u * c.upUp;
        // The view vectors need not have unit length, since they merely place the target point.
        // The north-east case has length sqrt(1.04), yet the forward vector must come back level
        // and of length one, with north and east parts of 0.7071 each.
        m_engine->getCamera().setLookAt(eye, eye + view * 1000.0, up);
        m_engine->getCompassHeading(forward, heading);
        EXPECT_NEAR(heading, c.expectedHeading, 1e-6);
        EXPECT_NEAR(forward.dot(n), c.forwardNorth, 1e-6);
        EXPECT_NEAR(forward.dot(e), c.forwardEast, 1e-6);
        EXPECT_NEAR(forward.dot(u), 0.0, 1e-6);
    }

    // Looking south the heading is half a turn, whichever side rounding puts it on.
    m_engine->getCamera().setLookAt(eye, eye - n * 1000.0, u);
    m_engine->getCompassHeading(forward, heading);
    EXPECT_NEAR(std::abs(heading), pi, 1e-6);
}

} // namespace
