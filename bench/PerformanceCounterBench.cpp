// The cost of instrumenting a hot path: one counter update and one timed
// section, against an uncontended std::mutex lock/unlock pair measured in the
// same run. Each benchmark reports "x_mutex", its time per operation divided
// by the pair's; both are measured in the thread's own CPU time, which a
// busy machine disturbs less than wall time.

#include "foundation/PerformanceCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include <time.h>

namespace {

// The calling thread's CPU time.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock, duration>;
    static time_point now()
    {
        timespec ts {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return time_point(duration(std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec));
    }
};

// Nanoseconds of one uncontended lock/unlock pair, measured right after the
// benchmark's own loop so that both see the same machine load.
double mutexPairNanoseconds(std::int64_t pairs)
{
    std::mutex mutex;
    int shared = 0;
    const auto start = Clock::now();
    for (std::int64_t i = 0; i < pairs; ++i) {
        mutex.lock();
        benchmark::DoNotOptimize(++shared);
        mutex.unlock();
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(pairs);
}

// Runs body once per iteration and reports its cost against the mutex pair.
template <typename Body> void measure(benchmark::State& state, Body body)
{
    std::int64_t n = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        body(n);
        ++n;
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    if (n > 0) {
        const double baseline
            = mutexPairNanoseconds(std::min<std::int64_t>(std::max<std::int64_t>(n, 100000), 5000000));
        state.counters["x_mutex"] = (ns / static_cast<double>(n)) / baseline;
    }
}

void BM_MutexLockUnlock(benchmark::State& state)
{
    std::mutex mutex;
    int shared = 0;
    measure(state, [&](std::int64_t) {
        mutex.lock();
        benchmark::DoNotOptimize(++shared);
        mutex.unlock();
    });
}
BENCHMARK(BM_MutexLockUnlock);

void BM_CounterSetValue(benchmark::State& state)
{
    static auto* counter
        = perf::getTypedCounter("Bench/set value", 0, 0x3, "#", perf::SubMax | perf::SubMean, PERF_LOCATION);
    measure(state, [&](std::int64_t i) { counter->setValue(static_cast<unsigned>(i)); });
}
BENCHMARK(BM_CounterSetValue);

void BM_CounterSetValueAtSnapshot(benchmark::State& state)
{
    static auto* counter
        = perf::getDoubleCounter("Bench/set value at snapshot", 0.0, 0x117, "ms", perf::SubMax, PERF_LOCATION);
    measure(state, [&](std::int64_t i) { counter->setValue(static_cast<double>(i)); });
}
BENCHMARK(BM_CounterSetValueAtSnapshot);

void BM_CounterIncrement(benchmark::State& state)
{
    static auto* counter = perf::getTypedCounter("Bench/increment", 0, 0x17, "#", 0, PERF_LOCATION);
    measure(state, [&](std::int64_t) { counter->increment(); });
}
BENCHMARK(BM_CounterIncrement);

// A timed section as the hot paths write it; the frame's hierarchy is handed
// over every 256 sections, as a frame loop would, and that cost is included.
void BM_TimingScope(benchmark::State& state)
{
    static auto* counter = perf::getTimingCounter("Bench/timing scope", 0x115, perf::SubMax, PERF_LOCATION);
    measure(state, [&](std::int64_t i) {
        {
            perf::TimingScope scope(counter);
        }
        if ((i & 255) == 255)
            perf::PerformanceCounter::handOverTimingHierarchy();
    });
}
BENCHMARK(BM_TimingScope);

// The clock read alone, which a timed section does twice.
void BM_TimerNow(benchmark::State& state)
{
    const auto& timer = perf::TimingPerformanceCounter::timer();
    measure(state, [&](std::int64_t) { benchmark::DoNotOptimize(timer.now()); });
}
BENCHMARK(BM_TimerNow);

} // namespace
