// The read stage's pool of cell memory: size classes, blocks handed out
// again, idle memory bounded by the compressed caches' byte budgets, and a
// frame loop that gives every block back when its cache goes.

#include "QuadstoreTestSupport.h"

#include "quadstore/CacheKeeper.h"
#include "quadstore/CellBufferPool.h"
#include "quadstore/QuadtreeCache.h"

#include <gtest/gtest.h>

using quadcache::CellBufferPool;

TEST(CellBufferPool, SizeClassesHoldTheSizeWithLittleToSpare)
{
    for (std::uint32_t size : { 1u, 64u, 65u, 500u, 4095u, 4096u, 4097u, 65536u, 700000u, 1u << 20 }) {
        const std::uint32_t capacity = CellBufferPool::capacityFor(size);
        EXPECT_GE(capacity, size) << size;
        EXPECT_LE(capacity, std::max<std::uint32_t>(64, size + size / 8)) << size;
    }
    EXPECT_EQ(CellBufferPool::capacityFor(4096), 4096u);
    EXPECT_EQ(CellBufferPool::capacityFor(3u << 20), 3u << 20); // not pooled: as asked
}

TEST(CellBufferPool, BlocksComeBackAndIdleMemoryStaysWithinTheBudgets)
{
    CellBufferPool pool;
    const std::uint8_t bytes[5000] = { 7 };
    SharedByteBuffer* first = pool.copyOf(bytes, 5000);
    ASSERT_NE(first, nullptr);
    const std::uint32_t capacity = CellBufferPool::capacityFor(5000);
    EXPECT_EQ(first->size(), 5000u);
    EXPECT_EQ(first->capacity(), capacity);
    EXPECT_EQ(first->data()[0], 7);
    EXPECT_EQ(pool.bytesInUse(), capacity);
    std::uint8_t* block = first->data();

    // Without a budget nothing is kept idle.
    SharedByteBuffer::release(first);
    EXPECT_EQ(pool.bytesInUse(), 0u);
    EXPECT_EQ(pool.idleBytes(), 0u);

    // With room for two blocks, the first of three returned goes back to
    // the allocator (in use and idle would exceed the budget), the others
    // stay idle; the last one returned is handed out first.
    pool.addBudget(2 * capacity);
    SharedByteBuffer* a = pool.copyOf(bytes, 5000);
    SharedByteBuffer* b = pool.copyOf(bytes, 4800); // same size class
    SharedByteBuffer* c = pool.copyOf(bytes, 5000);
    EXPECT_EQ(pool.bytesInUse(), 3u * capacity);
    block = a->data();
    SharedByteBuffer::release(b);
    EXPECT_EQ(pool.idleBytes(), 0u);
    SharedByteBuffer::release(c);
    EXPECT_EQ(pool.idleBytes(), capacity);
    SharedByteBuffer::release(a);
    EXPECT_EQ(pool.idleBytes(), 2u * capacity);
    SharedByteBuffer* again = pool.copyOf(bytes, 4900);
    EXPECT_EQ(again->data(), block);
    EXPECT_EQ(pool.idleBytes(), capacity);
    SharedByteBuffer::release(again);

    // A smaller budget lets the idle memory go.
    EXPECT_EQ(pool.idleBytes(), 2u * capacity);
    pool.removeBudget(2 * capacity);
    EXPECT_EQ(pool.idleBytes(), 0u);
}

TEST(CellBufferPool, KeepersCountPooledBlocksAndFramesGiveThemAllBack)
{
    using namespace quadtest;
    CellBufferPool& pool = CellBufferPool::instance();
    const std::uint64_t inUseBefore = pool.bytesInUse();
    const std::uint64_t budgetBefore = pool.budget();
    {
        auto keeper = std::make_shared<quadcache::CacheKeeper>(100, 1ull << 20);
        EXPECT_EQ(pool.budget(), budgetBefore + (1ull << 20));
        MemoryStore store(4);
        QuadtreeCache cache(4, 0);
        cache.init(std::make_unique<TestInstantiator>(), &store, nullptr, keeper);
        std::vector<void*> slots(8, nullptr);
        cache.nextRequestFrame();
        for (std::uint32_t i = 0; i < 8; ++i)
            cache.getNode(i, 7 - i, 3, &slots[i], 1.0f, true);
        ASSERT_TRUE(endsWithin(20.0, [&] { cache.completeRequests(); }));
        std::uint64_t expected = 0;
        for (std::uint32_t i = 0; i < 8; ++i) {
            ASSERT_NE(slots[i], nullptr);
            expected += CellBufferPool::capacityFor(static_cast<std::uint32_t>(cellText(i, 7 - i, 3).size()));
        }
        EXPECT_EQ(keeper->bytes(), expected);
        EXPECT_EQ(pool.bytesInUse(), inUseBefore + expected);
        cache.clear();
        EXPECT_EQ(keeper->bytes(), 0u);
        EXPECT_EQ(pool.bytesInUse(), inUseBefore);
    }
    EXPECT_EQ(pool.budget(), budgetBefore);
}
