// The frame time of a demo-like view on llvmpipe: the generated relief (as
// `makedataset --relief` writes it) in the terrain engine, 640 x 480, seen
// from the north-west and 14 km up, default render options, the GLSL
// surface (and, as a second case, the fixed-function one), every cell of the
// cut loaded before timing starts. What is timed is a whole engine frame
// (the LOD pass, the request completion, the drawing pass with its per-cell
// state) up to glFinish.
//
// Baseline in the same run: a bare draw of the same triangles (every drawn
// cell's mesh, skirts included, placed by its tile transform once at set-up
// into one vertex buffer) with one draw call, a flat colour and the same
// depth test, up to glFinish: what llvmpipe needs for those triangles alone.
//
// Run under a display (xvfb-run -a env LIBGL_ALWAYS_SOFTWARE=1 ...).

#include "bench/RatioReporter.h"
#include "engine/gl/Camera.h"
#include "engine/render/GLSLTerrainSurface.h"
#include "engine/render/Terrain.h"
#include "engine/dataset/TerrainDatasetInterface.h"
#include "engine/render/TerrainEngine.h"
#include "engine/dataset/TerrainPatch.h"
#include "engine/lod/TerrainQuadtreeNode.h"
#include "engine/render/TextureBlendSettings.h"
#include "engine/geo/Transform.h"
#include "engine/gl/VertexProgramRegistry.h"
#include "foundation/PerformanceCounter.h"
#include "tests/GLTestSupport.h"
#include "tests/engine/EngineTestStages.h"
#include "tests/engine/ReliefSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Scene {
    testsupport::GLTestContext gl { kWidth, kHeight };
    unsigned firstSlot = 0, biquadraticSlot = 0;
    std::unique_ptr<TerrainEngine> engine;
    Terrain* terrain = nullptr; // GLSL surface (terrain 0)
    Terrain* fixedTerrain = nullptr; // fixed-function surface (terrain 1)
    // The baseline's triangles, relative to the origin of the first drawn
    // tile, and the camera moved by minus that origin.
    GLuint buffer = 0;
    GLsizei vertices = 0;
    Camera shifted;

    Scene()
    {
        if (!gl.valid())
            fail("no GL context: " + gl.error().toStdString());
        firstSlot = VertexProgramRegistry::first().allocateWidgetSlot();
        biquadraticSlot = VertexProgramRegistry::biquadratic().allocateWidgetSlot();
        VertexProgramRegistry::first().setCurrentSlot(firstSlot);
        VertexProgramRegistry::biquadratic().setCurrentSlot(biquadraticSlot);

        std::string error;
        const std::string& path = relieftest::sharedRelief(&error);
        if (path.empty())
            fail("making the relief: " + error);
        engine = std::make_unique<TerrainEngine>(
            new enginetest::SizedDisplay(kWidth, kHeight), new enginetest::PlainInput());
        std::fflush(stdout);
        if (!engine->initialize())
            fail("the engine did not start");
        for (bool glsl : { true, false }) {
            setGLSLSupported(glsl);
            auto* loaded = new Terrain;
            if (!loaded->load(path))
                fail("cannot load " + path);
            engine->addTerrain(loaded);
            (glsl ? terrain : fixedTerrain) = loaded;
        }
        relieftest::placeCamera(engine->getCamera(), *terrain->dataset()->geoRefFactory(), { 585000, 5225000, 14000 },
            { 600000, 5205000, 1500 }, kWidth, kHeight);
        show(1);
        show(0);
        buildBaseline();
    }

    // Shows one of the two terrains and draws frames until its cut is
    // complete.
    void show(unsigned index)
    {
        engine->hideTerrain(1 - index);
        engine->showTerrain(index);
        int frames = 0;
        while (frame() && ++frames < 50) { }
        if (engine->getTerrains()[index]->needsRedraw())
            fail("the cut did not complete");
    }

    bool frame()
    {
        gl.bind();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const bool more = engine->renderFrame();
        glFinish();
        return more;
    }

    void collect(TerrainQuadtreeNode* node, std::vector<float>& out, bool& haveOrigin, Vector3f& origin)
    {
        if (!node || !(node->isInner || node->isLeaf))
            return;
        if (node->isLeaf) {
            if (!node->hasGeometry())
                return;
            TerrainPatch* patch = node->currentGeometry();
            Transform* transform = node->tileTransform();
            if (!patch || !patch->mesh() || !transform)
                return;
            if (!haveOrigin) {
                origin = transform->origin();
                haveOrigin = true;
            }
            const auto& mesh = *patch->mesh();
            for (std::uint32_t i = 0; i < mesh.indexCount(); ++i) {
                const float* p = mesh.positions() + 3 * std::size_t(mesh.indices()[i]);
                const Vector3f world = transform->transformPoint(Vector3f(p[0], p[1], p[2]));
                out.push_back(world.x - origin.x);
                out.push_back(world.y - origin.y);
                out.push_back(world.z - origin.z);
            }
            return;
        }
        for (QuadtreeNode* child : node->children)
            collect(static_cast<TerrainQuadtreeNode*>(child), out, haveOrigin, origin);
    }

    void buildBaseline()
    {
        std::vector<float> positions;
        bool haveOrigin = false;
        Vector3f origin;
        collect(const_cast<TerrainQuadtreeNode*>(terrain->root()), positions, haveOrigin, origin);
        vertices = GLsizei(positions.size() / 3);
        if (vertices / 3 != GLsizei(terrain->getTriangleCount()))
            fail("the baseline holds " + std::to_string(vertices / 3) + " triangles, the stage drew "
                + std::to_string(terrain->getTriangleCount()));
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(positions.size() * sizeof(float)), positions.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        shifted = engine->getCamera();
        shifted.setPosition(engine->getCamera().getPosition() - Vector3d(origin.x, origin.y, origin.z));
    }

    void bareDraw()
    {
        gl.bind();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        shifted.apply();
        glEnable(GL_DEPTH_TEST);
        glColor3f(0.5f, 0.6f, 0.4f);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        glDrawArrays(GL_TRIANGLES, 0, vertices);
        glDisableClientState(GL_VERTEX_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glFinish();
    }

    [[noreturn]] static void fail(const std::string& what)
    {
        std::fprintf(stderr, "TerrainStageBench: %s\n", what.c_str());
        std::exit(1);
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

void BM_Frame_Baseline(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state)
        s.bareDraw();
    state.counters["triangles"] = double(s.vertices / 3);
}

void frames(benchmark::State& state, unsigned index)
{
    Scene& s = scene();
    s.show(index);
    for (auto _ : state)
        if (s.frame())
            state.SkipWithError("the cut changed while timed");
    const Terrain& terrain = *s.engine->getTerrains()[index];
    state.counters["triangles"] = double(terrain.getTriangleCount());
    RenderStage::Progress progress;
    const_cast<Terrain&>(terrain).getProgress(progress);
    state.counters["cells"] = double(progress.done);
    // The refinement pass's share of one more frame (the counter adds up
    // the passes until a snapshot resets it).
    if (perf::PerformanceCounter* lod = perf::PerformanceCounter::find("Rendering/LOD traversal")) {
        const double before = lod->asDouble();
        s.frame();
        state.counters["LOD ms"] = lod->asDouble() - before;
    }
}

void BM_Frame_TerrainStageGlsl(benchmark::State& state)
{
    frames(state, 0);
}

void BM_Frame_TerrainStageFixedFunction(benchmark::State& state)
{
    frames(state, 1);
}

BENCHMARK(BM_Frame_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame_TerrainStageGlsl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame_TerrainStageFixedFunction)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    testsupport::qtApplication();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::RatioReporter reporter(
        bench::RatioReporter::Clock::Real, bench::RatioReporter::fixedBaseline("BM_Frame_Baseline/real_time"));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
