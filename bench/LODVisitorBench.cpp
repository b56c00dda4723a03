// The terrain's LOD pass over a large cut, in nodes per second, against a
// bare recursive walk of the same tree in the same run. The dataset is
// written once (64 x 64 tiles on its finest level, every cell a small terrain
// patch), the camera looks low over it, and every piece the cut wants has
// arrived before timing starts: what is timed is the pass itself, culling,
// criterion, counters and the per-node request bookkeeping.

#include "bench/RatioReporter.h"
#include "engine/lod/TerrainQuadtreeNode.h"
#include "tests/engine/TerrainBoxSupport.h"
#include "tools/patchwriter/PatchWriter.h"
#include "tools/patchwriter/RandomTin.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct Scene {
    TempDir dir;
    lodtest::CellTextTerrain dataset;
    std::vector<std::string> surface { "texturemap" };
    std::unique_ptr<TerrainNodeContext> context;
    TerrainQuadtreeNode* root = nullptr;
    lodtest::FakeLODVisitor lod;
    std::size_t nodes = 0;

    Scene()
    {
        patchwriter::RandomTinOptions options;
        options.interiorPoints = 8;
        patchwriter::EncodedPatch encoded;
        std::string error;
        if (!patchwriter::encodeTin(patchwriter::randomTin(options), 0, encoded, &error))
            fail("patch: " + error);
        const std::string path = lodtest::writeTerrain(
            dir, std::string(encoded.bytes.begin(), encoded.bytes.end()), 64, 0, error);
        if (!error.empty())
            fail("dataset: " + error);
        if (!dataset.open(path))
            fail("cannot open " + path);
        context = TerrainNodeContext::create(&dataset, &surface, "geometry");
        root = new TerrainQuadtreeNode(0, 0, 0, context.get());
        lod.setDataset(&dataset);
        lod.options.flags = RenderOptions::kDefaultFlags | RenderOptions::PROGRESSIVE_RENDERING;
        lod.pixelError = 0.25f;
        lod.camera = lodtest::cameraAbove(*dataset.geoRefFactory(), 0.02f, 0.02f, 300.0);
        // Until the cut stops changing and every piece has arrived.
        for (int i = 0; i < 40; ++i)
            pass();
        nodes = count(root);
    }
    ~Scene()
    {
        delete root;
        context.reset();
    }
    void pass()
    {
        dataset.nextRequestFrame();
        lod.traverse(reinterpret_cast<QuadtreeNode**>(&root));
        dataset.completeRequestsAll();
    }
    static std::size_t count(const QuadtreeNode* node)
    {
        if (!node)
            return 0;
        std::size_t n = 1;
        for (const QuadtreeNode* c : node->children)
            n += count(c);
        return n;
    }
    [[noreturn]] static void fail(const std::string& what)
    {
        std::fprintf(stderr, "LODVisitorBench: %s\n", what.c_str());
        std::exit(1);
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

// The walk a traversal cannot do without: every node, its children in
// order, one field read. Its start is aligned, so that where the linker
// puts it does not change how its branches fall into the decoder's blocks
// (which moved the walk's time by a third between builds of the same code).
__attribute__((aligned(64))) float bareWalk(const QuadtreeNode* node)
{
    float sum = node->distance;
    for (const QuadtreeNode* c : node->children)
        if (c)
            sum += bareWalk(c);
    return sum;
}

void BM_BareWalk(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state)
        benchmark::DoNotOptimize(bareWalk(s.root));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(s.nodes));
    state.counters["nodes"] = double(s.nodes);
}

void BM_LODPass(benchmark::State& state)
{
    Scene& s = scene();
    // The pass as the terrain stage runs it; with every piece present it
    // requests nothing, so the frame's completion step is left out.
    for (auto _ : state) {
        s.dataset.nextRequestFrame();
        s.lod.traverse(reinterpret_cast<QuadtreeNode**>(&s.root));
    }
    if (Scene::count(s.root) != s.nodes)
        state.SkipWithError("the cut changed while timed");
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(s.nodes));
    state.counters["nodes"] = double(s.nodes);
    state.counters["leaves"] = double(s.lod.leafCount);
    // What one node of the tree takes, its piece table's heap block aside.
    state.counters["node bytes"] = double(sizeof(TerrainQuadtreeNode));
}

BENCHMARK(BM_BareWalk);
BENCHMARK(BM_LODPass);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::RatioReporter reporter(bench::RatioReporter::Clock::Cpu, bench::RatioReporter::fixedBaseline("BM_BareWalk"));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
