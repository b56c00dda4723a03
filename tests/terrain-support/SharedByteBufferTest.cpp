#include "terrain-support/SharedByteBuffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
    SharedByteBuffer::release(first);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second->referenceCount(), 1u);
    EXPECT_EQ(second->data()[15], 7); // still alive
    SharedByteBuffer::release(second); // frees block (the leak checker sees it)
    EXPECT_EQ(second, nullptr);
    SharedByteBuffer::release(second); // null is ignored
}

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
    SharedByteBufferRef copy = SharedByteBufferRef::adopt(SharedByteBuffer::copyOf(source.data(), 3));
    source[0] = 0;
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->data()[0], 9);
    EXPECT_EQ(copy->size(), 3u);

    SharedByteBufferRef empty = SharedByteBufferRef::adopt(SharedByteBuffer::copyOf(nullptr, 0));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0u);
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
        EXPECT_FALSE(b);
        EXPECT_EQ(a->referenceCount(), 2u);
        SharedByteBufferRef d;
        d = c;
        EXPECT_EQ(a->referenceCount(), 3u);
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
    EXPECT_EQ(buffer->referenceCount(), 1u);
    SharedByteBuffer::release(buffer);
}

} // namespace
