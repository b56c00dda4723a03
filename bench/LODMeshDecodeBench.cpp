// LOD-mesh cell decoding against, in the same run, a copy of the same cell
// bytes plus the decoding of their textures alone: cells per second, and
// the decoder's CPU time as a ratio of that baseline. The cells are the mesh
// maker's village at levels 4 to 6 (JPEG textures), with and without a
// vertex pool.

#include "engine/dataset/LODMesh.h"
#include "engine/dataset/VertexPool.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"
#include "tools/makemesh/lib/LODMeshVillage.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The sample cells of one village in memory, with the pool that the pooled ones take their
// vertices from; pool stays unread when pooled is false.
struct Village {
    std::vector<meshmaker::LODMeshVillageResult::SampleCell> cells;
    VertexPool pool;
    bool pooled = false;
};

// Builds each of the two villages on first request and keeps it for the life of the process; a
// non-empty cell list marks one as built. Callers fetch it before their timing loop, so that
// making and reading the files is not timed.
const Village& village(bool pooled)
{
    static Village made[2];
    Village& v = made[pooled];
    if (!v.cells.empty())
        return v;
    // The bool becomes 0 or 1 in the name, so the two villages never share a directory.
    const auto dir = std::filesystem::temp_directory_path() / ("velmarok-lodmesh-bench-" + std::to_string(pooled));
    std::filesystem::create_directories(dir);
    meshmaker::LODMeshVillageOptions options;
    options.houses = 60;
    options.vertexPool = pooled;
    meshmaker::LODMeshVillageResult result;
    std::string error;
    if (!meshmaker::writeLODMeshVillage((dir / "v").string(), options, error, &result))
        throw std::runtime_error(error);
    v.cells = result.sampleCells;
    v.pooled = pooled;
    if (pooled && !v.pool.read((dir / "v-").string(), 4))
        throw std::runtime_error("no pool");
    // Must follow the pool's reading, which needs the files; the cells are already held in memory.
    std::filesystem::remove_all(dir);
    return v;
}

std::uint32_t u32(const std::string& s, std::size_t at)
{
    // Copied rather than cast, because a texture of arbitrary length can leave the next record at
    // an unaligned offset. The caller must keep at + 4 within the string.
    std::uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

// The texture blocks of a cell (offset, length), found by walking its records.
std::vector<std::pair<std::size_t, std::uint32_t>> textures(const std::string& cell, bool pooled)
{
    std::vector<std::pair<std::size_t, std::uint32_t>> out;
    std::size_t at = 4;
    for (std::uint32_t m = 0, n = u32(cell, 0); m < n; ++m) {
        const std::uint32_t V = u32(cell, at), K = u32(cell, at + 4);
        // Skips 12 bytes of header, 4 bytes per K, then 8 more per K with a pool or 20 per V
        // without. With V = 4 and K = 6 the first record's texture length lies at 4 + 12 + 24 + 80
        // = 120 without a pool, and at 4 + 12 + 24 + 48 = 88 with one.
        at += 12 + 4 * std::size_t(K) + (pooled ? 8 * std::size_t(K) : 20 * std::size_t(V));
        const std::uint32_t T = u32(cell, at);
        out.emplace_back(at + 4, T);
        at += 4 + T;
    }
    return out;
}

// Called after the loop, when the iteration count is final: 10 iterations over 30 cells give 300
// items. Both sides of a pair count the same cells and bytes, so their rates compare directly.
void report(benchmark::State& state, const Village& v)
{
    std::int64_t bytes = 0;
    for (const auto& c : v.cells)
        bytes += std::int64_t(c.bytes.size());
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(v.cells.size()));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes);
}

void copyAndTextures(benchmark::State& state, bool pooled)
{
    const Village& v = village(pooled);
    // Found before timing starts, so that walking the records is not charged to the baseline.
    std::vector<std::vector<std::pair<std::size_t, std::uint32_t>>> blocks;
    for (const auto& c : v.cells)
        blocks.push_back(textures(c.bytes, pooled));
    std::vector<char> target(1 << 20);
    for (auto _ : state) {
        for (std::size_t i = 0; i < v.cells.size(); ++i) {
            const std::string& cell = v.cells[i].bytes;
            // The buffer only grows, so after the first pass no iteration pays for a resize.
            if (target.size() < cell.size())
                target.resize(cell.size());
            std::memcpy(target.data(), cell.data(), cell.size());
            // Keeps the compiler from dropping a copy whose result nobody reads.
            benchmark::DoNotOptimize(target.data());
            for (const auto& block : blocks[i]) {
                ImageBuffer image;
                ImageCodec codec;
                codec.setFormat(ImageCodec::JPEG);
                codec.setEncodedBuffer(reinterpret_cast<const std::uint8_t*>(cell.data()) + block.first, block.second);
                codec.setImage(&image);
                if (!codec.decode())
                    state.SkipWithError("texture decode failed");
                benchmark::DoNotOptimize(image.data());
            }
        }
    }
    report(state, v);
}

void decodeCells(benchmark::State& state, bool pooled)
{
    const Village& v = village(pooled);
    for (auto _ : state) {
        for (const auto& c : v.cells) {
            // The mesh is freed at the end of each turn, so its destruction is timed too.
            std::unique_ptr<LODMesh> mesh = LODMesh::decode(c.x, c.y, c.level,
                reinterpret_cast<const std::uint8_t*>(c.bytes.data()), std::uint32_t(c.bytes.size()),
                pooled ? &v.pool : nullptr, 4, true, nullptr);
            if (!mesh)
                state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(mesh.get());
        }
    }
    report(state, v);
}

void BM_OwnVertices_Baseline(benchmark::State& state)
{
    copyAndTextures(state, false);
}
void BM_OwnVertices_Decoder(benchmark::State& state)
{
    decodeCells(state, false);
}
void BM_VertexPool_Baseline(benchmark::State& state)
{
    copyAndTextures(state, true);
}
void BM_VertexPool_Decoder(benchmark::State& state)
{
    decodeCells(state, true);
}

BENCHMARK(BM_OwnVertices_Baseline);
BENCHMARK(BM_OwnVertices_Decoder);
BENCHMARK(BM_VertexPool_Baseline);
BENCHMARK(BM_VertexPool_Decoder);

} // namespace

int main(int argc, char** argv)
{
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Cpu, bench::RatioReporter::replacingTag("Decoder")));
}
