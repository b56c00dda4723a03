/*
 * Checks a reference-counted byte block at two levels: raw pointers whose counts are raised and
 * released by hand, and a holder that does this through copying, moving, assignment and
 * destruction. A raw pointer copy adds no count, so each manual reference must be paired with one
 * release. Size changes go through the holder, because resizing or allocating may have to leave a
 * shared block behind. The tests read the count after each step to show who still owns the bytes.
 */
#include "terrain-support/SharedByteBuffer.h"

#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(SharedByteBuffer, AdoptedBlockIsFreedWithTheLastReference)
{
    auto* block = static_cast<std::uint8_t*>(std::malloc(16));
    std::memset(block, 7, 16);
    SharedByteBuffer* first = SharedByteBuffer::adopt(block, 16);
    EXPECT_EQ(first->referenceCount(), 1u);
    EXPECT_EQ(first->data(), block);
    EXPECT_EQ(first->size(), 16u);
    EXPECT_EQ(first->capacity(), 16u);
    EXPECT_TRUE(first->owned());

    first->addReference();
    SharedByteBuffer* second = first;
    // Takes the count from 2 to 1 and nulls only the pointer passed in, so `second` still points
    // at a live block.
    SharedByteBuffer::release(first);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second->referenceCount(), 1u);
    EXPECT_EQ(second->data()[15], 7); // still alive
    SharedByteBuffer::release(second); // frees block (the leak checker sees it)
    EXPECT_EQ(second, nullptr);
    SharedByteBuffer::release(second); // null is ignored
}

// The bytes are on the stack, so the `false` flag must keep the release from freeing them; only
// the buffer object goes.
TEST(SharedByteBuffer, UnownedBlockIsLeftAlone)
{
    std::uint8_t local[4] = { 1, 2, 3, 4 };
    SharedByteBuffer* buffer = SharedByteBuffer::adopt(local, 4, false);
    SharedByteBuffer::release(buffer);
    EXPECT_EQ(local[3], 4);
}

TEST(SharedByteBuffer, CopyOfOwnsItsOwnBytes)
{
    std::vector<std::uint8_t> source { 9, 8, 7 };
    // `adopt` takes over the reference that `copyOf` returns, so the count stays 1. Constructing a
    // holder from the raw pointer would add a second one.
    SharedByteBufferRef copy = SharedByteBufferRef::adopt(SharedByteBuffer::copyOf(source.data(), 3));
    source[0] = 0;
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->data()[0], 9);
    EXPECT_EQ(copy->size(), 3u);

    SharedByteBufferRef empty = SharedByteBufferRef::adopt(SharedByteBuffer::copyOf(nullptr, 0));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0u);
    // A null source is accepted only with length 0, which gives a valid empty buffer; with length
    // 5 the result is null.
    EXPECT_EQ(SharedByteBuffer::copyOf(nullptr, 5), nullptr);
}

TEST(SharedByteBufferRef, CopiesMovesAndAssignmentsCountReferences)
{
    SharedByteBufferRef a = SharedByteBufferRef::adopt(SharedByteBuffer::copyOf("abc", 3));
    EXPECT_EQ(a->referenceCount(), 1u);
    {
        SharedByteBufferRef b(a);
        EXPECT_EQ(a->referenceCount(), 2u);
        SharedByteBufferRef c(std::move(b));
        // The move hands over b's reference: b is empty and the count stays 2, held by a and c.
        EXPECT_FALSE(b);
        EXPECT_EQ(a->referenceCount(), 2u);
        SharedByteBufferRef d;
        d = c;
        EXPECT_EQ(a->referenceCount(), 3u);
        // Self-assignment must leave the count at 3 and the block held.
        d = d;
        EXPECT_EQ(a->referenceCount(), 3u);
        d.reset();
        EXPECT_EQ(a->referenceCount(), 2u);
    }
    EXPECT_EQ(a->referenceCount(), 1u);
    SharedByteBufferRef raw(a.get()); // takes its own reference
    EXPECT_EQ(a->referenceCount(), 2u);
}

TEST(SharedByteBuffer, ReferencesTakenAndDroppedOnManyThreads)
{
    // This reference is held until all threads have joined, so the count can't reach zero while a
    // worker is between two holders.
    SharedByteBuffer* buffer = SharedByteBuffer::copyOf("cell bytes", 10);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([buffer] {
            for (int i = 0; i < 2000; ++i) {
                SharedByteBufferRef ref(buffer);
                ASSERT_EQ(ref->data()[0], 'c');
            }
        });
    for (auto& t : threads)
        t.join();
    // Read after the joins, when the 16,000 takes and drops are done; a lost update would leave a
    // number other than 1.
    EXPECT_EQ(buffer->referenceCount(), 1u);
    SharedByteBuffer::release(buffer);
}

// Growth is computed from the size before the call, not the capacity: 1000 to 1001 gives max(1001,
// 1250) = 1250, 1200 to 1300 gives max(1300, 1500) = 1500, and 1300 to 4000 gives max(4000, 1625)
// = 4000.
TEST(SharedByteBuffer, ResizeKeepsBytesAndGrowsByQuarters)
{
    struct Step {
        std::uint32_t size;
        std::uint32_t capacity;
    };
    // From 1000 bytes: within the capacity nothing moves; beyond it the
    // block grows to max(n, size + size / 4); a smaller size shrinks it.
    const Step steps[] = { { 1001, 1250 }, { 1200, 1250 }, { 1300, 1500 }, { 4000, 4000 }, { 10, 10 }, { 10, 10 },
        { 0, 0 } };
    SharedByteBufferRef buffer = SharedByteBufferRef::create(1000);
    for (std::uint32_t i = 0; i < 1000; ++i)
        buffer.data()[i] = std::uint8_t(i);
    std::uint32_t kept = 1000;
    for (const Step& step : steps) {
        buffer.resize(step.size);
        EXPECT_EQ(buffer.size(), step.size);
        EXPECT_EQ(buffer.capacity(), step.capacity) << step.size;
        // Only bytes that survived every step so far are compared; after the shrink to 10, that is
        // the first 10.
        kept = std::min(kept, step.size);
        for (std::uint32_t i = 0; i < kept; ++i)
            ASSERT_EQ(buffer.data()[i], std::uint8_t(i)) << step.size;
    }
}

TEST(SharedByteBuffer, SharedBuffersDetachBeforeTheyChange)
{
    SharedByteBufferRef first = SharedByteBufferRef::copyOf("abcdef", 6);
    SharedByteBufferRef second = first;
    testing::internal::CaptureStderr();
    logging::setLevels(1);
    // Detaches `second` with its own three bytes, which leaves `first` as sole holder, so the
    // `allocate` that follows logs no warning.
    second.resize(3);
    first.allocate(2);
    logging::setLevels(0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("resize with multiple users!"), std::string::npos);
    EXPECT_EQ(second.toString(), "abc");
    EXPECT_EQ(first.size(), 2u);
    EXPECT_EQ(first->referenceCount(), 1u);
    EXPECT_EQ(second->referenceCount(), 1u);
    EXPECT_EQ(log.find("allocate with multiple users!"), std::string::npos); // no longer shared then

    SharedByteBufferRef third = SharedByteBufferRef::copyOf("xyz", 3);
    SharedByteBufferRef fourth = third;
    fourth.allocate(5);
    EXPECT_EQ(third.toString(), "xyz"); // the other holder keeps the old bytes
    EXPECT_EQ(fourth.size(), 5u);
}

TEST(SharedByteBuffer, SliceCloneAndText)
{
    SharedByteBufferRef buffer = SharedByteBufferRef::copyOf("0123456789", 10);
    EXPECT_EQ(buffer.slice(3, 4).toString(), "3456");
    // Length 0 means everything from the offset to the end, and a length that is too long is cut
    // there: offset 8 with length 50 gives two bytes.
    EXPECT_EQ(buffer.slice(3, 0).toString(), "3456789");
    EXPECT_EQ(buffer.slice(10, 0).size(), 0u);
    EXPECT_EQ(buffer.slice(8, 50).toString(), "89");
    SharedByteBufferRef copy = buffer.clone();
    copy.data()[0] = 'X';
    EXPECT_EQ(buffer.toString(), "0123456789");
    EXPECT_EQ(buffer.toString(7), "789");
    EXPECT_EQ(buffer.toString(11), "");
    EXPECT_EQ(SharedByteBufferRef().toString(), "");
}

} // namespace
