// The frame loop over cell stores written with the store writer and read by
// the indexed file store: every written cell arrives with its bytes, absent
// cells end failed without stopping the frame, and evicted cells come back
// from the compressed cache without another read of the file.

#include "QuadstoreTestSupport.h"

#include "quadstore/CacheCounters.h"
#include "quadstore/CacheGroup.h"
#include "quadstore/CacheKeeper.h"
#include "quadstore/QuadtreeCache.h"
#include "terrain-support/MultiIndexedIO.h"
#include "tools/storewriter/StoreWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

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

} // namespace

class WrittenStoreFrames : public ::testing::TestWithParam<storewriter::IndexKind> { };

TEST_P(WrittenStoreFrames, CellsOfAWrittenStoreThroughTheFrameLoop)
{
    cachecounters::frameEnded();
    TempFile dir;
    const std::string path = dir.path + "/terrain.dat";
    {
        // Channel 1 is the one read: 4 full levels, one extra; levels 0-2
        // complete, level 3 without (7, 7).
        storewriter::IndexedStoreWriter writer(GetParam());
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

INSTANTIATE_TEST_SUITE_P(Indexes, WrittenStoreFrames,
    ::testing::Values(storewriter::IndexKind::Dense, storewriter::IndexKind::Sparse),
    [](const ::testing::TestParamInfo<storewriter::IndexKind>& info) {
        return info.param == storewriter::IndexKind::Dense ? "Dense" : "Sparse";
    });
