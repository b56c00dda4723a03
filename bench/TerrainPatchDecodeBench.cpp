// Terrain patch decoding against a copy of the same cell bytes in the same
// run: patches per second and cell megabytes per second, and the decoder's
// CPU time as a ratio of the copy's. The cells are grids (every 4th sample of
// a 257 x 257 cell) and irregular networks of a few thousand vertices,
// written by the patch writer.

#include "engine/dataset/PatchDecode.h"
#include "engine/dataset/TerrainPatch.h"
#include "tools/patchwriter/PatchWriter.h"
#include "tools/patchwriter/RandomTin.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Cells = std::vector<std::vector<std::uint8_t>>;

enum class Kind { Grid, Network };

// Makes the eight patches of a kind on the first request and hands out the same set afterwards, so
// the copy and the decoder work on identical bytes. The reference stays valid when the other kind
// is added, since a std::map does not move its elements.
const Cells& cells(Kind kind)
{
    static std::map<Kind, Cells> made;
    Cells& out = made[kind];
    if (!out.empty())
        return out;
    for (std::uint32_t i = 0; i < 8; ++i) {
        patchwriter::EncodedPatch encoded;
        std::string error;
        bool ok;
        if (kind == Kind::Grid) {
            patchwriter::HeightGrid grid;
            // 256 steps per side divide evenly by 4, so taking every 4th sample keeps both edges:
            // 256 / 4 + 1 = 65 samples per side.
            grid.columns = grid.rows = 257;
            // Row by row, with the column running fastest. The cell number shifts the waves, so
            // the eight grids differ, and the last term adds a small ripple of 0 to 0.6.
            for (std::uint32_t r = 0; r < 257; ++r)
                for (std::uint32_t c = 0; c < 257; ++c)
                    grid.heights.push_back(1800 + 300 * std::sin(c * 0.03 + i) * std::cos(r * 0.02 - i) + (c * r % 7) * 0.1);
            ok = patchwriter::encodeGrid(grid, 9, 4, -2, encoded, &error);
        } else {
            patchwriter::RandomTinOptions options;
            // Seeds 100 to 107 give each cell its own network and stay the same from run to run.
            options.seed = 100 + i;
            options.boundaryPoints = 120;
            options.interiorPoints = 4000;
            options.flips = 8000;
            ok = patchwriter::encodeTin(patchwriter::randomTin(options), -2, encoded, &error);
        }
        if (!ok)
            throw std::runtime_error("cannot write a benchmark patch: " + error);
        out.push_back(std::move(encoded.bytes));
    }
    return out;
}

std::int64_t totalBytes(const Cells& c)
{
    std::int64_t n = 0;
    for (const auto& cell : c)
        n += std::int64_t(cell.size());
    return n;
}

void report(benchmark::State& state, const Cells& c)
{
    // An item is one patch, so a pass counts eight. Bytes are the encoded size for the copy and
    // the decoder alike, which keeps their rates comparable.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(c.size()));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * totalBytes(c));
}

void copyCells(benchmark::State& state, Kind kind)
{
    // Fetched ahead of the timed loop, because the first call encodes the patches.
    const Cells& c = cells(kind);
    std::vector<std::uint8_t> target(65536 * 8);
    for (auto _ : state) {
        for (const auto& cell : c) {
            // The target never shrinks, so it can only grow during the first pass; later passes
            // just copy.
            if (target.size() < cell.size())
                target.resize(cell.size());
            std::memcpy(target.data(), cell.data(), cell.size());
            benchmark::DoNotOptimize(target.data());
            // Makes the compiler treat the copied bytes as read; otherwise it could drop a copy
            // that the next one overwrites.
            benchmark::ClobberMemory();
        }
    }
    report(state, c);
}

void decodeCells(benchmark::State& state, Kind kind)
{
    const Cells& c = cells(kind);
    for (auto _ : state) {
        for (const auto& cell : c) {
            // The patch is destroyed at the end of each round, so the time covers releasing it as
            // well as decoding.
            std::unique_ptr<TerrainPatch> patch = decodeTerrainPatch(cell.data(), cell.size(), nullptr);
            // SkipWithError marks the run as failed but does not leave this inner loop; the next
            // line then only passes on a null pointer's value.
            if (!patch)
                state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(patch.get());
        }
    }
    report(state, c);
}

void BM_GridPatch_Baseline(benchmark::State& state)
{
    copyCells(state, Kind::Grid);
}
void BM_GridPatch_Decoder(benchmark::State& state)
{
    decodeCells(state, Kind::Grid);
}
void BM_NetworkPatch_Baseline(benchmark::State& state)
{
    copyCells(state, Kind::Network);
}
void BM_NetworkPatch_Decoder(benchmark::State& state)
{
    decodeCells(state, Kind::Network);
}

BENCHMARK(BM_GridPatch_Baseline);
BENCHMARK(BM_GridPatch_Decoder);
BENCHMARK(BM_NetworkPatch_Baseline);
BENCHMARK(BM_NetworkPatch_Decoder);

} // namespace

int main(int argc, char** argv)
{
    // Compares processor time, pairing names such as BM_GridPatch_Decoder and
    // BM_GridPatch_Baseline.
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Cpu, bench::RatioReporter::replacingTag("Decoder")));
}
