// The asynchronous read stage over a store that answers late, from a thread
// of its own: at most eight reads in flight, newest frames first, stale
// entries dropped, errors, cancellations and refusals, and answers that
// arrive after their cache was cleared.

#include "QuadstoreTestSupport.h"

#include "quadstore/AsyncIOStage.h"
#include "quadstore/CacheCounters.h"
#include "quadstore/CacheGroup.h"
#include "quadstore/CacheKeeper.h"
#include "quadstore/QuadtreeCache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace quadtest;

namespace {

class AsyncReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        cachecounters::frameEnded();
        store = std::make_unique<LateStore>(8);
        cache = std::make_unique<QuadtreeCache>(8, 0);
        cache->init(std::make_unique<TestInstantiator>(), store.get());
        ASSERT_TRUE(cache->isAsync());
        stage = static_cast<AsyncIOStage*>(cache->stageAt(0));
    }
    void TearDown() override
    {
        cache.reset();
        store.reset();
    }

    // Requests cells (i, 0, 7) for i in [first, first + n) in a new frame and
    // lets the stages run without waiting for them.
    void requestFrame(std::uint32_t first, std::uint32_t n, std::vector<void*>* slots = nullptr)
    {
        cache->nextRequestFrame();
        if (slots)
            slots->assign(n, nullptr);
        for (std::uint32_t i = 0; i < n; ++i)
            cache->getNode(first + i, 0, 7, slots ? &(*slots)[i] : nullptr, 1.0f, true);
        cache->notifyStages();
        cache->completeRequests(0.0f);
    }
    // A frame without requests.
    void emptyFrame()
    {
        cache->nextRequestFrame();
        cache->completeRequests();
    }
    EntryState stateOf(std::uint32_t x)
    {
        EntryRef entry = cache->findEntry(x, 0, 7);
        return entry ? entry->state() : EntryState::Deleted;
    }
    // Cells (i, 0, 7) for i below n are all instantiated.
    bool allInstantiated(std::uint32_t n)
    {
        for (std::uint32_t i = 0; i < n; ++i)
            if (stateOf(i) != EntryState::Instantiated)
                return false;
        return true;
    }

    std::unique_ptr<LateStore> store;
    std::unique_ptr<QuadtreeCache> cache;
    AsyncIOStage* stage = nullptr;
};

} // namespace

TEST_F(AsyncReads, AtMostEightReadsAreInFlight)
{
    requestFrame(0, 20);
    ASSERT_TRUE(eventually([&] { return store->accepted() == 8; }));
    EXPECT_EQ(stage->inFlightCount(), 8u);
    EXPECT_EQ(stage->entryCount(), 12u);
    EXPECT_EQ(cachecounters::value(cachecounters::AsyncIOPerformed), 8u);
    // The next frame issues none while nothing has been answered: once its
    // cycle has put the twelve queued entries on its issue list (and found
    // no room), still eight are accepted.
    cache->nextRequestFrame();
    const unsigned listed = cachecounters::value(cachecounters::AsyncDelayedEntries);
    for (std::uint32_t i = 0; i < 20; ++i)
        cache->getNode(i, 0, 7, nullptr, 1.0f, true);
    cache->notifyStages();
    cache->completeRequests(0.0f);
    ASSERT_TRUE(eventually([&] { return cachecounters::value(cachecounters::AsyncDelayedEntries) >= listed + 12; }));
    EXPECT_EQ(store->accepted(), 8u);
    EXPECT_EQ(stage->entryCount(), 12u);
    // Answers make room: the rest follows, never more than eight at once.
    store->setAutoAnswer(true);
    ASSERT_TRUE(eventually([&] { return store->accepted() == 20; }));
    EXPECT_LE(store->maxHeld(), 8u);
    ASSERT_TRUE(eventually([&] { return allInstantiated(20); }));
}

TEST_F(AsyncReads, AStoreThatTakesMoreReadsAtOnceGetsThem)
{
    // A store that answers many reads over one connection names its own
    // limit; the stage keeps that many in flight, and not more.
    store->setReadsInFlightLimit(32);
    requestFrame(0, 50);
    ASSERT_TRUE(eventually([&] { return store->accepted() == 32; }));
    EXPECT_EQ(stage->inFlightCount(), 32u);
    EXPECT_EQ(stage->entryCount(), 18u);
    store->setAutoAnswer(true);
    ASSERT_TRUE(eventually([&] { return store->accepted() == 50; }));
    EXPECT_LE(store->maxHeld(), 32u);
}

TEST_F(AsyncReads, AFramesReadsGoOutInBatches)
{
    // Room for all (the 128 cells of a row of level 7): the stage hands the
    // store a batch for every kIssueBatch entries its scan finds, and the
    // rest in one more.
    constexpr std::uint32_t kCells = 128;
    store->setReadsInFlightLimit(1024);
    std::vector<void*> slots;
    requestFrame(0, kCells, &slots);
    ASSERT_TRUE(eventually([&] { return store->accepted() == kCells; }));
    EXPECT_EQ(stage->inFlightCount(), kCells);
    EXPECT_LE(store->batches(), kCells / AsyncIOStage::kIssueBatch + 1);
    EXPECT_EQ(cachecounters::value(cachecounters::AsyncIOPerformed), kCells);
    store->answerAll(LateStore::Answer::Complete);
    ASSERT_TRUE(eventually([&] { return allInstantiated(kCells); }));
    EXPECT_EQ(stage->inFlightCount(), 0u);
}

TEST_F(AsyncReads, AtTheLimitAnswersMakeRoomForABatchBeforeMoreGoOut)
{
    // A long frame over a store that takes 64 at once: beyond the limit the
    // rest goes out an eighth of the limit at a time, not one read per
    // answer, and every cell arrives.
    constexpr std::uint32_t kCells = 128;
    store->setReadsInFlightLimit(64);
    std::vector<void*> slots;
    requestFrame(0, kCells, &slots);
    ASSERT_TRUE(eventually([&] { return store->accepted() == 64; }));
    const unsigned batches = store->batches();
    store->answerFirst(7, LateStore::Answer::Complete);
    store->waitIdle();
    // The worker looks again every few milliseconds: give it several looks.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(store->accepted(), 64u);
    store->answerFirst(1, LateStore::Answer::Complete);
    ASSERT_TRUE(eventually([&] { return store->accepted() == 72; }));
    EXPECT_EQ(store->batches(), batches + 1);
    store->setAutoAnswer(true);
    store->answerAll(LateStore::Answer::Complete);
    ASSERT_TRUE(eventually([&] { return store->accepted() == kCells; }));
    EXPECT_LE(store->maxHeld(), 64u);
    ASSERT_TRUE(eventually([&] { return allInstantiated(kCells); }));
    EXPECT_EQ(stage->inFlightCount(), 0u);
}

TEST_F(AsyncReads, LateAnswersFromAnotherThreadAreHandedOverInTheirFrame)
{
    store->setAutoAnswer(true);
    cache->nextRequestFrame();
    std::vector<void*> slots(20, nullptr);
    for (std::uint32_t i = 0; i < 20; ++i)
        cache->getNode(i, 3, 7, &slots[i], 0.1f * static_cast<float>(i), true);
    ASSERT_TRUE(endsWithin(20.0, [this] { cache->completeRequests(); }));
    for (std::uint32_t i = 0; i < 20; ++i) {
        ASSERT_NE(slots[i], nullptr);
        // The stage passes the answer's start offset on: the header is skipped.
        EXPECT_EQ(asInstance(slots[i])->bytes, cellText(i, 3, 7));
    }
    EXPECT_LE(store->maxHeld(), 8u);
    EXPECT_EQ(cachecounters::value(cachecounters::MissesPerFrame), 20u);
}

TEST_F(AsyncReads, EntriesFiveFramesOldAreDroppedUnread)
{
    requestFrame(0, 8); // fills the eight places and stays unanswered
    ASSERT_TRUE(eventually([&] { return store->accepted() == 8; }));
    requestFrame(100, 3); // queued behind them
    for (int i = 0; i < 3; ++i)
        emptyFrame();
    // Four frames old: still queued, once the frame's cycle has looked at
    // them (they go on its issue list in the fifth pass and find no room).
    cache->nextRequestFrame();
    const unsigned listed = cachecounters::value(cachecounters::AsyncDelayedEntries);
    cache->completeRequests();
    ASSERT_TRUE(eventually([&] { return cachecounters::value(cachecounters::AsyncDelayedEntries) >= listed + 3; }));
    EXPECT_EQ(stateOf(100), EntryState::Queued);
    emptyFrame();
    ASSERT_TRUE(eventually([&] { return cache->findEntry(100, 0, 7) == nullptr; }));
    EXPECT_TRUE(eventually([&] { return stage->entryCount() == 0; }));
    EXPECT_EQ(cachecounters::value(cachecounters::AsyncDeletedEntries), 3u);
    EXPECT_EQ(store->accepted(), 8u);
}

TEST_F(AsyncReads, ErrorsAndCancellationsReleaseRequestersAndLeaveTheCellMissing)
{
    for (auto answer : { LateStore::Answer::Error, LateStore::Answer::Cancel }) {
        cache->nextRequestFrame();
        void* slot = reinterpret_cast<void*>(0x1);
        cache->getNode(5, 5, 7, &slot, 1.0f, true);
        cache->notifyStages();
        ASSERT_TRUE(eventually([&] { return store->held() == 1; }));
        store->answerAll(answer);
        // The untimed wait returns: the failed request counts as done.
        ASSERT_TRUE(endsWithin(20.0, [this] { cache->completeRequests(); }));
        EXPECT_EQ(slot, nullptr);
        store->waitIdle();
        EXPECT_EQ(cache->findEntry(5, 5, 7)->state(), EntryState::Missing);
        EXPECT_EQ(stage->inFlightCount(), 0u);
    }
    // The next request retries it.
    store->setAutoAnswer(true);
    void* slot = nullptr;
    cache->nextRequestFrame();
    cache->getNode(5, 5, 7, &slot, 1.0f, true);
    ASSERT_TRUE(endsWithin(20.0, [this] { cache->completeRequests(); }));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(asInstance(slot)->bytes, cellText(5, 5, 7));
}

TEST_F(AsyncReads, ACancelForAnOldEntryDeletesIt)
{
    // Requested in frame F; canceled in F + 5 it is missing again, in F + 6
    // it is deleted.
    for (int age : { 5, 6 }) {
        const std::uint32_t x = static_cast<std::uint32_t>(age);
        requestFrame(x, 1);
        ASSERT_TRUE(eventually([&] { return store->held() == 1; }));
        for (int i = 0; i < age; ++i)
            emptyFrame();
        store->answerAll(LateStore::Answer::Cancel);
        store->waitIdle();
        if (age == 5)
            EXPECT_EQ(stateOf(x), EntryState::Missing);
        else
            EXPECT_EQ(cache->findEntry(x, 0, 7), nullptr);
    }
}

TEST_F(AsyncReads, ARefusedRequestLeavesTheCellMissingAndCountsNothingInFlight)
{
    store->setRefuse(true);
    void* slot = reinterpret_cast<void*>(0x1);
    cache->nextRequestFrame();
    cache->getNode(1, 2, 7, &slot, 1.0f, true);
    ASSERT_TRUE(endsWithin(20.0, [this] { cache->completeRequests(); }));
    EXPECT_EQ(slot, nullptr);
    ASSERT_NE(cache->findEntry(1, 2, 7), nullptr);
    EXPECT_EQ(cache->findEntry(1, 2, 7)->state(), EntryState::Missing);
    EXPECT_EQ(stage->inFlightCount(), 0u);
    EXPECT_EQ(store->accepted(), 0u);
}

TEST_F(AsyncReads, AnswersAfterClearOrDestructionAreHarmless)
{
    std::vector<void*> slots;
    requestFrame(0, 8, &slots);
    ASSERT_TRUE(eventually([&] { return store->held() == 8; }));
    cache->clear();
    store->answerAll(LateStore::Answer::Complete);
    store->waitIdle();
    for (void* slot : slots)
        EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(cache->entryCount(), 0u);

    // Again with the cache destroyed before the answers come.
    cache->init(std::make_unique<TestInstantiator>(), store.get());
    requestFrame(0, 8, &slots);
    ASSERT_TRUE(eventually([&] { return store->held() == 8; }));
    cache.reset();
    store->answerAll(LateStore::Answer::Complete);
    store->waitIdle();
}

TEST_F(AsyncReads, ABlockingRequestIsServedAlsoAfterTheFramesFirstOne)
{
    store->setAutoAnswer(true);
    cache->nextRequestFrame();
    for (std::uint32_t i = 0; i < 3; ++i) {
        void* slot = nullptr;
        bool got = false;
        ASSERT_TRUE(endsWithin(20.0, [&] {
            got = cache->process_request({ i, 1, 7, cache.get(), 1.0f, &slot }, false);
        }));
        EXPECT_TRUE(got);
        EXPECT_NE(slot, nullptr);
    }
    cache->completeRequests();
}
