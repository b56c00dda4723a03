/*
 * Checks a queue that hands values between threads: pop() takes a waiting budget by reference,
 * returns false once it has run out, and leaves what remains in it. The tests cover a budget of
 * zero, the order of values, a push that wakes a waiting pop, and four pushing threads against one
 * popping thread.
 */
#include "net/SyncQueue.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(SyncQueue, ZeroBudgetNeverWaits)
{
    SyncQueue<int> queue;
    int value = 0;
    float budget = 0.0f;
    EXPECT_FALSE(queue.pop(value, budget));
    queue.push(7);
    // Set again before each pop, since pop() may change it.
    budget = 0.0f;
    EXPECT_TRUE(queue.pop(value, budget));
    EXPECT_EQ(value, 7);
}

TEST(SyncQueue, KeepsPushOrder)
{
    SyncQueue<int> queue;
    for (int i = 1; i <= 3; ++i)
        queue.push(i);
    for (int i = 1; i <= 3; ++i) {
        int value = 0;
        float budget = 0.0f;
        ASSERT_TRUE(queue.pop(value, budget));
        EXPECT_EQ(value, i);
    }
    EXPECT_TRUE(queue.empty());
}

TEST(SyncQueue, PushWakesAWaitingPop)
{
    SyncQueue<int> queue;
    int value = 0;
    // A budget far beyond any test's run: the pop returns because the push
    // woke it, with budget left over.
    float budget = 600.0f;
    std::thread pusher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue.push(42);
    });
    EXPECT_TRUE(queue.pop(value, budget));
    pusher.join();
    EXPECT_EQ(value, 42);
    EXPECT_GT(budget, 0.0f);
}

TEST(SyncQueue, ManyThreadsLoseNothing)
{
    SyncQueue<int> queue;
    constexpr int kPerThread = 2000;
    std::vector<std::thread> pushers;
    for (int t = 0; t < 4; ++t)
        pushers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                queue.push(t * kPerThread + i);
        });
    long long sum = 0;
    for (int n = 0; n < 4 * kPerThread; ++n) {
        int value = 0;
        float budget = 600.0f;
        ASSERT_TRUE(queue.pop(value, budget));
        sum += value;
    }
    for (std::thread& t : pushers)
        t.join();
    const long long total = 4LL * kPerThread;
    // The threads push 0 to 7999 once each, so the sum is 8000 * 7999 / 2 = 31996000; a lost or
    // doubled value would change it.
    EXPECT_EQ(sum, total * (total - 1) / 2);
}

} // namespace
