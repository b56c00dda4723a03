#include "foundation/BlockingFlag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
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
    EXPECT_GE(deadline - before, std::chrono::milliseconds(1500));
    EXPECT_LE(deadline - after, std::chrono::milliseconds(1500));
}

TEST(MakeAbsoluteTimespec, NegativeNaNAndHugeSecondsStayInRange)
{
    for (float s : { -3.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f }) {
        const auto deadline = makeAbsoluteTimespec(s);
        EXPECT_LE(deadline, Clock::now()) << s;
    }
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
    BlockingFlag flag;
    flag.set();
    std::atomic<int> woken { 0 };
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&, i] {
            if (i % 2 == 0)
                flag.waitUntilClear();
            else
                EXPECT_TRUE(flag.timedWait(60.0f));
            ++woken;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(woken, 0);
    flag.clear();
    for (auto& w : waiters)
        w.join();
    EXPECT_EQ(woken, 4);
}

TEST(BlockingFlag, WaiterMayDestroyTheFlagAsSoonAsItIsCleared)
{
    // The render thread destroys what it waited for right after the wait.
    for (int i = 0; i < 200; ++i) {
        auto* flag = new BlockingFlag;
        flag->set();
        std::thread clearer([flag] { flag->clear(); });
        flag->waitUntilClear();
        delete flag;
        clearer.join();
    }
}

} // namespace
