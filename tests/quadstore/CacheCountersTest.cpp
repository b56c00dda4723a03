#include "quadstore/CacheCounters.h"

#include <gtest/gtest.h>

#include <cmath>

// The tick clock measures the same intervals as the counters' steady clock:
// ticks taken around a stretch of steady time convert to about its length,
// and a tick converts to about the steady time it was taken at.
TEST(CacheCountersTicks, AgreeWithTheSteadyClock)
{
    for (double stretch : { 5.0, 60.0 }) {
        const double steady0 = cachecounters::nowMs();
        const std::uint64_t tick0 = cachecounters::ticks();
        double steady1 = steady0;
        while (steady1 - steady0 < stretch)
            steady1 = cachecounters::nowMs();
        const std::uint64_t tick1 = cachecounters::ticks();
        const double measured = cachecounters::ticksToMs(tick1 - tick0);
        // The two clocks are read one after the other: a thread that loses
        // the processor between the readings sees a longer stretch on one.
        EXPECT_GT(measured, 0.5 * stretch) << "stretch " << stretch;
        EXPECT_LT(measured, 2.0 * (steady1 - steady0) + 20.0) << "stretch " << stretch;
        EXPECT_NEAR(cachecounters::tickToNowMs(tick1), steady1, 0.5 * stretch + 20.0) << "stretch " << stretch;
    }
}
