// The frame time of a demo-like view on llvmpipe: the generated relief (as
// `makedataset --relief` writes it) in the terrain engine, 640 x 480, seen
// from the north-west and 14 km up, the render options the demo scene gets
// (the option keys' defaults: pixel error 2, progressive rendering), the
// GLSL surface (and, as a second case, the fixed-function one), every cell
// of the cut loaded before timing starts. Each case reports the triangles it
// drew per pixel of the view. What is timed is a whole engine frame
// (the LOD pass, the request completion, the drawing pass with its per-cell
// state) up to glFinish.
//
// Baseline in the same run: a bare draw of the same triangles (every drawn
// cell's mesh, skirts included, placed by its tile transform once at set-up
// into one vertex buffer) with one draw call, a flat colour and the same
// depth test, up to glFinish: what llvmpipe needs for those triangles alone.
// A second bare draw, BM_Frame_BareTextured, draws them once more with one
// cell's texture over every cell (its own coordinates, the stage's
// filtering): what texturing those pixels costs by itself, drawn through
// no stage at all.
//
// With --demo-view the view is the demo scene's instead: 1280 x 800, its
// start camera (9 km up in the south, looking north over the relief). Each
// case reports frames per second. --anisotropy=N sets TEXTURE_ANISOTROPY
// (the textures' filtering as a graphics card would have it: 8).
//
// Run under a display (xvfb-run -a env LIBGL_ALWAYS_SOFTWARE=1 ...).

#include "bench/BareDraw.h"
#include "bench/RatioReporter.h"
#include "config/INIFile.h"
#include "engine/gl/BiquadraticTransform.h"
#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/GLSLTerrainSurface.h"
#include "engine/render/Terrain.h"
#include "engine/dataset/TerrainDatasetInterface.h"
#include "engine/render/TerrainEngine.h"
#include "engine/dataset/TerrainPatch.h"
#include "engine/lod/TerrainQuadtreeNode.h"
#include "engine/render/TextureBlendSettings.h"
#include "engine/geo/Transform.h"
#include "engine/gl/VertexProgramRegistry.h"
#include "terrain-support/TextureMap.h"
#include "foundation/PerformanceCounter.h"
#include "tests/GLTestSupport.h"
#include "tests/engine/EngineTestStages.h"
#include "tests/engine/ReliefSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <memory>
#include <vector>

namespace {

struct ViewChoice {
    int width = 640, height = 480;
    Vector3d eye { 585000, 5225000, 14000 }, target { 600000, 5205000, 1500 };
};
ViewChoice g_view;

struct Scene {
    testsupport::GLTestContext gl { g_view.width, g_view.height };
    unsigned firstSlot = 0, biquadraticSlot = 0;
    std::unique_ptr<TerrainEngine> engine;
    Terrain* terrain = nullptr; // GLSL surface (terrain 0)
    Terrain* fixedTerrain = nullptr; // fixed-function surface (terrain 1)
    // The baseline's triangles, relative to the origin of the first drawn
    // tile, and the camera moved by minus that origin.
    GLuint buffer = 0;
    GLuint texCoordBuffer = 0;
    GLuint texture = 0;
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
            new enginetest::SizedDisplay(g_view.width, g_view.height), new enginetest::PlainInput());
        std::fflush(stdout);
        if (!engine->initialize())
            fail("the engine did not start");
        // The demo scene sets no option key: the keys' defaults.
        engine->getRenderOptions().readFromIni(INIFile());
        for (bool glsl : { true, false }) {
            setGLSLSupported(glsl);
            auto* loaded = new Terrain;
            if (!loaded->load(path))
                fail("cannot load " + path);
            engine->addTerrain(loaded);
            (glsl ? terrain : fixedTerrain) = loaded;
        }
        relieftest::placeCamera(engine->getCamera(), *terrain->dataset()->geoRefFactory(), g_view.eye, g_view.target,
            g_view.width, g_view.height);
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

    void collect(TerrainQuadtreeNode* node, std::vector<float>& out, std::vector<float>& st, bool& haveOrigin,
        Vector3f& origin)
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
                const std::vector<void*> textures = node->currentTextures();
                if (!textures.empty() && textures[0])
                    texture = static_cast<TextureMap*>(textures[0])->bind();
            }
            // The cell's warp takes the mesh's (x, y) as its vertex program
            // does: normalised by the part of the cell the patch covers,
            // with y turned positive.
            const auto* warp = dynamic_cast<const BiquadraticTransform*>(transform);
            const float sx = warp ? warp->sizeX() : 1.0f, sy = warp ? warp->sizeY() : 1.0f;
            const auto& mesh = *patch->mesh();
            for (std::uint32_t i = 0; i < mesh.indexCount(); ++i) {
                const float* p = mesh.positions() + 3 * std::size_t(mesh.indices()[i]);
                const Vector3f local = warp ? Vector3f(p[0] / sx, -p[1] / sy, p[2]) : Vector3f(p[0], p[1], p[2]);
                const Vector3f world = transform->transformPoint(local);
                out.push_back(world.x - origin.x);
                out.push_back(world.y - origin.y);
                out.push_back(world.z - origin.z);
                st.push_back(p[0] / sx);
                st.push_back(-p[1] / sy);
            }
            return;
        }
        for (QuadtreeNode* child : node->children)
            collect(static_cast<TerrainQuadtreeNode*>(child), out, st, haveOrigin, origin);
    }

    void buildBaseline()
    {
        std::vector<float> positions, st;
        bool haveOrigin = false;
        Vector3f origin;
        collect(const_cast<TerrainQuadtreeNode*>(terrain->root()), positions, st, haveOrigin, origin);
        if (!texture)
            fail("no texture for the textured bare draw");
        vertices = GLsizei(positions.size() / 3);
        if (vertices / 3 != GLsizei(terrain->getTriangleCount()))
            fail("the baseline holds " + std::to_string(vertices / 3) + " triangles, the stage drew "
                + std::to_string(terrain->getTriangleCount()));
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(positions.size() * sizeof(float)), positions.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &texCoordBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, texCoordBuffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(st.size() * sizeof(float)), st.data(), GL_STATIC_DRAW);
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

    void bareTexturedDraw()
    {
        gl.bind();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        shifted.apply();
        benchsupport::drawTexturedTriangles(texture, buffer, texCoordBuffer, vertices);
    }

    [[noreturn]] static void fail(const std::string& what)
    {
        std::fprintf(stderr, "TerrainStageBench: %s\n", what.c_str());
        std::exit(1);
    }
};

// Fragments per pixel of the view that one more call of draw shades.
template <typename Draw> double fragmentsPerPixel(Draw draw)
{
    return benchsupport::fragmentsPerPixel(draw, double(g_view.width * g_view.height));
}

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
    state.counters["tri/pixel"] = double(s.vertices / 3) / (g_view.width * g_view.height);
    state.counters["frag/pixel"] = fragmentsPerPixel([&] { s.bareDraw(); });
}

void BM_Frame_BareTextured(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state)
        s.bareTexturedDraw();
    state.counters["triangles"] = double(s.vertices / 3);
    state.counters["frag/pixel"] = fragmentsPerPixel([&] { s.bareTexturedDraw(); });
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
    state.counters["tri/pixel"] = double(terrain.getTriangleCount()) / (g_view.width * g_view.height);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    RenderStage::Progress progress;
    const_cast<Terrain&>(terrain).getProgress(progress);
    state.counters["cells"] = double(progress.done);
    state.counters["frag/pixel"] = fragmentsPerPixel([&] { s.frame(); });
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
BENCHMARK(BM_Frame_BareTextured)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame_TerrainStageGlsl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Frame_TerrainStageFixedFunction)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    testsupport::qtApplication();
    for (int i = 1; i < argc;) {
        const std::string arg = argv[i];
        if (arg == "--demo-view") {
            g_view.width = 1280;
            g_view.height = 800;
            g_view.eye = Vector3d(600000, 5188000, 9000);
            g_view.target = Vector3d(600000, 5207000, 1500);
        } else if (arg.rfind("--anisotropy=", 0) == 0) {
            INIFile::instance().setString("TEXTURE_ANISOTROPY", arg.substr(13));
        } else {
            ++i;
            continue;
        }
        for (int k = i; k + 1 < argc; ++k)
            argv[k] = argv[k + 1];
        --argc;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::RatioReporter reporter(
        bench::RatioReporter::Clock::Real, bench::RatioReporter::fixedBaseline("BM_Frame_Baseline/real_time"));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
