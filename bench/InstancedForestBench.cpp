// The demo forest (4000 firs and broadleaf trees from the mesh maker) drawn
// by the instanced-mesh stage on llvmpipe in a 320 x 240 view, seen at an
// angle from 600 m above its middle with the depth test on, up to glFinish.
//
// BM_ForestFrame_Renderer runs a whole frame of the stage: the culling of
// its box tree, then the draw calls of the visible leaves' batches.
// BM_ForestFrame_Baseline draws the same triangles from one buffer object
// with 32-bit indices and one draw call, under the same camera: what the
// triangles cost without the stage's work. The same triangles are those the
// stage draws at this view: the batches its culling collects, the stand-ins
// of the leaves far away among them. BM_ForestRebuild times one
// complete rebuild of the list (records, tree, batches) after a change; it
// has no baseline.
//
// Run under a display (xvfb-run -a env LIBGL_ALWAYS_SOFTWARE=1 ...).

#include "bench/RatioReporter.h"
#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "engine/mesh/InstanceableMeshPool.h"
#include "engine/mesh/Mesh.h"
#include "engine/mesh/MeshInstanceList.h"
#include "engine/render/InstancedMeshRenderer.h"
#include "tests/GLTestSupport.h"
#include "tests/terrain-support/TempDir.h"
#include "tools/makemesh/lib/DemoModels.h"
#include "tools/makemesh/lib/InstanceLists.h"

#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct ForestScene {
    testsupport::GLTestContext gl { 320, 240 };
    TempDir dir;
    InstanceableMeshPool pool;
    std::unique_ptr<MeshInstanceList> list;
    std::unique_ptr<InstancedMeshRenderer> renderer;
    Camera camera;
    RenderOptions options;
    GLuint vertexBuffer = 0, indexBuffer = 0;
    GLsizei indexCount = 0;

    ForestScene()
    {
        if (!gl.valid()) {
            std::fprintf(stderr, "no GL context: %s\n", gl.error().toStdString().c_str());
            std::exit(1);
        }
        std::string error;
        meshmaker::ForestOptions forest;
        forest.trees = 4000;
        const std::string path = dir.file("forest.shp");
        if (!meshmaker::writeDemoModels(dir.path(), error) || !meshmaker::writeForest(path, forest, error)) {
            std::fprintf(stderr, "cannot make the forest: %s\n", error.c_str());
            std::exit(1);
        }
        pool.setDirectory(dir.path());
        list.reset(MeshInstanceList::load(path));
        if (!list) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            std::exit(1);
        }
        renderer = std::make_unique<InstancedMeshRenderer>();
        renderer->setMeshPool(&pool);
        renderer->addInstanceList(list.get());
        placeCamera();
        buildBaseline();
    }

    const InstancedMeshRenderer::InternalInstanceList& internal() const { return *renderer->lists()[0]; }

    void placeCamera()
    {
        const auto& root = internal().tree()[0];
        const Vector3d centre((root.min[0] + root.max[0]) / 2, (root.min[1] + root.max[1]) / 2,
            (root.min[2] + root.max[2]) / 2);
        const Vector3d up = centre * (1.0 / centre.length());
        const Vector3d side = up.cross(Vector3d(0, 0, 1));
        const Vector3d north = side.cross(up) * (1.0 / side.cross(up).length());
        camera.setViewport(gl.width(), gl.height());
        camera.setFieldOfView(60);
        camera.setNearFar(10, 20000);
        camera.setLookAt(centre + up * 600.0 + north * 600.0, centre, up);
    }

    // The triangles of every draw the stage collects at this view in one
    // buffer, relative to the list origin.
    void buildBaseline()
    {
        renderer->onUpdate(camera, options);
        std::vector<float> vertices;
        std::vector<std::uint32_t> indices;
        std::map<const IndexedMesh*, std::uint32_t> bases;
        for (const auto* record = internal().drawList(); record; record = record->next) {
            const IndexedMesh* batch = record->batch;
            auto known = bases.find(batch);
            if (known == bases.end()) {
                known = bases.emplace(batch, std::uint32_t(vertices.size() / 3)).first;
                for (std::uint32_t v = 0; v < batch->positionCount(); ++v) {
                    vertices.push_back(batch->positions()[v].x);
                    vertices.push_back(batch->positions()[v].y);
                    vertices.push_back(batch->positions()[v].z);
                }
            }
            for (std::uint32_t i = record->firstIndex; i < record->firstIndex + record->indexCount; ++i)
                indices.push_back(known->second + batch->indices()[i]);
        }
        indexCount = GLsizei(indices.size());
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
        glClearColor(0.5f, 0.7f, 0.9f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
    }

    void drawBaseline()
    {
        Camera moved(camera);
        moved.setPosition(camera.getPosition() - Vector3d(internal().origin()));
        moved.apply();
        glColor3f(0.2f, 0.4f, 0.2f);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_INT, nullptr);
        glDisableClientState(GL_VERTEX_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
};

ForestScene& scene()
{
    // Left to the process's end with its context.
    static ForestScene* s = new ForestScene;
    return *s;
}

void BM_ForestFrame_Renderer(benchmark::State& state)
{
    ForestScene& s = scene();
    for (auto _ : state) {
        s.beginFrame();
        s.renderer->onUpdate(s.camera, s.options);
        s.renderer->onRender(s.camera, 0);
        glFinish();
    }
    state.counters["trees"] = double(s.internal().records().size());
    state.counters["leaves"] = double(s.internal().collectedLeaves());
    state.counters["far"] = double(s.internal().distantLeaves());
    testsupport::savePicture(s.gl.grab(), "InstancedForestBench_renderer");
}

void BM_ForestFrame_Baseline(benchmark::State& state)
{
    ForestScene& s = scene();
    for (auto _ : state) {
        s.beginFrame();
        s.drawBaseline();
        glFinish();
    }
    state.counters["triangles"] = double(s.indexCount / 3);
    testsupport::savePicture(s.gl.grab(), "InstancedForestBench_baseline");
}

void BM_ForestRebuild(benchmark::State& state)
{
    ForestScene& s = scene();
    for (auto _ : state) {
        // A change marks the list; the next frame's update rebuilds it.
        s.list->notify(nullptr, MeshInstanceList::InstanceChanged);
        s.renderer->onUpdate(s.camera, s.options);
    }
    state.counters["trees"] = double(s.internal().records().size());
}

BENCHMARK(BM_ForestFrame_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ForestFrame_Renderer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ForestRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    testsupport::qtApplication();
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Real, bench::RatioReporter::replacingTag("Renderer")));
}
