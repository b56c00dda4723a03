// The frame loop over cell stores written with the store writer and read by
// the indexed file store: every written cell arrives with its bytes, absent
// cells end failed without stopping the frame, and evicted cells come back
// from the compressed cache without another read of the file. Each test runs
// with the batch reads through io_uring and through the plain reads.

#include "QuadstoreTestSupport.h"

#include "quadstore/CacheCounters.h"
#include "quadstore/CacheGroup.h"
#include "quadstore/CacheKeeper.h"
#include "quadstore/CellBufferPool.h"
#include "quadstore/PipelineStage.h"
#include "quadstore/QuadtreeCache.h"
#include "terrain-support/BatchFileReader.h"
#include "terrain-support/MappedFileWindows.h"
#include "terrain-support/MultiIndexedIO.h"
#include "tools/storewriter/StoreWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

using namespace quadtest;

namespace {

// A file store that counts its reads.
class CountingIndexedIO : public MultiIndexedIO {
public:
    using MultiIndexedIO::MultiIndexedIO;
    // Every read, readCell() or the pipeline's read into its own memory,
    // one cell or a batch, comes through here (a cell of a batch that is
    // read on its own counts once).
    std::uint32_t readCellInto(std::uint32_t x, std::uint32_t y, std::uint32_t level, Sink& sink) override
    {
        if (!inBatch)
            ++reads;
        return MultiIndexedIO::readCellInto(x, y, level, sink);
    }
    void readCellsInto(BatchCell* cells, std::size_t n) override
    {
        reads += static_cast<unsigned>(n);
        inBatch = true;
        MultiIndexedIO::readCellsInto(cells, n);
        inBatch = false;
    }
    std::atomic<unsigned> reads { 0 };
    std::atomic<bool> inBatch { false };
};

struct TempFile {
    std::string path;
    TempFile()
    {
        char name[] = "/tmp/velmarok-cache-XXXXXX";
        if (char* made = mkdtemp(name))
            path = made;
    }
    ~TempFile()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// Level 3 of channel 1 of a store: every cell but (7, 7).
void writeLevelThreeStore(const std::string& path, storewriter::IndexKind kind)
{
    storewriter::IndexedStoreWriter writer(kind);
    ASSERT_TRUE(writer.create(path, 16, { { 2, 0, {} }, { 4, 1, {} } })) << writer.error();
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            if (x == 7 && y == 7)
                continue;
            const std::string text = cellText(x, y, 3);
            ASSERT_TRUE(writer.writeCell(1, x, y, 3, text.data(), std::uint32_t(text.size())));
        }
    ASSERT_TRUE(writer.finish()) << writer.error();
}

// Where a cell's bytes lie in the store file.
std::uint64_t offsetOf(const std::string& path, const std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t at = file.find(bytes);
    EXPECT_NE(at, std::string::npos) << bytes;
    return at;
}

// The read path of a test: batches through io_uring or the plain reads.
struct ReadPath {
    storewriter::IndexKind kind;
    bool plain;
};

} // namespace

class WrittenStoreFrames : public ::testing::TestWithParam<ReadPath> {
protected:
    void SetUp() override
    {
        // The reads themselves: no cell handed over mapped.
        MappedFileWindows::setMode(MappedFileWindows::Mode::Never);
        BatchFileReader::forceFallback(GetParam().plain);
        if (!GetParam().plain && !BatchFileReader::ringInUse())
            GTEST_SKIP() << "the kernel refuses io_uring here";
    }
    void TearDown() override
    {
        MappedFileWindows::setMode(MappedFileWindows::Mode::Auto);
        BatchFileReader::forceFallback(false);
        BatchFileReader::injectFault(0, 0);
        BatchFileReader::setRingLosesReads(false);
    }

    // A cache over the store with roomy budgets.
    struct Frame {
        std::shared_ptr<CacheGroup> group = std::make_shared<CacheGroup>(CacheGroup::LRU, 100, 1ull << 30);
        std::shared_ptr<quadcache::CacheKeeper> keeper = std::make_shared<quadcache::CacheKeeper>(1000, 1ull << 30);
        QuadtreeCache cache;
        explicit Frame(MultiIndexedIO& store)
            : cache(store.levelCount(), store.extraLevelCount())
        {
            cache.init(std::make_unique<TestInstantiator>(), &store, group, keeper);
        }
        // Requests the cells of level 3 with even x (no two of them side by
        // side in the file: a batch of reads, one per cell).
        void request(std::vector<void*>& slots)
        {
            slots.assign(64, nullptr);
            cache.nextRequestFrame();
            for (std::uint32_t i = 0; i < 64; i += 2)
                cache.getNode(i % 8, i / 8, 3, &slots[i], 1.0f, true);
        }
    };
};

TEST_P(WrittenStoreFrames, CellsOfAWrittenStoreThroughTheFrameLoop)
{
    cachecounters::frameEnded();
    TempFile dir;
    const std::string path = dir.path + "/terrain.dat";
    {
        // Channel 1 is the one read: 4 full levels, one extra; levels 0-2
        // complete, level 3 without (7, 7).
        storewriter::IndexedStoreWriter writer(GetParam().kind);
        ASSERT_TRUE(writer.create(path, 16, { { 2, 0, {} }, { 4, 1, {} } })) << writer.error();
        for (std::uint32_t level = 0; level < 4; ++level) {
            const std::uint32_t side = 1u << level;
            for (std::uint32_t y = 0; y < side; ++y)
                for (std::uint32_t x = 0; x < side; ++x) {
                    if (level == 3 && x == 7 && y == 7)
                        continue;
                    const std::string text = cellText(x, y, level);
                    ASSERT_TRUE(writer.writeCell(1, x, y, level, text.data(), std::uint32_t(text.size())));
                }
        }
        ASSERT_TRUE(writer.finish()) << writer.error();
    }
    CountingIndexedIO store;
    ASSERT_TRUE(store.open(path, 1, true));

    auto group = std::make_shared<CacheGroup>(CacheGroup::LRU, 8, 1ull << 30);
    auto keeper = std::make_shared<quadcache::CacheKeeper>(1000, 1ull << 30);
    QuadtreeCache cache(store.levelCount(), store.extraLevelCount());
    cache.init(std::make_unique<TestInstantiator>(), &store, group, keeper);
    EXPECT_FALSE(cache.isAsync());

    // Frame 1: all of level 3 (64 cells, one of them absent), priority by x.
    std::vector<void*> slots(64, nullptr);
    cache.nextRequestFrame();
    for (std::uint32_t i = 0; i < 64; ++i)
        cache.getNode(i % 8, i / 8, 3, &slots[i], 0.25f * static_cast<float>(i % 8), true);
    ASSERT_TRUE(endsWithin(20.0, [&] { cache.completeRequests(); }));
    EXPECT_EQ(cachecounters::value(cachecounters::MissesPerFrame), 64u);
    cachecounters::frameEnded();
    for (std::uint32_t i = 0; i < 64; ++i) {
        const std::uint32_t x = i % 8, y = i / 8;
        if (x == 7 && y == 7) {
            EXPECT_EQ(slots[i], nullptr);
            EXPECT_EQ(cache.findEntry(x, y, 3)->state(), EntryState::Failed);
        } else {
            ASSERT_NE(slots[i], nullptr);
            EXPECT_EQ(asInstance(slots[i])->bytes, cellText(x, y, 3));
        }
    }
    EXPECT_EQ(store.reads.load(), 64u);

    // Releasing all: the instance cache keeps 7, the rest are swapped out.
    for (void* slot : slots)
        if (slot)
            cache.releaseNode(slot, false);
    EXPECT_EQ(group->queue().count(), 7u);
    EXPECT_EQ(keeper->listedCount(), 56u);
    EXPECT_EQ(keeper->count(), 63u);

    // Frame 2: the first row again: hits and compressed hits, no file reads.
    std::vector<void*> again(8, nullptr);
    cache.nextRequestFrame();
    for (std::uint32_t x = 0; x < 8; ++x)
        cache.getNode(x, 0, 3, &again[x], 1.0f, true);
    ASSERT_TRUE(endsWithin(20.0, [&] { cache.completeRequests(); }));
    EXPECT_EQ(
        cachecounters::value(cachecounters::HitsPerFrame) + cachecounters::value(cachecounters::CompressedCacheHits),
        8u);
    EXPECT_EQ(cachecounters::value(cachecounters::MissesPerFrame), 0u);
    EXPECT_EQ(store.reads.load(), 64u);
    for (std::uint32_t x = 0; x < 8; ++x)
        EXPECT_EQ(asInstance(again[x])->bytes, cellText(x, 0, 3));

    // The extra level keeps the last full level's grid; the store has no
    // cells there, so the cell is a leaf at the last full level.
    EXPECT_TRUE(cache.isLeafCell(0, 0, 3));
    EXPECT_FALSE(cache.isLeafCell(0, 0, 2));
    cache.clear();
    EXPECT_EQ(keeper->count(), 0u);
}

// A read of one cell of a batch that fails (the disk reports an error for
// it, also when it is read again on its own) fails that cell only: every
// other cell of the frame arrives, also those that lie just before it.
TEST_P(WrittenStoreFrames, AFailedReadFailsItsCellOnly)
{
    TempFile dir;
    const std::string path = dir.path + "/terrain.dat";
    writeLevelThreeStore(path, GetParam().kind);
    BatchFileReader::injectFault(offsetOf(path, cellText(4, 3, 3)) + 2, EIO);
    MultiIndexedIO store;
    ASSERT_TRUE(store.open(path, 1, true));
    Frame frame(store);
    std::vector<void*> slots;
    frame.request(slots);
    ASSERT_TRUE(endsWithin(20.0, [&] { frame.cache.completeRequests(); }));
    for (std::uint32_t i = 0; i < 64; i += 2) {
        const std::uint32_t x = i % 8, y = i / 8;
        SCOPED_TRACE(testing::Message() << "cell " << x << "," << y);
        if (x == 4 && y == 3) {
            EXPECT_EQ(slots[i], nullptr);
            EXPECT_EQ(frame.cache.findEntry(x, y, 3)->state(), EntryState::Failed);
        } else {
            ASSERT_NE(slots[i], nullptr);
            EXPECT_EQ(asInstance(slots[i])->bytes, cellText(x, y, 3));
        }
    }
    for (void* slot : slots)
        if (slot)
            frame.cache.releaseNode(slot, false);
}

// A store whose batch reads begin only once a new frame has been begun: the
// frame whose cells they read is cancelled while they run.
class CancellingIndexedIO : public MultiIndexedIO {
public:
    void readCellsInto(BatchCell* cells, std::size_t n) override
    {
        batchStarted = true;
        // The render thread begins the next frame meanwhile.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        PipelineStage* readStage = stage.load();
        while (!(readStage && readStage->inRequestPhase()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        MultiIndexedIO::readCellsInto(cells, n);
        readsDone = true;
    }
    std::atomic<PipelineStage*> stage { nullptr };
    std::atomic<bool> batchStarted { false };
    std::atomic<bool> readsDone { false };
};

// A frame cancelled (the next frame begun, the cache cleared) while its
// cells are being read: the new frame begins only after the reads ended,
// so no read is in flight when the blocks go back to the pool, and every
// block is back once the cache is cleared.
TEST_P(WrittenStoreFrames, ACancelledFrameLeavesNoReadInFlight)
{
    TempFile dir;
    const std::string path = dir.path + "/terrain.dat";
    writeLevelThreeStore(path, GetParam().kind);
    CancellingIndexedIO store;
    ASSERT_TRUE(store.open(path, 1, true));
    quadcache::CellBufferPool& pool = quadcache::CellBufferPool::instance();
    const std::uint64_t inUse = pool.bytesInUse();
    {
        Frame frame(store);
        store.stage = frame.cache.stageAt(0);
        std::vector<void*> slots;
        frame.request(slots);
        frame.cache.notifyStages();
        ASSERT_TRUE(eventually([&] { return store.batchStarted.load(); }));
        ASSERT_TRUE(endsWithin(20.0, [&] { frame.cache.nextRequestFrame(); }));
        EXPECT_TRUE(store.readsDone.load());
        frame.cache.clear();
    }
    EXPECT_EQ(pool.bytesInUse(), inUse);
}

// Reads whose end the ring does not report may still write into their
// blocks: their cells fail, and the blocks never go back to the pool.
TEST_P(WrittenStoreFrames, LostRingReadsKeepTheirBlocksOutOfThePool)
{
    if (GetParam().plain)
        GTEST_SKIP() << "the plain reads end when they return";
    if (GetParam().kind != storewriter::IndexKind::Dense)
        GTEST_SKIP() << "the sparse index knows no extents: its cells are read on their own";
    TempFile dir;
    const std::string path = dir.path + "/terrain.dat";
    writeLevelThreeStore(path, GetParam().kind);
    MultiIndexedIO store;
    ASSERT_TRUE(store.open(path, 1, true));
    BatchFileReader::setRingLosesReads(true);
    quadcache::CellBufferPool& pool = quadcache::CellBufferPool::instance();
    const std::uint64_t inUse = pool.bytesInUse();
    std::uint64_t lost = 0;
    unsigned failed = 0;
    {
        Frame frame(store);
        std::vector<void*> slots;
        frame.request(slots);
        ASSERT_TRUE(endsWithin(20.0, [&] { frame.cache.completeRequests(); }));
        // Cells that were not read through the ring arrive.
        for (std::uint32_t i = 0; i < 64; i += 2) {
            const std::string text = cellText(i % 8, i / 8, 3);
            if (slots[i]) {
                EXPECT_EQ(asInstance(slots[i])->bytes, text);
                frame.cache.releaseNode(slots[i], false);
                continue;
            }
            EXPECT_EQ(frame.cache.findEntry(i % 8, i / 8, 3)->state(), EntryState::Failed);
            lost += quadcache::CellBufferPool::capacityFor(std::uint32_t(text.size()));
            ++failed;
        }
        frame.cache.clear();
    }
    EXPECT_GT(failed, 0u);
    EXPECT_GE(pool.bytesInUse(), inUse + lost);
}

// Cells handed over mapped arrive with their bytes without taking pooled
// memory, and the bytes the compressed cache keeps of them stay good after
// their store is closed: evicted cells come back from them.
TEST(WrittenStoreFrame, CellsHandedOverMappedArriveAndOutliveTheirStore)
{
    MappedFileWindows::setMode(MappedFileWindows::Mode::Always);
    TempFile dir;
    const std::string path = dir.path + "/terrain.dat";
    writeLevelThreeStore(path, storewriter::IndexKind::Dense);
    auto store = std::make_unique<CountingIndexedIO>();
    ASSERT_TRUE(store->open(path, 1, true));
    auto group = std::make_shared<CacheGroup>(CacheGroup::LRU, 1, 1ull << 30);
    auto keeper = std::make_shared<quadcache::CacheKeeper>(1000, 1ull << 30);
    QuadtreeCache cache(store->levelCount(), store->extraLevelCount());
    cache.init(std::make_unique<TestInstantiator>(), store.get(), group, keeper);
    const std::uint64_t pooled = quadcache::CellBufferPool::instance().bytesInUse();

    std::vector<void*> slots(64, nullptr);
    cache.nextRequestFrame();
    for (std::uint32_t i = 0; i < 63; ++i)
        cache.getNode(i % 8, i / 8, 3, &slots[i], 1.0f, true);
    ASSERT_TRUE(endsWithin(20.0, [&] { cache.completeRequests(); }));
    for (std::uint32_t i = 0; i < 63; ++i) {
        ASSERT_NE(slots[i], nullptr) << i;
        EXPECT_EQ(asInstance(slots[i])->bytes, cellText(i % 8, i / 8, 3));
    }
    EXPECT_EQ(quadcache::CellBufferPool::instance().bytesInUse(), pooled);
    for (void* slot : slots)
        if (slot)
            cache.releaseNode(slot, false);

    // The store closed and its file gone; the first row comes back from the
    // kept bytes.
    store->close();
    std::filesystem::remove(path);
    std::vector<void*> again(8, nullptr);
    cache.nextRequestFrame();
    for (std::uint32_t x = 0; x < 8; ++x)
        cache.getNode(x, 0, 3, &again[x], 1.0f, true);
    ASSERT_TRUE(endsWithin(20.0, [&] { cache.completeRequests(); }));
    EXPECT_EQ(store->reads.load(), 63u);
    for (std::uint32_t x = 0; x < 8; ++x) {
        ASSERT_NE(again[x], nullptr) << x;
        EXPECT_EQ(asInstance(again[x])->bytes, cellText(x, 0, 3));
    }
    cache.clear();
    MappedFileWindows::setMode(MappedFileWindows::Mode::Auto);
}

INSTANTIATE_TEST_SUITE_P(Indexes, WrittenStoreFrames,
    ::testing::Values(ReadPath { storewriter::IndexKind::Dense, false }, ReadPath { storewriter::IndexKind::Sparse, false },
        ReadPath { storewriter::IndexKind::Dense, true }, ReadPath { storewriter::IndexKind::Sparse, true }),
    [](const ::testing::TestParamInfo<ReadPath>& info) {
        return std::string(info.param.kind == storewriter::IndexKind::Dense ? "Dense" : "Sparse")
            + (info.param.plain ? "Plain" : "Ring");
    });
