// The per-frame rendering effect: a scripted fly-in over the generated
// relief (the cut refines as the camera comes down, and redraw requests stop
// once it is complete), the order and brackets of one frame, the active
// tool's depth re-render, nested requests and the frame statistics.
#include "tests/GLTestSupport.h"

#include "engine/render/AbstractCamController.h"
#include "engine/render/ActiveQuadtreeVisitor.h"
#include "engine/gl/Camera.h"
#include "engine/lod/LODVisitor.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/StereoRenderStageList.h"
#include "engine/render/Terrain.h"
#include "engine/dataset/TerrainDatasetInterface.h"
#include "engine/render/TerrainEngine.h"
#include "engine/lod/TerrainQuadtreeNode.h"
#include "engine/render/TerrainRenderingEffect.h"
#include "foundation/PerformanceCounter.h"
#include "tests/config/IniScope.h"
#include "tests/engine/EngineTestStages.h"
#include "tests/engine/ReliefSupport.h"
#include "tests/engine/TerrainStageSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace stagetest;

namespace {

// The widget as the frame sees it: the engine, and a log of the frame's
// calls into the widget.
class RecordingWidget : public RenderingEffectWidget {
public:
    explicit RecordingWidget(TerrainEngine& engine)
        : m_engine(engine)
    {
    }
    TerrainEngine& engine() override { return m_engine; }
    void initPerformanceCounters() override { calls.push_back("counters"); }
    void emitFrameCamera(const Camera&) override { calls.push_back("camera signal"); }
    void emitFrameRendered() override { calls.push_back("rendered signal"); }
    bool hasActiveTool() const override { return activeTool; }
    void renderActiveTool(const Camera&) override { calls.push_back("tool"); }
    void renderOptional3DPass() override { calls.push_back("3d pass"); }
    void renderMarkerPass() override { calls.push_back("markers"); }
    void renderOSD() override { calls.push_back("osd"); }
    void renderOverlays2D() override { calls.push_back("overlays"); }
    void renderCompassAndLogo() override { calls.push_back("compass"); }
    void swapBuffers() override { calls.push_back("swap"); }
    bool vectorLayerChanging() const override { return vectorChanging; }

    std::vector<std::string> calls;
    bool activeTool = false;
    bool vectorChanging = false;

private:
    TerrainEngine& m_engine;
};

// Moves the engine's camera along a list of eye and target points, one per
// frame; active while points remain. Counts the redraw requests.
class ScriptedController : public AbstractCamController {
public:
    ScriptedController(Camera& camera, std::function<void(Camera&, std::size_t)> place, std::size_t steps)
        : m_camera(camera)
        , m_place(std::move(place))
        , m_steps(steps)
    {
    }
    void update() override
    {
        if (m_next < m_steps)
            m_place(m_camera, m_next++);
    }
    void requestRedraw() override { ++requests; }
    Camera* getCamera() override { return &m_camera; }
    bool isActive() override { return m_next < m_steps; }

    unsigned requests = 0;

private:
    Camera& m_camera;
    std::function<void(Camera&, std::size_t)> m_place;
    std::size_t m_steps;
    std::size_t m_next = 0;
};

// The deepest level of the cut the last refinement marked.
std::uint32_t deepestLeaf(const QuadtreeNode* node)
{
    if (!node || !(node->isInner || node->isLeaf))
        return 0;
    std::uint32_t deepest = node->isLeaf ? node->level : 0;
    for (const QuadtreeNode* child : node->children)
        deepest = std::max(deepest, deepestLeaf(child));
    return deepest;
}

unsigned frameCount()
{
    auto* counter = dynamic_cast<perf::TypedPerformanceCounter<unsigned>*>(
        perf::PerformanceCounter::find("Rendering/Frame count"));
    return counter ? counter->value() : 0u;
}

// A camera flies in over 6 frames from 60 km north-west of the relief and
// 30 km up to 2 km above the slopes of its highest peak, with progressive
// rendering and the GLSL surface, frames following only as the effect asks
// for them: the cut
// refines on the way (more leaves, deeper levels, more triangles), the
// requests go on after the camera stops until the cut is complete, and then
// stop.
TEST(TerrainRenderingEffect, FlyInRefinesAndRedrawRequestsStopWhenTheCutIsComplete)
{
    std::string error;
    const std::string& path = relieftest::sharedRelief(&error);
    ASSERT_EQ(error, "");
    testsupport::GLTestContext gl(320, 240);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    configtest::IniScope ini;
    RegistrySlots registries;
    GlslChoice glsl(true);
    auto engine = makeEngine(320, 240);
    engine->getRenderOptions().setFlag(RenderOptions::PROGRESSIVE_RENDERING, true);
    // Cells of 128 x 128 samples seen at a grazing angle are many triangles
    // per pixel at an error of 1 pixel; llvmpipe draws a coarser cut faster.
    engine->getRenderOptions().pixelError = 4.0f;
    auto* terrain = new Terrain;
    ASSERT_TRUE(terrain->load(path));
    engine->addTerrain(terrain);
    const GeoRefFactory& factory = *terrain->dataset()->geoRefFactory();

    const Vector3d from(550000, 5260000, 30000), to(592000, 5212000, 5500);
    const Vector3d target(596000, 5208000, 3000);
    constexpr std::size_t kSteps = 6;
    ScriptedController controller(
        engine->getCamera(),
        [&](Camera& camera, std::size_t step) {
            const double t = double(step) / double(kSteps - 1);
            relieftest::placeCamera(camera, factory, from + (to - from) * t, target, 320, 240);
        },
        kSteps);
    RecordingWidget widget(*engine);
    DefaultTerrainRenderingEffect effect(widget, &controller);
    effect.bindMakeCurrent([&] { gl.bind(); });

    struct Frame {
        float leaves;
        unsigned triangles;
        std::uint32_t deepest;
        bool moving;
        bool complete;
    };
    std::vector<Frame> frames;
    const unsigned countedBefore = frameCount();
    unsigned requested = 1; // the first paint
    while (requested > 0 && frames.size() < 300) {
        const bool moving = controller.isActive();
        controller.requests = 0;
        effect.requestRedraw(false);
        requested = controller.requests;
        RenderStage::Progress progress;
        terrain->getProgress(progress);
        frames.push_back({ progress.total, terrain->getTriangleCount(), deepestLeaf(terrain->root()), moving,
            !terrain->needsRedraw() });
    }
    ASSERT_LT(frames.size(), 300u) << "redraw requests never stopped";
    EXPECT_EQ(frameCount() - countedBefore, frames.size());
    testsupport::savePicture(gl.grab(), "TerrainRenderingEffect_flyIn");

    // Refinement on the way in.
    EXPECT_LE(frames.front().deepest, 1u);
    EXPECT_GE(frames.back().deepest, 4u);
    EXPECT_GT(frames.back().leaves, 4 * frames.front().leaves);
    EXPECT_GT(frames.back().triangles, 4 * frames.front().triangles);
    std::uint32_t deepestSoFar = 0;
    unsigned deeper = 0;
    for (const Frame& f : frames) {
        deeper += f.deepest > deepestSoFar;
        deepestSoFar = std::max(deepestSoFar, f.deepest);
    }
    EXPECT_GE(deeper, 3u) << "the cut did not deepen step by step";
    // The camera stopped after kSteps frames; frames went on only while the
    // cut was incomplete, and the last one completed it.
    ASSERT_GT(frames.size(), kSteps) << "no frame after the camera stopped";
    EXPECT_TRUE(frames[kSteps - 1].moving);
    EXPECT_FALSE(frames[kSteps].moving);
    EXPECT_FALSE(frames[kSteps - 1].complete);
    for (std::size_t i = kSteps; i + 1 < frames.size(); ++i)
        EXPECT_FALSE(frames[i].complete) << "frame " << i << " was asked for with the cut complete";
    EXPECT_TRUE(frames.back().complete);
    EXPECT_FALSE(terrain->needsRedraw());
    EXPECT_TRUE(terrain->lodVisitor()->refinementComplete);
    EXPECT_TRUE(terrain->drawVisitor()->cutComplete);
    std::printf("fly-in: %zu frames, %zu after the camera stopped; leaves %.0f -> %.0f, deepest level %u -> %u\n",
        frames.size(), frames.size() - kSteps, frames.front().leaves, frames.back().leaves, frames.front().deepest,
        frames.back().deepest);

    // One more paint of the still view asks for nothing.
    controller.requests = 0;
    effect.requestRedraw(false);
    EXPECT_EQ(controller.requests, 0u);
}

// One frame calls the widget in the fixed order; with an active tool the
// engine frame runs a second time for the depth buffer, with labels and
// shapes switched off for it and back on afterwards.
TEST(TerrainRenderingEffect, FrameOrderAndTheActiveToolsDepthRender)
{
    testsupport::GLTestContext gl(64, 48);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    configtest::IniScope ini;
    auto engine = makeEngine(64, 48);
    // Records the option flags of every update.
    struct OptionsStage : enginetest::ScriptedStage {
        std::vector<std::uint32_t> flags;
        void onUpdate(const Camera& camera, const RenderOptions& options) override
        {
            flags.push_back(options.flags);
            ScriptedStage::onUpdate(camera, options);
        }
    } stage;
    std::vector<std::uint32_t>& flagsSeen = stage.flags;
    engine->getSceneList().addStage(30, &stage, 0);
    RecordingWidget widget(*engine);
    DefaultTerrainRenderingEffect effect(widget, nullptr);
    effect.bindMakeCurrent([&] { gl.bind(); });

    effect.requestRedraw(true);
    const std::vector<std::string> plain { "counters", "camera signal", "3d pass", "markers", "osd", "overlays",
        "compass", "swap", "rendered signal" };
    EXPECT_EQ(widget.calls, plain);
    EXPECT_EQ(flagsSeen.size(), 1u);
    // The frame's timed sections become the last frame's timeline: the
    // frame duration outermost, the engine render inside it.
    // (Sections timed outside frames, by earlier tests of the process or
    // other threads, may come along.)
    const perf::TimingHierarchy last = perf::PerformanceCounter::lastFrameTimingHierarchy();
    ASSERT_GE(last.levels().size(), 3u);
    auto has = [&](unsigned level, const char* name) {
        for (const perf::TimingEntry& entry : last.levels()[level])
            if (entry.counter == perf::PerformanceCounter::find(name))
                return true;
        return false;
    };
    EXPECT_TRUE(has(0, "Rendering/Frame duration"));
    EXPECT_TRUE(has(1, "Rendering/engine render"));
    EXPECT_FALSE(has(0, "Rendering/engine render"));

    widget.calls.clear();
    flagsSeen.clear();
    widget.activeTool = true;
    RenderOptions& options = engine->getRenderOptions();
    options.setFlag(RenderOptions::LABELS, true);
    options.setFlag(RenderOptions::SHAPE_MAPPING, false);
    const std::uint32_t before = options.flags;
    effect.requestRedraw(false);
    const std::vector<std::string> withTool { "counters", "camera signal", "tool", "3d pass", "markers", "osd",
        "overlays", "compass", "rendered signal" };
    EXPECT_EQ(widget.calls, withTool);
    ASSERT_EQ(flagsSeen.size(), 2u);
    EXPECT_TRUE(flagsSeen[0] & RenderOptions::LABELS);
    EXPECT_FALSE(flagsSeen[1] & (RenderOptions::LABELS | RenderOptions::SHAPE_MAPPING));
    EXPECT_EQ(options.flags, before);
}

// Who asks for the next frame: the engine, a moving controller, or changing
// vector layers; nobody without a controller; a request made while a frame
// runs is dropped; an unbound make-current throws.
TEST(TerrainRenderingEffect, NextFrameRequestsNestedFramesAndUnboundCallbacks)
{
    testsupport::GLTestContext gl(64, 48);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    configtest::IniScope ini;
    auto engine = makeEngine(64, 48);
    enginetest::ScriptedStage stage;
    engine->getSceneList().addStage(30, &stage, 0);
    RecordingWidget widget(*engine);
    ScriptedController controller(
        engine->getCamera(), [](Camera&, std::size_t) {}, 2);
    DefaultTerrainRenderingEffect effect(widget, &controller);
    EXPECT_THROW(effect.requestRedraw(false), std::bad_function_call);
    EXPECT_FALSE(DefaultTerrainRenderingEffect::frameInProgress());
    effect.bindMakeCurrent([&] { gl.bind(); });

    struct Case {
        const char* what;
        bool activeController, vectorChanging;
        unsigned expected;
    };
    for (const Case& c : { Case { "moving controller", true, false, 1 }, Case { "still", false, false, 0 },
             Case { "vector layers changing", false, true, 1 } }) {
        controller.requests = 0;
        widget.vectorChanging = c.vectorChanging;
        if (!c.activeController)
            controller.update(); // the one step is used up
        effect.requestRedraw(false);
        EXPECT_EQ(controller.requests, c.expected) << c.what;
    }

    DefaultTerrainRenderingEffect withoutController(widget, nullptr);
    withoutController.bindMakeCurrent([&] { gl.bind(); });
    widget.vectorChanging = true;
    const unsigned renders = unsigned(stage.renders);
    withoutController.requestRedraw(false);
    EXPECT_EQ(unsigned(stage.renders), renders + 1);

    // A stage that asks for a frame while one runs gets none.
    int nested = 0;
    stage.draw = [&](const Camera&, int) {
        EXPECT_TRUE(DefaultTerrainRenderingEffect::frameInProgress());
        ++nested;
        if (nested == 1)
            effect.requestRedraw(false);
    };
    effect.requestRedraw(false);
    EXPECT_EQ(nested, 1);
    EXPECT_FALSE(DefaultTerrainRenderingEffect::frameInProgress());
}

TEST(TerrainRenderingEffect, FramesPerSecondOfTheLastFrame)
{
    EXPECT_EQ(DefaultTerrainRenderingEffect::framesPerSecond(40.0), 25u);
    EXPECT_EQ(DefaultTerrainRenderingEffect::framesPerSecond(33.0), 30u);
    EXPECT_EQ(DefaultTerrainRenderingEffect::framesPerSecond(1000.0), 1u);
    EXPECT_EQ(DefaultTerrainRenderingEffect::framesPerSecond(0.0), 0u);
}

} // namespace
