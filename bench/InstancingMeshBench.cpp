// Drawing a few thousand copies of the demo fir (64 x 64 = 4096 of them, on
// a 12 m grid, each turned and scaled a little) on llvmpipe, seen from above
// at an angle in a 320 x 240 view with the depth test on, up to glFinish.
//
// BM_FirCopies_Instancing draws every part of the fir once for all
// placements through the instancing mesh (the vertex program places each
// copy; a batch holds as many copies as the program and 16-bit indices
// allow). BM_FirCopies_Baseline draws the same copies from one buffer
// object that holds them already transformed (32-bit indices, one draw call
// per part, the part's colour as the current colour): what the same
// triangles cost without any per-copy work.
//
// Run under a display (xvfb-run -a env LIBGL_ALWAYS_SOFTWARE=1 ...).

#include "bench/RatioReporter.h"
#include "engine/mesh/ShaderInstancingMesh.h"
#include "engine/mesh/SimpleMesh.h"
#include "tests/GLTestSupport.h"
#include "tools/makemesh/lib/DemoModels.h"

#include <benchmark/benchmark.h>

#include <GL/glu.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int gridSide = 64;
constexpr float spacing = 12.0f;

struct FirScene {
    testsupport::GLTestContext gl { 320, 240 };
    std::unique_ptr<SimpleMesh> fir;
    std::unique_ptr<ShaderInstancingMesh> instancing;
    std::vector<Matrix4f> placements;
    std::vector<const Matrix4f*> pointers;
    // The baseline: every copy pre-transformed into one buffer, the indices
    // of each part's copies one after the other.
    GLuint vertexBuffer = 0, indexBuffer = 0;
    struct Range {
        std::size_t first;
        GLsizei count;
    };
    std::vector<Range> baselineParts;

    FirScene()
    {
        if (!gl.valid()) {
            std::fprintf(stderr, "no GL context: %s\n", gl.error().toStdString().c_str());
            std::exit(1);
        }
        fir = std::make_unique<SimpleMesh>();
        const meshmaker::MeshModel model = meshmaker::fir();
        for (const meshmaker::MeshVertex& v : model.vertices)
            fir->vertices.push_back({ v.x, v.y, v.z, v.u, v.v });
        for (const meshmaker::MeshPart& p : model.parts) {
            SimpleMesh::Part part;
            std::copy(p.colour, p.colour + 4, part.colour);
            part.indices = p.indices;
            part.triangleCount = std::uint32_t(p.indices.size() / 3);
            fir->parts.push_back(part);
        }
        for (int i = 0; i < gridSide * gridSide; ++i) {
            const float x = float(i % gridSide) * spacing, y = float(i / gridSide) * spacing;
            const float scale = 0.8f + 0.4f * float((i * 37) % 11) / 10.0f;
            placements.push_back(Matrix4f::translation(Vector3f(x, y, 0)) * Matrix4f::rotationZ(float((i * 53) % 360))
                * Matrix4f::scaling(Vector3f(scale, scale, scale)));
        }
        for (const Matrix4f& m : placements)
            pointers.push_back(&m);
        instancing = std::make_unique<ShaderInstancingMesh>(fir.get());
        buildBaseline();
    }

    void buildBaseline()
    {
        const std::size_t n = fir->vertices.size();
        std::vector<float> vertices; // x, y, z per vertex, copy after copy
        vertices.reserve(placements.size() * n * 3);
        for (const Matrix4f& m : placements)
            for (const SimpleMesh::Vertex& v : fir->vertices) {
                const float* a = m.m;
                vertices.push_back(a[0] * v.x + a[4] * v.y + a[8] * v.z + a[12]);
                vertices.push_back(a[1] * v.x + a[5] * v.y + a[9] * v.z + a[13]);
                vertices.push_back(a[2] * v.x + a[6] * v.y + a[10] * v.z + a[14]);
            }
        std::vector<std::uint32_t> indices;
        for (const SimpleMesh::Part& part : fir->parts) {
            const std::size_t first = indices.size();
            for (std::size_t k = 0; k < placements.size(); ++k)
                for (std::uint32_t index : part.indices)
                    indices.push_back(std::uint32_t(index + k * n));
            baselineParts.push_back({ first, GLsizei(indices.size() - first) });
        }
        glGenBuffers(1, &vertexBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &indexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(std::uint32_t)), indices.data(),
            GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }

    void beginFrame()
    {
        gl.bind();
        glViewport(0, 0, gl.width(), gl.height());
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        const double extent = gridSide * spacing;
        gluPerspective(60, double(gl.width()) / gl.height(), 1.0, 4 * extent);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // From the south-west, above the grid, looking at its middle.
        gluLookAt(-0.15 * extent, -0.15 * extent, 0.45 * extent, 0.5 * extent, 0.5 * extent, 0, 0, 0, 1);
        glClearColor(0.5f, 0.7f, 0.9f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
    }

    void drawInstanced()
    {
        for (unsigned p = 0; p < fir->parts.size(); ++p)
            instancing->draw(p, pointers.data(), unsigned(pointers.size()));
    }

    void drawBaseline()
    {
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        for (std::size_t p = 0; p < baselineParts.size(); ++p) {
            glColor3fv(fir->parts[p].colour);
            glDrawElements(GL_TRIANGLES, baselineParts[p].count, GL_UNSIGNED_INT,
                reinterpret_cast<const void*>(baselineParts[p].first * sizeof(std::uint32_t)));
        }
        glDisableClientState(GL_VERTEX_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
};

FirScene& scene()
{
    // Left to the process's end with its context.
    static FirScene* s = new FirScene;
    return *s;
}

void report(benchmark::State& state)
{
    FirScene& s = scene();
    std::size_t triangles = 0;
    for (const SimpleMesh::Part& part : s.fir->parts)
        triangles += part.triangleCount;
    state.counters["copies"] = double(s.placements.size());
    state.counters["triangles"] = double(triangles * s.placements.size());
}

void BM_FirCopies_Instancing(benchmark::State& state)
{
    FirScene& s = scene();
    if (ShaderInstancingMesh::program() == 0)
        state.SkipWithError("the driver gave no instancing program");
    for (auto _ : state) {
        s.beginFrame();
        s.drawInstanced();
        glFinish();
    }
    state.counters["batch"] = s.instancing->copies();
    report(state);
    testsupport::savePicture(s.gl.grab(), "InstancingMeshBench_instancing");
}

void BM_FirCopies_Baseline(benchmark::State& state)
{
    FirScene& s = scene();
    for (auto _ : state) {
        s.beginFrame();
        s.drawBaseline();
        glFinish();
    }
    report(state);
    testsupport::savePicture(s.gl.grab(), "InstancingMeshBench_baseline");
}

BENCHMARK(BM_FirCopies_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirCopies_Instancing)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    testsupport::qtApplication();
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Real, bench::RatioReporter::replacingTag("Instancing")));
}
