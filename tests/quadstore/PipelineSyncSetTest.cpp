#include "quadstore/PipelineSyncSet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

TEST(PipelineSyncSet, EmptySetIsDone)
{
    PipelineSyncSet set;
    EXPECT_TRUE(set.isDone());
    EXPECT_EQ(set.outstanding(), 0);
    set.wait();
    EXPECT_TRUE(set.timedWait(0.0f));
    EXPECT_TRUE(set.timedWait(5.0f));
}

TEST(PipelineSyncSet, LastDoneClearsAndWakesEveryWaiter)
{
    PipelineSyncSet set;
    set.add();
    set.add();
    set.done();
    EXPECT_FALSE(set.isDone());
    EXPECT_EQ(set.outstanding(), 1);

    std::atomic<int> waiting { 0 };
    std::atomic<int> woken { 0 };
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&, i] {
            Sync& sync = set;
            ++waiting;
            if (i == 0)
                sync.wait();
            else
                EXPECT_TRUE(sync.timedWait(60.0f));
            ++woken;
        });
    // Nobody returns while the set is outstanding.
    while (waiting < 3)
        std::this_thread::yield();
    EXPECT_EQ(woken, 0);
    set.done();
    for (auto& w : waiters)
        w.join();
    EXPECT_EQ(woken, 3);
    EXPECT_TRUE(set.isDone());
}

TEST(PipelineSyncSet, TimedWaitOnASetThatNeverCompletesRunsOut)
{
    PipelineSyncSet set;
    set.add();
    const auto start = Clock::now();
    EXPECT_FALSE(set.timedWait(0.25f));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_FALSE(set.isDone());
}

TEST(PipelineSyncSet, UnmatchedDoneIsIgnored)
{
    PipelineSyncSet set;
    set.done();
    EXPECT_EQ(set.outstanding(), 0);
    set.add();
    set.done();
    set.done();
    EXPECT_EQ(set.outstanding(), 0);
    set.add();
    EXPECT_FALSE(set.isDone()) << "a stray done must not make the next request count as finished";
}

TEST(PipelineSyncSet, ManyCompletingThreads)
{
    // One frame: the render thread adds requests while workers complete them.
    for (int frame = 0; frame < 20; ++frame) {
        auto* set = new PipelineSyncSet;
        constexpr int kRequests = 64;
        for (int i = 0; i < kRequests; ++i)
            set->add();
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w)
            workers.emplace_back([set] {
                for (int i = 0; i < kRequests / 4; ++i)
                    set->done();
            });
        set->wait();
        EXPECT_TRUE(set->isDone());
        // The render thread destroys the set right after its wait.
        delete set;
        for (auto& w : workers)
            w.join();
    }
}

} // namespace
