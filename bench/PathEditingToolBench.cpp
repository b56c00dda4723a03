// What the path-editing tool adds to a frame on llvmpipe: the generated
// relief in the terrain engine at 640 x 480, seen from the south, every
// cell of the cut loaded before timing starts. BM_Frame_Baseline times an
// engine frame up to glFinish; BM_Frame_EditingTool the same frame with the
// editing tool's drawing on a 1000-point path across the view (its display
// points on the terrain, as after an edit), in the state the frame leaves
// for it (depth test on, the camera applied).
//
// Run under a display (xvfb-run -a env LIBGL_ALWAYS_SOFTWARE=1 ...).

#include "bench/RatioReporter.h"
#include "config/INIFile.h"
#include "engine/dataset/TerrainDatasetInterface.h"
#include "engine/geo/Datum.h"
#include "engine/gl/Camera.h"
#include "engine/gl/VertexProgramRegistry.h"
#include "engine/render/Terrain.h"
#include "engine/render/TerrainEngine.h"
#include "terrain/widget/tools/PathEditingTool.h"
#include "tests/GLTestSupport.h"
#include "tests/engine/EngineTestStages.h"
#include "tests/engine/ReliefSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Scene {
    testsupport::GLTestContext gl { kWidth, kHeight };
    std::unique_ptr<TerrainEngine> engine;
    tools::PathEditingTool tool { false };

    Scene()
    {
        if (!gl.valid())
            fail("no GL context: " + gl.error().toStdString());
        VertexProgramRegistry::first().setCurrentSlot(VertexProgramRegistry::first().allocateWidgetSlot());
        VertexProgramRegistry::biquadratic().setCurrentSlot(VertexProgramRegistry::biquadratic().allocateWidgetSlot());
        std::string error;
        const std::string& path = relieftest::sharedRelief(&error);
        if (path.empty())
            fail("making the relief: " + error);
        engine = std::make_unique<enginetest::OwningTerrainEngine>(kWidth, kHeight);
        std::fflush(stdout);
        if (!engine->initialize())
            fail("the engine did not start");
        engine->getRenderOptions().readFromIni(INIFile());
        auto* terrain = new Terrain;
        if (!terrain->load(path))
            fail("cannot load " + path);
        engine->addTerrain(terrain);
        const GeoRefFactory& factory = *terrain->dataset()->geoRefFactory();
        relieftest::placeCamera(engine->getCamera(), factory, Vector3d(600000, 5188000, 9000),
            Vector3d(600000, 5207000, 1500), kWidth, kHeight);
        int frames = 0;
        while (frame(false) && ++frames < 50) { }
        if (terrain->needsRedraw())
            fail("the cut did not complete");

        // 1000 points on the relief across the view, west to east.
        for (int i = 0; i < 1000; ++i) {
            const double x = 590000.0 + 20.0 * i;
            const double y = 5205000.0 + 1500.0 * std::sin(i * 0.02);
            const Vector3d p = relieftest::renderPoint(factory, x, y, relieftest::reliefHeight(x, y));
            tool.points.push_back(Vector3f(float(p.x), float(p.y), float(p.z)));
        }
        tool.pointsChanged = true;
        tool.activate();
        tool.selected = 500;
    }

    bool frame(bool withTool)
    {
        gl.bind();
        // Both frames start from the state the widget's frame leaves
        // behind: depth test on (the terrain's early depth rejection
        // depends on it).
        glEnable(GL_DEPTH_TEST);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const bool more = engine->renderFrame();
        if (withTool) {
            const Camera& camera = engine->getCamera();
            camera.apply();
            tool.render(camera);
        }
        glFinish();
        return more;
    }

    [[noreturn]] static void fail(const std::string& what)
    {
        std::fprintf(stderr, "PathEditingToolBench: %s\n", what.c_str());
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
        s.frame(false);
}

void BM_Frame_EditingTool(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state)
        s.frame(true);
    state.counters["points"] = double(s.tool.points.size());
}

BENCHMARK(BM_Frame_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame_EditingTool)->Unit(benchmark::kMillisecond)->UseRealTime();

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
