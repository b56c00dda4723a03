#pragma once
// Built-in instrumentation: counters named "Group/Name" ("Rendering/FPS",
// "Cache/hits per frame") that any code creates on first use and feeds with
// counts, sizes and durations. A process-wide registry keeps every registered
// counter with a ring of its last 64 per-frame snapshots; the frame loop calls
// PerformanceCounter::takeSnapshot() once per rendered frame and then
// handOverTimingHierarchy().
//
//   static auto* nodes = perf::getTypedCounter("Quadtree/nodes", 0, 0x35, "#nodes",
//       perf::SubMin | perf::SubMax, PERF_LOCATION);
//   nodes->setValue(n);
//
//   static auto* wait = perf::getTimingCounter("Cache/wait on Q", 0x115,
//       perf::SubMin | perf::SubMax, PERF_LOCATION);
//   { perf::TimingScope scope(wait); ... }   // adds the section's milliseconds
//
// Threads: counters are created and updated on any thread. One registry mutex
// (registryMutex(), not recursive) guards every value and statistic, the
// counter and stream lists, the name maps, the snapshot rings and both timing
// hierarchies. counterAdded and counterRemoved are emitted with it held, on
// the thread that registered or deleted the counter: their listeners only
// post events, may read the counter's name, unit, location, flags and index,
// and never call anything else of the registry or the counter (it would wait
// for the mutex they run under); connect to them while holding
// registryMutex(). takeSnapshot(), the hand-over, sample() and the
// other signals belong to the GUI thread. A timing counter's start()/stop()
// pair belongs to one thread at a time; TimingScope may be used on the same
// counter from several threads at once.

#include "foundation/Callback.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

// The instrumentation point's location: "file(line): function".
#define PERF_LOCATION (std::string(__FILE__) + "(" + std::to_string(__LINE__) + "): " + __func__)

namespace perf {

class PerformanceCounter;

// Which statistics a typed counter offers as sub-counters (made in this order).
enum SubCounterFlag : std::uint32_t { SubMin = 1, SubMax = 2, SubSum = 4, SubMean = 8 };

struct TimingEntry {
    const PerformanceCounter* counter;
    double start; // ms
    double end; // ms; 0 while the section is open
};

// The nesting of one frame's timed sections: levels[d] holds the sections
// opened at depth d. Not locked by itself: the registry's two hierarchies are
// guarded by the registry mutex. Holds at most kMaxEntries sections; further
// ones are dropped, so that a program that never hands frames over does not
// grow without bound.
class TimingHierarchy {
public:
    static constexpr std::size_t kMaxEntries = 16384;

    TimingHierarchy();
    // Opens a section at the current depth (a null counter is ignored).
    void begin(const PerformanceCounter* counter, double start);
    // Closes the innermost open section of that counter and start time; with
    // none, appends a closed entry at the deepest level.
    void end(const PerformanceCounter* counter, double start, double end);
    // One empty level, depth 0.
    void reset();

    unsigned depth() const { return m_depth; }
    const std::vector<std::vector<TimingEntry>>& levels() const { return m_levels; }
    std::size_t entryCount() const { return m_entries; }

private:
    unsigned m_depth = 0;
    std::vector<std::vector<TimingEntry>> m_levels;
    std::size_t m_entries = 0;
};

class PerformanceCounter {
public:
    enum Flag : std::uint32_t {
        Registered = 0x1,
        Reported = 0x2,
        ShowValue = 0x4,
        HasValue = 0x8,
        ResetValueAfterSnapshot = 0x10,
        ResetStatisticsAfterSnapshot = 0x20,
        Hidden = 0x40,
        ShowGraph = 0x80,
        StatisticsAtSnapshot = 0x100,
    };

    class SnapshotStream;
    using CounterSignal = Callback1<const PerformanceCounter* const>::Signal;
    using NotifySignal = Callback0<void>::Signal;

    // HasValue is cleared from flags: only values set it.
    PerformanceCounter(std::string name, std::string unit, std::string location, std::uint32_t flags);
    // Copies name, unit, location, flags and index.
    PerformanceCounter(const PerformanceCounter& other);
    PerformanceCounter& operator=(const PerformanceCounter&) = delete;
    // Unregisters a counter that carries Registered and has a name.
    virtual ~PerformanceCounter();

    const std::string& name() const { return m_name; }
    const std::string& unit() const { return m_unit; }
    const std::string& location() const { return m_location; }
    std::uint32_t flags() const { return m_flags.load(std::memory_order_acquire); }
    bool hasFlag(std::uint32_t flag) const { return (flags() & flag) != 0; }
    // Position in the registry's counter list (written under the registry
    // mutex, readable without it, so that listeners may ask for it).
    std::uint32_t index() const { return m_index.load(std::memory_order_acquire); }

    // Switch ShowValue / ShowGraph and emit counterDisplayChanged; nothing
    // happens when the bit already has the requested state. GUI thread.
    void setShowValue(bool show);
    void setShowGraph(bool show);

    // Bytes of one snapshot (0: no snapshots of a fixed size).
    virtual std::uint32_t stateSize() const { return 0; }
    // A counter of the same kind with no name, unit, location or value.
    virtual PerformanceCounter* clone() const = 0;
    // Takes the values of one snapshot; a null payload is ignored. Called
    // with the registry mutex held.
    virtual void restoreState(const void* payload) = 0;
    // Records the current values into stream (and applies the reset flags).
    // Called with the registry mutex held.
    virtual void snapshot(SnapshotStream& stream) = 0;
    virtual std::uint32_t subCounterCount() const { return 0; }
    // The i-th sub-counter; null when i >= subCounterCount().
    virtual const PerformanceCounter* subCounter(std::uint32_t) const { return nullptr; }
    virtual PerformanceCounter* subCounter(std::uint32_t) { return nullptr; }
    // The value as text (six significant digits for floating values).
    virtual std::string report() const = 0;
    virtual double asDouble() const = 0;
    // Truncated; values beyond the target's range saturate, NaN gives 0.
    virtual int asInt() const = 0;
    // Truncated through a 64-bit integer, keeping the low 32 bits.
    virtual unsigned asUnsigned() const = 0;

    // ---- the registry --------------------------------------------------
    static std::mutex& registryMutex();
    static PerformanceCounter* find(const std::string& name);
    static SnapshotStream* findStream(const std::string& name);
    // Adds a named counter with a 64-slot snapshot ring and emits
    // counterAdded. Refuses (false) a null or nameless counter, one already
    // registered and a name already taken. The get-or-create functions are
    // the ordinary way in.
    static bool registerCounter(PerformanceCounter* counter);
    // Removes the counter and its ring, renumbers the others and emits
    // counterRemoved; does nothing for a counter that is not registered.
    // Called by the destructor.
    static void unregisterCounter(PerformanceCounter* counter);
    // Once per rendered frame: stamps "TimeStamp", records one snapshot of
    // every registered counter (a counter without a value repeats its last
    // record), emits snapshotTaken and, every 64th time,
    // snapshotCycleCompleted.
    static void takeSnapshot();
    // Right after takeSnapshot(): the current hierarchy becomes the last
    // frame's, and the current one starts empty.
    static void handOverTimingHierarchy();

    // Copies taken under the registry mutex.
    static std::vector<PerformanceCounter*> counters();
    static std::vector<SnapshotStream*> streams();
    static TimingHierarchy currentTimingHierarchy();
    static TimingHierarchy lastFrameTimingHierarchy();
    static unsigned snapshotsInCycle();

    static CounterSignal& counterAdded();
    static CounterSignal& counterRemoved();
    static CounterSignal& counterDisplayChanged();
    static NotifySignal& snapshotTaken();
    static NotifySignal& snapshotCycleCompleted();

protected:
    // registryMutex() without the check that the registry exists, for
    // updates of a counter's own values.
    static std::mutex& updateMutex();
    void setFlagBits(std::uint32_t bits);
    void clearFlagBits(std::uint32_t bits);
    // The registry's current timing hierarchy (registry mutex held).
    static TimingHierarchy& currentHierarchyLocked();

private:
    friend struct RegistryAccess;

    std::string m_name;
    std::string m_unit;
    std::string m_location;
    std::atomic<std::uint32_t> m_flags;
    std::atomic<std::uint32_t> m_index { 0 };
};

// One counter's ring of snapshot records. Slot 0 of sample() is the latest.
// Appends happen under the registry mutex (takeSnapshot); sample() takes it.
class PerformanceCounter::SnapshotStream {
public:
    SnapshotStream(PerformanceCounter* counter, std::uint32_t capacity, std::uint32_t payloadSize);
    ~SnapshotStream();
    SnapshotStream(const SnapshotStream&) = delete;
    SnapshotStream& operator=(const SnapshotStream&) = delete;

    // Records one snapshot. A fixed-size stream copies at most payloadSize
    // bytes; a null payload or size 0 repeats the latest record.
    void append(const void* payload, std::uint32_t size);
    // The next slot refers to the same record as the latest (none while
    // empty).
    void repeat();
    // The counter as it was i snapshots ago, shown through one probe counter
    // that the next call overwrites; null when i is not below the number of
    // filled slots or that slot holds no record. Must not be called with the
    // registry mutex held.
    const PerformanceCounter* sample(std::uint32_t i);

    std::uint32_t capacity() const { return m_capacity; }
    std::uint32_t payloadSize() const { return m_payloadSize; }
    std::uint32_t filledSlots() const;
    std::int32_t current() const { return m_current; }
    const PerformanceCounter* counter() const { return m_counter; }

private:
    struct Record;
    const void* payloadAt(std::uint32_t i, std::uint32_t* size) const;

    PerformanceCounter* m_counter;
    std::uint32_t m_capacity;
    std::uint32_t m_payloadSize;
    std::int32_t m_current = -1;
    // Fixed size: every record lives in one block; a slot is a record's
    // offset in it (-1: none).
    std::vector<std::uint8_t> m_block;
    std::size_t m_cursor = 0;
    std::vector<std::int64_t> m_fixedSlots;
    // Variable size: records of their own, shared by two slots after a
    // repeat; a shared record is never reused in place.
    std::vector<std::shared_ptr<Record>> m_recordSlots;
    std::unique_ptr<PerformanceCounter> m_probe;
};

template <typename T> class TypedPerformanceCounter : public PerformanceCounter {
    static_assert(
        std::is_same<T, unsigned int>::value || std::is_same<T, float>::value || std::is_same<T, double>::value,
        "counters hold unsigned int, float or double");

public:
    class SubCounter;

    // The value starts at 0 (not a sample).
    TypedPerformanceCounter(
        std::string name, std::string unit, std::string location, std::uint32_t flags, std::uint32_t subCounterFlags);
    // The initial value is applied with setValue (a sample unless
    // StatisticsAtSnapshot is set).
    TypedPerformanceCounter(std::string name, std::string unit, std::string location, std::uint32_t flags,
        std::uint32_t subCounterFlags, T initial);
    ~TypedPerformanceCounter() override;

    void setValue(const T& value);
    // Adds 1 to the value; statistics and flags stay as they are.
    template <typename U = T, typename = std::enable_if_t<std::is_same<U, unsigned int>::value>> void increment()
    {
        std::lock_guard<std::mutex> lock(updateMutex());
        ++m_state.value;
    }
    // Adds n to the value in one step, like n increments.
    template <typename U = T, typename = std::enable_if_t<std::is_same<U, unsigned int>::value>> void add(unsigned n)
    {
        std::lock_guard<std::mutex> lock(updateMutex());
        m_state.value += n;
    }

    T value() const;
    T min() const;
    T max() const;
    T sum() const;
    T mean() const;
    std::uint32_t count() const;
    std::uint32_t subCounterFlags() const { return m_subCounterFlags; }

    // The statistics' start values: min the largest T, max the smallest
    // positive T (0 for unsigned int).
    static T initialMin();
    static T initialMax();

    std::uint32_t stateSize() const override { return sizeof(Payload); }
    PerformanceCounter* clone() const override;
    void restoreState(const void* payload) override;
    void snapshot(SnapshotStream& stream) override;
    std::uint32_t subCounterCount() const override { return static_cast<std::uint32_t>(m_subCounters.size()); }
    const PerformanceCounter* subCounter(std::uint32_t i) const override;
    PerformanceCounter* subCounter(std::uint32_t i) override;
    std::string report() const override;
    double asDouble() const override;
    int asInt() const override;
    unsigned asUnsigned() const override;

protected:
    // Value, statistics and HasValue after a new value (registry mutex held).
    void storeLocked(T value);
    T valueLocked() const { return m_state.value; }

private:
    struct Payload {
        T value, min, max, sum, mean;
    };
    void applyStatisticsLocked(T sample);
    void resetStatisticsLocked();
    // The mean is sum / count after every sample; the division is done when
    // the mean is read or recorded rather than on every update.
    void refreshMeanLocked() const;

    mutable Payload m_state;
    std::uint32_t m_count = 0;
    mutable bool m_meanStale = false;
    std::vector<SubCounter> m_subCounters;
    std::uint32_t m_subCounterFlags;
};

// A live view of one statistic of a typed counter ("Min", "Max", "Sum",
// "Mean"); never registered, no snapshots of its own.
template <typename T> class TypedPerformanceCounter<T>::SubCounter : public PerformanceCounter {
public:
    SubCounter(std::string name, const TypedPerformanceCounter* parent, const T* field);

    PerformanceCounter* clone() const override { return nullptr; }
    void restoreState(const void*) override { }
    void snapshot(SnapshotStream&) override { }
    std::string report() const override;
    double asDouble() const override;
    int asInt() const override;
    unsigned asUnsigned() const override;

private:
    T read() const;
    const TypedPerformanceCounter* m_parent;
    const T* m_field;
};

extern template class TypedPerformanceCounter<unsigned int>;
extern template class TypedPerformanceCounter<float>;
extern template class TypedPerformanceCounter<double>;

// Durations in milliseconds on the process-wide monotonic clock.
class TimingPerformanceCounter : public TypedPerformanceCounter<double> {
public:
    class Timer {
    public:
        virtual ~Timer();
        // The current time in milliseconds.
        virtual double now() const = 0;
    };
    static const Timer& timer();

    // Unit "ms", value 0, not running.
    TimingPerformanceCounter(
        std::string name, std::string location, std::uint32_t flags, std::uint32_t subCounterFlags);

    void addSample(double milliseconds) { setValue(milliseconds); }
    // start() while running and stop() while idle change nothing. stop()
    // sets the value to the section's length.
    void start();
    void stop();
    bool isRunning() const { return m_running; }
    double startTime() const { return m_startTime; }

    // A section timed by the caller (TimingScope): beginSection opens it in
    // the current hierarchy; endSection adds its length to the value in one
    // step (one statistics sample) and closes it. Unlike start()/stop(),
    // these keep no state in the counter, so several threads may time
    // sections of one counter at once.
    void beginSection(double start);
    void endSection(double start, double end);

private:
    double m_startTime = 0.0;
    bool m_running = false;
};

// Times a section of code into a timing counter: the section's milliseconds
// are added to the counter's value, so that several sections within one frame
// add up (with ResetValueAfterSnapshot the value is per frame). A null
// counter times nothing.
class TimingScope {
public:
    explicit TimingScope(TimingPerformanceCounter* counter);
    ~TimingScope();
    TimingScope(const TimingScope&) = delete;
    TimingScope& operator=(const TimingScope&) = delete;

private:
    TimingPerformanceCounter* m_counter;
    double m_start = 0.0;
};

// Get-or-create. A registered counter of that name is returned when it is of
// the requested kind (a timing counter counts as a double counter), null when
// it is of another kind. Otherwise a new counter is made with flags |
// Registered and, when it has a name and flags held Registered, registered;
// a counter that is not registered belongs to the caller.
TypedPerformanceCounter<unsigned int>* getTypedCounter(const std::string& name, unsigned int initial,
    std::uint32_t flags, const std::string& unit, std::uint32_t subCounterFlags, const std::string& location);
TypedPerformanceCounter<unsigned int>* getTypedCounterNoLocation(const std::string& name, std::uint32_t flags,
    const std::string& unit, std::uint32_t subCounterFlags, const std::string& location);
TypedPerformanceCounter<float>* getFloatCounter(const std::string& name, std::uint32_t flags, const std::string& unit,
    std::uint32_t subCounterFlags, const std::string& location);
TypedPerformanceCounter<double>* getDoubleCounter(const std::string& name, double initial, std::uint32_t flags,
    const std::string& unit, std::uint32_t subCounterFlags, const std::string& location);
TimingPerformanceCounter* getTimingCounter(
    const std::string& name, std::uint32_t flags, std::uint32_t subCounterFlags, const std::string& location);

} // namespace perf
