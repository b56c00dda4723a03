// Merging the maker's church with its light-map mesh into a complex mesh,
// against a plain copy of the same corners (positions, texture and
// light-map coordinates, the triangles' own numbering) into output arrays.
// The closing lines print the merge as a ratio of that copy.

#include "complexmesh/ComplexMesh.h"
#include "complexmesh/ComplexMeshPlugins.h"
#include "complexmesh/MeshMergerLightMap.h"
#include "engine/mesh/SimpleMesh.h"
#include "tools/makemesh/lib/LightMapBaker.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Both pointers stay null when the mesh files could not be written, so users check them before the
// timed loop.
struct Pair {
    std::unique_ptr<SimpleMesh> diffuse;
    std::unique_ptr<SimpleMesh> light;
};

// The meshes are written and loaded once, on the first call, and both benchmarks then read the
// same pair. That call comes before their loops, so file access is not timed.
Pair& churchPair()
{
    static Pair pair = [] {
        Pair made;
        mesh::registerComplexMeshPlugins();
        SimpleMesh::registerReaders();
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "velmarok-bench-lightmap";
        std::string error;
        if (meshmaker::writeLightMapPair(dir.string(), "church", error)) {
            made.diffuse = SimpleMesh::load((dir / "church.mesh").string());
            made.light = SimpleMesh::load((dir / "church-light.mesh").string());
        }
        return made;
    }();
    return pair;
}

void BM_ChurchLightMap_Merge(benchmark::State& state)
{
    const Pair& p = churchPair();
    if (!p.diffuse || !p.light) {
        state.SkipWithError("the church pair was not made");
        return;
    }
    // Relies on churchPair() above having registered the complex mesh plugins.
    mesh::ComplexMeshMerger* merger = mesh::complexMeshMergerRegistry().find(FourCC("LMAP"));
    const SimpleMesh* sources[2] = { p.diffuse.get(), p.light.get() };
    for (auto _ : state) {
        // A fresh destination per pass puts its construction and destruction into the time, just
        // as the baseline allocates and frees its arrays in each pass.
        mesh::ComplexMesh destination;
        if (!merger->merge(&destination, 2, sources))
            state.SkipWithError("the church did not merge");
        benchmark::DoNotOptimize(&destination);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * p.diffuse->triangleCount());
}
BENCHMARK(BM_ChurchLightMap_Merge);

void BM_ChurchLightMap_Baseline(benchmark::State& state)
{
    const Pair& p = churchPair();
    if (!p.diffuse || !p.light) {
        state.SkipWithError("the church pair was not made");
        return;
    }
    // The light mesh is read as one part whose triangles follow those of all diffuse parts in
    // sequence.
    const SimpleMesh::Part& lightPart = p.light->parts[0];
    for (auto _ : state) {
        std::vector<Vector3f> positions;
        std::vector<Vector2f> coordinates, lightCoordinates;
        std::vector<std::vector<std::uint32_t>> indices(p.diffuse->parts.size());
        // Counts triangles across the parts and is not reset between them: after a first part of
        // 100 triangles, the second starts at t = 100 and reads light indices from 300 on.
        std::size_t t = 0;
        for (std::size_t i = 0; i < p.diffuse->parts.size(); ++i) {
            const SimpleMesh::Part& part = p.diffuse->parts[i];
            // Room for three corners per triangle is made per part, so the inner loop does not
            // reallocate.
            positions.reserve(positions.size() + 3 * part.triangleCount);
            coordinates.reserve(coordinates.size() + 3 * part.triangleCount);
            lightCoordinates.reserve(lightCoordinates.size() + 3 * part.triangleCount);
            indices[i].reserve(3 * part.triangleCount);
            for (std::size_t j = 0; j < part.triangleCount; ++j, ++t)
                for (int k = 2; k >= 0; --k) {
                    // Corners are taken as 2, 1, 0, which reverses the triangle's winding. Both
                    // meshes use the same k, so each position keeps its own light-map coordinate.
                    const SimpleMesh::Vertex& v = p.diffuse->vertices[part.indices[3 * j + k]];
                    const SimpleMesh::Vertex& l = p.light->vertices[lightPart.indices[3 * t + k]];
                    positions.emplace_back(v.x, v.y, v.z);
                    coordinates.emplace_back(v.u, v.v);
                    lightCoordinates.emplace_back(l.u, l.v);
                    // No corner is shared, so the index is that of the vertex just added. It runs
                    // on across parts: after 100 triangles the next part's list begins with 300.
                    indices[i].push_back(std::uint32_t(positions.size() - 1));
                }
        }
        benchmark::DoNotOptimize(positions.data());
        benchmark::DoNotOptimize(lightCoordinates.data());
    }
    // Items are triangles, as in the merge benchmark, so the two rates compare directly.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * p.diffuse->triangleCount());
}
BENCHMARK(BM_ChurchLightMap_Baseline);

} // namespace

int main(int argc, char** argv)
{
    // Ratios here are taken from wall-clock time. The tag is the part in which the merge
    // benchmark's name differs from the baseline's.
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Real, bench::RatioReporter::replacingTag("Merge")));
}
