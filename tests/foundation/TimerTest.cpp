/*
 * Drives the timer with a clock that moves when the test says so, which makes elapsed times
 * comparable without tolerance in most places. The tests start the timer, advance the clock and
 * read the time back through pausing, resuming and setting. The last test runs on the real clock,
 * so it can check no more than the frequency and that readings do not fall.
 */
#include "foundation/Timer.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// A timer over a clock that the test moves by hand: 1000 ticks a second.
class ManualTimer : public Win32Timer {
public:
    // Not zero, so a timer that forgot to subtract its start reading would show 5 s right after
    // start().
    std::uint64_t now = 5000;
    std::uint64_t getTicks() const override { return now; }
    // The product is cut to whole ticks, so anything below 1 ms is lost; seconds must not be
    // negative, since the cast is to an unsigned type.
    void advance(double seconds) { now += static_cast<std::uint64_t>(seconds * 1000.0); }

protected:
    std::uint64_t clockFrequency() const override { return 1000; }
};

TEST(Timer, TimeCountsFromStart)
{
    ManualTimer timer;
    ASSERT_TRUE(timer.start());
    EXPECT_EQ(timer.getFrequency(), 1000u);
    EXPECT_DOUBLE_EQ(timer.getTime(), 0.0);
    timer.advance(1.5);
    EXPECT_DOUBLE_EQ(timer.getTime(), 1.5);
}

TEST(Timer, PausedTimerHoldsItsValueAndResumesFromIt)
{
    ManualTimer timer;
    timer.start();
    timer.advance(2.5);
    timer.pause();
    EXPECT_TRUE(timer.isPaused());
    timer.advance(10.0);
    EXPECT_DOUBLE_EQ(timer.getTime(), 2.5);
    timer.resume();
    EXPECT_FALSE(timer.isPaused());
    EXPECT_DOUBLE_EQ(timer.getTime(), 2.5);
    timer.advance(1.0);
    EXPECT_DOUBLE_EQ(timer.getTime(), 3.5);
}

TEST(Timer, SetTimeWhilePausedMovesTheFrozenValue)
{
    ManualTimer timer;
    timer.start();
    timer.advance(4.0);
    timer.pause();
    timer.setTime(7.0);
    EXPECT_DOUBLE_EQ(timer.getTime(), 7.0);
    // These 3 s pass while paused and must not count: 7.0 plus the later 0.5 gives 7.5.
    timer.advance(3.0);
    timer.resume();
    timer.advance(0.5);
    EXPECT_DOUBLE_EQ(timer.getTime(), 7.5);
}

TEST(Timer, SetTimeAndResumeWhileRunning)
{
    ManualTimer timer;
    timer.start();
    timer.advance(1.0);
    timer.setTime(10.0);
    EXPECT_DOUBLE_EQ(timer.getTime(), 10.0);
    timer.resume(); // not paused: nothing happens
    timer.advance(0.25);
    EXPECT_DOUBLE_EQ(timer.getTime(), 10.25);
    // A time before the clock's own start stays negative, not a huge number.
    timer.setTime(-2.0);
    EXPECT_DOUBLE_EQ(timer.getTime(), -2.0);
}

TEST(Timer, KeepsMillisecondsAfterDaysOfRunning)
{
    ManualTimer timer;
    timer.start();
    // 259200 s. A float has steps of 1/64 s at this size, so the 1 ms added below would vanish in
    // one.
    const double threeDays = 3 * 86400.0;
    timer.advance(threeDays);
    const double before = timer.getTime();
    timer.advance(0.001);
    EXPECT_NEAR(timer.getTime() - before, 0.001, 1e-9);
    // The same while paused and after setting the time.
    timer.setTime(threeDays + 0.004);
    timer.pause();
    EXPECT_NEAR(timer.getTime() - threeDays, 0.004, 1e-9);
}

TEST(Timer, UnrepresentableTimesAreClamped)
{
    ManualTimer timer;
    timer.start();
    timer.setTime(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(timer.getTime(), 0.0);
    timer.setTime(std::numeric_limits<double>::infinity());
    EXPECT_GT(timer.getTime(), 1.0e15);
}

TEST(Timer, SteadyClockTimerNeverRunsBackwards)
{
    Win32Timer timer;
    EXPECT_EQ(timer.getFrequency(), 1000000000u);
    // Read without a call of start(): the time must already be usable then.
    double last = timer.getTime();
    EXPECT_GE(last, 0.0);
    for (int i = 0; i < 1000; ++i) {
        const double now = timer.getTime();
        ASSERT_GE(now, last);
        last = now;
    }
    const std::uint64_t first = timer.getTicks();
    EXPECT_GE(timer.getTicks(), first);
}

} // namespace
