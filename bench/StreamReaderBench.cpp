// Typed reading through streams::Reader over a memory stream against plain
// memcpy from the same buffer, and typed writing through streams::Writer
// against memcpy into a preallocated buffer. Each pair runs in the same
// process; the closing lines print each stream time as a ratio of its
// baseline's.

#include "foundation/MemoryStream.h"
#include "foundation/Reader.h"
#include "foundation/Writer.h"

#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Three floats take 12 bytes with no padding, and both sides of each pair move the struct as raw
// bytes. A new member would change the record layout for all of them.
struct Vec3 {
    float x, y, z;
};

constexpr int kRecords = 1 << 16;
// Adds up the fields instead of taking the size of a struct holding both, because they lie back to
// back in the buffer: 4 + 12 = 16 bytes, so 65536 records make 1048576 bytes.
constexpr std::size_t kRecordSize = sizeof(std::uint32_t) + sizeof(Vec3);

// A mesh-like record list: an id and a position per record.
streams::MemoryInputOutputStream& records()
{
    static streams::MemoryInputOutputStream stream;
    // Only the first call fills the stream; later calls find a size other than zero and return the
    // same records, so both read benchmarks see identical bytes.
    if (stream.size() == 0) {
        streams::Writer writer(&stream, false);
        for (int i = 0; i < kRecords; ++i) {
            writer.write(std::uint32_t(i));
            writer.write(Vec3 { float(i), float(i) * 0.5f, float(i) * 0.25f });
        }
    }
    return stream;
}

void BM_ReadRecords_Stream(benchmark::State& state)
{
    streams::MemoryInputOutputStream& stream = records();
    for (auto _ : state) {
        // The stream is shared and the previous pass left it behind the last record, so each pass
        // has to rewind before it reads.
        stream.seekAbs(0);
        streams::Reader reader(&stream, false);
        float sum = 0;
        // The ids add up to 65535 * 65536 / 2 = 2147450880, which still fits in 32 bits.
        std::uint32_t ids = 0;
        for (int i = 0; i < kRecords; ++i) {
            ids += reader.read<std::uint32_t>();
            sum += reader.read<Vec3>().y;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(ids);
    }
    state.SetBytesProcessed(state.iterations() * kRecords * std::int64_t(kRecordSize));
}
BENCHMARK(BM_ReadRecords_Stream);

void BM_ReadRecords_Baseline(benchmark::State& state)
{
    // Fetched before the loop, so that filling the stream is not timed.
    const char* data = records().data();
    for (auto _ : state) {
        float sum = 0;
        std::uint32_t ids = 0;
        const char* p = data;
        for (int i = 0; i < kRecords; ++i) {
            std::uint32_t id;
            Vec3 v;
            std::memcpy(&id, p, sizeof id);
            std::memcpy(&v, p + sizeof id, sizeof v);
            // Makes the pointer opaque to the compiler for each record, so that it cannot merge
            // the copies into one bulk pass over the buffer.
            benchmark::DoNotOptimize(p);
            p += kRecordSize;
            ids += id;
            sum += v.y;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(ids);
    }
    state.SetBytesProcessed(state.iterations() * kRecords * std::int64_t(kRecordSize));
}
BENCHMARK(BM_ReadRecords_Baseline);

void BM_WriteRecords_Stream(benchmark::State& state)
{
    for (auto _ : state) {
        // A new stream for each pass: its construction, growth and release are part of the
        // measured time.
        streams::MemoryOutputStream stream;
        streams::Writer writer(&stream, false);
        for (int i = 0; i < kRecords; ++i) {
            writer.write(std::uint32_t(i));
            writer.write(Vec3 { float(i), 1.0f, 2.0f });
        }
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(state.iterations() * kRecords * std::int64_t(kRecordSize));
}
BENCHMARK(BM_WriteRecords_Stream);

void BM_WriteRecords_Baseline(benchmark::State& state)
{
    for (auto _ : state) {
        // Allocated and zero-filled at full size inside the timed loop, so the baseline also pays
        // for its memory, but in one step.
        std::vector<char> buffer(kRecords * kRecordSize);
        char* p = buffer.data();
        for (int i = 0; i < kRecords; ++i) {
            const std::uint32_t id = std::uint32_t(i);
            const Vec3 v { float(i), 1.0f, 2.0f };
            std::memcpy(p, &id, sizeof id);
            std::memcpy(p + sizeof id, &v, sizeof v);
            benchmark::DoNotOptimize(p);
            p += kRecordSize;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * kRecords * std::int64_t(kRecordSize));
}
BENCHMARK(BM_WriteRecords_Baseline);

} // namespace

int main(int argc, char** argv)
{
    // Pairs are found by name, so a new benchmark needs the same stem with _Stream and _Baseline
    // endings.
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Real, bench::RatioReporter::replacingTag("Stream")));
}
