#include "foundation/Timer.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// A timer over a clock that the test moves by hand: 1000 ticks a second.
class ManualTimer : public BaseTimer {
public:
    std::int64_t now = 5000;
    std::int64_t counter() const override { return now; }
    void advance(double seconds) { now += static_cast<std::int64_t>(seconds * 1000.0); }

protected:
    std::int64_t clockFrequency() const override { return 1000; }
};

TEST(Timer, ElapsedCountsFromInit)
{
    ManualTimer timer;
    ASSERT_TRUE(timer.init());
    EXPECT_EQ(timer.frequency(), 1000);
    EXPECT_FLOAT_EQ(timer.elapsed(), 0.0f);
    timer.advance(1.5);
    EXPECT_FLOAT_EQ(timer.elapsed(), 1.5f);
}

TEST(Timer, PausedTimerHoldsItsValueAndResumesFromIt)
{
    ManualTimer timer;
    timer.init();
    timer.advance(2.5);
    timer.pause();
    EXPECT_TRUE(timer.isPaused());
    timer.advance(10.0);
    EXPECT_FLOAT_EQ(timer.elapsed(), 2.5f);
    timer.resume();
    EXPECT_FALSE(timer.isPaused());
    EXPECT_FLOAT_EQ(timer.elapsed(), 2.5f);
    timer.advance(1.0);
    EXPECT_FLOAT_EQ(timer.elapsed(), 3.5f);
}

TEST(Timer, SetTimeWhilePausedMovesTheFrozenValue)
{
    ManualTimer timer;
    timer.init();
    timer.advance(4.0);
    timer.pause();
    timer.setTime(7.0f);
    EXPECT_FLOAT_EQ(timer.elapsed(), 7.0f);
    timer.advance(3.0);
    timer.resume();
    timer.advance(0.5);
    EXPECT_FLOAT_EQ(timer.elapsed(), 7.5f);
}

TEST(Timer, SetTimeAndResumeWhileRunning)
{
    ManualTimer timer;
    timer.init();
    timer.advance(1.0);
    timer.setTime(20.0f);
    EXPECT_FLOAT_EQ(timer.elapsed(), 20.0f);
    timer.resume(); // not paused: nothing happens
    timer.advance(0.25);
    EXPECT_FLOAT_EQ(timer.elapsed(), 20.25f);
}

TEST(Timer, UnrepresentableTimesAreClamped)
{
    ManualTimer timer;
    timer.init();
    timer.setTime(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(timer.elapsed(), 0.0f);
    timer.setTime(std::numeric_limits<float>::infinity());
    EXPECT_GT(timer.elapsed(), 1.0e15f);
}

TEST(Timer, MonotonicTimerNeverRunsBackwards)
{
    Win32Timer timer;
    EXPECT_EQ(timer.frequency(), 1000000000);
    float last = timer.elapsed();
    EXPECT_GE(last, 0.0f);
    for (int i = 0; i < 1000; ++i) {
        const float now = timer.elapsed();
        ASSERT_GE(now, last);
        last = now;
    }
    EXPECT_LT(timer.counter() - timer.counter(), 1);
}

} // namespace
