// The stage queue: priority rows, serving order, reprioritising and
// withdrawing one cache's entries (on a stage without a worker).

#include "QuadstoreTestSupport.h"

#include "quadstore/CacheCounters.h"
#include "quadstore/PipelineStage.h"
#include "quadstore/QuadtreeCache.h"
#include "quadstore/StreamInstantiator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace {

EntryRef makeEntry(QuadtreeCache* cache, std::uint32_t x, float priority)
{
    auto entry = std::make_shared<CacheEntry>(cache, x, 0, 10, nullptr);
    entry->priority = priority;
    return entry;
}

std::vector<std::uint32_t> order(PipelineStage& stage)
{
    std::vector<std::uint32_t> xs;
    for (const EntryRef& e : stage.snapshot())
        xs.push_back(e->x);
    return xs;
}

} // namespace

TEST(PipelineStageRows, PriorityToRow)
{
    const struct {
        float priority;
        unsigned row;
    } cases[] = {
        { 1.0f, 512 },
        { 1.999f, 1023 },
        { 2.0f, 1023 },
        { 2.5f, 1023 },
        { 0.0f, 0 },
        { 1.0f / 1024.0f, 0 },
        { 1.0f / 512.0f, 1 },
        { -1.0f, 1023 },
        { std::numeric_limits<float>::quiet_NaN(), 1023 },
        { std::numeric_limits<float>::infinity(), 1023 },
        { 1e30f, 1023 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PipelineStage::rowOf(c.priority), c.row) << c.priority;
}

TEST(PipelineStageQueue, HigherRowsFirstNewestFirstWithinARow)
{
    InstantiationStage stage;
    auto* cache = reinterpret_cast<QuadtreeCache*>(0x10);
    std::vector<EntryRef> entries = { makeEntry(cache, 1, 0.5f), makeEntry(cache, 2, 1.5f), makeEntry(cache, 3, 0.5f),
        makeEntry(cache, 4, 1.9999f), makeEntry(cache, 5, 0.0f) };
    for (const auto& e : entries)
        stage.enqueue(e);
    EXPECT_EQ(stage.entryCount(), 5u);
    EXPECT_EQ(entries[0]->state(), EntryState::Queued);
    EXPECT_EQ(order(stage), (std::vector<std::uint32_t> { 4, 2, 3, 1, 5 }));

    // A new priority moves a queued entry to its row's newest place.
    entries[0]->priority = 1.5f;
    stage.reprioritise(*entries[0]);
    EXPECT_EQ(order(stage), (std::vector<std::uint32_t> { 4, 1, 2, 3, 5 }));
    EXPECT_EQ(stage.entryCount(), 5u);
}

// Entries leave a row from any place in it (taken, withdrawn, moved to
// another row) while the rest keep their order and stay findable.
TEST(PipelineStageQueue, EntriesLeaveARowFromAnyPlace)
{
    InstantiationStage stage;
    auto* a = reinterpret_cast<QuadtreeCache*>(0x10);
    auto* b = reinterpret_cast<QuadtreeCache*>(0x20);
    std::vector<EntryRef> entries;
    for (std::uint32_t i = 0; i < 12; ++i) {
        entries.push_back(makeEntry(i % 3 == 0 ? b : a, i, 1.0f));
        stage.enqueue(entries.back());
    }
    // To another row: from the oldest place, the middle and the newest.
    for (std::uint32_t i : { 0u, 6u, 11u }) {
        entries[i]->priority = 1.5f;
        stage.reprioritise(*entries[i]);
    }
    // The moved ones on top, the last moved first; the rest below them (a
    // row from which an entry leaves is not kept in order: the row's newest
    // entry takes the leaving one's place).
    auto xs = order(stage);
    ASSERT_EQ(xs.size(), 12u);
    EXPECT_EQ(std::vector<std::uint32_t>(xs.begin(), xs.begin() + 3), (std::vector<std::uint32_t> { 11, 6, 0 }));
    EXPECT_EQ(std::set<std::uint32_t>(xs.begin() + 3, xs.end()),
        (std::set<std::uint32_t> { 1, 2, 3, 4, 5, 7, 8, 9, 10 }));
    // An entry that is not in this queue is left alone.
    auto stranger = makeEntry(a, 99, 1.0f);
    stage.reprioritise(*stranger);
    EXPECT_EQ(stage.entryCount(), 12u);
    // Withdrawn: cache b's entries (0, 3, 6, 9), wherever they sit.
    EXPECT_EQ(stage.removeCache(b).size(), 4u);
    xs = order(stage);
    EXPECT_EQ(std::set<std::uint32_t>(xs.begin(), xs.end()), (std::set<std::uint32_t> { 1, 2, 4, 5, 7, 8, 10, 11 }));
    EXPECT_EQ(xs.front(), 11u);
    // Every remaining entry can still be moved, and the queue stays whole:
    // moved one by one into an empty row, they come out newest first.
    for (std::uint32_t i : { 1u, 2u, 4u, 5u, 7u, 8u, 10u, 11u }) {
        entries[i]->priority = 0.25f;
        stage.reprioritise(*entries[i]);
    }
    EXPECT_EQ(order(stage), (std::vector<std::uint32_t> { 11, 10, 8, 7, 5, 4, 2, 1 }));
    EXPECT_EQ(stage.removeCache(a).size(), 8u);
    EXPECT_EQ(stage.entryCount(), 0u);
}

TEST(PipelineStageQueue, RemoveCacheWithdrawsOnlyThatCachesEntries)
{
    InstantiationStage stage;
    auto* a = reinterpret_cast<QuadtreeCache*>(0x10);
    auto* b = reinterpret_cast<QuadtreeCache*>(0x20);
    for (std::uint32_t i = 0; i < 6; ++i)
        stage.enqueue(makeEntry(i % 2 ? a : b, i, 0.25f * static_cast<float>(i)));
    auto removed = stage.removeCache(a);
    EXPECT_EQ(removed.size(), 3u);
    EXPECT_EQ(order(stage), (std::vector<std::uint32_t> { 4, 2, 0 }));
    // The stage stays in its request phase: nothing of the handshake moved.
    EXPECT_TRUE(stage.inRequestPhase());
    EXPECT_TRUE(stage.removeCache(a).empty());
    EXPECT_TRUE(stage.removeCache(b).size() == 3u);
    EXPECT_EQ(stage.entryCount(), 0u);
    // An empty queue takes entries again from its lowest row on.
    stage.enqueue(makeEntry(a, 9, 0.0f));
    EXPECT_EQ(order(stage), (std::vector<std::uint32_t> { 9 }));
}

TEST(PipelineStageCycle, ReadStageServesTheNewestFramesFirstAndDropsStaleEntries)
{
    using namespace quadtest;
    cachecounters::frameEnded();
    MemoryStore store(5);
    QuadtreeCache cache(5, 0);
    cache.init(std::make_unique<TestInstantiator>(), &store);
    for (int i = 0; i < 6; ++i) {
        cache.nextRequestFrame();
        cache.completeRequests();
    }
    const std::uint64_t now = cache.currentFrame();

    // A read stage of its own, served on this thread: x names the age.
    IOStage stage;
    stage.tokens().add(1); // the token a worker thread would bring
    std::vector<EntryRef> entries;
    for (std::uint32_t age = 7; age-- > 0;) {
        auto entry = std::make_shared<CacheEntry>(&cache, age, 0, 4, std::make_unique<TestInstantiator>());
        entry->requestFrame = now - age;
        entry->priority = 1.0f;
        entry->stageIndex = 0;
        stage.enqueue(entry);
        entries.push_back(entry);
    }
    std::thread parker([&] {
        eventually([&] { return store.reads() == 5 && stage.entryCount() == 0; });
        stage.beginRequests();
    });
    stage.endRequests();
    stage.processQueue();
    parker.join();

    std::vector<std::uint32_t> readAges;
    for (const Cell& c : store.readOrder())
        readAges.push_back(std::get<0>(c));
    EXPECT_EQ(readAges, (std::vector<std::uint32_t> { 0, 1, 2, 3, 4 }));
    EXPECT_EQ(cachecounters::value(cachecounters::IODeletedEntries), 2u);
    EXPECT_EQ(entries[0]->state(), EntryState::Deleted); // six frames old
    EXPECT_EQ(entries[1]->state(), EntryState::Deleted); // five frames old
}

// Cells asked for with about the same priority in one frame are read in the
// order they were asked for (a frame asks for neighbours in the order they lie
// in the store file, and reads that go forward get the system's read-ahead);
// a higher priority still goes first and an older frame after.
TEST(PipelineStageCycle, ReadStageReadsARowsCellsInTheOrderTheyWereAskedFor)
{
    using namespace quadtest;
    cachecounters::frameEnded();
    MemoryStore store(5);
    QuadtreeCache cache(5, 0);
    cache.init(std::make_unique<TestInstantiator>(), &store);
    for (int i = 0; i < 2; ++i) {
        cache.nextRequestFrame();
        cache.completeRequests();
    }
    const std::uint64_t now = cache.currentFrame();

    IOStage stage;
    stage.tokens().add(1); // the token a worker thread would bring
    std::vector<EntryRef> entries;
    const auto ask = [&](std::uint32_t x, std::uint64_t frame, float priority) {
        auto entry = std::make_shared<CacheEntry>(&cache, x, 0, 4, std::make_unique<TestInstantiator>());
        entry->requestFrame = frame;
        entry->priority = priority;
        entry->stageIndex = 0;
        stage.enqueue(entry);
        entries.push_back(entry);
    };
    ask(20, now - 1, 1.0f); // the frame before, same row
    for (std::uint32_t x = 0; x < 6; ++x)
        ask(x, now, 1.0f);
    ask(10, now, 1.9f); // a higher row, asked for last
    for (std::uint32_t x = 6; x < 9; ++x)
        ask(x, now, 1.0f);
    std::thread parker([&] {
        eventually([&] { return store.reads() == 11 && stage.entryCount() == 0; });
        stage.beginRequests();
    });
    stage.endRequests();
    stage.processQueue();
    parker.join();

    std::vector<std::uint32_t> read;
    for (const Cell& c : store.readOrder())
        read.push_back(std::get<0>(c));
    EXPECT_EQ(read, (std::vector<std::uint32_t> { 10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 20 }));
}

// A new request phase that comes in the middle of a chunk ends the read
// stage's cycle with every entry either handed on or back in its queue: the
// read ones wait at the instantiation stage, none is left in between.
TEST(PipelineStageCycle, ACycleCutShortHandsOnWhatItReadAndRequeuesTheRest)
{
    using namespace quadtest;
    // Closes its own gate after the third read.
    class StoppingStore : public MemoryStore {
    public:
        using MemoryStore::MemoryStore;
        std::uint8_t* readCell(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t& size) override
        {
            std::uint8_t* data = MemoryStore::readCell(x, y, level, size);
            if (reads() == 3)
                setGate(false);
            return data;
        }
    };
    StoppingStore store(5);
    QuadtreeCache cache(5, 0);
    cache.init(std::make_unique<TestInstantiator>(), &store);
    // The cache's stages wait in a request phase: what reaches the
    // instantiation stage stays in its queue.
    cache.nextRequestFrame();
    PipelineStage& instantiation = *cache.stageAt(1);
    const std::uint32_t queuedBefore = instantiation.entryCount();

    IOStage stage;
    stage.tokens().add(1);
    std::vector<EntryRef> entries;
    for (std::uint32_t x = 0; x < 10; ++x) {
        auto entry = std::make_shared<CacheEntry>(&cache, x, 0, 4, std::make_unique<TestInstantiator>());
        entry->requestFrame = cache.currentFrame();
        entry->priority = 1.0f;
        entry->stageIndex = 0;
        entry->busy.set();
        stage.enqueue(entry);
        entries.push_back(entry);
    }
    std::thread parker([&] {
        // The fourth read waits at the gate; the request phase begins
        // meanwhile, and the read in progress is finished.
        eventually([&] { return store.reads() == 3 && !store.readOrder().empty(); });
        ASSERT_TRUE(stage.announceRequests());
        store.setGate(true);
        stage.waitForCycleEnd();
    });
    stage.endRequests();
    stage.processQueue();
    parker.join();

    EXPECT_EQ(store.reads(), 4u);
    unsigned handedOn = 0, requeued = 0;
    for (const EntryRef& entry : entries) {
        if (entry->stageIndex == 1) {
            EXPECT_EQ(entry->state(), EntryState::Queued) << "cell " << entry->x;
            ++handedOn;
        } else {
            EXPECT_EQ(entry->stageIndex, 0) << "cell " << entry->x;
            EXPECT_EQ(entry->state(), EntryState::Queued) << "cell " << entry->x;
            ++requeued;
        }
    }
    EXPECT_EQ(handedOn, 4u);
    EXPECT_EQ(requeued, 6u);
    EXPECT_EQ(instantiation.entryCount(), queuedBefore + 4);
    EXPECT_EQ(stage.entryCount(), 6u);
    // They are this cache's entries, queued there.
    EXPECT_EQ(instantiation.removeCache(&cache).size(), 4u);
    EXPECT_EQ(instantiation.entryCount(), queuedBefore);
}

// A worker's cycle that throws: the cycle ends (the render thread's
// hand-shake does not wait for it), the exception reaches the render thread
// once, at the next frame of a cache of the stage, and the worker goes on.
TEST(PipelineStageWorker, AnExceptionInACycleReachesTheRenderThreadAndTheWorkerGoesOn)
{
    using namespace quadtest;
    // Throws for the first entry it gets and counts the others.
    class FailingStage : public InstantiationStage {
    public:
        bool process(CacheEntry& entry) override
        {
            if (calls.fetch_add(1) == 0)
                throw std::runtime_error("cell decoder broke");
            entry.setState(EntryState::Instantiated);
            return true;
        }
        std::atomic<int> calls { 0 };

    protected:
        // One process() per entry, as the base stage does it.
        std::size_t processChunk(std::vector<EntryRef>& chunk) override { return PipelineStage::processChunk(chunk); }
    };
    MemoryStore store(5);
    QuadtreeCache cache(5, 0);
    cache.init(std::make_unique<TestInstantiator>(), &store);
    cache.nextRequestFrame();

    auto owned = std::make_unique<FailingStage>();
    FailingStage& stage = *owned;
    PipelineThreadPool pool(std::move(owned));
    ASSERT_EQ(pool.resize(1), 1u);
    auto request = [&](std::uint32_t x) {
        auto entry = std::make_shared<CacheEntry>(&cache, x, 0, 4, std::make_unique<TestInstantiator>());
        entry->requestFrame = cache.currentFrame();
        entry->priority = 1.0f;
        stage.enqueue(entry);
        stage.endRequests();
        return entry;
    };

    EntryRef first = request(1);
    eventually([&] { return stage.calls.load() == 1 && !stage.inCycle(); });
    ASSERT_FALSE(stage.inCycle()) << "the failed cycle has ended";
    stage.beginRequests(); // returns: no cycle to wait for

    // The exception, once, as the worker threw it.
    std::exception_ptr error = stage.takeWorkerError();
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "cell decoder broke");
    }
    EXPECT_FALSE(stage.takeWorkerError());

    // The worker serves the next cycle.
    EntryRef second = request(2);
    eventually([&] { return stage.calls.load() == 2; });
    EXPECT_EQ(stage.calls.load(), 2);
    stage.beginRequests();
    EXPECT_FALSE(stage.takeWorkerError());
}

// A render thread that waits for a frame's cells spins only while the
// workers run on other processors: a worker woken that has not run yet
// (it may be queued behind that very thread) counts as not running.
TEST(PipelineStageWorker, AWokenWorkerCountsAsNotRunningUntilItHasRun)
{
    using namespace quadtest;
    // Without a worker a woken stage never runs.
    InstantiationStage idle;
    EXPECT_FALSE(idle.wokenNotRunning());
    idle.prewake();
    EXPECT_TRUE(idle.wokenNotRunning());

    auto owned = std::make_unique<InstantiationStage>();
    InstantiationStage& stage = *owned;
    PipelineThreadPool pool(std::move(owned));
    ASSERT_EQ(pool.resize(1), 1u);
    EXPECT_FALSE(stage.wokenNotRunning()) << "asleep and not woken";
    stage.prewake();
    EXPECT_TRUE(eventually([&] { return !stage.wokenNotRunning(); })) << "the worker ran";
}

TEST(PipelineStageWorker, ACachesNextFrameRethrowsItsStagesWorkerError)
{
    using namespace quadtest;
    MemoryStore store(5);
    QuadtreeCache cache(5, 0);
    cache.init(std::make_unique<TestInstantiator>(), &store);
    cache.nextRequestFrame();
    cache.completeRequests();

    const std::uint64_t frame = cache.currentFrame();
    cache.stageAt(1)->recordWorkerError(std::make_exception_ptr(std::length_error("too long")));
    EXPECT_THROW(cache.nextRequestFrame(), std::length_error);
    EXPECT_EQ(cache.currentFrame(), frame + 1) << "the frame has begun all the same";
    cache.completeRequests();
    EXPECT_NO_THROW(cache.nextRequestFrame());
    cache.completeRequests();
}
