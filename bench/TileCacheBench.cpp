// The tile road's throughput: cells per second through read + instantiate
// (trivial instantiator, synchronous in-memory store) against the bare store
// reads of the same cells, and the cost of a cache hit, in the same run.
// Compare items_per_second of BM_ReadAndInstantiate with BM_BareStoreReads.

#include "quadstore/QuadtreeCache.h"
#include "quadstore/StreamInstantiator.h"
#include "terrain-support/QuadtreeIO.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t kLevels = 8;
constexpr std::uint32_t kLevel = 6;      // 64 x 64 cells
constexpr std::uint32_t kCellBytes = 4096;

// Every cell holds kCellBytes bytes, made on each read like a file store's
// allocation.
class BenchStore : public QuadtreeIO {
public:
    bool isOpen() const override { return true; }
    std::uint8_t* readCell(std::uint32_t x, std::uint32_t y, std::uint32_t, std::uint32_t& size) override
    {
        size = kCellBytes;
        auto* data = static_cast<std::uint8_t*>(std::malloc(size));
        std::memset(data, static_cast<int>((x * 31 + y) & 0xFF), size);
        return data;
    }
    void releaseCellData(std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t* data) override { std::free(data); }
    bool hasCell(std::uint32_t, std::uint32_t, std::uint32_t) override { return true; }
    bool writeCell(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t*, std::uint32_t) override
    {
        return false;
    }
    std::uint32_t levelCount() const override { return kLevels; }
    std::uint32_t extraLevelCount() const override { return 0; }
    std::uint32_t channelBlockSize() const override { return 0; }
    bool writeChannelBlock(const std::uint8_t*) override { return false; }
    bool readChannelBlock(std::uint8_t*) override { return false; }
};

// The trivial instantiator: the instance is the first byte of the cell.
class ByteInstantiator : public StreamInstantiator {
public:
    bool instantiateFull(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t* data,
                         std::uint32_t size) override
    {
        instance = new std::uint8_t(size ? data[0] : 0);
        return true;
    }
    void releaseInstance() override
    {
        delete static_cast<std::uint8_t*>(instance);
        instance = nullptr;
    }
    std::unique_ptr<StreamInstantiator> clone() const override { return std::make_unique<ByteInstantiator>(); }
    ~ByteInstantiator() override
    {
        if (instance)
            ByteInstantiator::releaseInstance();
    }
};

std::uint32_t cellCount(const benchmark::State& state)
{
    return static_cast<std::uint32_t>(state.range(0));
}

void BM_BareStoreReads(benchmark::State& state)
{
    BenchStore store;
    const std::uint32_t n = cellCount(state);
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t size = 0;
            std::uint8_t* data = store.readCell(i % 64, i / 64, kLevel, size);
            benchmark::DoNotOptimize(data[0]);
            store.releaseCellData(i % 64, i / 64, kLevel, data);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}

// One frame that requests n missing cells and waits for all of them.
void BM_ReadAndInstantiate(benchmark::State& state)
{
    BenchStore store;
    const std::uint32_t n = cellCount(state);
    std::vector<void*> slots(n);
    // Keeps the process-wide stages alive between iterations.
    QuadtreeCache holder(kLevels, 0);
    holder.init(std::make_unique<ByteInstantiator>(), &store);
    for (auto _ : state) {
        state.PauseTiming();
        auto cache = std::make_unique<QuadtreeCache>(kLevels, 0);
        cache->init(std::make_unique<ByteInstantiator>(), &store);
        state.ResumeTiming();
        cache->nextRequestFrame();
        for (std::uint32_t i = 0; i < n; ++i)
            cache->getNode(i % 64, i / 64, kLevel, &slots[i], 1.0f, true);
        cache->completeRequests();
        benchmark::DoNotOptimize(slots.back());
        state.PauseTiming();
        cache.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}

// n cells already instantiated: every request of a frame is a hit, handed
// over inside getNode; the frame's own cost is shared by the n requests.
void BM_CacheHits(benchmark::State& state)
{
    BenchStore store;
    const std::uint32_t n = cellCount(state);
    std::vector<void*> slots(n);
    QuadtreeCache cache(kLevels, 0);
    cache.init(std::make_unique<ByteInstantiator>(), &store);
    cache.nextRequestFrame();
    for (std::uint32_t i = 0; i < n; ++i)
        cache.getNode(i % 64, i / 64, kLevel, &slots[i], 1.0f, true);
    cache.completeRequests();
    for (void* slot : slots)
        cache.releaseNode(slot, false);
    for (auto _ : state) {
        cache.nextRequestFrame();
        for (std::uint32_t i = 0; i < n; ++i)
            cache.getNode(i % 64, i / 64, kLevel, &slots[i], 1.0f, true);
        cache.completeRequests();
        state.PauseTiming();
        for (void* slot : slots)
            cache.releaseNode(slot, false);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}

} // namespace

BENCHMARK(BM_BareStoreReads)->Arg(256)->Arg(4096);
BENCHMARK(BM_ReadAndInstantiate)->Arg(256)->Arg(4096)->UseRealTime();
BENCHMARK(BM_CacheHits)->Arg(256)->Arg(4096);
