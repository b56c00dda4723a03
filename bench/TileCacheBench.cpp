// The tile road's throughput: cells per second through read + instantiate
// (trivial instantiator, an indexed store file written by the store writer)
// against the bare store reads of the same cells, and the cost of a cache
// hit, in the same run. The caches share one process-wide instance cache and
// compressed cache, as the dataset layer's caches do.
// The ratio lines after the table give each kind's time for the same cells
// against the bare reads (items_per_second gives cells per second). spread 0
// requests a frame's cells in the order of the store file, spread 1 so that
// no two cells of a read chunk are neighbours in the file. Run with
// --benchmark_repetitions=N --benchmark_enable_random_interleaving=true for
// the ratio of the medians. cold 0 reads a store file kept in the page cache;
// cold 1 a second, equal store file whose pages are dropped from the page
// cache before every frame (of the pipeline and of the bare reads alike), so
// that the disk is read. switches/cell counts the context switches of all
// the process's threads per cell; request_ns/cell is the time of the frame's
// getNode calls on the render thread, per cell.

#include "bench/RatioReporter.h"
#include "config/INIFile.h"
#include "quadstore/CacheBudgets.h"
#include "quadstore/CacheGroup.h"
#include "quadstore/CacheKeeper.h"
#include "quadstore/QuadtreeCache.h"
#include "quadstore/StreamInstantiator.h"
#include "terrain-support/MultiIndexedIO.h"
#include "tools/storewriter/StoreWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t kLevels = 8;
constexpr std::uint32_t kLevel = 6; // 64 x 64 cells
constexpr std::uint32_t kCellBytes = 4096;

// A store file written once per run with the store writer: every cell of
// level kLevel holds kCellBytes bytes. Read through the indexed file store.
// Its temporary folder goes with the process's static objects at exit.
// Every benchmark reads the file from the page cache: its pages are locked
// in memory where the process may (a system that pages out cold memory would
// otherwise send some of the reads to the disk, at random), and each
// benchmark touches them all before it measures.
class BenchFolder {
public:
    BenchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmarok-cachebench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("bench store folder");
            std::exit(1);
        }
        m_dir = pattern;
        m_file = m_dir + "/bench.dat";
        m_coldFile = m_dir + "/cold.dat";
        writeStore(m_file);
        writeStore(m_coldFile);
        const int fd = ::open(m_file.c_str(), O_RDONLY);
        struct stat info { };
        if (fd >= 0 && ::fstat(fd, &info) == 0 && info.st_size > 0) {
            void* map = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
            if (map != MAP_FAILED) {
                m_map = static_cast<const std::uint8_t*>(map);
                m_mapSize = static_cast<std::size_t>(info.st_size);
                if (::mlock(m_map, m_mapSize) != 0)
                    std::fprintf(stderr, "bench store: pages not locked in memory (%s)\n", std::strerror(errno));
            }
        }
        if (fd >= 0)
            ::close(fd);
    }
    ~BenchFolder()
    {
        if (m_map)
            ::munmap(const_cast<std::uint8_t*>(m_map), m_mapSize);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    const std::string& file() const { return m_file; }
    // The store file that is read cold: never mapped, its pages on disk.
    const std::string& coldFile() const { return m_coldFile; }

    // Drops the cold store file's pages from the page cache.
    void dropColdPages() const
    {
        const int fd = ::open(m_coldFile.c_str(), O_RDONLY);
        if (fd < 0 || ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0)
            std::fprintf(stderr, "bench store: cold pages not dropped\n");
        if (fd >= 0)
            ::close(fd);
    }

    // Brings every page of the file into the page cache.
    void warm() const
    {
        unsigned sum = 0;
        for (std::size_t at = 0; at < m_mapSize; at += 4096)
            sum += m_map[at];
        benchmark::DoNotOptimize(sum);
    }

private:
    // Every cell of level kLevel, written and flushed to the disk (dirty
    // pages would stay in the page cache).
    static void writeStore(const std::string& file)
    {
        storewriter::IndexedStoreWriter writer(storewriter::IndexKind::Dense);
        writer.create(file, 0, { { kLevels, 0, {} } });
        std::vector<std::uint8_t> bytes(kCellBytes);
        for (std::uint32_t y = 0; y < 64; ++y)
            for (std::uint32_t x = 0; x < 64; ++x) {
                std::fill(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(x * 31 + y));
                writer.writeCell(0, x, y, kLevel, bytes.data(), kCellBytes);
            }
        if (!writer.finish())
            std::fprintf(stderr, "bench store: %s\n", writer.error().c_str());
        const int fd = ::open(file.c_str(), O_RDONLY);
        if (fd < 0 || ::fsync(fd) != 0)
            std::fprintf(stderr, "bench store: %s not flushed\n", file.c_str());
        if (fd >= 0)
            ::close(fd);
    }

    std::string m_dir;
    std::string m_file;
    std::string m_coldFile;
    const std::uint8_t* m_map = nullptr;
    std::size_t m_mapSize = 0;
};

const BenchFolder& benchFolder()
{
    static const BenchFolder folder;
    return folder;
}

// The store of a benchmark: the warm file (touched before measuring), or
// with cold the cold one (its pages dropped before each frame: coolDown).
class BenchStore : public MultiIndexedIO {
public:
    explicit BenchStore(const benchmark::State& state)
        : m_cold(state.range(2) != 0)
    {
        open(m_cold ? benchFolder().coldFile() : benchFolder().file(), 0, true);
        if (!m_cold)
            benchFolder().warm();
    }
    // The parts of the file mapped for earlier frames are let go first: the
    // system keeps the pages of a mapping.
    void coolDown()
    {
        if (!m_cold)
            return;
        releaseIdleMappings();
        benchFolder().dropColdPages();
    }
    // coolDown() outside the measured time.
    void coolDownUntimed(benchmark::State& state)
    {
        if (!m_cold)
            return;
        state.PauseTiming();
        coolDown();
        state.ResumeTiming();
    }

private:
    const bool m_cold;
};

// The trivial instantiator: the instance is the first byte of the cell.
class ByteInstantiator : public StreamInstantiator {
public:
    using StreamInstantiator::instantiate;
    bool instantiate(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t* data, std::uint32_t size) override
    {
        instance = new std::uint8_t(size ? data[0] : 0);
        return true;
    }
    const std::uint8_t* serialize(std::uint32_t& size) override
    {
        size = 0;
        return nullptr;
    }
    void release() override
    {
        delete static_cast<std::uint8_t*>(instance);
        instance = nullptr;
    }
    std::unique_ptr<StreamInstantiator> clone() const override { return std::make_unique<ByteInstantiator>(); }
    ~ByteInstantiator() override
    {
        if (instance)
            ByteInstantiator::release();
    }
};

// The process-wide instance cache and compressed cache, with the default
// budgets, as the dataset layer makes them for every cache of the process.
struct SharedCaches {
    CacheBudgets budgets = readCacheBudgets(INIFile());
    std::shared_ptr<CacheGroup> group = makeCacheGroup(budgets);
    std::shared_ptr<quadcache::CacheKeeper> keeper = makeCacheKeeper(budgets);
};

SharedCaches& sharedCaches()
{
    static SharedCaches caches;
    return caches;
}

void initCache(QuadtreeCache& cache, QuadtreeIO& store)
{
    cache.init(std::make_unique<ByteInstantiator>(), &store, sharedCaches().group, sharedCaches().keeper);
}

// Cells requested in frames through the pipeline, over the whole run (for
// `perf stat` figures per cell).
std::uint64_t g_pipelineCells = 0;

// Context switches of every thread of the process so far.
long contextSwitches()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

std::uint32_t cellCount(const benchmark::State& state)
{
    return static_cast<std::uint32_t>(state.range(0));
}

// The i-th cell of a frame. spread 0: row by row, so that a frame's cells
// follow each other in the store file (the read stage may read neighbours
// together); spread 1: each 1031 cells on from the one before, so that no
// two cells of a read chunk are neighbours in the file.
struct CellAt {
    explicit CellAt(const benchmark::State& state)
        : step(state.range(1) ? 1031u : 1u)
    {
    }
    std::uint32_t x(std::uint32_t i) const { return (i * step % 4096) % 64; }
    std::uint32_t y(std::uint32_t i) const { return (i * step % 4096) / 64; }
    std::uint32_t step;
};

// The bare store reads of the same cells (each into the store's own block,
// given back at once).
void BM_Cells_Baseline(benchmark::State& state)
{
    BenchStore store(state);
    const std::uint32_t n = cellCount(state);
    const CellAt cell(state);
    for (auto _ : state) {
        store.coolDownUntimed(state);
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t size = 0;
            std::uint8_t* data = store.readCell(cell.x(i), cell.y(i), kLevel, size);
            benchmark::DoNotOptimize(data[0]);
            store.releaseCellData(cell.x(i), cell.y(i), kLevel, data);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}

// The same bare reads, each cell kept in its own block until the frame's
// reads are done, as the cache keeps them: the reads above give each block
// back at once, so the allocator hands the next read the same block, still
// in the processor's cache. Its ratio against BM_Cells_Baseline says how
// much of the pipeline's ratio is the copy into n distinct blocks.
void BM_Cells_BaselineKept(benchmark::State& state)
{
    BenchStore store(state);
    const std::uint32_t n = cellCount(state);
    const CellAt cell(state);
    std::vector<std::uint8_t*> kept(n);
    for (auto _ : state) {
        store.coolDownUntimed(state);
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t size = 0;
            kept[i] = store.readCell(cell.x(i), cell.y(i), kLevel, size);
            benchmark::DoNotOptimize(kept[i][0]);
        }
        for (std::uint32_t i = 0; i < n; ++i)
            store.releaseCellData(cell.x(i), cell.y(i), kLevel, kept[i]);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}

// One frame that requests n missing cells and waits for all of them.
void BM_Cells_ReadAndInstantiate(benchmark::State& state)
{
    BenchStore store(state);
    const std::uint32_t n = cellCount(state);
    const CellAt cell(state);
    std::vector<void*> slots(n);
    // Keeps the process-wide stages alive between iterations.
    QuadtreeCache holder(kLevels, 0);
    initCache(holder, store);
    auto frame = [&] {
        auto cache = std::make_unique<QuadtreeCache>(kLevels, 0);
        initCache(*cache, store);
        return cache;
    };
    // The requests' own time on the render thread (before the stages run).
    std::chrono::steady_clock::duration requesting {};
    auto requestAll = [&](QuadtreeCache& cache) {
        cache.nextRequestFrame();
        const auto start = std::chrono::steady_clock::now();
        for (std::uint32_t i = 0; i < n; ++i)
            cache.getNode(cell.x(i), cell.y(i), kLevel, &slots[i], 1.0f, true);
        requesting += std::chrono::steady_clock::now() - start;
        cache.completeRequests();
        g_pipelineCells += n;
    };
    // One frame first, as a flight has had before: the memory the cells are
    // kept in is in place (it is not given back between frames).
    requestAll(*frame());
    requesting = {};
    const long switchesBefore = contextSwitches();
    for (auto _ : state) {
        state.PauseTiming();
        auto cache = frame();
        store.coolDown();
        state.ResumeTiming();
        requestAll(*cache);
        benchmark::DoNotOptimize(slots.back());
        state.PauseTiming();
        cache.reset();
        state.ResumeTiming();
    }
    const auto cells = static_cast<double>(state.iterations()) * n;
    state.counters["switches/cell"] = static_cast<double>(contextSwitches() - switchesBefore) / cells;
    state.counters["request_ns/cell"] = std::chrono::duration<double, std::nano>(requesting).count() / cells;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}

// n cells already instantiated: every request of a frame is a hit, handed
// over inside getNode; the frame's own cost is shared by the n requests.
void BM_Cells_CacheHit(benchmark::State& state)
{
    BenchStore store(state);
    const std::uint32_t n = cellCount(state);
    std::vector<void*> slots(n);
    QuadtreeCache cache(kLevels, 0);
    initCache(cache, store);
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

BENCHMARK(BM_Cells_Baseline)
    ->ArgNames({ "cells", "spread", "cold" })
    ->ArgsProduct({ { 256, 4096 }, { 0, 1 }, { 0, 1 } })
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_Cells_BaselineKept)
    ->ArgNames({ "cells", "spread", "cold" })
    ->ArgsProduct({ { 256, 4096 }, { 0, 1 }, { 0, 1 } })
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_Cells_ReadAndInstantiate)
    ->ArgNames({ "cells", "spread", "cold" })
    ->ArgsProduct({ { 256, 4096 }, { 0, 1 }, { 0, 1 } })
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_Cells_CacheHit)
    ->ArgNames({ "cells", "spread", "cold" })
    ->ArgsProduct({ { 256, 4096 }, { 0 }, { 0 } })
    ->UseRealTime();

// Each BM_Cells_<kind>/cells:<n>/spread:<s> against BM_Cells_Baseline with
// the same cells (the bare reads); BaselineKept's line is the share of the
// distinct blocks in the others'.
int main(int argc, char** argv)
{
    auto baselineOf = [](const std::string& name) {
        const std::string prefix = "BM_Cells_";
        const std::size_t slash = name.find('/');
        if (name.compare(0, prefix.size(), prefix) != 0 || slash == std::string::npos)
            return std::string();
        if (name.compare(prefix.size(), slash - prefix.size(), "Baseline") == 0)
            return std::string();
        return prefix + "Baseline" + name.substr(slash);
    };
    const int status
        = bench::runWithRatios(argc, argv, bench::RatioReporter(bench::RatioReporter::Clock::Real, baselineOf));
    if (g_pipelineCells > 0)
        std::printf("cells requested through the pipeline: %llu\n", static_cast<unsigned long long>(g_pipelineCells));
    return status;
}
