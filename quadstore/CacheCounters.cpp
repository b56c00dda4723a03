#include "quadstore/CacheCounters.h"

#include "foundation/PerformanceCounter.h"

#include <chrono>

namespace cachecounters {

namespace {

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
    registry();
    perf::PerformanceCounter::takeSnapshot();
    perf::PerformanceCounter::handOverTimingHierarchy();
}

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
