/*
 * Checks a flag that threads wait on until another thread clears it, and the function that turns a
 * timeout in seconds into a steady-clock deadline. Single-threaded tests fix what waits return on
 * a clear and on a set flag; the threaded ones let waiters race with the clearing thread. A timed
 * wait yields true once the flag is clear and false when the time runs out first.
 */
#include "foundation/BlockingFlag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

TEST(MakeAbsoluteTimespec, CarriesTheFractionIntoNanoseconds)
{
    const auto before = Clock::now();
    const auto deadline = makeAbsoluteTimespec(1.5f);
    const auto after = Clock::now();
    // The clock reads on both sides bracket the call: the deadline lies at least 1500 ms after the
    // earlier one and at most 1500 ms after the later one, however slow the machine is.
    EXPECT_GE(deadline - before, std::chrono::milliseconds(1500));
    EXPECT_LE(deadline - after, std::chrono::milliseconds(1500));
}

TEST(MakeAbsoluteTimespec, NegativeNaNAndHugeSecondsStayInRange)
{
    // Negative and NaN timeouts act like zero: the deadline has been reached by the time it is
    // checked.
    for (float s : { -3.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f }) {
        const auto deadline = makeAbsoluteTimespec(s);
        EXPECT_LE(deadline, Clock::now()) << s;
    }
    // These values do not fit the clock's tick count. The deadline must still land far in the
    // future, as a wrapped one could lie in the past and end a wait at once.
    for (float s : { 1.0e30f, std::numeric_limits<float>::infinity() }) {
        const auto deadline = makeAbsoluteTimespec(s);
        EXPECT_GT(deadline, Clock::now() + std::chrono::hours(24 * 365 * 50)) << s;
    }
}

TEST(BlockingFlag, ClearFlagDoesNotBlock)
{
    BlockingFlag flag;
    EXPECT_FALSE(flag.isSet());
    flag.waitUntilClear();
    EXPECT_TRUE(flag.timedWait(0.0f));
    EXPECT_TRUE(flag.timedWait(10.0f));
    flag.set();
    EXPECT_TRUE(flag.isSet());
    flag.clear();
    EXPECT_FALSE(flag.isSet());
}

TEST(BlockingFlag, TimedWaitOnASetFlagRunsOut)
{
    BlockingFlag flag;
    flag.set();
    const auto start = Clock::now();
    EXPECT_FALSE(flag.timedWait(0.05f));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_FALSE(flag.timedWait(0.0f));
    EXPECT_FALSE(flag.timedWait(-1.0f));
    EXPECT_TRUE(flag.isSet());
}

TEST(BlockingFlag, ClearWakesEveryWaiter)
{
    // clear, and clearHeld (no mutex when nobody waits) for a flag the
    // clearing thread keeps alive.
    for (const bool held : { false, true }) {
        SCOPED_TRACE(held ? "clearHeld" : "clear");
        BlockingFlag flag;
        flag.set();
        std::atomic<int> woken { 0 };
        std::vector<std::thread> waiters;
        for (int i = 0; i < 4; ++i)
            waiters.emplace_back([&, i] {
                // Two threads use the untimed wait and two the timed one, so a single clear has to
                // wake both forms.
                if (i % 2 == 0)
                    flag.waitUntilClear();
                else
                    EXPECT_TRUE(flag.timedWait(60.0f));
                ++woken;
            });
        // Gives the waiters time to fall asleep. One that arrives only after the clear finds the
        // flag clear and still returns, so a slow machine does not fail the test.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(woken, 0);
        if (held)
            flag.clearHeld();
        else
            flag.clear();
        for (auto& w : waiters)
            w.join();
        EXPECT_EQ(woken, 4);
        EXPECT_FALSE(flag.isSet());
    }
}

TEST(BlockingFlag, ClearHeldRacingAWaiterNeverLosesTheWakeUp)
{
    // The waiter arrives just before, during or after the clear: it must
    // always return. A lost wake-up leaves it asleep: after a generous limit
    // the test says so and wakes it with a plain clear.
    BlockingFlag flag;
    for (int i = 0; i < 2000; ++i) {
        flag.set();
        // The future lets the test thread wait with a time limit, which std::thread::join cannot
        // do.
        std::promise<void> returned;
        std::future<void> wokenUp = returned.get_future();
        std::thread waiter([&] {
            if (i % 2 == 0)
                flag.timedWait(3600.0f);
            else
                flag.waitUntilClear();
            returned.set_value();
        });
        // Yielding in some rounds shifts the moment of the clear relative to the waiter's arrival.
        if (i % 3 == 0)
            std::this_thread::yield();
        flag.clearHeld();
        const bool woken = wokenUp.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        // The waiter must be released and joined before the ASSERT can leave the function, since
        // destroying a joinable std::thread ends the process.
        if (!woken)
            flag.clear();
        waiter.join();
        ASSERT_TRUE(woken) << "lost wake-up in round " << i;
    }
}

TEST(BlockingFlag, WaiterMayDestroyTheFlagAsSoonAsItIsCleared)
{
    // The render thread destroys what it waited for right after the wait.
    for (int i = 0; i < 200; ++i) {
        auto* flag = new BlockingFlag;
        flag->set();
        // The delete below may run while this thread is still returning from clear, so clear must
        // not touch the flag once a waiter can see it cleared.
        std::thread clearer([flag] { flag->clear(); });
        flag->waitUntilClear();
        delete flag;
        clearer.join();
    }
}

} // namespace
