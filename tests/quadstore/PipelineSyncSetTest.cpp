/*
 * Exercises a counter of outstanding requests that threads can wait on until it reaches zero. add
 * raises the count, done lowers it, and the wait functions return once nothing is outstanding or,
 * for the timed one, when the time runs out. The tests cover the count's lower bound, waking
 * several waiters, and destroying the set right after a wait.
 */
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
            // The waits go through the base class, as code that knows only a Sync would call them.
            Sync& sync = set;
            // Counted before the wait, so three here means the threads are about to wait, not that
            // they are blocked. The check for no wakeups holds either way, since one request is
            // still outstanding.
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
    // Taken before the call, so the measured span covers the whole wait.
    const auto start = Clock::now();
    EXPECT_FALSE(set.timedWait(0.25f));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_FALSE(set.isDone());
}

TEST(PipelineSyncSet, UnmatchedDoneIsIgnored)
{
    PipelineSyncSet set;
    // Were the count to drop to -1 here, the next add would bring it to 0 and a pending request
    // would look finished.
    set.done();
    EXPECT_EQ(set.outstanding(), 0);
    set.add();
    set.done();
    set.done();
    EXPECT_EQ(set.outstanding(), 0);
    set.add();
    EXPECT_FALSE(set.isDone()) << "a stray done must not make the next request count as finished";
}

TEST(PipelineSyncSet, DoneCountsSeveralRequestsAtOnce)
{
    struct Case {
        const char* name;
        int added;
        std::vector<int> done; // in order
        int outstanding;
    };
    // In the third case 2 - 5 stops at 0 instead of -3; in the fourth, -4 must not raise 3 to 7.
    const Case cases[] = {
        { "part of the requests", 5, { 2 }, 3 },
        { "all in two steps", 5, { 2, 3 }, 0 },
        { "more than outstanding stops at zero", 2, { 5 }, 0 },
        { "zero and negative counts change nothing", 3, { 0, -4 }, 3 },
        { "one at a time", 3, { 1, 1, 1 }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PipelineSyncSet set;
        set.add(c.added);
        for (int n : c.done)
            set.done(n);
        EXPECT_EQ(set.outstanding(), c.outstanding);
        EXPECT_EQ(set.isDone(), c.outstanding == 0);
        EXPECT_EQ(set.timedWait(0.0f), c.outstanding == 0);
        // A later frame's request is outstanding again, whatever came before.
        set.add();
        EXPECT_FALSE(set.isDone());
    }
}

TEST(PipelineSyncSet, ManyCompletingThreads)
{
    // One frame: the render thread adds requests while workers complete them,
    // one at a time or a chunk at a time.
    for (int frame = 0; frame < 40; ++frame) {
        auto* set = new PipelineSyncSet;
        constexpr int kRequests = 64;
        // Each worker completes 16 requests, as 16 calls of done(1) on even frames or 2 calls of
        // done(8) on odd ones.
        const int chunk = frame % 2 == 0 ? 1 : 8;
        // All requests are added before a worker starts, so the count reaches zero only once, with
        // the last done.
        for (int i = 0; i < kRequests; ++i)
            set->add();
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w)
            workers.emplace_back([set, chunk] {
                for (int i = 0; i < kRequests / 4; i += chunk)
                    set->done(chunk);
            });
        // This may return while the last worker is still leaving done(), so done() must not touch
        // the set after letting the waiter go.
        set->wait();
        EXPECT_TRUE(set->isDone());
        // The render thread destroys the set right after its wait.
        delete set;
        for (auto& w : workers)
            w.join();
    }
}

} // namespace
