/*
 * Tests the counters, their snapshot rings, the registry and the timing hierarchy through the
 * public interface. The registry is reached through static functions, so its counters, streams and
 * snapshot position are shared by the tests in this process. Counters made with the Registered
 * flag stay behind after most tests, which is why each test uses names of its own and finds its
 * streams by name. The usual path is to get a counter, give it values, call takeSnapshot() and
 * compare the live counter with what its stream recorded. Cases on plain local counters pass 0 as
 * flags and stay out of the registry.
 */
#include "foundation/PerformanceCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <thread>
#include <vector>

namespace {

using perf::PerformanceCounter;
using perf::TimingHierarchy;
using perf::TimingPerformanceCounter;
using perf::TimingScope;
using perf::TypedPerformanceCounter;

constexpr std::uint32_t kRegistered = PerformanceCounter::Registered;

// Records the registry's signals for the life of the object. The registry's
// two counter signals are connected under its mutex, as its rules ask.
class RegistryListener {
public:
    RegistryListener()
    {
        {
            std::lock_guard<std::mutex> lock(PerformanceCounter::registryMutex());
            PerformanceCounter::counterAdded().connect(this, &RegistryListener::onAdded);
            PerformanceCounter::counterRemoved().connect(this, &RegistryListener::onRemoved);
        }
        // These three are connected after the inner block has released the registry mutex; only
        // the two counter signals need it.
        PerformanceCounter::counterDisplayChanged().connect(this, &RegistryListener::onDisplay);
        PerformanceCounter::snapshotTaken().connect(this, &RegistryListener::onSnapshot);
        PerformanceCounter::snapshotCycleCompleted().connect(this, &RegistryListener::onCycle);
    }
    // Undoes each of the five connections in the constructor. The signals outlive a listener on a
    // test's stack, so a connection left behind would point to a dead object. A signal connected
    // in the constructor needs its disconnect here, under the same locking.
    ~RegistryListener()
    {
        {
            std::lock_guard<std::mutex> lock(PerformanceCounter::registryMutex());
            PerformanceCounter::counterAdded().disconnect(this, &RegistryListener::onAdded);
            PerformanceCounter::counterRemoved().disconnect(this, &RegistryListener::onRemoved);
        }
        PerformanceCounter::counterDisplayChanged().disconnect(this, &RegistryListener::onDisplay);
        PerformanceCounter::snapshotTaken().disconnect(this, &RegistryListener::onSnapshot);
        PerformanceCounter::snapshotCycleCompleted().disconnect(this, &RegistryListener::onCycle);
    }

    // Written under the registry mutex by whichever thread registers.
    std::vector<const PerformanceCounter*> added, removed;
    // No lock guards these three. That holds because the tests that read them cause the signals on
    // their own thread; the concurrency test, which takes snapshots on another thread, does not
    // look at them.
    std::vector<const PerformanceCounter*> displayChanged;
    int snapshots = 0;
    int cycles = 0;

    // Locks the registry mutex because another thread may be appending to added. The caller must
    // not already hold that mutex, as std::mutex is not recursive. Each recorded pointer is
    // dereferenced for its name, so call this before any counter the listener saw being added is
    // deleted.
    std::size_t addedCount(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(PerformanceCounter::registryMutex());
        return static_cast<std::size_t>(
            std::count_if(added.begin(), added.end(), [&](const PerformanceCounter* c) { return c->name() == name; }));
    }

private:
    // The handlers for added and removed counters take no lock: the thread that emits the signal
    // already holds the registry mutex, and locking it again here would deadlock.
    void onAdded(const PerformanceCounter* counter) { added.push_back(counter); }
    void onRemoved(const PerformanceCounter* counter) { removed.push_back(counter); }
    void onDisplay(const PerformanceCounter* counter) { displayChanged.push_back(counter); }
    void onSnapshot() { ++snapshots; }
    void onCycle() { ++cycles; }
};

// ---- typed counters ------------------------------------------------------------

template <typename T> class TypedCounterTest : public ::testing::Test {
};
using CounterTypes = ::testing::Types<unsigned int, float, double>;
TYPED_TEST_SUITE(TypedCounterTest, CounterTypes);

TYPED_TEST(TypedCounterTest, FreshCounterReadsZeroWithInitialStatistics)
{
    using T = TypeParam;
    // The type's name is part of the counter name, so the three instantiations do not share one.
    const std::string name = std::string("Test/fresh ") + typeid(T).name();
    TypedPerformanceCounter<T> counter(name, "#", PERF_LOCATION, 0, perf::SubMin | perf::SubMax);
    EXPECT_EQ(counter.value(), T(0));
    EXPECT_EQ(counter.count(), 0u);
    // The minimum starts at the largest value of T, so that a first sample below it replaces it.
    EXPECT_EQ(counter.min(), std::numeric_limits<T>::max());
    EXPECT_EQ(counter.max(), std::numeric_limits<T>::min());
    // The flags argument was 0, so the counter has set HasValue by itself.
    EXPECT_TRUE(counter.hasFlag(PerformanceCounter::HasValue));
    // The state is five values of T, which gives 20 bytes for unsigned int and float and 40 for
    // double. The two sub-counters asked for add nothing to it.
    EXPECT_EQ(counter.stateSize(), 5 * sizeof(T));
    EXPECT_NE(counter.location().find("PerformanceCounterTest.cpp("), std::string::npos);
}

TEST(TypedCounter, InitialStatisticsValues)
{
    EXPECT_EQ(TypedPerformanceCounter<unsigned int>::initialMin(), 4294967295u);
    EXPECT_EQ(TypedPerformanceCounter<unsigned int>::initialMax(), 0u);
    // For floating types numeric_limits::min() is the smallest positive normal number, not the
    // most negative one, so these maxima start just above zero, while the unsigned one starts at
    // 0.
    EXPECT_EQ(TypedPerformanceCounter<float>::initialMin(), 3.4028235e38f);
    EXPECT_EQ(TypedPerformanceCounter<float>::initialMax(), 1.17549435e-38f);
    EXPECT_EQ(TypedPerformanceCounter<double>::initialMin(), 1.7976931348623157e308);
    EXPECT_EQ(TypedPerformanceCounter<double>::initialMax(), 2.2250738585072014e-308);
}

TEST(TypedCounter, StatisticsFollowEverySample)
{
    // An empty name is accepted here because the counter is not registered; registerCounter()
    // would refuse it.
    TypedPerformanceCounter<unsigned int> u("", "", "", 0, 0);
    u.setValue(1);
    u.setValue(2);
    EXPECT_EQ(u.sum(), 3u);
    EXPECT_EQ(u.count(), 2u);
    // The mean has the counter's own type: 3 / 2 gives 1 for unsigned int, while the double
    // counter below gets 1.5 from the same two samples.
    EXPECT_EQ(u.mean(), 1u) << "integer division";
    EXPECT_EQ(u.min(), 1u);
    EXPECT_EQ(u.max(), 2u);

    TypedPerformanceCounter<double> d("", "", "", 0, 0, 1.0); // the initial value is a sample
    d.setValue(2.0);
    EXPECT_EQ(d.count(), 2u);
    EXPECT_DOUBLE_EQ(d.mean(), 1.5);

    TypedPerformanceCounter<float> f("", "", "", 0, 0);
    f.setValue(0.5f);
    f.setValue(0.25f);
    EXPECT_FLOAT_EQ(f.sum(), 0.75f);
    EXPECT_FLOAT_EQ(f.mean(), 0.375f);
}

TEST(TypedCounter, IncrementLeavesStatisticsAlone)
{
    // The initial 5 is the one sample. The two increments move the value to 7, but count stays 1
    // and sum stays 5, so code that needs statistics has to go through setValue().
    TypedPerformanceCounter<unsigned int> u("", "", "", 0, 0, 5u);
    u.increment();
    u.increment();
    EXPECT_EQ(u.value(), 7u);
    EXPECT_EQ(u.count(), 1u);
    EXPECT_EQ(u.sum(), 5u);
}

TEST(TypedCounter, ReportAndConversions)
{
    TypedPerformanceCounter<float> f("", "", "", 0, 0, 1.0f / 3.0f);
    // A third is shown with six significant digits; the unsigned value below is above the int
    // range and must not come out negative.
    EXPECT_EQ(f.report(), "0.333333");
    TypedPerformanceCounter<unsigned int> u("", "", "", 0, 0, 4000000000u);
    EXPECT_EQ(u.report(), "4000000000");
    EXPECT_EQ(u.asUnsigned(), 4000000000u);

    // Converting an out-of-range double straight to an integer is undefined in C++, so these rows
    // pin the results down. asInt() cuts the fraction and clamps to the int range. asUnsigned()
    // gives what clamping to signed 64 bits and keeping the low 32 bits would give: -1.5 becomes
    // -1 and then 0xFFFFFFFF, 5000000000 becomes 705032704, 1e300 ends as 0xFFFFFFFF and -1e300 as
    // 0. NaN gives 0 in both.
    struct Case {
        double value;
        int asInt;
        unsigned asUnsigned;
    } cases[] = {
        { 2.9, 2, 2u },
        { -1.5, -1, 0xFFFFFFFFu },
        { 5000000000.0, std::numeric_limits<int>::max(), static_cast<unsigned>(5000000000ull & 0xFFFFFFFFu) },
        { std::numeric_limits<double>::quiet_NaN(), 0, 0u },
        { 1e300, std::numeric_limits<int>::max(), 0xFFFFFFFFu },
        { -1e300, std::numeric_limits<int>::min(), 0u },
    };
    for (const auto& c : cases) {
        TypedPerformanceCounter<double> d("", "", "", 0, 0, c.value);
        EXPECT_EQ(d.asInt(), c.asInt) << c.value;
        EXPECT_EQ(d.asUnsigned(), c.asUnsigned) << c.value;
    }
}

TEST(TypedCounter, SubCountersShowTheLiveStatistics)
{
    // The mask names Mean before Sum, yet Sum comes first below: positions follow a fixed order of
    // kinds, not the order of writing. An index past the last sub-counter gives null.
    TypedPerformanceCounter<double> d("", "", "", 0, perf::SubMin | perf::SubMean | perf::SubSum);
    ASSERT_EQ(d.subCounterCount(), 3u);
    EXPECT_EQ(d.subCounter(0)->name(), "Min");
    EXPECT_EQ(d.subCounter(1)->name(), "Sum");
    EXPECT_EQ(d.subCounter(2)->name(), "Mean");
    EXPECT_EQ(d.subCounter(3), nullptr);
    // The sub-counters were created before these samples and still show them: minimum 2, sum 4 + 2
    // = 6, mean 6 / 2 = 3.
    d.setValue(4.0);
    d.setValue(2.0);
    EXPECT_DOUBLE_EQ(d.subCounter(0)->asDouble(), 2.0);
    EXPECT_DOUBLE_EQ(d.subCounter(1)->asDouble(), 6.0);
    EXPECT_EQ(d.subCounter(2)->report(), "3");
    // A sub-counter only looks into its parent, so it has no state to store, cannot be cloned and
    // has no sub-counters of its own.
    EXPECT_EQ(d.subCounter(0)->clone(), nullptr);
    EXPECT_EQ(d.subCounter(0)->stateSize(), 0u);
    EXPECT_EQ(d.subCounter(0)->subCounterCount(), 0u);
}

// ---- snapshots ------------------------------------------------------------------

TEST(Snapshot, ResetValueAfterSnapshotRecordsTheFrameValue)
{
    auto* c = perf::getTypedCounter(
        "Test/reset value", 0, kRegistered | PerformanceCounter::ResetValueAfterSnapshot, "#", 0, PERF_LOCATION);
    ASSERT_NE(c, nullptr);
    c->setValue(17);
    PerformanceCounter::takeSnapshot();
    // The reset comes after the recording: the live counter is back at 0 while the stream below
    // still holds 17. The other order would record 0 for every frame.
    EXPECT_EQ(c->value(), 0u);
    auto* stream = PerformanceCounter::findStream("Test/reset value");
    ASSERT_NE(stream, nullptr);
    // Sample 0 is the newest snapshot, and higher indexes go back in time.
    const PerformanceCounter* then = stream->sample(0);
    ASSERT_NE(then, nullptr);
    EXPECT_EQ(then->asUnsigned(), 17u);
}

TEST(Snapshot, ResetStatisticsAfterSnapshotRestoresTheStartValues)
{
    // The initial 5 counts as a sample, so together with setValue(9) the frame has minimum 5,
    // maximum 9 and sum 14. Those are the numbers expected from the stream at the end.
    auto* u = perf::getTypedCounter(
        "Test/reset stats u", 5, kRegistered | PerformanceCounter::ResetStatisticsAfterSnapshot, "#", 0, PERF_LOCATION);
    auto* d = perf::getDoubleCounter("Test/reset stats d", 5.0,
        kRegistered | PerformanceCounter::ResetStatisticsAfterSnapshot, "#", 0, PERF_LOCATION);
    ASSERT_NE(u, nullptr);
    ASSERT_NE(d, nullptr);
    u->setValue(9);
    d->setValue(-2.0);
    PerformanceCounter::takeSnapshot();
    // After the snapshot the statistics are back at the start values of a fresh counter, not at
    // zero throughout: the minimum returns to the largest value of the type.
    EXPECT_EQ(u->min(), 4294967295u);
    EXPECT_EQ(u->max(), 0u);
    EXPECT_EQ(u->count(), 0u);
    EXPECT_EQ(u->sum(), 0u);
    EXPECT_EQ(d->min(), 1.7976931348623157e308);
    EXPECT_EQ(d->max(), 2.2250738585072014e-308);
    EXPECT_EQ(d->mean(), 0.0);
    EXPECT_EQ(u->value(), 9u) << "the value itself stays";
    // The snapshot kept the frame's statistics.
    auto* stream = PerformanceCounter::findStream("Test/reset stats u");
    // The downcast is valid because the stream belongs to a counter created as unsigned int above,
    // and its samples are of the same type. It is needed to reach min(), max() and sum().
    const auto* then = static_cast<const TypedPerformanceCounter<unsigned int>*>(stream->sample(0));
    ASSERT_NE(then, nullptr);
    EXPECT_EQ(then->max(), 9u);
    EXPECT_EQ(then->min(), 5u);
    EXPECT_EQ(then->sum(), 14u);
}

TEST(Snapshot, StatisticsAtSnapshotTakesOneSamplePerFrame)
{
    auto* c = perf::getTypedCounter(
        "Test/stats at snapshot", 0, kRegistered | PerformanceCounter::StatisticsAtSnapshot, "#", 0, PERF_LOCATION);
    EXPECT_EQ(c->count(), 0u) << "the initial value is no sample here";
    // None of the three calls is a sample. The snapshot takes the value that stands at that
    // moment, so 6 is counted once, while 3 and 8 leave no trace in the statistics.
    c->setValue(3);
    c->setValue(8);
    c->setValue(6);
    EXPECT_EQ(c->count(), 0u);
    PerformanceCounter::takeSnapshot();
    EXPECT_EQ(c->count(), 1u);
    EXPECT_EQ(c->sum(), 6u);
}

TEST(Snapshot, RingKeepsTheLast64)
{
    auto* c = perf::getTypedCounter("Test/ring", 0, kRegistered, "#", 0, PERF_LOCATION);
    auto* stream = PerformanceCounter::findStream("Test/ring");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->capacity(), 64u);
    // Five 4-byte values, the same state size that a fresh unsigned counter reports.
    EXPECT_EQ(stream->payloadSize(), 20u);
    // Registering creates the stream at once, but it has no record until the next snapshot, so
    // callers must expect null.
    EXPECT_EQ(stream->sample(0), nullptr);

    c->setValue(1);
    PerformanceCounter::takeSnapshot();
    ASSERT_NE(stream->sample(0), nullptr);
    EXPECT_EQ(stream->sample(0)->asUnsigned(), 1u);
    EXPECT_EQ(stream->sample(1), nullptr);

    // With the snapshot of value 1 above this makes 65 snapshots for 64 slots. The ring then holds
    // the values 2 to 65, so sample(k) reads 65 - k: 65 at index 0 and 2 at index 63.
    for (unsigned k = 2; k <= 65; ++k) {
        c->setValue(k);
        PerformanceCounter::takeSnapshot();
    }
    EXPECT_EQ(stream->filledSlots(), 64u);
    EXPECT_EQ(stream->sample(0)->asUnsigned(), 65u);
    ASSERT_NE(stream->sample(63), nullptr);
    EXPECT_EQ(stream->sample(63)->asUnsigned(), 2u) << "the first snapshot is gone";
    EXPECT_EQ(stream->sample(64), nullptr);
}

TEST(Snapshot, ProbeSubCountersShowTheSnapshot)
{
    auto* c = perf::getDoubleCounter("Test/probe subs", 1.0, kRegistered, "ms", perf::SubMax, PERF_LOCATION);
    c->setValue(7.0);
    PerformanceCounter::takeSnapshot();
    // Set after the snapshot, so it may show up only in the live counter. A sample whose
    // sub-counter still pointed at the live statistics would read 100 below instead of 7.
    c->setValue(100.0);
    const PerformanceCounter* then = PerformanceCounter::findStream("Test/probe subs")->sample(0);
    ASSERT_NE(then, nullptr);
    ASSERT_EQ(then->subCounterCount(), 1u);
    EXPECT_DOUBLE_EQ(then->subCounter(0)->asDouble(), 7.0);
    EXPECT_DOUBLE_EQ(then->asDouble(), 7.0);
    EXPECT_DOUBLE_EQ(c->max(), 100.0);
}

TEST(Snapshot, CycleCompletesEvery64Snapshots)
{
    RegistryListener listener;
    int taken = 0;
    // Earlier tests may have left the cycle at any position, so this runs on to the next cycle
    // end, which is at most 64 snapshots away. The bound keeps the loop finite if the signal never
    // comes.
    while (listener.cycles == 0 && taken < 64) {
        PerformanceCounter::takeSnapshot();
        ++taken;
    }
    EXPECT_EQ(listener.cycles, 1);
    EXPECT_EQ(listener.snapshots, taken);
    EXPECT_EQ(PerformanceCounter::snapshotsInCycle(), 0u);
    // From a known cycle start, 63 snapshots must not complete a cycle and the 64th must.
    for (int i = 0; i < 63; ++i)
        PerformanceCounter::takeSnapshot();
    EXPECT_EQ(listener.cycles, 1);
    EXPECT_EQ(PerformanceCounter::snapshotsInCycle(), 63u);
    PerformanceCounter::takeSnapshot();
    EXPECT_EQ(listener.cycles, 2);
    EXPECT_EQ(PerformanceCounter::snapshotsInCycle(), 0u);
}

TEST(Snapshot, TimeStampIsTheFirstCounterAndStampsEverySnapshot)
{
    PerformanceCounter* stamp = PerformanceCounter::find("TimeStamp");
    ASSERT_NE(stamp, nullptr);
    // TimeStamp holds index 0 whichever counters the tests have registered before.
    EXPECT_EQ(stamp->index(), 0u);
    EXPECT_EQ(stamp->flags(), 0x43u | PerformanceCounter::HasValue);
    EXPECT_EQ(stamp->unit(), "ms");
    PerformanceCounter::takeSnapshot();
    const double first = stamp->asDouble();
    PerformanceCounter::takeSnapshot();
    // Not strictly greater, because two snapshots in quick succession may read the same clock
    // value.
    EXPECT_GE(stamp->asDouble(), first);
    EXPECT_GT(first, 0.0);
}

// A stream on its own, fixed and variable record sizes.
struct Payload {
    // Laid out like the state of an unsigned counter, 5 * 4 = 20 bytes, so it can be appended as a
    // raw record. payload() puts the same number in each field.
    unsigned value, min, max, sum, mean;
};

Payload payload(unsigned v)
{
    return { v, v, v, v, v };
}

TEST(SnapshotStream, FixedRecordsRepeatAndWrap)
{
    TypedPerformanceCounter<unsigned int> counter("", "", "", 0, 0);
    // The arguments are the counter whose type the records have, the number of slots and the
    // record size in bytes. A size of 0, as in the next test, lets each record have its own
    // length.
    PerformanceCounter::SnapshotStream stream(&counter, 4, 20);
    stream.repeat(); // nothing to repeat yet: an empty slot
    EXPECT_EQ(stream.filledSlots(), 1u);
    EXPECT_EQ(stream.sample(0), nullptr);

    Payload p1 = payload(1), p2 = payload(2), p3 = payload(3);
    // The slots now fill as empty, 1, 1, 2. Read from the newest backwards that is 2, 1, 1 and
    // then null for the empty slot, which still counts as filled.
    stream.append(&p1, 20);
    stream.repeat();
    stream.append(&p2, 20);
    ASSERT_EQ(stream.filledSlots(), 4u);
    EXPECT_EQ(stream.sample(0)->asUnsigned(), 2u);
    EXPECT_EQ(stream.sample(1)->asUnsigned(), 1u);
    EXPECT_EQ(stream.sample(2)->asUnsigned(), 1u);
    EXPECT_EQ(stream.sample(3), nullptr);

    stream.append(&p3, 20); // overwrites the empty slot
    EXPECT_EQ(stream.sample(0)->asUnsigned(), 3u);
    EXPECT_EQ(stream.sample(3)->asUnsigned(), 1u);
    stream.append(nullptr, 20); // a repeat
    EXPECT_EQ(stream.sample(0)->asUnsigned(), 3u);

    // An oversized payload is cut to the record size, not written past it.
    unsigned big[16] = { 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9 };
    // 64 bytes are offered for a 20-byte record.
    stream.append(big, sizeof big);
    EXPECT_EQ(stream.sample(0)->asUnsigned(), 9u);
}

TEST(SnapshotStream, VariableRecordsSharedByARepeatKeepTheirBytes)
{
    TypedPerformanceCounter<unsigned int> counter("", "", "", 0, 0);
    PerformanceCounter::SnapshotStream stream(&counter, 3, 0);
    Payload a = payload(10), b = payload(20), c = payload(30), d = payload(40);
    // With three slots, a goes into slot 0, its repeat into slot 1 and b into slot 2. When c wraps
    // round to slot 0 it needs memory of its own: writing over a's record would also change slot
    // 1, and sample(2) would read 30 instead of 10.
    stream.append(&a, 20);
    stream.repeat(); // slots 0 and 1 share a's record
    stream.append(&b, 20);
    stream.append(&c, 20); // slot 0 again: a's record is still slot 1's
    EXPECT_EQ(stream.sample(0)->asUnsigned(), 30u);
    EXPECT_EQ(stream.sample(1)->asUnsigned(), 20u);
    EXPECT_EQ(stream.sample(2)->asUnsigned(), 10u);
    // Slot 1 was the last user of a's record, so nothing else can change when it is overwritten.
    // The slots now hold 30, 40 and 20, with slot 1 the newest.
    stream.append(&d, 20); // slot 1: now reused in place
    EXPECT_EQ(stream.sample(0)->asUnsigned(), 40u);
    EXPECT_EQ(stream.sample(2)->asUnsigned(), 20u);
    // A short record is not restored into the probe.
    unsigned short tiny = 5;
    // Two bytes cannot fill the 20-byte state, so the sample reads as null instead of mixing new
    // bytes with old ones.
    stream.append(&tiny, sizeof tiny);
    EXPECT_EQ(stream.sample(0), nullptr);
}

// ---- registry ----------------------------------------------------------------------

TEST(Registry, GetOrCreateReturnsOneCounterPerNameAndChecksTheKind)
{
    // The getters look the name up first and create only if it is not there. A name that exists
    // with another kind gives null, never a counter of the wrong type, so callers must check the
    // result or agree on the kind.
    auto* u = perf::getTypedCounter("Test/kinds u", 3, kRegistered, "#", 0, PERF_LOCATION);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(perf::getTypedCounter("Test/kinds u", 99, kRegistered, "#", 0, PERF_LOCATION), u);
    EXPECT_EQ(u->value(), 3u) << "a second call does not apply its initial value";
    EXPECT_EQ(perf::getTypedCounterNoLocation("Test/kinds u", kRegistered, "#", 0, ""), u);
    EXPECT_EQ(perf::getTimingCounter("Test/kinds u", kRegistered, 0, PERF_LOCATION), nullptr);
    EXPECT_EQ(perf::getFloatCounter("Test/kinds u", kRegistered, "#", 0, PERF_LOCATION), nullptr);

    auto* t = perf::getTimingCounter("Test/kinds t", kRegistered, 0, PERF_LOCATION);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->unit(), "ms");
    EXPECT_EQ(perf::getDoubleCounter("Test/kinds t", 0.0, kRegistered, "", 0, PERF_LOCATION), t)
        << "a timing counter is a double counter";
    // The relation goes one way: a timing counter serves as a double counter, but a plain double
    // counter has no start() and stop() and is refused as a timing counter.
    auto* d = perf::getDoubleCounter("Test/kinds d", 0.0, kRegistered, "", 0, PERF_LOCATION);
    EXPECT_EQ(perf::getTimingCounter("Test/kinds d", kRegistered, 0, PERF_LOCATION), nullptr);
    EXPECT_EQ(PerformanceCounter::find("Test/kinds d"), d);
    EXPECT_EQ(PerformanceCounter::find("Test/no such counter"), nullptr);
    EXPECT_EQ(PerformanceCounter::findStream("Test/no such counter"), nullptr);
}

TEST(Registry, CounterWithoutRegisteredFlagBelongsToTheCaller)
{
    // With 0 as flags the getter creates a counter but leaves it out of the registry, and the
    // caller has to delete it.
    TypedPerformanceCounter<float>* f = perf::getFloatCounter("Test/unregistered", 0, "#", 0, PERF_LOCATION);
    ASSERT_NE(f, nullptr);
    // The flag is set even though find() does not know the counter, so the flag alone does not
    // prove that a counter is in the registry.
    EXPECT_TRUE(f->hasFlag(kRegistered));
    EXPECT_EQ(PerformanceCounter::find("Test/unregistered"), nullptr);
    RegistryListener listener;
    delete f;
    EXPECT_TRUE(listener.removed.empty()) << "a counter that was never added is not announced as removed";
}

TEST(Registry, RegisterCounterRefusesWhatCannotBeRegistered)
{
    EXPECT_FALSE(PerformanceCounter::registerCounter(nullptr));
    // A refused counter stays with its owner, here the stack. Its destructor runs at the end of
    // the test with the Registered flag set and must cope with not being in the registry.
    TypedPerformanceCounter<unsigned int> nameless("", "", "", kRegistered, 0);
    EXPECT_FALSE(PerformanceCounter::registerCounter(&nameless));
    auto* taken = perf::getTypedCounter("Test/taken", 0, kRegistered, "#", 0, PERF_LOCATION);
    EXPECT_FALSE(PerformanceCounter::registerCounter(taken)) << "already registered";
    TypedPerformanceCounter<unsigned int> duplicate("Test/taken", "", "", kRegistered, 0);
    EXPECT_FALSE(PerformanceCounter::registerCounter(&duplicate));
    EXPECT_EQ(PerformanceCounter::find("Test/taken"), taken);
    // duplicate's destructor must leave the registered counter alone
}

TEST(Registry, DestroyingARegisteredCounterRemovesItAndRenumbers)
{
    RegistryListener listener;
    auto* a = perf::getTypedCounter("Test/remove a", 0, kRegistered, "#", 0, PERF_LOCATION);
    auto* b = perf::getTypedCounter("Test/remove b", 0, kRegistered, "#", 0, PERF_LOCATION);
    auto* c = perf::getTypedCounter("Test/remove c", 0, kRegistered, "#", 0, PERF_LOCATION);
    // This has to come before the delete below, because addedCount() reads the name of each
    // recorded counter.
    EXPECT_EQ(listener.addedCount("Test/remove b"), 1u);
    // Indexes follow the order of registration and are positions in counters() and streams(). If
    // a, b and c get 10, 11 and 12, deleting b moves c to 11 and leaves a at 10. An index kept
    // across a removal can therefore name another counter.
    const std::uint32_t ia = a->index(), ib = b->index(), ic = c->index();
    EXPECT_EQ(ib, ia + 1);
    EXPECT_EQ(ic, ib + 1);
    const std::size_t counters = PerformanceCounter::counters().size();
    const std::size_t streams = PerformanceCounter::streams().size();
    EXPECT_EQ(counters, streams);
    EXPECT_EQ(PerformanceCounter::streams()[ib]->counter(), b);

    // Deleting a registered counter is what unregisters it: the counter and its stream leave both
    // lists together, so these stay parallel. From here on b is only compared as an address, never
    // dereferenced.
    delete b;
    EXPECT_EQ(PerformanceCounter::find("Test/remove b"), nullptr);
    EXPECT_EQ(PerformanceCounter::findStream("Test/remove b"), nullptr);
    auto list = PerformanceCounter::counters();
    EXPECT_EQ(list.size(), counters - 1);
    EXPECT_EQ(PerformanceCounter::streams().size(), streams - 1);
    EXPECT_EQ(std::find(list.begin(), list.end(), b), list.end());
    EXPECT_EQ(a->index(), ia);
    EXPECT_EQ(c->index(), ib);
    EXPECT_EQ(list[c->index()], c);
    EXPECT_EQ(PerformanceCounter::streams()[c->index()]->counter(), c);
    ASSERT_EQ(listener.removed.size(), 1u);
    EXPECT_EQ(listener.removed[0], b);
    PerformanceCounter::takeSnapshot(); // the remaining rings still work
}

TEST(Registry, ShowFlagsAnnounceOnlyChanges)
{
    RegistryListener listener;
    // The counter starts with ShowValue set, so setShowValue(true) changes nothing and is silent.
    // Clearing it and setting ShowGraph once each announce c; the repeated setShowGraph(true) does
    // not, which leaves two entries.
    auto* c = perf::getTypedCounter("Test/show", 0, kRegistered | PerformanceCounter::ShowValue, "#", 0, PERF_LOCATION);
    c->setShowValue(true);
    EXPECT_TRUE(listener.displayChanged.empty());
    c->setShowValue(false);
    EXPECT_FALSE(c->hasFlag(PerformanceCounter::ShowValue));
    c->setShowGraph(true);
    c->setShowGraph(true);
    EXPECT_TRUE(c->hasFlag(PerformanceCounter::ShowGraph));
    EXPECT_EQ(listener.displayChanged, (std::vector<const PerformanceCounter*> { c, c }));
}

// ---- timing ----------------------------------------------------------------------

TEST(Timing, StartStopAndTheirIdleCases)
{
    auto* t = perf::getTimingCounter("Test/start stop", kRegistered, perf::SubMax, PERF_LOCATION);
    t->stop(); // idle: nothing
    EXPECT_EQ(t->count(), 0u);
    t->start();
    const double firstStart = t->startTime();
    // A start while running is ignored and keeps the first start time. Starts are not counted, so
    // the single stop below ends the section and yields one sample.
    t->start();
    EXPECT_EQ(t->startTime(), firstStart);
    EXPECT_TRUE(t->isRunning());
    t->stop();
    EXPECT_FALSE(t->isRunning());
    EXPECT_EQ(t->count(), 1u);
    EXPECT_GE(t->value(), 0.0);
    // addSample() takes a duration measured elsewhere: it becomes the value and the second sample
    // without touching the clock.
    t->addSample(12.5);
    EXPECT_EQ(t->value(), 12.5);
    EXPECT_EQ(t->count(), 2u);
}

TEST(Timing, NestedSectionsBuildTheFrameHierarchy)
{
    auto* a = perf::getTimingCounter("Test/outer", kRegistered, 0, PERF_LOCATION);
    auto* b = perf::getTimingCounter("Test/inner", kRegistered, 0, PERF_LOCATION);
    // Handing over closes the current frame and begins a new one. Without it, sections timed by
    // earlier tests could still be in level 0 and break the exact sizes checked below.
    PerformanceCounter::handOverTimingHierarchy(); // start from an empty frame
    a->start();
    b->start();
    b->stop();
    a->stop();
    TimingHierarchy frame = PerformanceCounter::currentTimingHierarchy();
    EXPECT_EQ(frame.depth(), 0u);
    ASSERT_GE(frame.levels().size(), 2u);
    // The first index is the nesting depth and the second the order within that level. The outer
    // section is alone in level 0, and the inner one, begun while the outer was open, is in level
    // 1.
    ASSERT_EQ(frame.levels()[0].size(), 1u);
    ASSERT_EQ(frame.levels()[1].size(), 1u);
    const auto& outer = frame.levels()[0][0];
    const auto& inner = frame.levels()[1][0];
    EXPECT_EQ(outer.counter, a);
    EXPECT_EQ(inner.counter, b);
    EXPECT_LE(outer.start, inner.start);
    EXPECT_LE(inner.end, outer.end);
    EXPECT_LE(inner.start, inner.end);

    // takeSnapshot() does not hand the hierarchy over itself. If it did, the call after it would
    // replace the last frame with an empty one and b would not be found there.
    PerformanceCounter::takeSnapshot();
    PerformanceCounter::handOverTimingHierarchy();
    TimingHierarchy last = PerformanceCounter::lastFrameTimingHierarchy();
    EXPECT_EQ(last.levels()[1][0].counter, b);
    TimingHierarchy now = PerformanceCounter::currentTimingHierarchy();
    EXPECT_EQ(now.depth(), 0u);
    // An empty hierarchy still has its level 0, so levels()[0] may be read without a check.
    ASSERT_EQ(now.levels().size(), 1u);
    EXPECT_TRUE(now.levels()[0].empty());
}

TEST(Timing, ScopesAddUpWithinAFrameAsOneSampleEach)
{
    auto* perFrame = perf::getTimingCounter("Test/scope per frame", 0x115, perf::SubMax, PERF_LOCATION);
    auto* plain = perf::getTimingCounter("Test/scope plain", 0x3, 0, PERF_LOCATION);
    // Both scopes end with each pass. plain gets a sample from each of them, three in all, whereas
    // perFrame adds the three durations up in its value and gets its single sample at the
    // snapshot.
    for (int i = 0; i < 3; ++i) {
        TimingScope a(perFrame);
        TimingScope b(plain);
    }
    EXPECT_EQ(perFrame->count(), 0u);
    EXPECT_EQ(plain->count(), 3u) << "one sample per scope";
    // Read before the snapshot, which records this sum as the one sample and then sets the value
    // back to 0 for the next frame.
    const double total = perFrame->value();
    EXPECT_GE(total, 0.0);
    PerformanceCounter::takeSnapshot();
    EXPECT_EQ(perFrame->count(), 1u);
    EXPECT_DOUBLE_EQ(perFrame->max(), total);
    EXPECT_EQ(perFrame->value(), 0.0);
    TimingScope none(nullptr); // times nothing
}

TEST(TimingHierarchy, UnmatchedEndsAndTheEntryLimit)
{
    perf::TypedPerformanceCounter<double> x("", "", "", 0, 0), y("", "", "", 0, 0);
    TimingHierarchy h;
    // Opens x in level 0 and raises the depth to 1. The unmatched end of y then adds its entry to
    // level 1 but leaves the depth alone, since only an end that finds its open section lowers it.
    h.begin(&x, 1.0);
    h.end(&y, 5.0, 6.0); // no such open section: appended at the deepest level
    EXPECT_EQ(h.depth(), 1u);
    ASSERT_EQ(h.levels().size(), 2u);
    EXPECT_EQ(h.levels()[1].size(), 1u);
    EXPECT_EQ(h.levels()[1][0].end, 6.0);
    h.end(&x, 1.0, 2.0);
    EXPECT_EQ(h.depth(), 0u);
    h.end(&x, 1.0, 3.0); // closing it again must not lower the depth below 0
    EXPECT_EQ(h.depth(), 0u);
    h.begin(&x, 4.0); // and the hierarchy is still usable
    EXPECT_EQ(h.depth(), 1u);
    // A null counter is ignored and does not open a level.
    h.begin(nullptr, 1.0);
    EXPECT_EQ(h.depth(), 1u);

    h.reset();
    // Each pass makes one entry at level 0, so the last 100 passes go beyond the limit and are not
    // stored. Their begins and ends must still balance, or the depth would not be 0 afterwards.
    for (std::size_t i = 0; i < TimingHierarchy::kMaxEntries + 100; ++i) {
        h.begin(&x, double(i));
        h.end(&x, double(i), double(i) + 0.5);
    }
    EXPECT_EQ(h.entryCount(), TimingHierarchy::kMaxEntries);
    EXPECT_EQ(h.depth(), 0u);
}

// ---- concurrency ----------------------------------------------------------------------

TEST(Concurrency, CountersCreatedAndUpdatedOnManyThreads)
{
    // Made before the threads start and destroyed after they are joined, so it sees each counter
    // being added and no thread can signal it once it is gone.
    RegistryListener listener;
    constexpr int kThreads = 8;
    constexpr unsigned kUpdates = 5000;
    // Sized up front, so each worker writes only its own element and no lock is needed. The
    // elements are read after the joins.
    std::vector<TypedPerformanceCounter<unsigned int>*> seenCounts(kThreads);
    std::vector<TimingPerformanceCounter*> seenTimes(kThreads);
    // go holds the threads back until all have been created, so that the workers reach the getters
    // at about the same time and compete to create the same names.
    std::atomic<bool> go { false };
    std::atomic<bool> stop { false };

    // The GUI thread takes snapshots and reads samples meanwhile.
    std::thread gui([&] {
        while (!go)
            std::this_thread::yield();
        while (!stop) {
            PerformanceCounter::takeSnapshot();
            // The stream is null until a worker has registered the counter, and the sample is null
            // until a snapshot has been taken after that, so both are checked.
            if (auto* s = PerformanceCounter::findStream("Test/mt count"))
                if (const PerformanceCounter* then = s->sample(0))
                    (void)then->asUnsigned();
            PerformanceCounter::handOverTimingHierarchy();
            (void)PerformanceCounter::lastFrameTimingHierarchy();
            (void)PerformanceCounter::counters();
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            // All workers ask for the same names here; one call creates each counter and the
            // others must get that same object. This counter has no reset flag, so the snapshots
            // taken meanwhile leave its value alone and the final total can be exact.
            auto* count = perf::getTypedCounter("Test/mt count", 0, kRegistered, "#", perf::SubMax, PERF_LOCATION);
            auto* sizes = perf::getFloatCounter("Test/mt size",
                kRegistered | PerformanceCounter::StatisticsAtSnapshot
                    | PerformanceCounter::ResetStatisticsAfterSnapshot,
                "MB", perf::SubMean, PERF_LOCATION);
            auto* time = perf::getTimingCounter("Test/mt time", 0x115, perf::SubMax, PERF_LOCATION);
            // One counter per worker, because start() and stop() keep a single running section and
            // a second thread's start would be ignored.
            auto* own = perf::getTimingCounter("Test/mt own " + std::to_string(t), kRegistered, 0, PERF_LOCATION);
            seenCounts[t] = count;
            seenTimes[t] = time;
            for (unsigned i = 0; i < kUpdates; ++i) {
                count->increment();
                sizes->setValue(float(i));
                TimingScope scope(time);
                own->start();
                own->stop();
                if (i % 1000 == 0)
                    (void)count->report();
            }
        });
    go = true;
    for (auto& w : workers)
        w.join();
    // Set only after the workers are done, so snapshots can go on during all of their updates.
    stop = true;
    gui.join();

    for (int t = 1; t < kThreads; ++t) {
        EXPECT_EQ(seenCounts[t], seenCounts[0]);
        EXPECT_EQ(seenTimes[t], seenTimes[0]);
    }
    // 8 threads with 5000 increments each give 40000; an increment that was not atomic could lose
    // some.
    EXPECT_EQ(seenCounts[0]->value(), kThreads * kUpdates) << "no increment was lost";
    EXPECT_EQ(listener.addedCount("Test/mt count"), 1u);
    EXPECT_EQ(listener.addedCount("Test/mt time"), 1u);
    EXPECT_EQ(listener.addedCount("Test/mt own 3"), 1u);
}

} // namespace
