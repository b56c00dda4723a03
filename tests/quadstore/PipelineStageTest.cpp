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

TEST(PipelineStageQueue, RemoveCacheWithdrawsOnlyThatCachesEntries)
{
    InstantiationStage stage;
    auto* a = reinterpret_cast<QuadtreeCache*>(0x10);
    auto* b = reinterpret_cast<QuadtreeCache*>(0x20);
    for (std::uint32_t i = 0; i < 6; ++i)
        stage.enqueue(makeEntry(i % 2 ? a : b, i, 0.25f * static_cast<float>(i)));
    auto removed = stage.remove_cache(a);
    EXPECT_EQ(removed.size(), 3u);
    EXPECT_EQ(order(stage), (std::vector<std::uint32_t> { 4, 2, 0 }));
    // The stage stays in its request phase: nothing of the handshake moved.
    EXPECT_TRUE(stage.inRequestPhase());
    EXPECT_TRUE(stage.remove_cache(a).empty());
    EXPECT_TRUE(stage.remove_cache(b).size() == 3u);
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
        stage.begin_requests();
    });
    stage.end_requests();
    stage.process_queue();
    parker.join();

    std::vector<std::uint32_t> readAges;
    for (const Cell& c : store.readOrder())
        readAges.push_back(std::get<0>(c));
    EXPECT_EQ(readAges, (std::vector<std::uint32_t> { 0, 1, 2, 3, 4 }));
    EXPECT_EQ(cachecounters::value(cachecounters::IODeletedEntries), 2u);
    EXPECT_EQ(entries[0]->state(), EntryState::Deleted); // six frames old
    EXPECT_EQ(entries[1]->state(), EntryState::Deleted); // five frames old
}
