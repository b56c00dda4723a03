// The tile cache in a headless frame loop: requests by key and priority,
// hand-over to requesters, per-frame counters, eviction and the compressed
// cache, failed reads and clearing, over an in-memory store.

#include "QuadstoreTestSupport.h"

#include "quadstore/CacheCounters.h"
#include "quadstore/CacheGroup.h"
#include "quadstore/CacheKeeper.h"
#include "quadstore/CellBufferPool.h"
#include "quadstore/PipelineStage.h"
#include "quadstore/QuadtreeCache.h"
#include "terrain-support/DirectCellReader.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace quadtest;

namespace {

struct Request {
    std::uint32_t x, y, level;
    void* slot = nullptr;
};

class TileCacheFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        cachecounters::frameEnded();
        baseInstances = liveInstances().load();
        renderThread() = std::this_thread::get_id();
    }

    // Makes the cache over `store` with the given group and keeper.
    void makeCache(QuadtreeIO& store, std::shared_ptr<CacheGroup> group = nullptr,
        std::shared_ptr<quadcache::CacheKeeper> keeper = nullptr, std::uint32_t instanceSize = 0)
    {
        cache = std::make_unique<QuadtreeCache>(store.levelCount(), store.extraLevelCount());
        cache->init(std::make_unique<TestInstantiator>(instanceSize), &store, std::move(group), std::move(keeper));
    }

    // One frame: every request frame-synchronous, then the untimed wait.
    // Returns the frame's per-frame counters (read before the frame's end).
    std::map<cachecounters::Id, unsigned> frame(std::vector<Request>& requests, float priority = 1.0f)
    {
        cache->nextRequestFrame();
        for (auto& r : requests)
            cache->getNode(r.x, r.y, r.level, &r.slot, priority, true);
        EXPECT_TRUE(endsWithin(20.0, [this] { cache->completeRequests(); }));
        std::map<cachecounters::Id, unsigned> counts;
        for (auto id : { cachecounters::RequestsPerFrame, cachecounters::MissesPerFrame, cachecounters::HitsPerFrame,
                 cachecounters::AlreadyQueued, cachecounters::CompressedCacheHits, cachecounters::FailedRequests })
            counts[id] = cachecounters::value(id);
        cachecounters::frameEnded();
        return counts;
    }

    EntryState stateOf(std::uint32_t x, std::uint32_t y, std::uint32_t level)
    {
        EntryRef entry = cache->findEntry(x, y, level);
        return entry ? entry->state() : EntryState::Deleted;
    }

    std::unique_ptr<QuadtreeCache> cache;
    int baseInstances = 0;
};

std::vector<Request> cells(std::initializer_list<Cell> list)
{
    std::vector<Request> requests;
    for (const Cell& c : list)
        requests.push_back({ std::get<0>(c), std::get<1>(c), std::get<2>(c) });
    return requests;
}

} // namespace

TEST_F(TileCacheFrames, MissesAreReadInstantiatedAndHandedOverWithinTheFrame)
{
    MemoryStore store(4);
    makeCache(store);
    auto requests = cells({ { 0, 0, 0 }, { 1, 0, 1 }, { 1, 1, 1 }, { 3, 2, 2 }, { 7, 7, 3 } });

    auto counts = frame(requests);
    EXPECT_EQ(counts[cachecounters::RequestsPerFrame], 5u);
    EXPECT_EQ(counts[cachecounters::MissesPerFrame], 5u);
    EXPECT_EQ(counts[cachecounters::HitsPerFrame], 0u);
    for (const auto& r : requests) {
        ASSERT_NE(r.slot, nullptr) << cellText(r.x, r.y, r.level);
        EXPECT_EQ(asInstance(r.slot)->bytes, cellText(r.x, r.y, r.level));
        EXPECT_EQ(stateOf(r.x, r.y, r.level), EntryState::Instantiated);
    }
    EXPECT_EQ(store.reads(), 5u);
    EXPECT_EQ(cache->pendingCount(), 5u);

    // The next frame finds them instantiated: hits, handed over inside getNode.
    for (auto& r : requests)
        r.slot = nullptr;
    counts = frame(requests);
    EXPECT_EQ(counts[cachecounters::HitsPerFrame], 5u);
    EXPECT_EQ(counts[cachecounters::MissesPerFrame], 0u);
    for (const auto& r : requests)
        EXPECT_EQ(asInstance(r.slot)->bytes, cellText(r.x, r.y, r.level));
    EXPECT_EQ(store.reads(), 5u);
    EXPECT_EQ(cache->findEntry(0, 0, 0)->holdCount, 2u);
}

// The workers get ready with a frame's first miss and wait for its entries
// only for a while: a request phase that lasts longer than that, and a
// frame after a pause, still have every cell read and handed over.
TEST_F(TileCacheFrames, CellsArriveAlsoWhenTheRequestPhaseOutlastsTheWorkersReadiness)
{
    MemoryStore store(4);
    makeCache(store);
    for (std::uint32_t round = 0; round < 2; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        auto requests = cells({ { round, 0, 3 }, { round, 1, 3 }, { round, 5, 3 }, { round, 7, 3 } });
        cache->nextRequestFrame();
        cache->getNode(requests[0].x, requests[0].y, requests[0].level, &requests[0].slot, 1.0f, true);
        std::this_thread::sleep_for(4 * PipelineStage::kPrewakeSpin);
        for (std::size_t i = 1; i < requests.size(); ++i)
            cache->getNode(requests[i].x, requests[i].y, requests[i].level, &requests[i].slot, 1.0f, true);
        EXPECT_TRUE(endsWithin(20.0, [this] { cache->completeRequests(); }));
        cachecounters::frameEnded();
        for (const auto& r : requests) {
            ASSERT_NE(r.slot, nullptr) << cellText(r.x, r.y, r.level);
            EXPECT_EQ(asInstance(r.slot)->bytes, cellText(r.x, r.y, r.level));
        }
        std::this_thread::sleep_for(4 * PipelineStage::kPrewakeSpin);
    }
    EXPECT_EQ(store.reads(), 8u);
}

TEST_F(TileCacheFrames, ASecondRequestInTheSameFrameGetsNothingAndAddsNothing)
{
    MemoryStore store(3);
    makeCache(store);
    void* first = nullptr;
    void* second = nullptr;
    cache->nextRequestFrame();
    cache->getNode(1, 1, 1, &first, 1.0f, true);
    cache->getNode(1, 1, 1, &second, 1.5f, true);
    ASSERT_TRUE(endsWithin(20.0, [this] { cache->completeRequests(); }));
    EXPECT_EQ(cachecounters::value(cachecounters::RequestsPerFrame), 2u);
    EXPECT_EQ(cachecounters::value(cachecounters::MissesPerFrame), 1u);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(cache->findEntry(1, 1, 1)->holdCount, 1u);
    EXPECT_FLOAT_EQ(cache->findEntry(1, 1, 1)->priority.load(), 1.5f);
}

TEST_F(TileCacheFrames, AnEntryFinishedAfterItsFrameWaitsInTheInstanceCacheUntilAskedAgain)
{
    MemoryStore store(3);
    auto group = std::make_shared<CacheGroup>(CacheGroup::LRU, 100, 1ull << 30);
    makeCache(store, group);
    store.setGate(false);
    void* slot = nullptr;
    cache->nextRequestFrame();
    cache->getNode(0, 0, 0, &slot, 1.0f, true);
    cache->notifyStages();
    EXPECT_FALSE(cache->completeRequests(0.05f));
    cachecounters::frameEnded();
    // The next frame begins while the read is still held back (it waits for
    // the read stage's worker); the entry finishes in that frame without
    // being asked for again. The gate opens once the frame has begun.
    const std::uint64_t next = cache->currentFrame() + 1;
    std::thread opener([&] {
        eventually([&] { return cache->currentFrame() == next; });
        store.setGate(true);
    });
    cache->nextRequestFrame();
    opener.join();
    ASSERT_TRUE(endsWithin(20.0, [this] { cache->completeRequests(); }));
    ASSERT_TRUE(eventually([&] { return stateOf(0, 0, 0) == EntryState::Instantiated; }));
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(group->queue().count(), 1u);
    EXPECT_EQ(cache->pendingCount(), 0u);

    auto requests = cells({ { 0, 0, 0 } });
    auto counts = frame(requests);
    EXPECT_EQ(counts[cachecounters::HitsPerFrame], 1u);
    ASSERT_NE(requests[0].slot, nullptr);
    EXPECT_EQ(group->queue().count(), 0u);
    EXPECT_EQ(store.reads(), 1u);
}

TEST_F(TileCacheFrames, AnInstanceHandedOutTwiceNeedsTwoReleases)
{
    MemoryStore store(2);
    auto group = std::make_shared<CacheGroup>(CacheGroup::LRU, 100, 1ull << 30);
    makeCache(store, group);
    auto requests = cells({ { 0, 0, 0 } });
    frame(requests);
    void* instance = requests[0].slot;
    frame(requests);
    ASSERT_EQ(requests[0].slot, instance);

    cache->releaseNode(instance, false);
    EXPECT_EQ(group->queue().count(), 0u);
    EXPECT_EQ(cache->pendingCount(), 1u);
    cache->releaseNode(instance, false);
    EXPECT_EQ(group->queue().count(), 1u);
    EXPECT_EQ(cache->pendingCount(), 0u);
    // A third release is an error and changes nothing.
    cache->releaseNode(instance, false);
    EXPECT_EQ(group->queue().count(), 1u);
}

TEST_F(TileCacheFrames, EvictionByEntryBudgetKeepsRawBytesAndReinstantiatesWithoutARead)
{
    MemoryStore store(4);
    auto group = std::make_shared<CacheGroup>(CacheGroup::LRU, 3, 1ull << 30);
    auto keeper = std::make_shared<quadcache::CacheKeeper>(100, 1ull << 30);
    makeCache(store, group, keeper);
    auto requests = cells({ { 0, 0, 2 }, { 1, 0, 2 }, { 2, 0, 2 }, { 3, 0, 2 }, { 0, 1, 2 } });
    frame(requests);
    for (auto& r : requests)
        cache->releaseNode(r.slot, false);

    // The queue holds fewer entries than its budget: the three least
    // recently released went to the compressed cache.
    EXPECT_EQ(group->queue().count(), 2u);
    EXPECT_EQ(stateOf(0, 0, 2), EntryState::SwappedOut);
    EXPECT_EQ(stateOf(1, 0, 2), EntryState::SwappedOut);
    EXPECT_EQ(stateOf(2, 0, 2), EntryState::SwappedOut);
    EXPECT_EQ(stateOf(3, 0, 2), EntryState::Instantiated);
    EXPECT_EQ(keeper->listedCount(), 3u);
    EXPECT_EQ(keeper->count(), 5u);
    EXPECT_EQ(liveInstances().load() - baseInstances, 2);

    const unsigned readsBefore = store.reads();
    auto again = cells({ { 1, 0, 2 } });
    auto counts = frame(again);
    EXPECT_EQ(counts[cachecounters::CompressedCacheHits], 1u);
    EXPECT_EQ(counts[cachecounters::MissesPerFrame], 0u);
    ASSERT_NE(again[0].slot, nullptr);
    EXPECT_EQ(asInstance(again[0].slot)->bytes, cellText(1, 0, 2));
    EXPECT_EQ(store.reads(), readsBefore);
    EXPECT_EQ(keeper->listedCount(), 2u);
    EXPECT_EQ(keeper->count(), 5u);
}

TEST_F(TileCacheFrames, EvictionByByteBudgetCountsInstanceSizes)
{
    MemoryStore store(3);
    auto group = std::make_shared<CacheGroup>(CacheGroup::LRU, 1000, 2500);
    makeCache(store, group, nullptr, 1000);
    auto requests = cells({ { 0, 0, 1 }, { 1, 0, 1 }, { 0, 1, 1 }, { 1, 1, 1 } });
    frame(requests);
    for (auto& r : requests)
        cache->releaseNode(r.slot, false);
    EXPECT_EQ(group->queue().count(), 2u);
    EXPECT_EQ(group->queue().bytes(), 2000u);
    EXPECT_FLOAT_EQ(cachecounters::cacheSizeMB(), 2000.0f / 1024.0f / 1024.0f);
    EXPECT_EQ(cachecounters::value(cachecounters::CacheNodes), 2u);
}

TEST_F(TileCacheFrames, TheCompressedCacheDiscardsTheOldestAndItsEntryIsReadAgain)
{
    MemoryStore store(3);
    auto group = std::make_shared<CacheGroup>(CacheGroup::LRU, 1, 1ull << 30);
    auto keeper = std::make_shared<quadcache::CacheKeeper>(2, 1ull << 30);
    makeCache(store, group, keeper);
    auto requests = cells({ { 0, 0, 1 }, { 1, 0, 1 }, { 0, 1, 1 } });
    frame(requests);
    // With an entry budget of 1 every released entry is evicted at once; the
    // keeper counts 3 buffers against a budget of 2 and discards the first.
    for (auto& r : requests)
        cache->releaseNode(r.slot, false);
    EXPECT_EQ(cache->findEntry(0, 0, 1), nullptr);
    EXPECT_EQ(stateOf(1, 0, 1), EntryState::SwappedOut);
    EXPECT_EQ(keeper->count(), 2u);

    auto again = cells({ { 0, 0, 1 } });
    auto counts = frame(again);
    EXPECT_EQ(counts[cachecounters::MissesPerFrame], 1u);
    EXPECT_EQ(store.reads(), 4u);
    EXPECT_EQ(asInstance(again[0].slot)->bytes, cellText(0, 0, 1));
}

TEST_F(TileCacheFrames, AFailedReadReleasesItsRequestersAndIsNotReadAgain)
{
    MemoryStore store(3);
    store.setMissing(1, 1, 1);
    makeCache(store);
    auto requests = cells({ { 1, 1, 1 }, { 0, 0, 1 } });
    requests[0].slot = reinterpret_cast<void*>(0x1); // must be overwritten
    auto counts = frame(requests); // must return: the failed entry counts as done
    EXPECT_EQ(requests[0].slot, nullptr);
    EXPECT_NE(requests[1].slot, nullptr);
    EXPECT_EQ(stateOf(1, 1, 1), EntryState::Failed);
    EXPECT_FALSE(cache->findEntry(1, 1, 1)->busy.isSet());

    const unsigned reads = store.reads();
    auto again = cells({ { 1, 1, 1 } });
    counts = frame(again);
    EXPECT_EQ(counts[cachecounters::FailedRequests], 1u);
    EXPECT_EQ(again[0].slot, nullptr);
    EXPECT_EQ(store.reads(), reads);

    // A blocking request for it returns as well, without an instance.
    cache->nextRequestFrame();
    void* slot = nullptr;
    bool got = true;
    EXPECT_TRUE(endsWithin(20.0, [&] { got = cache->process_request({ 1, 1, 1, cache.get(), 1.0f, &slot }, false); }));
    EXPECT_FALSE(got);
    cache->completeRequests();
}

namespace {

// A memory store that reads into the read stage's memory, in batches; a
// batch that holds the poisoned cell throws.
class BatchMemoryStore : public MemoryStore, public DirectCellReader {
public:
    using MemoryStore::MemoryStore;
    std::uint32_t readCellInto(std::uint32_t x, std::uint32_t y, std::uint32_t level, Sink& sink) override
    {
        std::uint32_t size = 0;
        std::uint8_t* data = readCell(x, y, level, size);
        std::uint8_t* room = data ? sink.room(size) : nullptr;
        if (room)
            std::memcpy(room, data, size);
        releaseCellData(x, y, level, data);
        return room ? size : 0;
    }
    void readCellsInto(BatchCell* batch, std::size_t n) override
    {
        ++batches;
        for (std::size_t i = 0; i < n; ++i)
            if (batch[i].x == poisoned.x && batch[i].y == poisoned.y && batch[i].level == poisoned.level)
                throw std::runtime_error("damaged batch");
        DirectCellReader::readCellsInto(batch, n);
    }
    std::atomic<unsigned> batches { 0 };
    struct {
        std::uint32_t x = 99, y = 99, level = 99;
    } poisoned;
};

} // namespace

// A store that reads into the pipeline's memory gets a frame's cells in
// batches; a batch that fails fails its cells only, and the frame ends.
TEST_F(TileCacheFrames, CellsOfADirectStoreComeInBatchesAndAFailedBatchFailsItsCells)
{
    const std::uint64_t inUseBefore = quadcache::CellBufferPool::instance().bytesInUse();
    BatchMemoryStore store(4);
    store.setMissing(2, 2, 3);
    makeCache(store);
    std::vector<Request> requests;
    for (std::uint32_t i = 0; i < 64; ++i)
        requests.push_back({ i % 8, i / 8, 3 });
    frame(requests);
    EXPECT_GE(store.batches.load(), 1u);
    EXPECT_LT(store.batches.load(), 64u);
    for (const Request& r : requests) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y);
        if (r.x == 2 && r.y == 2) {
            EXPECT_EQ(r.slot, nullptr);
            EXPECT_EQ(stateOf(r.x, r.y, 3), EntryState::Failed);
            continue;
        }
        ASSERT_NE(r.slot, nullptr);
        EXPECT_EQ(asInstance(r.slot)->bytes, cellText(r.x, r.y, 3));
        cache->releaseNode(r.slot, false);
    }

    // One batch throws: its cells end failed and are released, the others
    // of the frame arrive.
    store.poisoned = { 1, 1, 2 };
    auto more = cells({ { 1, 1, 2 }, { 0, 0, 0 } });
    frame(more);
    EXPECT_EQ(more[0].slot, nullptr);
    EXPECT_EQ(stateOf(1, 1, 2), EntryState::Failed);
    EXPECT_FALSE(cache->findEntry(1, 1, 2)->busy.isSet());
    if (more[1].slot) {
        // (read in a batch of its own, or with the damaged one and failed)
        EXPECT_EQ(asInstance(more[1].slot)->bytes, cellText(0, 0, 0));
        cache->releaseNode(more[1].slot, false);
    } else {
        EXPECT_EQ(stateOf(0, 0, 0), EntryState::Failed);
    }
    // Every pooled block of the frames is back once the cache is cleared.
    cache->clear();
    EXPECT_EQ(quadcache::CellBufferPool::instance().bytesInUse(), inUseBefore);
}

namespace {

// A store that reads into the read stage's memory and notes the hints it
// gets: which cells, in which slices, and how many cells had been hinted
// when each batch was read.
class HintedMemoryStore : public MemoryStore, public DirectCellReader {
public:
    HintedMemoryStore(std::uint32_t levels, bool wanted)
        : MemoryStore(levels)
        , m_wanted(wanted)
    {
    }
    std::uint32_t readCellInto(std::uint32_t x, std::uint32_t y, std::uint32_t level, Sink& sink) override
    {
        std::uint32_t size = 0;
        std::uint8_t* data = readCell(x, y, level, size);
        std::uint8_t* room = data ? sink.room(size) : nullptr;
        if (room)
            std::memcpy(room, data, size);
        releaseCellData(x, y, level, data);
        return room ? size : 0;
    }
    void readCellsInto(BatchCell* batch, std::size_t n) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            std::size_t unhinted = 0;
            for (std::size_t i = 0; i < n; ++i)
                unhinted += hinted.count(Cell { batch[i].x, batch[i].y, batch[i].level }) ? 0 : 1;
            batches.push_back({ n, hintCount, unhinted });
        }
        DirectCellReader::readCellsInto(batch, n);
    }
    bool wantsHints() const override { return m_wanted; }
    void prefetchCells(const BatchCell* cells, std::size_t n) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        slices.push_back(n);
        for (std::size_t i = 0; i < n; ++i)
            repeated += hinted.insert(Cell { cells[i].x, cells[i].y, cells[i].level }).second ? 0 : 1;
        hintCount += n;
    }

    struct Batch {
        std::size_t cells, hintedBefore, unhinted;
    };
    std::mutex mutex;
    std::set<Cell> hinted;
    std::vector<std::size_t> slices;
    std::vector<Batch> batches;
    std::size_t hintCount = 0;
    std::size_t repeated = 0;

private:
    const bool m_wanted;
};

} // namespace

// A store that wants hints is told a frame's cells ahead of their reads, but
// only so far ahead: a large frame's first reads do not wait for the hints
// of all its cells. A store that wants none gets none.
TEST_F(TileCacheFrames, HintsGoAheadOfTheReadsByABoundedWindow)
{
    struct Case {
        std::size_t cells;
        bool wanted;
    };
    for (const Case& c : { Case { 2000, true }, Case { 100, true }, Case { 300, false } }) {
        SCOPED_TRACE(testing::Message() << c.cells << " cells, hints wanted: " << c.wanted);
        HintedMemoryStore store(7, c.wanted);
        makeCache(store);
        std::vector<Request> requests;
        for (std::uint32_t i = 0; i < c.cells; ++i)
            requests.push_back({ i % 64, i / 64, 6 });
        frame(requests);
        for (Request& r : requests) {
            ASSERT_NE(r.slot, nullptr);
            EXPECT_EQ(asInstance(r.slot)->bytes, cellText(r.x, r.y, 6));
            cache->releaseNode(r.slot, false);
        }
        cache.reset();

        std::lock_guard<std::mutex> lock(store.mutex);
        ASSERT_FALSE(store.batches.empty());
        if (!c.wanted) {
            EXPECT_TRUE(store.slices.empty());
            continue;
        }
        EXPECT_EQ(store.hinted.size(), c.cells);
        EXPECT_EQ(store.repeated, 0u);
        // One call for the cells newly in the window (the store sees the
        // stretches they make whole): never more than the window holds.
        for (const std::size_t slice : store.slices)
            EXPECT_LE(slice, IOStage::kReadChunk + IOStage::kHintAhead);
        // The window runs ahead of the cells taken for reading, which are
        // taken at most a chunk at a time (fewer while reads come from
        // memory).
        std::size_t read = 0;
        for (const auto& batch : store.batches) {
            read += batch.cells;
            const std::size_t taken = (read + IOStage::kReadChunk - 1) / IOStage::kReadChunk * IOStage::kReadChunk;
            EXPECT_EQ(batch.unhinted, 0u) << "after " << read << " cells";
            EXPECT_LE(batch.hintedBefore, taken + IOStage::kHintAhead);
        }
        EXPECT_EQ(read, c.cells);
        // The first read waits for the hints of the window only: those of
        // its own chunk (up to kReadChunk cells, fewer while reads come from
        // memory) and of kHintAhead cells beyond.
        EXPECT_GE(store.batches.front().hintedBefore, std::min(c.cells, IOStage::kHintAhead));
        EXPECT_LE(store.batches.front().hintedBefore, std::min(c.cells, IOStage::kReadChunk + IOStage::kHintAhead));
    }
}

TEST_F(TileCacheFrames, ABlockingRequestReturnsWithTheInstance)
{
    MemoryStore store(3);
    makeCache(store);
    cache->nextRequestFrame();
    void* slot = nullptr;
    bool got = false;
    ASSERT_TRUE(endsWithin(20.0, [&] { got = cache->process_request({ 1, 0, 1, cache.get(), 1.0f, &slot }, false); }));
    EXPECT_TRUE(got);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(asInstance(slot)->bytes, cellText(1, 0, 1));
    // A frame-synchronous request in the same frame is still served.
    void* other = nullptr;
    cache->getNode(0, 1, 1, &other, 1.0f, true);
    ASSERT_TRUE(endsWithin(20.0, [this] { cache->completeRequests(); }));
    EXPECT_NE(other, nullptr);
}

// Between frames an idle worker is out of its cycle: a blocking request
// then starts a new cycle of each stage, and the next frame need not wait
// for idle workers.
TEST_F(TileCacheFrames, ABlockingRequestBetweenFramesStartsTheIdleStages)
{
    MemoryStore store(3);
    makeCache(store);
    auto requests = cells({ { 0, 0, 1 } });
    frame(requests);
    ASSERT_NE(requests[0].slot, nullptr);
    ASSERT_TRUE(eventually([this] { return !cache->stageAt(0)->inCycle() && !cache->stageAt(1)->inCycle(); }));
    void* slot = nullptr;
    bool got = false;
    ASSERT_TRUE(endsWithin(20.0, [&] { got = cache->process_request({ 1, 1, 1, cache.get(), 1.0f, &slot }, false); }));
    EXPECT_TRUE(got);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(asInstance(slot)->bytes, cellText(1, 1, 1));
    EXPECT_EQ(store.reads(), 2u);
    // The next frame begins with both stages idle again.
    ASSERT_TRUE(eventually([this] { return !cache->stageAt(0)->inCycle() && !cache->stageAt(1)->inCycle(); }));
    auto more = cells({ { 1, 0, 1 } });
    frame(more);
    EXPECT_NE(more[0].slot, nullptr);
}

TEST_F(TileCacheFrames, AModifiedReleaseIsWrittenBackWhenEvicted)
{
    MemoryStore store(2);
    auto group = std::make_shared<CacheGroup>(CacheGroup::LRU, 1, 1ull << 30);
    auto keeper = std::make_shared<quadcache::CacheKeeper>(100, 1ull << 30);
    makeCache(store, group, keeper);
    auto requests = cells({ { 0, 0, 0 } });
    frame(requests);
    EXPECT_EQ(keeper->count(), 1u);
    cache->releaseNode(requests[0].slot, true);
    // The kept bytes went with the release; the eviction wrote the instance
    // back and deleted the entry, and the next request reads the new bytes.
    EXPECT_EQ(keeper->count(), 0u);
    EXPECT_EQ(keeper->bytes(), 0u);
    EXPECT_EQ(cache->findEntry(0, 0, 0), nullptr);
    auto written = store.written();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written.begin()->second, cellText(0, 0, 0) + " (edited)");
    auto again = cells({ { 0, 0, 0 } });
    frame(again);
    EXPECT_EQ(asInstance(again[0].slot)->bytes, cellText(0, 0, 0) + " (edited)");
}

TEST_F(TileCacheFrames, ClearWithdrawsItsBuffersFromASharedCompressedCache)
{
    MemoryStore storeA(3), storeB(3);
    auto group = std::make_shared<CacheGroup>(CacheGroup::LRU, 1, 1ull << 30);
    auto keeper = std::make_shared<quadcache::CacheKeeper>(100, 1ull << 30);
    QuadtreeCache other(3, 0);
    other.init(std::make_unique<TestInstantiator>(), &storeB, group, keeper);
    makeCache(storeA, group, keeper);

    auto requests = cells({ { 0, 0, 1 }, { 1, 0, 1 }, { 0, 1, 1 } });
    frame(requests);
    for (auto& r : requests)
        cache->releaseNode(r.slot, false);
    void* mine = nullptr;
    other.nextRequestFrame();
    other.getNode(1, 1, 1, &mine, 1.0f, true);
    ASSERT_TRUE(endsWithin(20.0, [&] { other.completeRequests(); }));
    other.releaseNode(mine, false);
    EXPECT_EQ(keeper->count(), 4u);
    EXPECT_GE(keeper->listedCount(), 3u);
    const std::uint64_t otherBytes
        = quadcache::CellBufferPool::capacityFor(static_cast<std::uint32_t>(cellText(1, 1, 1).size()));

    cache->clear();
    EXPECT_EQ(keeper->count(), 1u);
    EXPECT_EQ(keeper->bytes(), otherBytes);
    // Trimming the shared keeper now only touches the other cache's entry.
    keeper->setEntryBudget(0);
    EXPECT_EQ(keeper->count(), 0u);
    EXPECT_EQ(other.findEntry(1, 1, 1), nullptr);
    cache.reset();
    EXPECT_EQ(liveInstances().load(), baseInstances);
}

TEST_F(TileCacheFrames, ClearReleasesEveryInstanceAndEntry)
{
    MemoryStore store(4);
    auto keeper = std::make_shared<quadcache::CacheKeeper>(100, 1ull << 30);
    makeCache(store, nullptr, keeper);
    auto requests = cells({ { 0, 0, 1 }, { 1, 0, 1 }, { 0, 1, 1 }, { 1, 1, 1 } });
    frame(requests);
    cache->releaseNode(requests[0].slot, false);
    EXPECT_EQ(liveInstances().load() - baseInstances, 4);
    cache->clear();
    EXPECT_EQ(cache->entryCount(), 0u);
    EXPECT_EQ(cache->pendingCount(), 0u);
    EXPECT_EQ(liveInstances().load(), baseInstances);
    EXPECT_EQ(keeper->count(), 0u);
    EXPECT_EQ(keeper->bytes(), 0u);
}

TEST_F(TileCacheFrames, ACacheCanBeClearedWhileItsReadsAreRunning)
{
    MemoryStore store(6);
    makeCache(store);
    std::vector<Request> requests;
    for (std::uint32_t i = 0; i < 32; ++i)
        requests.push_back({ i, i, 5 });
    cache->nextRequestFrame();
    for (auto& r : requests)
        cache->getNode(r.x, r.y, r.level, &r.slot, 1.0f, true);
    cache->notifyStages();
    cache->completeRequests(0.0f);
    ASSERT_TRUE(endsWithin(20.0, [this] { cache->clear(); }));
    EXPECT_EQ(cache->entryCount(), 0u);
    EXPECT_EQ(liveInstances().load(), baseInstances);
}

TEST_F(TileCacheFrames, RequestsOutsideTheDomainAreIgnored)
{
    MemoryStore store(3);
    makeCache(store);
    void* slot = nullptr;
    cache->nextRequestFrame();
    cache->getNode(0, 0, 3, &slot, 1.0f, true);
    cache->getNode(4, 0, 2, &slot, 1.0f, true);
    ASSERT_TRUE(endsWithin(20.0, [this] { cache->completeRequests(); }));
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(cache->entryCount(), 0u);
}

TEST(TileCacheKeys, KeyLayoutDomainAndLeaves)
{
    QuadtreeCache cache(4, 2);
    EXPECT_EQ(cache.keyOf(5, 1, 3), 13u);
    EXPECT_EQ(cache.keyOf(1, 5, 3), 41u);
    // Extra levels keep the grid of the last full level.
    EXPECT_EQ(cache.keyOf(1, 5, 5), 41u);
    EXPECT_TRUE(cache.inDomain(7, 7, 5));
    EXPECT_FALSE(cache.inDomain(8, 0, 5));
    EXPECT_FALSE(cache.inDomain(0, 0, 6));

    MemoryStore store(4, 2);
    cache.init(std::make_unique<TestInstantiator>(), &store);
    EXPECT_TRUE(cache.isLeafCell(0, 0, 3)); // the last full level, extra levels or not
    EXPECT_FALSE(cache.isLeafCell(0, 0, 2));
    store.setMissing(0, 0, 3);
    store.setMissing(1, 0, 3);
    store.setMissing(0, 1, 3);
    EXPECT_FALSE(cache.isLeafCell(0, 0, 2));
    store.setMissing(1, 1, 3);
    EXPECT_TRUE(cache.isLeafCell(0, 0, 2));
    EXPECT_TRUE(cache.isLeafCell(9, 0, 2));
}

TEST(TileCacheBudgets, ByteTotalsAre64Bit)
{
    quadcache::CacheKeeper keeper(10, 6ull << 30);
    static_assert(std::is_same<decltype(keeper.bytes()), std::uint64_t>::value, "keeper bytes");
    static_assert(std::is_same<decltype(std::declval<AccessQueue&>().bytes()), std::uint64_t>::value, "queue bytes");
    EXPECT_EQ(keeper.byteBudget(), 6ull << 30);
    CacheGroup group(CacheGroup::LRU, 10, 5ull << 30);
    EXPECT_EQ(group.byteBudget(), 5ull << 30);
}

TEST_F(TileCacheFrames, InstancesAreEvictedOnTheRenderThreadOnly)
{
    MemoryStore store(5);
    auto group = std::make_shared<CacheGroup>(CacheGroup::LRU, 2, 1ull << 30);
    makeCache(store, group);
    const int offBefore = releasesOffRenderThread().load();
    // Sixteen cells finish after their frame: each goes to the instance
    // cache from the instantiation worker, far over its budget of 2.
    store.setGate(false);
    std::vector<Request> requests;
    for (std::uint32_t i = 0; i < 16; ++i)
        requests.push_back({ i, 0, 4 });
    cache->nextRequestFrame();
    for (auto& r : requests)
        cache->getNode(r.x, r.y, r.level, &r.slot, 1.0f, true);
    cache->notifyStages();
    EXPECT_FALSE(cache->completeRequests(0.0f));
    // The reads go on once the next frame has begun: they finish in it.
    const std::uint64_t next = cache->currentFrame() + 1;
    std::thread opener([&] {
        eventually([&] { return cache->currentFrame() == next; });
        store.setGate(true);
    });
    cache->nextRequestFrame();
    opener.join();
    cache->completeRequests();
    // Done when every cell is instantiated (or was already swapped out by
    // the trim at the end of completeRequests).
    ASSERT_TRUE(eventually([&] {
        for (std::uint32_t i = 0; i < 16; ++i) {
            const EntryState state = stateOf(i, 0, 4);
            if (state != EntryState::Instantiated && state != EntryState::SwappedOut)
                return false;
        }
        return true;
    }));
    // Each was postponed once behind fresher work, then instantiated.
    EXPECT_EQ(cachecounters::value(cachecounters::InstantiationPostponed), 16u);
    cache->nextRequestFrame(); // the instance cache is trimmed here
    EXPECT_EQ(group->queue().count(), 1u);
    cache->completeRequests();
    EXPECT_EQ(releasesOffRenderThread().load(), offBefore);
    for (const auto& r : requests)
        EXPECT_EQ(r.slot, nullptr);
}

namespace {

// Bytes that start with "bad" make no cell.
class RefusingInstantiator : public TestInstantiator {
public:
    using StreamInstantiator::instantiate;
    bool instantiate(
        std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* data, std::uint32_t size) override
    {
        if (size >= 3 && std::string(reinterpret_cast<const char*>(data), 3) == "bad")
            return false;
        return TestInstantiator::instantiate(x, y, level, data, size);
    }
    std::unique_ptr<StreamInstantiator> clone() const override { return std::make_unique<RefusingInstantiator>(); }
};

// A store whose first read of each damaged cell gives bytes that make no
// cell; it says whether such a cell may be read once more.
class DamagingStore : public MemoryStore {
public:
    DamagingStore(std::set<Cell> damaged, bool readAgain)
        : MemoryStore(3)
        , m_damaged(std::move(damaged))
        , m_readAgain(readAgain)
    {
    }
    std::uint8_t* readCell(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t& size) override
    {
        std::uint8_t* data = MemoryStore::readCell(x, y, level, size);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (data && m_damaged.erase(Cell { x, y, level }) && size >= 3)
            std::memcpy(data, "bad", 3);
        return data;
    }
    bool cellUnusable(std::uint32_t x, std::uint32_t y, std::uint32_t level) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_unusable.push_back(Cell { x, y, level });
        return m_readAgain;
    }
    std::vector<Cell> unusable()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_unusable;
    }

private:
    std::mutex m_mutex;
    std::set<Cell> m_damaged;
    const bool m_readAgain;
    std::vector<Cell> m_unusable;
};

} // namespace

// A cell whose bytes make no cell is told to its store; a store that gives
// it afresh has it read once more on the next request (and the good bytes
// make the cell), one that does not leaves it without instance, unread.
TEST_F(TileCacheFrames, ACellThatMakesNoInstanceIsReadAgainWhenItsStoreSaysSo)
{
    for (const bool readAgain : { true, false }) {
        SCOPED_TRACE(readAgain ? "read again" : "not read again");
        DamagingStore store({ Cell { 1, 0, 1 } }, readAgain);
        cache = std::make_unique<QuadtreeCache>(store.levelCount(), store.extraLevelCount());
        cache->init(std::make_unique<RefusingInstantiator>(), &store);
        auto requests = cells({ { 0, 0, 0 }, { 1, 0, 1 } });
        frame(requests);
        ASSERT_NE(requests[0].slot, nullptr);
        EXPECT_EQ(requests[1].slot, nullptr);
        EXPECT_EQ(store.unusable(), (std::vector<Cell> { Cell { 1, 0, 1 } }));
        EXPECT_EQ(store.reads(), 2u);
        EXPECT_EQ(stateOf(1, 0, 1), readAgain ? EntryState::Missing : EntryState::Instantiated);

        for (auto& r : requests)
            r.slot = nullptr;
        frame(requests);
        if (readAgain) {
            ASSERT_NE(requests[1].slot, nullptr);
            EXPECT_EQ(asInstance(requests[1].slot)->bytes, cellText(1, 0, 1));
            EXPECT_EQ(store.reads(), 3u);
        } else {
            EXPECT_EQ(requests[1].slot, nullptr);
            EXPECT_EQ(store.reads(), 2u);
        }
        EXPECT_EQ(store.unusable().size(), 1u);
        cache.reset();
    }
}
