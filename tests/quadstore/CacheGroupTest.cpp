// The instance cache's access queues and the compressed cache's budgets,
// through a cache's frames.

#include "QuadstoreTestSupport.h"

#include "quadstore/CacheCounters.h"
#include "quadstore/CacheGroup.h"
#include "quadstore/CacheKeeper.h"
#include "quadstore/CellBufferPool.h"
#include "quadstore/QuadtreeCache.h"

#include <gtest/gtest.h>

using namespace quadtest;

namespace {

// Checks which entries leave the instance cache and the compressed cache when a budget is reached,
// and in what order. One test drives an access queue directly; the others build a Fixture, whose
// constructor runs a whole frame, and most then release its slots, which makes the entries
// candidates for eviction. An entry evicted from the instance cache becomes SwappedOut and is
// listed by the keeper; one the keeper discards vanishes from the cache. Reading a queue's order
// empties it, so the entries are inserted again in the same order.
std::vector<std::uint32_t> queueOrder(AccessQueue& queue, QuadtreeCache* cache)
{
    std::vector<std::uint32_t> xs;
    auto entries = queue.dropCache(cache);
    for (const EntryRef& e : entries)
        xs.push_back(e->x);
    for (const EntryRef& e : entries)
        queue.insert(cache, e);
    return xs;
}

// A cache whose cells (i, 0, 4) are instantiated and handed out in one frame.
struct Fixture {
    // The cache gets only the store's address, so the store is declared first and outlives it.
    MemoryStore store { 5 };
    std::shared_ptr<CacheGroup> group;
    std::shared_ptr<quadcache::CacheKeeper> keeper;
    QuadtreeCache cache { 5, 0 };
    std::vector<void*> slots;

    Fixture(int queueType, std::uint32_t entries, std::uint32_t keeperEntries, std::uint32_t n)
        : group(std::make_shared<CacheGroup>(queueType, entries, 1ull << 30))
        , keeper(std::make_shared<quadcache::CacheKeeper>(keeperEntries, 1ull << 30))
        , slots(n, nullptr)
    {
        cache.init(std::make_unique<TestInstantiator>(), &store, group, keeper);
        cache.nextRequestFrame();
        // The cache keeps each slot's address until the frame completes, so the vector has its
        // full size beforehand and must not grow here.
        for (std::uint32_t i = 0; i < n; ++i)
            cache.getNode(i, 0, 4, &slots[i], 1.0f, true);
        cache.completeRequests();
    }
    EntryState state(std::uint32_t x)
    {
        // A cell without an entry reads as Deleted, so a discarded cell can be compared like the
        // others.
        EntryRef e = cache.findEntry(x, 0, 4);
        return e ? e->state() : EntryState::Deleted;
    }
};

} // namespace

TEST(AccessQueues, TouchOrder)
{
    // Serves only as a key: no cache object stands behind this address, so nothing in this test
    // may look through it.
    auto* cache = reinterpret_cast<QuadtreeCache*>(0x10);
    std::vector<EntryRef> e;
    for (std::uint32_t i = 0; i < 4; ++i)
        e.push_back(std::make_shared<CacheEntry>(cache, i, 0, 2, nullptr));

    // LRU and MRU both move a touched entry to the back, 0 1 2 becoming 1 2 0; they differ in the
    // end they evict from, which the next test shows.
    const struct {
        int type;
        std::vector<std::uint32_t> afterTouchingFirst;
    } cases[] = {
        { CacheGroup::LRU, { 1, 2, 0 } },
        { CacheGroup::MRU, { 1, 2, 0 } },
        { CacheGroup::FIFO, { 0, 1, 2 } },
    };
    for (const auto& c : cases) {
        CacheGroup group(c.type, 100, 1000);
        for (int i = 0; i < 3; ++i)
            group.queue().insert(cache, e[i]);
        group.queue().touch(cache, e[0]);
        EXPECT_EQ(queueOrder(group.queue(), cache), c.afterTouchingFirst) << c.type;
        // Touching an entry that is not queued appends it in every kind.
        group.queue().touch(cache, e[3]);
        EXPECT_EQ(group.queue().count(), 4u);
        EXPECT_EQ(queueOrder(group.queue(), cache).back(), 3u);
        group.queue().dropCache(cache);
        EXPECT_TRUE(group.queue().isEmpty());
    }
}

TEST(AccessQueues, WhichEntryTheBudgetEvicts)
{
    // Entry budget 3; A, B, C released in that order.
    const struct {
        int type;
        bool touchAFirst;
        std::uint32_t evicted;
    } cases[] = {
        { CacheGroup::LRU, false, 0 },
        { CacheGroup::LRU, true, 1 },
        { CacheGroup::MRU, false, 2 },
        { CacheGroup::FIFO, false, 0 },
    };
    for (const auto& c : cases) {
        Fixture f(c.type, 3, 100, 3);
        f.cache.releaseNode(f.slots[0], false);
        f.cache.releaseNode(f.slots[1], false);
        // This must come before C's release, which triggers the eviction. Requesting and releasing
        // A again moves it behind B, so the queue becomes B, A, C and LRU evicts B.
        if (c.touchAFirst) {
            void* again = nullptr;
            f.cache.nextRequestFrame();
            f.cache.getNode(0, 0, 4, &again, 1.0f, true);
            f.cache.completeRequests();
            f.cache.releaseNode(again, false);
        }
        // Reaching the budget is enough to evict: the third entry makes three of three, one goes,
        // and two stay queued. MRU picks C itself, the entry just released.
        f.cache.releaseNode(f.slots[2], false);
        for (std::uint32_t x = 0; x < 3; ++x)
            EXPECT_EQ(f.state(x), x == c.evicted ? EntryState::SwappedOut : EntryState::Instantiated)
                << "type " << c.type << " touch " << c.touchAFirst << " x " << x;
        EXPECT_EQ(f.group->queue().count(), 2u);
    }
}

TEST(CompressedCache, DiscardsTheLeastRecentlyStoredWhenOverBudget)
{
    // Entry budget of the instance cache 1: every release swaps out at once.
    Fixture f(CacheGroup::LRU, 1, 4, 4);
    for (void* slot : f.slots)
        f.cache.releaseNode(slot, false);
    EXPECT_EQ(f.keeper->listedCount(), 4u);
    // A lowered budget takes effect at once: of 0, 1, 2, 3, stored in release order, the two
    // oldest go.
    f.keeper->setEntryBudget(2);
    EXPECT_EQ(f.state(0), EntryState::Deleted);
    EXPECT_EQ(f.state(1), EntryState::Deleted);
    EXPECT_EQ(f.state(2), EntryState::SwappedOut);
    EXPECT_EQ(f.state(3), EntryState::SwappedOut);
    EXPECT_EQ(f.keeper->count(), 2u);
    f.keeper->setByteBudget(0);
    EXPECT_EQ(f.keeper->count(), 0u);
    EXPECT_EQ(f.keeper->bytes(), 0u);
    EXPECT_EQ(f.cache.entryCount(), 0u);
}

TEST(CompressedCache, BuffersOfEntriesInUseAreNeverDiscarded)
{
    Fixture f(CacheGroup::LRU, 100, 0, 3);
    // Over budget (3 > 0) with nothing listed: nothing can go.
    EXPECT_EQ(f.keeper->count(), 3u);
    for (std::uint32_t x = 0; x < 3; ++x)
        EXPECT_EQ(f.state(x), EntryState::Instantiated);
    // Each buffer counts with the pooled block its bytes were read into.
    std::uint64_t expected = 0;
    for (std::uint32_t x = 0; x < 3; ++x)
        expected += quadcache::CellBufferPool::capacityFor(static_cast<std::uint32_t>(cellText(x, 0, 4).size()));
    EXPECT_EQ(f.keeper->bytes(), expected);
}
