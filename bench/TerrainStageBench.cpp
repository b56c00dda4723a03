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
// into one vertex buffer with the cells' own indices, in the order the stage
// draws the cells) with one indexed draw call, a flat colour and the same depth test, up to glFinish: what
// llvmpipe needs for those triangles alone.
// A second bare draw, BM_Frame_BareTextured, draws them once more with one
// cell's texture over every cell (its own coordinates, the stage's
// filtering): what texturing those pixels costs by itself, drawn through
// no stage at all.
//
// The flat draw does less than the picture needs: the picture is textured,
// and with the options' defaults the GLSL surface also draws the coordinate
// grid (on, 1 km, in the grid options' defaults). A stage frame is
// therefore compared with the bare draw that does the same work per
// fragment: the fixed-function surface with BM_Frame_BareTextured, the GLSL
// surface with BM_Frame_BareTexturedGrid when the grid is on (one small
// program: the texture and the grid lines computed as the terrain shader
// computes them, from grid coordinates and depths the bare vertices carry)
// and with BM_Frame_BareTextured when it is off. The bare draws are
// compared with the flat one; each ratio line names its pair. The warp of
// the cells (done once at set-up for the bare draws) and the stage's
// blending are the stage's own costs, in its ratio.
//
// With --demo-view the view is the demo scene's instead: 1280 x 800, its
// start camera (9 km up in the south, looking north over the relief). Each
// case reports frames per second. --anisotropy=N sets TEXTURE_ANISOTROPY
// (the textures' filtering as a graphics card would have it: 8).
//
// Run under a display (xvfb-run -a env LIBGL_ALWAYS_SOFTWARE=1 ...).

#include "bench/BareDraw.h"
#include "bench/RatioReporter.h"
#include "engine/gl/GridOptions.h"
#include "config/INIFile.h"
#include "engine/dataset/TerrainDatasetInterface.h"
#include "engine/dataset/TerrainPatch.h"
#include "engine/geo/Transform.h"
#include "engine/gl/BiquadraticTransform.h"
#include "engine/gl/Camera.h"
#include "engine/gl/GLSLProgramManager.h"
#include "engine/gl/RenderOptions.h"
#include "engine/gl/TextureMap.h"
#include "engine/gl/VertexProgramRegistry.h"
#include "engine/lod/QuadtreeVisitor.h"
#include "engine/lod/TerrainQuadtreeNode.h"
#include "engine/render/GLSLTerrainSurface.h"
#include "engine/render/Terrain.h"
#include "engine/render/TerrainEngine.h"
#include "engine/render/TextureBlendSettings.h"
#include "foundation/PerformanceCounter.h"
#include "tests/GLTestSupport.h"
#include "tests/engine/EngineTestStages.h"
#include "tests/engine/ReliefSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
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
    GLuint gridBuffer = 0;
    // The cells' own indices, offset to their vertices in the buffers: the
    // bare draws shade each vertex once, as the stage's indexed draws do.
    GLuint indexBuffer = 0;
    GLuint gridProgram = 0;
    Vector2f projToCartesianScale { 1.0f, 1.0f };
    GLuint texture = 0;
    GLsizei vertices = 0; // indices drawn: 3 per triangle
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
        engine = std::make_unique<enginetest::OwningTerrainEngine>(g_view.width, g_view.height);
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

    void collect(TerrainQuadtreeNode* node, std::vector<float>& out, std::vector<float>& st,
        std::vector<float>& grid, std::vector<std::uint32_t>& indices, bool& haveOrigin, Vector3f& origin)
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
            auto* warp = dynamic_cast<BiquadraticTransform*>(transform);
            const float sx = warp ? warp->sizeX() : 1.0f, sy = warp ? warp->sizeY() : 1.0f;
            // The cell's corners in the grid's projection, as its vertex
            // shader gets them.
            Vector2f corners[4];
            if (warp && GridOptions::instance().enabled) {
                GLSLProgramManager uniforms;
                warp->prepareShader(&uniforms);
                for (int k = 0; k < 4; ++k) {
                    const float* f
                        = uniforms.uniforms().at(GLSLProgramManager::uniformArrayName("projectionCorners", k)).data.f;
                    corners[k] = Vector2f(f[0], f[1]);
                }
                const float* scale = uniforms.uniforms().at("projToCartesianScale").data.f;
                projToCartesianScale = Vector2f(scale[0], scale[1]);
            }
            const auto& mesh = *patch->mesh();
            const auto base = std::uint32_t(out.size() / 3);
            for (std::uint32_t i = 0; i < mesh.indexCount(); ++i)
                indices.push_back(base + mesh.indices()[i]);
            for (std::uint32_t i = 0; i < mesh.vertexCount(); ++i) {
                const float* p = mesh.positions() + 3 * std::size_t(i);
                const Vector3f local = warp ? Vector3f(p[0] / sx, -p[1] / sy, p[2]) : Vector3f(p[0], p[1], p[2]);
                const Vector3f world = transform->transformPoint(local);
                out.push_back(world.x - origin.x);
                out.push_back(world.y - origin.y);
                out.push_back(world.z - origin.z);
                const float s = p[0] / sx, t = -p[1] / sy;
                st.push_back(s);
                st.push_back(t);
                const auto across = [&](int axis) {
                    const auto c = [&](int k) { return axis == 0 ? corners[k].x : corners[k].y; };
                    return (c(0) + (c(2) - c(0)) * t) * (1.0f - s) + (c(1) + (c(3) - c(1)) * t) * s;
                };
                grid.push_back(across(0));
                grid.push_back(across(1));
            }
            return;
        }
        // In the drawing pass's order, nearest child first, so that the depth
        // test spares the bare draws what it spares the stage.
        for (unsigned idx : QuadtreeVisitor::childOrder(node->nearestCorner))
            collect(static_cast<TerrainQuadtreeNode*>(node->children[idx]), out, st, grid, indices, haveOrigin,
                origin);
    }

    void buildBaseline()
    {
        std::vector<float> positions, st, grid;
        std::vector<std::uint32_t> indices;
        bool haveOrigin = false;
        Vector3f origin;
        collect(const_cast<TerrainQuadtreeNode*>(terrain->root()), positions, st, grid, indices, haveOrigin, origin);
        if (!texture)
            fail("no texture for the textured bare draw");
        vertices = GLsizei(indices.size());
        if (vertices / 3 != GLsizei(terrain->getTriangleCount()))
            fail("the baseline holds " + std::to_string(vertices / 3) + " triangles, the stage drew "
                + std::to_string(terrain->getTriangleCount()));
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(positions.size() * sizeof(float)), positions.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &texCoordBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, texCoordBuffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(st.size() * sizeof(float)), st.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &gridBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, gridBuffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(grid.size() * sizeof(float)), grid.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glGenBuffers(1, &indexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(std::uint32_t)), indices.data(),
            GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        gridProgram = buildGridProgram();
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
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glDrawElements(GL_TRIANGLES, vertices, GL_UNSIGNED_INT, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glDisableClientState(GL_VERTEX_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glFinish();
    }

    void bareTexturedDraw()
    {
        gl.bind();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        shifted.apply();
        benchsupport::drawTexturedTriangles(texture, buffer, texCoordBuffer, vertices, indexBuffer);
    }

    // The texture and the grid lines of the terrain shader's grid part.
    static GLuint buildGridProgram()
    {
        const char* vertex = R"(#version 330
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 st;
layout(location = 2) in vec2 grid;
uniform mat4 modelView;
uniform mat4 modelViewProjection;
out vec2 uv;
out vec2 projCoord;
out float depthValue;
void main()
{
    uv = st;
    projCoord = grid;
    vec4 eye = modelView * vec4(position, 1.0);
    depthValue = -eye.z / eye.w;
    gl_Position = modelViewProjection * vec4(position, 1.0);
}
)";
        const char* fragment = R"(#version 330
in vec2 uv;
in vec2 projCoord;
in float depthValue;
out vec4 fragmentColor;
uniform sampler2D tmap;
uniform vec2 gridSize;
uniform vec3 gridColor;
uniform float gridLineFactor;
uniform vec2 projToCartesianScale;
float lineDistance(float coordinate, float size)
{
    float m = mod(coordinate, size);
    return min(m, size - m);
}
void main()
{
    vec4 c = texture(tmap, uv);
    float epsilon = depthValue * gridLineFactor;
    float dx = lineDistance(projCoord.x, gridSize.x);
    float dy = lineDistance(projCoord.y, gridSize.y);
    float d = min(min(projToCartesianScale.x * dx, projToCartesianScale.y * dy) / epsilon, 1.0);
    float w = (1.0 - d) * (1.0 - d);
    c.rgb = mix(c.rgb, gridColor, w);
    fragmentColor = c;
}
)";
        const auto stage = [](GLenum type, const char* text) {
            const GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &text, nullptr);
            glCompileShader(shader);
            GLint ok = 0;
            glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
            if (!ok)
                fail("the bare grid shader does not compile");
            return shader;
        };
        const GLuint program = glCreateProgram();
        glAttachShader(program, stage(GL_VERTEX_SHADER, vertex));
        glAttachShader(program, stage(GL_FRAGMENT_SHADER, fragment));
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok)
            fail("the bare grid program does not link");
        return program;
    }

    void bareTexturedGridDraw()
    {
        gl.bind();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glUseProgram(gridProgram);
        const auto matrix = [&](const char* name, const Matrix4d& m) {
            float f[16];
            for (int k = 0; k < 16; ++k)
                f[k] = float(m.m[k]);
            glUniformMatrix4fv(glGetUniformLocation(gridProgram, name), 1, GL_FALSE, f);
        };
        matrix("modelView", shifted.getViewMatrix());
        matrix("modelViewProjection", shifted.getProjectionMatrix() * shifted.getViewMatrix());
        const GridOptions& grid = GridOptions::instance();
        float ppuX = 0.0f, ppuY = 0.0f;
        shifted.getPixelsPerUnitF(ppuX, ppuY, 1.0f);
        glUniform1i(glGetUniformLocation(gridProgram, "tmap"), 0);
        glUniform2f(glGetUniformLocation(gridProgram, "gridSize"), grid.sizeX, grid.sizeY);
        glUniform3f(glGetUniformLocation(gridProgram, "gridColor"), grid.colorRed, grid.colorGreen, grid.colorBlue);
        glUniform1f(glGetUniformLocation(gridProgram, "gridLineFactor"), grid.lineSize / std::max(ppuX, ppuY));
        glUniform2f(glGetUniformLocation(gridProgram, "projToCartesianScale"), projToCartesianScale.x,
            projToCartesianScale.y);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        const GLuint buffers[3] = { buffer, texCoordBuffer, gridBuffer };
        const GLint sizes[3] = { 3, 2, 2 };
        for (GLuint i = 0; i < 3; ++i) {
            glBindBuffer(GL_ARRAY_BUFFER, buffers[i]);
            glEnableVertexAttribArray(i);
            glVertexAttribPointer(i, sizes[i], GL_FLOAT, GL_FALSE, 0, nullptr);
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glDrawElements(GL_TRIANGLES, vertices, GL_UNSIGNED_INT, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        for (GLuint i = 0; i < 3; ++i)
            glDisableVertexAttribArray(i);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glUseProgram(0);
        glFinish();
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

void BM_Frame_BareTexturedGrid(benchmark::State& state)
{
    Scene& s = scene();
    if (!GridOptions::instance().enabled) {
        state.SkipWithError("the grid is off");
        return;
    }
    for (auto _ : state)
        s.bareTexturedGridDraw();
    state.counters["triangles"] = double(s.vertices / 3);
    state.counters["frag/pixel"] = fragmentsPerPixel([&] { s.bareTexturedGridDraw(); });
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
BENCHMARK(BM_Frame_BareTexturedGrid)->Unit(benchmark::kMillisecond)->UseRealTime();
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
    // Each stage frame against the bare draw of the same work per fragment,
    // the bare draws against the flat one.
    const bool grid = GridOptions::instance().enabled;
    bench::RatioReporter reporter(bench::RatioReporter::Clock::Real, [grid](const std::string& name) -> std::string {
        if (name == "BM_Frame_TerrainStageGlsl/real_time")
            return grid ? "BM_Frame_BareTexturedGrid/real_time" : "BM_Frame_BareTextured/real_time";
        if (name == "BM_Frame_TerrainStageFixedFunction/real_time")
            return "BM_Frame_BareTextured/real_time";
        return name == "BM_Frame_Baseline/real_time" ? std::string() : "BM_Frame_Baseline/real_time";
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
