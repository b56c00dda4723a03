#pragma once
// The tile cache's performance counters, resolved once and fed from any
// thread. The names, flags and units are those the benchmark view and the
// on-screen counters know ("Cache/hits per frame", "IO/Deleted Entries", ...).
//
//   cachecounters::increment(cachecounters::HitsPerFrame);
//   { cachecounters::Timing t(cachecounters::ProcessRequestTime); ... }
//
// The counters live in the process-wide registry of foundation's performance
// counters (made on first use); per-frame counts are reset by its per-frame
// snapshot.

#include <cstdint>

namespace cachecounters {

enum Id {
    RequestsPerFrame, // "Cache/requests per frame"
    MissesPerFrame, // "Cache/misses per frame"
    HitsPerFrame, // "Cache/hits per frame"
    AlreadyQueued, // "Cache/already queued"
    CompressedCacheHits, // "Cache/compressed cache hits"
    FailedRequests, // "Cache/failed requests"
    InstantiationQEntries, // "Instantiation/Q Entries"
    InstantiationEntries, // "Instantiation/Entries"
    InstantiationPostponed, // "Instantiation/Postponed Entries"
    IOQueueEntries, // "IO/Queue Entries"
    IODeletedEntries, // "IO/Deleted Entries"
    AsyncInFlightCount, // "AsyncIO/InFlightCount"
    AsyncQueueEntries, // "AsyncIO/Queue Entries"
    AsyncDelayedEntries, // "AsyncIO/Delayed Entries"
    AsyncDeletedEntries, // "AsyncIO/Deleted Entries"
    AsyncIOPerformed, // "AsyncIO/IO performed"
    CacheNodes, // "Cache/Nodes"
    kCounterCount
};

enum TimingId {
    ProcessRequestTime, // "Cache/process request time"
    FetchRequestTime, // "Cache/fetch req time"
    NextRequestFrameTime, // "Cache/next request frame"
    RequestCompletionTime, // "Cache/Request completion time"
    WaitOnQueue, // "Cache/wait on Q"
    kTimingCount
};

const char* name(Id id);
const char* name(TimingId id);

void increment(Id id);
// n increments in one step (hot paths count locally and add once).
void add(Id id, unsigned n);
void set(Id id, unsigned value);
// "Cache/Size" in MB.
void setCacheSizeMB(float megabytes);

// The counter's current value (what the frame has counted so far).
unsigned value(Id id);
float cacheSizeMB();

// The frame's end as the render loop marks it: takes the registry's snapshot,
// which resets the per-frame counts.
void frameEnded();

// The current time on the timing counters' clock, in milliseconds.
double nowMs();
// Adds a section of the given length, begun at start (ms), to a timing
// counter: what several timed calls measured, added in one step.
void addTime(TimingId id, double start, double milliseconds);

// A cheaper clock for the many short sections of the render thread (every
// request times itself): ticks of the processor's invariant time-stamp
// counter where there is one, else of the steady clock. Differences of
// ticks convert to milliseconds, ticks to points of nowMs()'s clock.
std::uint64_t ticks();
double ticksToMs(std::uint64_t ticks);
double tickToNowMs(std::uint64_t tick);

// Adds the time between construction and destruction to a timing counter.
class Timing {
public:
    explicit Timing(TimingId id);
    ~Timing();
    Timing(const Timing&) = delete;
    Timing& operator=(const Timing&) = delete;

private:
    TimingId m_id;
    double m_start; // ms
};

} // namespace cachecounters
