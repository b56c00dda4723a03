/*
 * Keeps the cache's performance counters and the clocks that time its work. Two tables describe
 * the counters; the first access to the registry creates them, and the update and read functions
 * then reach them by id. Times come from the steady clock in milliseconds or from raw ticks that
 * are converted to the same scale later. frameEnded closes a frame with a snapshot and hands over
 * its timed sections.
 */
#include "quadstore/CacheCounters.h"

#include "foundation/PerformanceCounter.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace cachecounters {

namespace {

// A row is found by the value of its Id, so the rows must stay in the order of the enumerators; a
// row out of place would send counts to the wrong counter.
struct CounterSpec {
    const char* name;
    std::uint32_t flags;
    const char* unit;
    std::uint32_t subCounters; // 1 Min, 2 Max, 4 Sum, 8 Mean
    bool initialValue; // made with an initial value of 0
};

// Flags: 0x1 registered, 0x2 reported, 0x4 shown, 0x10 reset after each
// snapshot, 0x100 statistics at snapshot.
const CounterSpec kCounters[kCounterCount] = {
    { "Cache/requests per frame", 0x117, "#requests", 2, true },
    { "Cache/misses per frame", 0x117, "#requests", 2, true },
    { "Cache/hits per frame", 0x117, "#requests", 2, true },
    { "Cache/already queued", 0x117, "#requests", 2, true },
    { "Cache/compressed cache hits", 0x117, "#requests", 2, true },
    { "Cache/failed requests", 0x117, "#requests", 2, true },
    { "Instantiation/Q Entries", 0x7, "#entries", 2, true },
    { "Instantiation/Entries", 0x17, "#entries", 0, true },
    { "Instantiation/Postponed Entries", 0x17, "#entries", 0, true },
    { "IO/Queue Entries", 0x7, "#entries", 0, true },
    { "IO/Deleted Entries", 0x17, "#entries", 0, true },
    { "AsyncIO/InFlightCount", 0x7, "#requests", 0, true },
    { "AsyncIO/Queue Entries", 0x7, "#entries", 0, true },
    { "AsyncIO/Delayed Entries", 0x17, "#entries", 0, true },
    { "AsyncIO/Deleted Entries", 0x17, "#entries", 0, true },
    { "AsyncIO/IO performed", 0x17, "#requests", 0, true },
    { "Cache/Nodes", 0x7, "#nodes", 0, false },
};

// Rows are found by TimingId in the same way, and subCounters uses the same bits: 2 | 8 asks for
// maximum and mean.
struct TimingSpec {
    const char* name;
    std::uint32_t flags;
    std::uint32_t subCounters;
};

const TimingSpec kTimings[kTimingCount] = {
    { "Cache/process request time", 0x117, 2 | 8 },
    { "Cache/fetch req time", 0x117, 2 },
    { "Cache/next request frame", 0x117, 2 },
    { "Cache/Request completion time", 0x117, 2 },
    { "Cache/wait on Q", 0x115, 1 | 2 },
};

const char* kCacheSizeName = "Cache/Size";

// The pointers start as null and the functions below test them, so without a counter an update
// does nothing and a read gives 0.
struct Registry {
    perf::TypedPerformanceCounter<unsigned int>* counters[kCounterCount] = {};
    perf::TimingPerformanceCounter* timings[kTimingCount] = {};
    perf::TypedPerformanceCounter<float>* cacheSize = nullptr;

    Registry()
    {
        const std::string location = PERF_LOCATION;
        for (int i = 0; i < kCounterCount; ++i) {
            const CounterSpec& s = kCounters[i];
            counters[i] = s.initialValue
                ? perf::getTypedCounter(s.name, 0u, s.flags, s.unit, s.subCounters, location)
                : perf::getTypedCounterNoLocation(s.name, s.flags, s.unit, s.subCounters, location);
        }
        for (int i = 0; i < kTimingCount; ++i)
            timings[i] = perf::getTimingCounter(kTimings[i].name, kTimings[i].flags, kTimings[i].subCounters, location);
        cacheSize = perf::getFloatCounter(kCacheSizeName, 0x7, "MB", 0, location);
    }
};

Registry& registry()
{
    // Built at first use, and once even when several threads arrive together.
    static Registry r;
    return r;
}

} // namespace

double nowMs()
{
    // The timing counters' clock (steady, in milliseconds), read directly:
    // requests time themselves with it.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
bool hasInvariantTsc()
{
    // Bit 8 of EDX in this leaf marks a time stamp counter that runs at a constant rate whatever
    // the core's frequency. __get_cpuid returns 0 where the leaf does not exist, and d is then not
    // consulted.
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(0x80000007u, &a, &b, &c, &d) && (d & (1u << 8)) != 0;
}
#endif

std::uint64_t steadyNs()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The tick source and the point both clocks were read together at first use;
// the ticks' length is measured against the steady clock over the time since
// (and kept once that time is long enough to give it precisely).
struct TickClock {
    bool tsc = false;
    std::uint64_t tick0 = 0;
    double ms0 = 0.0;
    std::atomic<double> msPerTick { 0.0 };

    TickClock()
    {
#if defined(__x86_64__) || defined(__i386__)
        // Must be settled before read(), which picks its source by it; ticks of two different
        // sources could not be subtracted.
        tsc = hasInvariantTsc();
#endif
        ms0 = nowMs();
        tick0 = read();
    }
    std::uint64_t read() const
    {
#if defined(__x86_64__) || defined(__i386__)
        if (tsc)
            return __rdtsc();
#endif
        return steadyNs();
    }
    double rate()
    {
        // Ticks are nanoseconds here, so the factor is fixed.
        if (!tsc)
            return 1e-6;
        const double kept = msPerTick.load(std::memory_order_relaxed);
        if (kept > 0.0)
            return kept;
        const double ms = nowMs() - ms0;
        const std::uint64_t elapsed = read() - tick0;
        if (elapsed == 0 || ms <= 0.0)
            return 1e-6; // too early to tell: about a GHz
        const double r = ms / static_cast<double>(elapsed);
        // During the first second each call measures anew, so early conversions of the same tick
        // can differ slightly. After that the rate is kept: 3,000,000,000 ticks in 1000 ms give
        // about 3.33e-7 ms per tick. Relaxed order is enough because no other data is published
        // with the value.
        if (ms >= 1000.0)
            msPerTick.store(r, std::memory_order_relaxed);
        return r;
    }
};

TickClock& tickClock()
{
    static TickClock clock;
    return clock;
}

} // namespace

std::uint64_t ticks()
{
    return tickClock().read();
}

double ticksToMs(std::uint64_t ticks)
{
    return static_cast<double>(ticks) * tickClock().rate();
}

double tickToNowMs(std::uint64_t tick)
{
    TickClock& clock = tickClock();
    // A tick taken before tick0 makes the unsigned difference wrap; the signed cast turns it back
    // into a negative one. With tick0 = 1000 and tick = 900 the result is -100, a time slightly
    // before ms0.
    const double since = static_cast<double>(static_cast<std::int64_t>(tick - clock.tick0));
    return clock.ms0 + since * clock.rate();
}

// Records an interval that was already measured, as a section opened and closed at once. The start
// belongs on the clock of nowMs, which Timing uses for its sections.
void addTime(TimingId id, double start, double milliseconds)
{
    if (auto* c = registry().timings[id]) {
        c->beginSection(start);
        c->endSection(start, start + milliseconds);
    }
}

const char* name(Id id)
{
    return kCounters[id].name;
}

const char* name(TimingId id)
{
    return kTimings[id].name;
}

void increment(Id id)
{
    if (auto* c = registry().counters[id])
        c->increment();
}

void add(Id id, unsigned n)
{
    if (n == 0)
        return;
    if (auto* c = registry().counters[id])
        c->add(n);
}

void set(Id id, unsigned value)
{
    if (auto* c = registry().counters[id])
        c->setValue(value);
}

void setCacheSizeMB(float megabytes)
{
    if (auto* c = registry().cacheSize)
        c->setValue(megabytes);
}

unsigned value(Id id)
{
    auto* c = registry().counters[id];
    return c ? c->value() : 0;
}

float cacheSizeMB()
{
    auto* c = registry().cacheSize;
    return c ? c->value() : 0.0f;
}

void frameEnded()
{
    // Creates the counters before the snapshot even if nothing has touched them yet.
    registry();
    perf::PerformanceCounter::takeSnapshot();
    perf::PerformanceCounter::handOverTimingHierarchy();
}

// The section lasts as long as the object: the destructor closes it with the same start, so nested
// scopes close innermost first.
Timing::Timing(TimingId id)
    : m_id(id)
    , m_start(nowMs())
{
    if (auto* c = registry().timings[m_id])
        c->beginSection(m_start);
}

Timing::~Timing()
{
    if (auto* c = registry().timings[m_id])
        c->endSection(m_start, nowMs());
}

} // namespace cachecounters
