// Decoding speed of lossless JPEG height cells, in samples per second, next to
// two baselines over the same 16-bit grid in the same run: a plain memcpy of
// the samples and zlib's inflate of the grid deflated at level 6.
//
//   build/bench/bench_LosslessJpegDecoderBench
//
// The decode benchmarks also report their time as a multiple of the two
// baselines ("x_memcpy", "x_inflate"), measured just before them.

#include "terrain-support/LosslessJpegDecoder.h"

#include "tools/isofieldwriter/LosslessJpegEncoder.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// A terrain-like height grid in decimetres: ridges and valleys between 500 m
// and 3500 m with some roughness, as the height cells hold.
struct Grid {
    int size;
    std::vector<std::uint16_t> samples;
    std::vector<std::uint8_t> deflated;

    explicit Grid(int n)
        : size(n)
        , samples(std::size_t(n) * n)
    {
        std::mt19937 random(42);
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                const double u = double(x) / n;
                const double v = double(y) / n;
                double h = 20000.0 + 9000.0 * std::sin(u * 7.0 + std::cos(v * 5.0)) * std::cos(v * 6.0 - u * 2.0)
                    + 3000.0 * std::sin(u * 31.0) * std::sin(v * 29.0);
                h += double(random() % 40);
                samples[std::size_t(y) * n + x] = static_cast<std::uint16_t>(h);
            }
        }
        uLongf length = compressBound(static_cast<uLong>(bytes()));
        deflated.resize(length);
        if (compress2(deflated.data(), &length, reinterpret_cast<const Bytef*>(samples.data()),
                static_cast<uLong>(bytes()), 6)
            != Z_OK)
            throw std::runtime_error("compress2 failed");
        deflated.resize(length);
    }
    std::size_t count() const { return samples.size(); }
    std::size_t bytes() const { return samples.size() * 2; }
};

const Grid& grid()
{
    static const Grid g(513);
    return g;
}

std::vector<std::uint8_t> stream(int psv, int restartRows)
{
    ljpeg::EncodeOptions options;
    options.psv = psv;
    options.restartRows = restartRows;
    return ljpeg::encodeLosslessJpeg(grid().samples, grid().size, grid().size, options);
}

void copyOnce(std::vector<std::int16_t>& out)
{
    std::memcpy(out.data(), grid().samples.data(), grid().bytes());
    benchmark::ClobberMemory();
}

void inflateOnce(std::vector<std::int16_t>& out)
{
    uLongf length = static_cast<uLongf>(grid().bytes());
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length, grid().deflated.data(),
            static_cast<uLong>(grid().deflated.size()))
        != Z_OK)
        throw std::runtime_error("uncompress failed");
    benchmark::ClobberMemory();
}

// Seconds per call of `run`, over enough calls to fill about 50 ms.
template <typename Run> double secondsPerCall(Run run)
{
    using Clock = std::chrono::steady_clock;
    int calls = 1;
    for (;;) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < calls; ++i)
            run();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (seconds > 0.05)
            return seconds / calls;
        calls *= 2;
    }
}

void BM_Memcpy(benchmark::State& state)
{
    std::vector<std::int16_t> out(grid().count());
    for (auto _ : state)
        copyOnce(out);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(grid().count()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(grid().bytes()));
}
BENCHMARK(BM_Memcpy);

void BM_ZlibInflate(benchmark::State& state)
{
    std::vector<std::int16_t> out(grid().count());
    for (auto _ : state)
        inflateOnce(out);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(grid().count()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(grid().bytes()));
    state.counters["compressed_bytes"] = double(grid().deflated.size());
}
BENCHMARK(BM_ZlibInflate);

// Arguments: PSV, restart interval in rows.
void BM_DecodeLosslessJpeg(benchmark::State& state)
{
    const std::vector<std::uint8_t> data = stream(int(state.range(0)), int(state.range(1)));
    std::vector<std::int16_t> out(grid().count());
    auto decodeOnce = [&] {
        const LosslessJpegResult result = decodeLosslessJpeg(data.data(), data.size(), out.data(), out.size());
        if (!result.ok)
            throw std::runtime_error(result.error);
        benchmark::ClobberMemory();
    };
    const double memcpySeconds = secondsPerCall([&] { copyOnce(out); });
    const double inflateSeconds = secondsPerCall([&] { inflateOnce(out); });
    const double decodeSeconds = secondsPerCall(decodeOnce);
    for (auto _ : state)
        decodeOnce();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(grid().count()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(grid().bytes()));
    state.counters["compressed_bytes"] = double(data.size());
    state.counters["x_memcpy"] = decodeSeconds / memcpySeconds;
    state.counters["x_inflate"] = decodeSeconds / inflateSeconds;
}
BENCHMARK(BM_DecodeLosslessJpeg)->Args({ 1, 0 })->Args({ 6, 0 })->Args({ 7, 0 })->Args({ 6, 16 });

// Many small cells, as the tile cache decodes them: the per-decode set-up counts.
void BM_DecodeSmallCells(benchmark::State& state)
{
    const int n = 65;
    std::vector<std::uint16_t> cell(std::size_t(n) * n);
    for (int y = 0; y < n; ++y)
        std::copy_n(grid().samples.begin() + std::size_t(y) * grid().size, n, cell.begin() + std::size_t(y) * n);
    ljpeg::EncodeOptions options;
    options.psv = 6;
    const std::vector<std::uint8_t> data = ljpeg::encodeLosslessJpeg(cell, n, n, options);
    std::vector<std::int16_t> out(cell.size());
    for (auto _ : state) {
        const LosslessJpegResult result = decodeLosslessJpeg(data.data(), data.size(), out.data(), out.size());
        benchmark::DoNotOptimize(result.ok);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(cell.size()));
}
BENCHMARK(BM_DecodeSmallCells);

} // namespace
