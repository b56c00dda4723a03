// Texture cells instantiated per second by TextureMapInstantiator (decode,
// dark-row clearing, release: one cache entry's cycle, no GL) against the
// bare tile image codec decoding the same payloads into one reused image.
// Each pair runs in the same process; the closing lines print the
// instantiator's CPU time as a ratio of its baseline's. The block formats
// are not decompressed by the instantiator, so their ratio is far below 1.

#include "engine/dataset/TextureMapInstantiator.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"

#include "bench/AerialTiles.h"
#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <vector>

namespace {

constexpr uint32_t kTileSize = 256;
constexpr int kTileCount = 16;

// Aerial-photo-like RGBA tiles, a black border row at the top of every other
// tile (cleared by the instantiator).
ImageBuffer makeTile(int seed)
{
    return benchsupport::makeAerialTile(kTileSize, seed, true, seed % 2 == 0 ? 4 : 0);
}

// The texture cells of a format: u32 code, then the encoded tile.
const std::vector<std::vector<uint8_t>>& cells(int format)
{
    static std::map<int, std::vector<std::vector<uint8_t>>> cache;
    auto& list = cache[format];
    if (list.empty()) {
        for (int i = 0; i < kTileCount; ++i) {
            ImageBuffer tile = makeTile(i);
            std::vector<uint8_t> bytes(4 + tile.byteCount() * 2 + 4096);
            ImageCodec codec;
            codec.setImage(&tile);
            codec.setEncodedBuffer(bytes.data() + 4, bytes.size() - 4);
            codec.setFormat(format);
            if (!codec.encode())
                throw std::runtime_error("encoding a benchmark tile failed");
            bytes.resize(4 + codec.encodedLength());
            for (int b = 0; b < 4; ++b)
                bytes[size_t(b)] = uint8_t(uint32_t(format) >> (8 * b));
            list.push_back(std::move(bytes));
        }
    }
    return list;
}

void finish(benchmark::State& state)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * kTileCount);
}

void codecDecode(benchmark::State& state, int format)
{
    const auto& list = cells(format);
    ImageCodec codec;
    codec.setFormat(format);
    ImageBuffer image;
    codec.setImage(&image);
    for (auto _ : state) {
        for (const auto& cell : list) {
            codec.setEncodedBuffer(static_cast<const uint8_t*>(cell.data() + 4), cell.size() - 4);
            if (!codec.decode())
                state.SkipWithError("decode failed");
            benchmark::DoNotOptimize(image.data());
        }
    }
    finish(state);
}

void instantiate(benchmark::State& state, int format)
{
    const auto& list = cells(format);
    TextureMapInstantiator inst;
    for (auto _ : state) {
        for (const auto& cell : list) {
            if (!inst.instantiate(0, 0, 0, cell.data(), uint32_t(cell.size()), 1.0f))
                state.SkipWithError("instantiation failed");
            benchmark::DoNotOptimize(inst.instance);
            inst.releaseIfHeld();
        }
    }
    finish(state);
}

void BM_Jpeg_Baseline(benchmark::State& state)
{
    codecDecode(state, ImageCodec::JPEG);
}
void BM_Jpeg_Instantiate(benchmark::State& state)
{
    instantiate(state, ImageCodec::JPEG);
}
void BM_Png_Baseline(benchmark::State& state)
{
    codecDecode(state, ImageCodec::PNG);
}
void BM_Png_Instantiate(benchmark::State& state)
{
    instantiate(state, ImageCodec::PNG);
}
void BM_Raw_Baseline(benchmark::State& state)
{
    codecDecode(state, ImageCodec::Raw);
}
void BM_Raw_Instantiate(benchmark::State& state)
{
    instantiate(state, ImageCodec::Raw);
}
void BM_Dxt1_Baseline(benchmark::State& state)
{
    codecDecode(state, ImageCodec::DXT1);
}
void BM_Dxt1_Instantiate(benchmark::State& state)
{
    instantiate(state, ImageCodec::DXT1);
}

BENCHMARK(BM_Jpeg_Baseline);
BENCHMARK(BM_Jpeg_Instantiate);
BENCHMARK(BM_Png_Baseline);
BENCHMARK(BM_Png_Instantiate);
BENCHMARK(BM_Raw_Baseline);
BENCHMARK(BM_Raw_Instantiate);
BENCHMARK(BM_Dxt1_Baseline);
BENCHMARK(BM_Dxt1_Instantiate);

} // namespace

int main(int argc, char** argv)
{
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Cpu, bench::RatioReporter::replacingTag("Instantiate")));
}
