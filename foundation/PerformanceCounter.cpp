/*
 * Collects named performance values and keeps their recent history. Counters and their streams
 * live in one registry behind one mutex: getOrCreate() hands out a counter by name, updates change
 * its state, and takeSnapshot() records the states in rings, from which SnapshotStream::sample()
 * restores them. Timed sections also enter a TimingHierarchy, which handOverTimingHierarchy()
 * turns into that of the last frame. The mutex is not recursive: methods ending in Locked expect
 * the caller to hold it, and the registry has to exist before a caller locks it and reaches for
 * the registry.
 */
#include "foundation/PerformanceCounter.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>

namespace perf {

using SnapshotStream = PerformanceCounter::SnapshotStream;

// ---- registry ------------------------------------------------------------

struct Registry {
    // Parallel to streams: both vectors grow and shrink together, and a counter's index is its
    // position here.
    std::vector<PerformanceCounter*> counters;
    std::vector<std::unique_ptr<SnapshotStream>> streams; // stream i belongs to counter i
    std::map<std::string, PerformanceCounter*> counterByName;
    std::map<std::string, SnapshotStream*> streamByName;
    TimingHierarchy current;
    TimingHierarchy lastFrame;
    PerformanceCounter::CounterSignal counterAdded;
    PerformanceCounter::CounterSignal counterRemoved;
    PerformanceCounter::CounterSignal counterDisplayChanged;
    PerformanceCounter::NotifySignal snapshotTaken;
    PerformanceCounter::NotifySignal snapshotCycleCompleted;
    // Runs from 0 to kRingCapacity - 1 and wraps in takeSnapshot().
    unsigned snapshotsInCycle = 0;
    // Also listed in counters; set to null at exit just before the counter is deleted, so that
    // takeSnapshot() skips it.
    TypedPerformanceCounter<double>* timeStamp = nullptr;
};

// Privileged access of the registry code to a counter's index.
struct RegistryAccess {
    static void setIndex(PerformanceCounter* counter, std::uint32_t index)
    {
        counter->m_index.store(index, std::memory_order_release);
    }
};

namespace {

// Slots in each registered counter's stream, and also the number of snapshots in a cycle: when a
// cycle completes, the rings have moved on by one full turn.
constexpr std::uint32_t kRingCapacity = 64;

// The registry mutex itself. Never destroyed: counters may be updated by
// static destructors.
std::mutex& rawMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

std::atomic<Registry*> g_registry { nullptr };

// The caller holds the mutex and has checked that the name is free; emplace() would otherwise keep
// the old map entries while the vectors still grew. The signal goes out with the mutex held, so a
// listener that runs inside emit() must not call find(), counters() or anything else that locks
// it.
void registerLocked(Registry& r, PerformanceCounter* counter)
{
    r.counters.push_back(counter);
    r.streams.push_back(std::make_unique<SnapshotStream>(counter, kRingCapacity, counter->stateSize()));
    r.counterByName.emplace(counter->name(), counter);
    r.streamByName.emplace(counter->name(), r.streams.back().get());
    RegistryAccess::setIndex(counter, static_cast<std::uint32_t>(r.counters.size() - 1));
    r.counterAdded.emit(counter);
}

// The TimeStamp constructor stores an initial value and takes the mutex for it, so the lock here
// comes after the construction.
Registry* makeRegistry()
{
    auto* r = new Registry;
    // "TimeStamp" is always the first counter. Made directly: the
    // get-or-create functions need the registry that is being made.
    r->timeStamp = new TypedPerformanceCounter<double>("TimeStamp", "ms", PERF_LOCATION,
        PerformanceCounter::Registered | PerformanceCounter::Reported | PerformanceCounter::Hidden, 0, 0.0);
    std::lock_guard<std::mutex> lock(rawMutex());
    registerLocked(*r, r->timeStamp);
    return r;
}

// At exit every counter still registered is deleted, the last first; each
// deletion unregisters it and emits counterRemoved. The registry itself (and
// the mutex) stay, so that late users find a consistent, empty registry.
struct RegistryCleanup {
    ~RegistryCleanup()
    {
        Registry* r = g_registry.load();
        for (;;) {
            PerformanceCounter* last = nullptr;
            {
                // The lock ends before the delete, because the counter's destructor takes the same
                // mutex in unregisterCounter(). TimeStamp, being first in the list, is deleted
                // last.
                std::lock_guard<std::mutex> lock(rawMutex());
                if (r->counters.empty())
                    break;
                last = r->counters.back();
                if (last == r->timeStamp)
                    r->timeStamp = nullptr;
            }
            delete last;
        }
    }
};

// The static initialisation makes the registry once, even when several threads arrive together. It
// locks the mutex inside makeRegistry(), so a first call from a thread that already holds the
// mutex would block on itself.
Registry& registry()
{
    static Registry* instance = [] {
        Registry* r = makeRegistry();
        g_registry.store(r);
        return r;
    }();
    static RegistryCleanup cleanup;
    return *instance;
}

class MonotonicPerformanceTimer : public TimingPerformanceCounter::Timer {
public:
    // Milliseconds since the steady clock's epoch: 2,500,000 ns gives 2.5. Only differences
    // between two readings are meaningful as durations.
    double now() const override
    {
        const auto ns
            = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                  .count();
        return static_cast<double>(static_cast<long double>(ns) * 1000.0L / 1.0e9L);
    }
};

// Returns the counter of that name, or makes one through make(). A name that is taken by a counter
// of another type gives null. An existing counter is returned as it is: the flags and whatever
// make() would have passed on are ignored.
template <typename Wanted, typename Make> Wanted* getOrCreate(const std::string& name, std::uint32_t flags, Make make)
{
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(rawMutex());
        auto it = r.counterByName.find(name);
        if (it != r.counterByName.end())
            return dynamic_cast<Wanted*>(it->second);
    }
    // Constructors take the registry mutex themselves (an initial value is a
    // sample), so the counter is made outside it; the lookup is repeated
    // under the mutex together with the registration.
    Wanted* made = make(flags | PerformanceCounter::Registered);
    // Such a counter stays out of the registry: find() does not see it, takeSnapshot() does not
    // record it and the cleanup at exit does not delete it, so it belongs to the caller.
    if (name.empty() || !(flags & PerformanceCounter::Registered))
        return made;
    PerformanceCounter* existing = nullptr;
    {
        std::lock_guard<std::mutex> lock(rawMutex());
        auto it = r.counterByName.find(name);
        if (it == r.counterByName.end()) {
            registerLocked(r, made);
            return made;
        }
        existing = it->second;
    }
    // The deletion happens outside the lock since the destructor takes the mutex. The name now
    // maps to the other counter, so unregisterCounter() leaves that entry alone.
    delete made; // another thread registered the name first
    return dynamic_cast<Wanted*>(existing);
}

// Copies the raw bytes of the payload, so T must be trivially copyable.
template <typename T> void appendPayload(SnapshotStream& stream, const T& payload)
{
    stream.append(&payload, static_cast<std::uint32_t>(sizeof payload));
}

} // namespace

// ---- TimingHierarchy -------------------------------------------------------

TimingHierarchy::TimingHierarchy()
    : m_levels(1)
{
}

// Opens a section at the current depth and steps one level down. m_depth stays below
// m_levels.size(), because a new level is added as soon as the two meet. Opening A and then B
// inside it puts A in level 0 and B in level 1, and leaves depth 2 with three levels. Once
// kMaxEntries is reached, sections are dropped without changing the depth.
void TimingHierarchy::begin(const PerformanceCounter* counter, double start)
{
    if (!counter || m_entries >= kMaxEntries)
        return;
    m_levels[m_depth].push_back({ counter, start, 0.0 });
    ++m_entries;
    ++m_depth;
    if (m_depth == m_levels.size())
        m_levels.emplace_back();
}

// Closes the section that begin() opened with the same counter and start. The start times are
// compared exactly, so callers must pass the identical value to both calls. An end of 0.0 marks a
// section as still open.
void TimingHierarchy::end(const PerformanceCounter* counter, double start, double end)
{
    // Searches from the deepest level up and leaves out the last one: begin() adds a level below
    // every section it opens, so no open section can lie there. Only the newest entry of a level
    // is looked at.
    for (std::size_t i = m_levels.size() - 1; i-- > 0;) {
        auto& level = m_levels[i];
        if (level.empty())
            continue;
        TimingEntry& last = level.back();
        // Only an open section matches: closing one twice must not lower the
        // depth twice.
        if (last.counter == counter && last.start == start && last.end == 0.0) {
            last.end = end;
            if (m_depth > 0)
                --m_depth;
            return;
        }
    }
    // No open section matched, for instance because reset() ran between begin and end. The section
    // is then recorded already closed, in the last level, and the depth stays as it is.
    if (m_entries >= kMaxEntries)
        return;
    m_levels.back().push_back({ counter, start, end });
    ++m_entries;
}

// Forgets open sections as well; the end() of such a section later takes the unmatched path.
void TimingHierarchy::reset()
{
    m_levels.resize(1);
    m_levels[0].clear();
    m_depth = 0;
    m_entries = 0;
}

// ---- PerformanceCounter ----------------------------------------------------

PerformanceCounter::PerformanceCounter(std::string name, std::string unit, std::string location, std::uint32_t flags)
    : m_name(std::move(name))
    , m_unit(std::move(unit))
    , m_location(std::move(location))
    , m_flags(flags & ~HasValue)
{
}

// The copy carries the name, the flags and the index but is not in the registry itself.
// unregisterCounter() compares addresses, so destroying a copy does not remove the original.
PerformanceCounter::PerformanceCounter(const PerformanceCounter& other)
    : m_name(other.m_name)
    , m_unit(other.m_unit)
    , m_location(other.m_location)
    , m_flags(other.flags())
    , m_index(other.index())
{
}

// A typed counter has already unregistered itself in its own destructor; this second call then
// finds no entry pointing to it and does nothing.
PerformanceCounter::~PerformanceCounter()
{
    if (hasFlag(Registered) && !m_name.empty())
        unregisterCounter(this);
}

// Atomic, because flags are also changed without the mutex, for example by setShowValue() while
// another thread sets HasValue. A plain read and write could lose one of the two bits.
void PerformanceCounter::setFlagBits(std::uint32_t bits)
{
    m_flags.fetch_or(bits, std::memory_order_acq_rel);
}

void PerformanceCounter::clearFlagBits(std::uint32_t bits)
{
    m_flags.fetch_and(~bits, std::memory_order_acq_rel);
}

// Emits counterDisplayChanged only on a real change, and without holding the registry mutex.
void PerformanceCounter::setShowValue(bool show)
{
    if (hasFlag(ShowValue) == show)
        return;
    show ? setFlagBits(ShowValue) : clearFlagBits(ShowValue);
    counterDisplayChanged().emit(this);
}

void PerformanceCounter::setShowGraph(bool show)
{
    if (hasFlag(ShowGraph) == show)
        return;
    show ? setFlagBits(ShowGraph) : clearFlagBits(ShowGraph);
    counterDisplayChanged().emit(this);
}

std::mutex& PerformanceCounter::registryMutex()
{
    // The registry is made first, so that a caller may hold the mutex while
    // it reaches the registry's signals or lists for the first time.
    registry();
    return rawMutex();
}

// The same mutex as registryMutex(), but without making the registry. A holder must not be the
// first to reach the registry, since making it locks this mutex.
std::mutex& PerformanceCounter::updateMutex()
{
    return rawMutex();
}

// The lock covers only the lookup. The pointer returned is valid until that counter is deleted,
// which the caller has to rule out itself.
PerformanceCounter* PerformanceCounter::find(const std::string& name)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(rawMutex());
    auto it = r.counterByName.find(name);
    return it == r.counterByName.end() ? nullptr : it->second;
}

SnapshotStream* PerformanceCounter::findStream(const std::string& name)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(rawMutex());
    auto it = r.streamByName.find(name);
    return it == r.streamByName.end() ? nullptr : it->second;
}

// Returns false for null, an empty name, a name already taken or a counter already listed. The
// mutex is taken here, so the caller must not hold it. The cleanup at exit deletes what is still
// listed, so the counter must come from new or be unregistered before.
bool PerformanceCounter::registerCounter(PerformanceCounter* counter)
{
    if (!counter || counter->name().empty())
        return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(rawMutex());
    if (r.counterByName.count(counter->name()))
        return false;
    for (PerformanceCounter* c : r.counters)
        if (c == counter)
            return false;
    registerLocked(r, counter);
    return true;
}

// Reads g_registry instead of calling registry(), so that deleting a counter never creates the
// registry. Afterwards the counter's stream is gone and pointers from findStream() or streams() to
// it dangle.
void PerformanceCounter::unregisterCounter(PerformanceCounter* counter)
{
    Registry* r = g_registry.load();
    if (!counter || !r)
        return;
    std::lock_guard<std::mutex> lock(rawMutex());
    auto it = r->counterByName.find(counter->name());
    // The name may belong to another counter (a duplicate that lost the
    // race to register, or a copy): only the registered one is removed.
    if (it == r->counterByName.end() || it->second != counter)
        return;
    r->counterByName.erase(it);
    // The map entries hold plain pointers and go before the stream that they point to is
    // destroyed.
    r->streamByName.erase(counter->name());
    for (std::size_t i = 0; i < r->counters.size(); ++i) {
        if (r->counters[i] == counter) {
            r->counters.erase(r->counters.begin() + static_cast<std::ptrdiff_t>(i));
            r->streams.erase(r->streams.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    // Closes the gap in the numbering: when the counter at 1 of three is removed, the one at 2
    // becomes 1. The removed counter keeps its old index.
    for (std::size_t i = 0; i < r->counters.size(); ++i)
        RegistryAccess::setIndex(r->counters[i], static_cast<std::uint32_t>(i));
    // Emitted with the mutex held, as counterAdded is, but only once lists, maps and indices agree
    // again.
    r->counterRemoved.emit(counter);
}

// Records one slot in every stream. Counters without a value repeat their last record, so the
// streams advance in step and sample(i) refers to the same snapshot in each stream that reaches
// back that far.
void PerformanceCounter::takeSnapshot()
{
    Registry& r = registry();
    const double now = TimingPerformanceCounter::timer().now();
    bool cycleCompleted = false;
    // Done before the lock is taken, because setValue() locks the mutex itself.
    if (r.timeStamp)
        r.timeStamp->setValue(now);
    {
        std::lock_guard<std::mutex> lock(rawMutex());
        for (auto& entry : r.streamByName) {
            auto it = r.counterByName.find(entry.first);
            PerformanceCounter* counter = it == r.counterByName.end() ? nullptr : it->second;
            if (counter && counter->hasFlag(HasValue))
                counter->snapshot(*entry.second);
            else
                entry.second->repeat();
        }
        // With 64 slots, the 64th call brings the count to 64, resets it to 0 and reports a
        // completed cycle.
        if (++r.snapshotsInCycle >= kRingCapacity) {
            r.snapshotsInCycle = 0;
            cycleCompleted = true;
        }
    }
    // Sent after the lock is released, so listeners may call find(), streams() or sample().
    r.snapshotTaken.emit();
    if (cycleCompleted)
        r.snapshotCycleCompleted.emit();
}

// Called at the frame boundary. Sections still open are copied with an end of 0.0; their later
// end() is recorded as a closed entry in the new hierarchy.
void PerformanceCounter::handOverTimingHierarchy()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(rawMutex());
    r.lastFrame = r.current;
    r.current.reset();
}

// Returns a copy, so the caller can walk the list without the mutex while others register. The
// counters themselves are not kept alive by it.
std::vector<PerformanceCounter*> PerformanceCounter::counters()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(rawMutex());
    return r.counters;
}

std::vector<SnapshotStream*> PerformanceCounter::streams()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(rawMutex());
    std::vector<SnapshotStream*> list;
    list.reserve(r.streams.size());
    for (auto& s : r.streams)
        list.push_back(s.get());
    return list;
}

// A copy taken under the mutex; later sections do not change it.
TimingHierarchy PerformanceCounter::currentTimingHierarchy()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(rawMutex());
    return r.current;
}

TimingHierarchy PerformanceCounter::lastFrameTimingHierarchy()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(rawMutex());
    return r.lastFrame;
}

unsigned PerformanceCounter::snapshotsInCycle()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(rawMutex());
    return r.snapshotsInCycle;
}

// The caller must hold the mutex and must have called registry() before locking it. If this call
// had to make the registry, makeRegistry() would lock the mutex a second time.
TimingHierarchy& PerformanceCounter::currentHierarchyLocked()
{
    return registry().current;
}

// This and the following accessors return references that stay valid to the end of the process,
// since the registry is never destroyed.
PerformanceCounter::CounterSignal& PerformanceCounter::counterAdded()
{
    return registry().counterAdded;
}
PerformanceCounter::CounterSignal& PerformanceCounter::counterRemoved()
{
    return registry().counterRemoved;
}
PerformanceCounter::CounterSignal& PerformanceCounter::counterDisplayChanged()
{
    return registry().counterDisplayChanged;
}
PerformanceCounter::NotifySignal& PerformanceCounter::snapshotTaken()
{
    return registry().snapshotTaken;
}
PerformanceCounter::NotifySignal& PerformanceCounter::snapshotCycleCompleted()
{
    return registry().snapshotCycleCompleted;
}

// ---- SnapshotStream ----------------------------------------------------------

struct SnapshotStream::Record {
    std::uint32_t capacity;
    std::uint32_t used;
    std::vector<std::uint8_t> bytes;
};

SnapshotStream::SnapshotStream(PerformanceCounter* counter, std::uint32_t capacity, std::uint32_t payloadSize)
    : m_counter(counter)
    , m_capacity(capacity)
    , m_payloadSize(payloadSize)
{
    // A known payload size selects one preallocated block: 64 slots with 40 byte payloads take 64
    // * (40 + 8) = 3072 bytes. Size 0 selects separately allocated records, whose size may change
    // from one append to the next.
    if (m_payloadSize > 0) {
        m_block.assign(static_cast<std::size_t>(m_capacity) * (m_payloadSize + 8u), 0);
        m_fixedSlots.reserve(m_capacity);
    } else {
        m_recordSlots.reserve(m_capacity);
    }
}

SnapshotStream::~SnapshotStream() = default;

// Grows by one with each append() or repeat() until it reaches the capacity, then stays there.
std::uint32_t SnapshotStream::filledSlots() const
{
    return static_cast<std::uint32_t>(m_payloadSize > 0 ? m_fixedSlots.size() : m_recordSlots.size());
}

// Moves to the next slot and copies the payload into it. The stream takes no lock here;
// takeSnapshot() calls it with the registry mutex held. An empty payload counts as a repeat, so
// the slot is still used up.
void SnapshotStream::append(const void* payload, std::uint32_t size)
{
    if (!payload || size == 0) {
        repeat();
        return;
    }
    if (m_capacity == 0)
        return;
    // Before the first slot m_current is -1, which gives slot 0; in a ring of 64, slot 63 is
    // followed by 0.
    m_current = static_cast<std::int32_t>((static_cast<std::uint32_t>(m_current + 1)) % m_capacity);
    if (m_payloadSize > 0) {
        // A payload longer than the fixed size is cut off at that size, so it cannot run into the
        // next record.
        const std::uint32_t used = size < m_payloadSize ? size : m_payloadSize;
        // m_cursor moves separately from m_current, because repeat() uses a slot but no record. A
        // record is overwritten only after m_capacity appends; those have filled as many newer
        // slots, so no slot still points to it.
        if (m_fixedSlots.size() < m_capacity)
            m_fixedSlots.push_back(static_cast<std::int64_t>(m_cursor));
        else
            m_fixedSlots[static_cast<std::size_t>(m_current)] = static_cast<std::int64_t>(m_cursor);
        // A record is two 4 byte sizes followed by the payload at offset 8. payloadAt() reads the
        // size at offset 4.
        std::uint8_t* record = m_block.data() + m_cursor;
        std::memcpy(record, &used, 4);
        std::memcpy(record + 4, &used, 4);
        std::memcpy(record + 8, payload, used);
        m_cursor += m_payloadSize + 8u;
        // The block holds a whole number of records, so the cursor lands exactly on its end before
        // it wraps.
        if (m_cursor >= m_block.size())
            m_cursor = 0;
        return;
    }
    auto fresh = [&] {
        auto record = std::make_shared<Record>();
        record->capacity = size;
        record->used = size;
        record->bytes.assign(
            static_cast<const std::uint8_t*>(payload), static_cast<const std::uint8_t*>(payload) + size);
        return record;
    };
    // While the ring is filling, the slot pushed here has the index m_current, since both start
    // together and advance by one.
    if (m_recordSlots.size() < m_capacity) {
        m_recordSlots.push_back(fresh());
        return;
    }
    auto& slot = m_recordSlots[static_cast<std::size_t>(m_current)];
    // A record that another slot still refers to (after a repeat) keeps its
    // bytes; it is replaced instead of overwritten.
    if (!slot || slot.use_count() > 1 || size > slot->capacity) {
        slot = fresh();
    } else {
        // Reuses the allocation and keeps its capacity: a record of 100 bytes that takes 60 now
        // can still take 90 later.
        slot->used = size;
        std::memcpy(slot->bytes.data(), payload, size);
    }
}

// Lets the next slot refer to the same record as the current one, without copying bytes. A stream
// that has no record yet gets an empty slot, offset -1 or a null pointer, and repeating that gives
// another empty slot.
void SnapshotStream::repeat()
{
    if (m_capacity == 0)
        return;
    const std::int32_t previous = m_current;
    m_current = static_cast<std::int32_t>((static_cast<std::uint32_t>(m_current + 1)) % m_capacity);
    if (m_payloadSize > 0) {
        const std::int64_t record = previous < 0 ? -1 : m_fixedSlots[static_cast<std::size_t>(previous)];
        if (m_fixedSlots.size() < m_capacity)
            m_fixedSlots.push_back(record);
        else
            m_fixedSlots[static_cast<std::size_t>(m_current)] = record;
        return;
    }
    std::shared_ptr<Record> record = previous < 0 ? nullptr : m_recordSlots[static_cast<std::size_t>(previous)];
    if (m_recordSlots.size() < m_capacity)
        m_recordSlots.push_back(std::move(record));
    else
        m_recordSlots[static_cast<std::size_t>(m_current)] = std::move(record);
}

// Finds the payload i snapshots back, where 0 is the newest. Returns null for an empty slot or one
// not yet filled, and then leaves *size alone. The pointer leads into the ring, so it must be used
// before the mutex is released.
const void* SnapshotStream::payloadAt(std::uint32_t i, std::uint32_t* size) const
{
    const std::uint32_t filled = filledSlots();
    if (i >= filled || m_current < 0)
        return nullptr;
    // The capacity is added first so that the unsigned subtraction cannot go below zero: with 64
    // slots, current slot 2 and i = 5, this is 61.
    const std::size_t slot = (static_cast<std::uint32_t>(m_current) + m_capacity - i) % m_capacity;
    if (m_payloadSize > 0) {
        const std::int64_t offset = m_fixedSlots[slot];
        if (offset < 0)
            return nullptr;
        const std::uint8_t* record = m_block.data() + offset;
        std::memcpy(size, record + 4, 4);
        return record + 8;
    }
    const auto& record = m_recordSlots[slot];
    if (!record)
        return nullptr;
    *size = record->used;
    return record->bytes.data();
}

// Restores a recorded state into one probe counter owned by the stream. Every call returns that
// same object, so the next call overwrites the result; copy the values out before asking for
// another sample.
const PerformanceCounter* SnapshotStream::sample(std::uint32_t i)
{
    std::lock_guard<std::mutex> lock(rawMutex());
    std::uint32_t size = 0;
    const void* payload = payloadAt(i, &size);
    if (!payload)
        return nullptr;
    // The probe is made on first use and with the mutex held, so clone() must not lock it.
    if (!m_probe) {
        m_probe.reset(m_counter->clone());
        if (!m_probe)
            return nullptr;
    }
    // A record shorter than the probe's state is not restored partially.
    if (size < m_probe->stateSize())
        return nullptr;
    m_probe->restoreState(payload);
    return m_probe.get();
}

// ---- TypedPerformanceCounter ---------------------------------------------------

template <typename T> T TypedPerformanceCounter<T>::initialMin()
{
    return std::numeric_limits<T>::max();
}

template <typename T> T TypedPerformanceCounter<T>::initialMax()
{
    return std::numeric_limits<T>::min();
}

template <typename T>
TypedPerformanceCounter<T>::TypedPerformanceCounter(
    std::string name, std::string unit, std::string location, std::uint32_t flags, std::uint32_t subCounterFlags)
    : PerformanceCounter(std::move(name), std::move(unit), std::move(location), flags)
    , m_state { T(0), initialMin(), initialMax(), T(0), T(0) }
    , m_subCounterFlags(subCounterFlags)
{
    // Entry i of both arrays belongs to bit i of subCounterFlags. Flags of 5 (bits 0 and 2) make
    // Min and Sum, which subCounter() then returns at the indices 0 and 1.
    static const char* const kNames[] = { "Min", "Max", "Sum", "Mean" };
    const T* const fields[] = { &m_state.min, &m_state.max, &m_state.sum, &m_state.mean };
    for (int i = 0; i < 4; ++i)
        if (subCounterFlags & (1u << i))
            m_subCounters.emplace_back(kNames[i], this, fields[i]);
    // A new counter counts as having a value, so its first snapshot records zeros instead of an
    // empty slot.
    setFlagBits(HasValue);
}

template <typename T>
TypedPerformanceCounter<T>::TypedPerformanceCounter(std::string name, std::string unit, std::string location,
    std::uint32_t flags, std::uint32_t subCounterFlags, T initial)
    : TypedPerformanceCounter(std::move(name), std::move(unit), std::move(location), flags, subCounterFlags)
{
    // Takes the mutex, so this constructor must not run while it is held. Unless
    // StatisticsAtSnapshot is set, the initial value counts as the first sample.
    setValue(initial);
}

template <typename T> TypedPerformanceCounter<T>::~TypedPerformanceCounter()
{
    // Unregister while the object is still a whole typed counter, so that
    // counterRemoved listeners see one; then the sub-counters go.
    if (hasFlag(Registered) && !name().empty())
        unregisterCounter(this);
    m_subCounters.clear();
}

template <typename T> void TypedPerformanceCounter<T>::applyStatisticsLocked(T sample)
{
    // Stops at the maximum; wrapping to 0 would make the mean start from a wrong divisor.
    if (m_count < std::numeric_limits<std::uint32_t>::max())
        ++m_count;
    if (sample <= m_state.min)
        m_state.min = sample;
    if (sample >= m_state.max)
        m_state.max = sample;
    m_state.sum = static_cast<T>(m_state.sum + sample);
    // The mean is only divided out when somebody reads it or a snapshot is taken, which keeps
    // updates cheap.
    m_meanStale = true;
    if (!(flags() & HasValue))
        setFlagBits(HasValue);
}

// For unsigned int the division drops the fraction: the samples 1 and 2 give a mean of 1. Without
// samples the mean keeps its value and nothing is divided by zero.
template <typename T> void TypedPerformanceCounter<T>::refreshMeanLocked() const
{
    if (m_meanStale && m_count > 0)
        m_state.mean = static_cast<T>(m_state.sum / static_cast<T>(m_count));
    m_meanStale = false;
}

// Clears the statistics but not the current value.
template <typename T> void TypedPerformanceCounter<T>::resetStatisticsLocked()
{
    m_state.sum = T(0);
    m_state.mean = T(0);
    m_meanStale = false;
    m_count = 0;
    m_state.min = initialMin();
    m_state.max = initialMax();
}

// With StatisticsAtSnapshot set, the sample is taken later by snapshot(): storing 1 and then 5
// between two snapshots adds only the sample 5.
template <typename T> void TypedPerformanceCounter<T>::storeLocked(T value)
{
    m_state.value = value;
    if (!(flags() & StatisticsAtSnapshot))
        applyStatisticsLocked(value);
}

template <typename T> void TypedPerformanceCounter<T>::setValue(const T& value)
{
    {
        std::lock_guard<std::mutex> lock(rawMutex());
        storeLocked(value);
    }
    // storeLocked() sets the flag only when it applies statistics, so with StatisticsAtSnapshot it
    // has to be set here.
    if (!(flags() & HasValue))
        setFlagBits(HasValue);
}

// Locks the mutex, as the other getters do, so none of them may be called while it is held.
template <typename T> T TypedPerformanceCounter<T>::value() const
{
    std::lock_guard<std::mutex> lock(rawMutex());
    return m_state.value;
}

template <typename T> T TypedPerformanceCounter<T>::min() const
{
    std::lock_guard<std::mutex> lock(rawMutex());
    return m_state.min;
}

template <typename T> T TypedPerformanceCounter<T>::max() const
{
    std::lock_guard<std::mutex> lock(rawMutex());
    return m_state.max;
}

template <typename T> T TypedPerformanceCounter<T>::sum() const
{
    std::lock_guard<std::mutex> lock(rawMutex());
    return m_state.sum;
}

template <typename T> T TypedPerformanceCounter<T>::mean() const
{
    std::lock_guard<std::mutex> lock(rawMutex());
    refreshMeanLocked();
    return m_state.mean;
}

template <typename T> std::uint32_t TypedPerformanceCounter<T>::count() const
{
    std::lock_guard<std::mutex> lock(rawMutex());
    return m_count;
}

// Makes the blank probe for sample(), with the same sub-counters. It uses the constructor without
// an initial value because that one does not lock the mutex. With no name and no Registered flag
// the copy also skips unregistering, which matters because unregisterCounter() destroys streams,
// and their probes, under the mutex.
template <typename T> PerformanceCounter* TypedPerformanceCounter<T>::clone() const
{
    auto* copy = new TypedPerformanceCounter<T>("", "", "", 0, m_subCounterFlags);
    copy->clearFlagBits(HasValue);
    return copy;
}

template <typename T> void TypedPerformanceCounter<T>::restoreState(const void* payload)
{
    if (!payload)
        return;
    std::memcpy(&m_state, payload, sizeof m_state);
    // The recorded mean was brought up to date before it was stored, and the sample count is not
    // part of the record, so the mean must not be computed again here.
    m_meanStale = false;
}

// Called with the mutex held. The order matters: the last sample and the mean go into the state
// first, the state is recorded, and only then are value and statistics reset, so the record shows
// what had been gathered up to now.
template <typename T> void TypedPerformanceCounter<T>::snapshot(SnapshotStream& stream)
{
    const std::uint32_t f = flags();
    if (f & StatisticsAtSnapshot)
        applyStatisticsLocked(m_state.value);
    refreshMeanLocked();
    appendPayload(stream, m_state);
    if ((f & ResetValueAfterSnapshot) && m_state.value != T(0)) {
        // Lets a value build up per snapshot: after sections of 2 and 3 ms the record holds 5, and
        // the next one starts from 0.
        m_state.value = T(0);
        setFlagBits(HasValue);
    }
    if (f & ResetStatisticsAfterSnapshot) {
        resetStatisticsLocked();
        setFlagBits(HasValue);
    }
}

// Null past the last sub-counter, so callers can count i up until they get null.
template <typename T> const PerformanceCounter* TypedPerformanceCounter<T>::subCounter(std::uint32_t i) const
{
    return i < m_subCounters.size() ? &m_subCounters[i] : nullptr;
}

template <typename T> PerformanceCounter* TypedPerformanceCounter<T>::subCounter(std::uint32_t i)
{
    return i < m_subCounters.size() ? &m_subCounters[i] : nullptr;
}

namespace {

// Uses the stream's default precision of six significant digits: 1234.5678 becomes 1234.57.
template <typename T> std::string formatValue(T value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// Floating values are cut towards zero and clamped to the range of int, because converting an
// out-of-range value is undefined. NaN is tested first, as it fails both comparisons.
template <typename T> int toInt(T value)
{
    if (std::is_floating_point<T>::value) {
        const double v = static_cast<double>(value);
        if (std::isnan(v))
            return 0;
        if (v >= static_cast<double>(std::numeric_limits<int>::max()))
            return std::numeric_limits<int>::max();
        if (v <= static_cast<double>(std::numeric_limits<int>::min()))
            return std::numeric_limits<int>::min();
        return static_cast<int>(v);
    }
    return static_cast<int>(value);
}

// Unlike toInt(), this wraps: the value goes through a 64 bit integer and keeps the low 32 bits.
// So -1.0 gives 4294967295 and 4294967297.0 gives 1.
template <typename T> unsigned toUnsigned(T value)
{
    if (std::is_floating_point<T>::value) {
        const double v = static_cast<double>(value);
        if (std::isnan(v))
            return 0;
        std::int64_t wide;
        // Values at the edge of the 64 bit range are replaced by its limits, since casting them
        // could overflow.
        if (v >= 9.2233720368547748e18)
            wide = std::numeric_limits<std::int64_t>::max();
        else if (v <= -9.2233720368547758e18)
            wide = std::numeric_limits<std::int64_t>::min();
        else
            wide = static_cast<std::int64_t>(v);
        return static_cast<unsigned>(static_cast<std::uint64_t>(wide) & 0xFFFFFFFFu);
    }
    return static_cast<unsigned>(value);
}

} // namespace

template <typename T> std::string TypedPerformanceCounter<T>::report() const
{
    return formatValue(value());
}

template <typename T> double TypedPerformanceCounter<T>::asDouble() const
{
    return static_cast<double>(value());
}

template <typename T> int TypedPerformanceCounter<T>::asInt() const
{
    return toInt(value());
}

template <typename T> unsigned TypedPerformanceCounter<T>::asUnsigned() const
{
    return toUnsigned(value());
}

template <typename T>
TypedPerformanceCounter<T>::SubCounter::SubCounter(
    std::string name, const TypedPerformanceCounter* parent, const T* field)
    : PerformanceCounter(std::move(name), "", "", 0)
    , m_parent(parent)
    , m_field(field)
{
}

// Reads a field of the parent in place, so the sub-counter is valid only as long as its parent.
// The mean is refreshed first because the field may be the mean.
template <typename T> T TypedPerformanceCounter<T>::SubCounter::read() const
{
    std::lock_guard<std::mutex> lock(rawMutex());
    m_parent->refreshMeanLocked();
    return *m_field;
}

template <typename T> std::string TypedPerformanceCounter<T>::SubCounter::report() const
{
    return formatValue(read());
}

template <typename T> double TypedPerformanceCounter<T>::SubCounter::asDouble() const
{
    return static_cast<double>(read());
}

template <typename T> int TypedPerformanceCounter<T>::SubCounter::asInt() const
{
    return toInt(read());
}

template <typename T> unsigned TypedPerformanceCounter<T>::SubCounter::asUnsigned() const
{
    return toUnsigned(read());
}

// The member templates are defined in this source file, so a further value type needs its own
// instantiation here, or its users will not link.
template class TypedPerformanceCounter<unsigned int>;
template class TypedPerformanceCounter<float>;
template class TypedPerformanceCounter<double>;

// ---- timing ----------------------------------------------------------------------

TimingPerformanceCounter::Timer::~Timer() = default;

const TimingPerformanceCounter::Timer& TimingPerformanceCounter::timer()
{
    // Never destroyed: sections may be timed during static destruction.
    static const Timer* instance = new MonotonicPerformanceTimer;
    return *instance;
}

TimingPerformanceCounter::TimingPerformanceCounter(
    std::string name, std::string location, std::uint32_t flags, std::uint32_t subCounterFlags)
    : TypedPerformanceCounter<double>(std::move(name), "ms", std::move(location), flags, subCounterFlags)
{
}

// Starting a running counter is ignored and keeps the first start time.
void TimingPerformanceCounter::start()
{
    if (m_running)
        return;
    const double t = timer().now();
    m_startTime = t;
    // Makes sure the registry exists before the mutex is locked; see currentHierarchyLocked().
    registry();
    {
        std::lock_guard<std::mutex> lock(rawMutex());
        currentHierarchyLocked().begin(this, t);
    }
    m_running = true;
}

// Replaces the value with this run's duration, while endSection() adds to it: runs of 2 and 3 ms
// leave 3 here and 5 there.
void TimingPerformanceCounter::stop()
{
    if (!m_running)
        return;
    // Read before the lock, so waiting for the mutex is not counted.
    const double t = timer().now();
    registry();
    {
        std::lock_guard<std::mutex> lock(rawMutex());
        storeLocked(t - m_startTime);
        currentHierarchyLocked().end(this, m_startTime, t);
    }
    if (!hasFlag(HasValue))
        setFlagBits(HasValue);
    m_running = false;
}

// Keeps no start time in the counter. The caller holds it and passes it again to endSection(), so
// sections of one counter may nest or overlap between threads.
void TimingPerformanceCounter::beginSection(double start)
{
    registry();
    std::lock_guard<std::mutex> lock(rawMutex());
    currentHierarchyLocked().begin(this, start);
}

void TimingPerformanceCounter::endSection(double start, double end)
{
    registry();
    {
        std::lock_guard<std::mutex> lock(rawMutex());
        // Unless StatisticsAtSnapshot is set, each new total is a sample: sections of 2 and 3 ms,
        // starting from 0, add the samples 2 and 5.
        storeLocked(valueLocked() + (end - start));
        currentHierarchyLocked().end(this, start, end);
    }
    if (!hasFlag(HasValue))
        setFlagBits(HasValue);
}

TimingScope::TimingScope(TimingPerformanceCounter* counter)
    : m_counter(counter)
{
    // A null counter makes the whole scope do nothing; the destructor checks it again.
    if (!m_counter)
        return;
    m_start = TimingPerformanceCounter::timer().now();
    m_counter->beginSection(m_start);
}

TimingScope::~TimingScope()
{
    // Passes the very m_start that beginSection() received, which end() needs for its exact
    // comparison.
    if (m_counter)
        m_counter->endSection(m_start, TimingPerformanceCounter::timer().now());
}

// ---- get-or-create ------------------------------------------------------------------

TypedPerformanceCounter<unsigned int>* getTypedCounter(const std::string& name, unsigned int initial,
    std::uint32_t flags, const std::string& unit, std::uint32_t subCounterFlags, const std::string& location)
{
    // The initial value is stored only when the counter is made; an existing one keeps its value.
    return getOrCreate<TypedPerformanceCounter<unsigned int>>(name, flags, [&](std::uint32_t f) {
        return new TypedPerformanceCounter<unsigned int>(name, unit, location, f, subCounterFlags, initial);
    });
}

TypedPerformanceCounter<unsigned int>* getTypedCounterNoLocation(const std::string& name, std::uint32_t flags,
    const std::string& unit, std::uint32_t subCounterFlags, const std::string& location)
{
    // Without an initial value the counter starts at 0 with no sample in its statistics.
    return getOrCreate<TypedPerformanceCounter<unsigned int>>(name, flags, [&](std::uint32_t f) {
        return new TypedPerformanceCounter<unsigned int>(name, unit, location, f, subCounterFlags);
    });
}

TypedPerformanceCounter<float>* getFloatCounter(const std::string& name, std::uint32_t flags, const std::string& unit,
    std::uint32_t subCounterFlags, const std::string& location)
{
    return getOrCreate<TypedPerformanceCounter<float>>(name, flags,
        [&](std::uint32_t f) { return new TypedPerformanceCounter<float>(name, unit, location, f, subCounterFlags); });
}

TypedPerformanceCounter<double>* getDoubleCounter(const std::string& name, double initial, std::uint32_t flags,
    const std::string& unit, std::uint32_t subCounterFlags, const std::string& location)
{
    // Also finds a timing counter of that name, since that type derives from the double counter.
    return getOrCreate<TypedPerformanceCounter<double>>(name, flags, [&](std::uint32_t f) {
        return new TypedPerformanceCounter<double>(name, unit, location, f, subCounterFlags, initial);
    });
}

TimingPerformanceCounter* getTimingCounter(
    const std::string& name, std::uint32_t flags, std::uint32_t subCounterFlags, const std::string& location)
{
    // A plain double counter of that name gives null here, because it is not a timing counter.
    return getOrCreate<TimingPerformanceCounter>(
        name, flags, [&](std::uint32_t f) { return new TimingPerformanceCounter(name, location, f, subCounterFlags); });
}

} // namespace perf
