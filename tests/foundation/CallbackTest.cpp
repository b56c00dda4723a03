/*
 * Checks signals, which keep an ordered list of functors and call them on emit, and function
 * slots, which hold one bound member function or none. Listeners append to a log they share by
 * pointer, so call order can be compared as a list of strings, and functors that count their own
 * destruction show who deletes what. Two rules run through the signal tests: functor equality
 * decides which connections are duplicates and which are disconnected, and the flag passed to
 * connect decides whether the signal deletes the functor.
 */
#include "foundation/Callback.h"
#include "foundation/Function.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using IntSignal = Callback1<int>::Signal;

// Records every call as "<name>:<value>" into a shared log.
struct Recorder {
    std::string name;
    // Borrowed: the log must outlive the calls that reach this recorder.
    std::vector<std::string>* log;
    void onValue(int v) { log->push_back(name + ":" + std::to_string(v)); }
    void other(int v) { log->push_back(name + "-other:" + std::to_string(v)); }
};

// Counts functor deletions, to check ownership.
struct CountingFunctor : Callback1<int>::BaseFunctor {
    // Both counters are borrowed and must outlive the functor, whose destructor still writes to
    // one. A null calls pointer means invocations are not counted.
    explicit CountingFunctor(int* deletions, int* calls = nullptr) : deletions(deletions), calls(calls) {}
    ~CountingFunctor() override { ++*deletions; }
    // Every counting functor has the same target.
    unsigned identitySize() const override { return sizeof tag; }
    // The identity is the bytes of tag, which hold 7 in each instance, so separate objects compare
    // as equal.
    const unsigned char* identityData() const override { return reinterpret_cast<const unsigned char*>(&tag); }
    int kind() const override { return 1; }
    void invoke(int) override
    {
        if (calls)
            ++*calls;
    }
    // The clone gets the same counters, so its deletion and its calls add to the same totals as
    // the source's.
    BaseFunctor* clone() const override { return new CountingFunctor(deletions, calls); }
    int* deletions;
    int* calls;
    int tag = 7;
};

} // namespace

TEST(Signal, CallsConnectionsInOrderAndIgnoresDuplicates)
{
    std::vector<std::string> log;
    Recorder a{"a", &log}, b{"b", &log};
    IntSignal s;
    s.connect(&a, &Recorder::onValue);
    s.connect(&b, &Recorder::onValue);
    s.connect(&a, &Recorder::onValue); // same object and member: ignored
    s.connect(&a, &Recorder::other);   // same object, other member: kept
    // A null object and a null functor are both ignored, which is why the count below stays at
    // three.
    s.connect(static_cast<Recorder*>(nullptr), &Recorder::onValue);
    s.connect(nullptr, false);
    s.emit(7);
    EXPECT_EQ(log, (std::vector<std::string>{"a:7", "b:7", "a-other:7"}));
    EXPECT_EQ(s.connectionCount(), 3u);
}

TEST(Signal, ChainedSignalsOfOneTypeAreEqual)
{
    std::vector<std::string> log;
    Recorder a{"a", &log}, b{"b", &log};
    IntSignal first, second, hub;
    first.connect(&a, &Recorder::onValue);
    second.connect(&b, &Recorder::onValue);
    // A signal can itself be connected as a functor. Passing false leaves ownership with the
    // caller, which matters here because first lives on the stack and must not be deleted.
    hub.connect(&first, false);
    hub.connect(&second, false); // equal to first: refused
    hub.emit(1);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1"}));

    // A member connection is not equal to a signal entry, so it must survive the disconnect that
    // follows.
    hub.connect(&a, &Recorder::onValue);
    hub.disconnect(&second); // removes every signal entry, as they are all equal
    EXPECT_EQ(hub.connectionCount(), 1u);
    log.clear();
    hub.emit(2);
    EXPECT_EQ(log, (std::vector<std::string>{"a:2"}));
}

TEST(Signal, DisconnectByObjectAndMemberDeletesOwnedFunctor)
{
    std::vector<std::string> log;
    Recorder a{"a", &log};
    IntSignal s;
    s.connect(&a, &Recorder::onValue);
    s.connect(&a, &Recorder::other);
    s.disconnect(&a, &Recorder::onValue); // leak-checked under the sanitizers
    s.emit(3);
    EXPECT_EQ(log, (std::vector<std::string>{"a-other:3"}));
    // A null object matches nothing, so the remaining connection stays.
    s.disconnect(static_cast<Recorder*>(nullptr), &Recorder::other);
    EXPECT_EQ(s.connectionCount(), 1u);
}

TEST(Signal, OwnershipRules)
{
    // Two counters keep the owned functors apart from the stack object used as a key. deletions
    // goes to 1 for the refused duplicate, 2 for the disconnected entry and 3 when the signal is
    // destroyed. keyDeletions must still be 0 inside the block, since the key only dies at its
    // end.
    int deletions = 0, keyDeletions = 0;
    {
        IntSignal s;
        auto* owned = new CountingFunctor(&deletions);
        CountingFunctor unowned(&keyDeletions);
        s.connect(owned, true);
        s.connect(&unowned, false);
        EXPECT_EQ(s.connectionCount(), 1u) << "equal identity: the second is refused";
        // A refused owned duplicate is deleted instead of leaking.
        s.connect(new CountingFunctor(&deletions), true);
        EXPECT_EQ(deletions, 1);
        // Disconnecting with an equal unowned key deletes the owned entry only.
        s.disconnect(&unowned);
        EXPECT_EQ(deletions, 2);
        EXPECT_EQ(keyDeletions, 0);
        s.connect(new CountingFunctor(&deletions), true);
    }
    EXPECT_EQ(deletions, 3) << "destruction deletes owned functors";
}

TEST(Signal, DisconnectingTheSameOwnedPointerDeletesItOnce)
{
    int deletions = 0;
    IntSignal s;
    auto* f = new CountingFunctor(&deletions);
    s.connect(f, true);
    // The key and the stored entry are the same object, so the key is gone once the entry is
    // deleted; disconnect must not read it or delete it again afterwards.
    s.disconnect(f);
    EXPECT_EQ(deletions, 1);
    EXPECT_TRUE(s.empty());
}

namespace {

// A listener that changes the signal it is called from.
struct Mutator {
    IntSignal* signal = nullptr;
    std::vector<std::string>* log = nullptr;
    std::string name;
    enum Action { None, DisconnectSelf, DisconnectAll, ConnectLate, Reemit, DisconnectNext } action = None;
    // Used by ConnectLate and DisconnectNext alone, which need it set; the other actions ignore
    // it.
    Mutator* target = nullptr;
    int reemitDepth = 0;

    void onValue(int v)
    {
        log->push_back(name + ":" + std::to_string(v));
        switch (action) {
        case DisconnectSelf: signal->disconnect(this, &Mutator::onValue); break;
        case DisconnectAll: signal->disconnectAll(); break;
        case ConnectLate:
            // The new connection is made while emit is still walking the list. Setting the action
            // back to None means later calls just log.
            signal->connect(target, &Mutator::onValue);
            action = None;
            break;
        case Reemit:
            // The depth check stops endless recursion: the outer call sees 0 and emits, while the
            // nested call to this same listener sees 1 and only logs.
            if (reemitDepth++ == 0)
                signal->emit(v + 100);
            break;
        case DisconnectNext: signal->disconnect(target, &Mutator::onValue); break;
        case None: break;
        }
    }
};

struct EmissionCase {
    const char* title;
    int actor;                 // index of the listener that acts (of a, b, c)
    Mutator::Action action;
    int target;                // index of the target listener, or -1
    // The log after emit(1), during which the actor changes the signal.
    std::vector<std::string> expected;
    // The log after emit(2), with the action switched off, so it shows which connections the first
    // emission left behind.
    std::vector<std::string> expectedSecond;
};

} // namespace

TEST(Signal, ChangesDuringEmission)
{
    // In the re-emission case b receives 1 and emits 101. The inner emission reaches a, b and c
    // with 101, and c never sees 1 because the outer one stops there.
    const EmissionCase cases[] = {
        {"disconnect self: the next entry is still called once", 1, Mutator::DisconnectSelf, -1,
         {"a:1", "b:1", "c:1"}, {"a:2", "c:2"}},
        {"disconnect the first entry while it runs", 0, Mutator::DisconnectSelf, -1,
         {"a:1", "b:1", "c:1"}, {"b:2", "c:2"}},
        {"disconnect a later entry: it is skipped in this emission", 0, Mutator::DisconnectNext, 2,
         {"a:1", "b:1"}, {"a:2", "b:2"}},
        {"disconnectAll ends the emission after the current call", 1, Mutator::DisconnectAll, -1,
         {"a:1", "b:1"}, {}},
        {"a connection made during emission is called at its end", 0, Mutator::ConnectLate, 3,
         {"a:1", "b:1", "c:1", "d:1"}, {"a:2", "b:2", "c:2", "d:2"}},
        {"re-emission runs a full inner emission and ends the outer one", 1, Mutator::Reemit, -1,
         {"a:1", "b:1", "a:101", "b:101", "c:101"}, {"a:2", "b:2", "c:2"}},
    };
    for (const EmissionCase& c : cases) {
        std::vector<std::string> log;
        IntSignal s;
        // Only the first three are connected below; the fourth, "d", is there as the target of the
        // late connection.
        Mutator m[4];
        const char* names[] = {"a", "b", "c", "d"};
        for (int i = 0; i < 4; ++i) {
            m[i].signal = &s;
            m[i].log = &log;
            m[i].name = names[i];
        }
        for (int i = 0; i < 3; ++i)
            s.connect(&m[i], &Mutator::onValue);
        m[c.actor].action = c.action;
        if (c.target >= 0)
            m[c.actor].target = &m[c.target];
        s.emit(1);
        EXPECT_EQ(log, c.expected) << c.title;
        log.clear();
        // Without this the actor would change the signal again, and the second log would no longer
        // show just the state left by the first emission.
        m[c.actor].action = Mutator::None;
        s.emit(2);
        EXPECT_EQ(log, c.expectedSecond) << c.title;
    }
}

TEST(Signal, BlockedAndEmptySignalsCallNothing)
{
    // deletions is not checked here, but the functor's destructor writes to it, so it has to be
    // declared before the signal that deletes the functor.
    int deletions = 0, calls = 0;
    IntSignal s;
    s.emit(1); // no entries
    s.connect(new CountingFunctor(&deletions, &calls), true);
    // Blocking keeps the connection: the same functor is called again once the block is lifted,
    // and the emission made meanwhile is not delivered later.
    s.setBlocked(true);
    s.emit(1);
    EXPECT_EQ(calls, 0);
    s.setBlocked(false);
    s.emit(1);
    EXPECT_EQ(calls, 1);
}

TEST(Signal, CopiesNeverShareOwnedFunctors)
{
    std::vector<std::string> log;
    Recorder a{"a", &log};
    IntSignal chained;
    chained.connect(&a, &Recorder::other);
    auto original = std::make_unique<IntSignal>();
    original->connect(&a, &Recorder::onValue);
    // Connected without ownership, so the copies below call this same chained signal. It is
    // declared before them and therefore outlives them.
    original->connect(&chained, false);

    IntSignal copy(*original);
    IntSignal assigned;
    assigned = *original;
    original.reset(); // deletes the original's owned functor; the copies keep their own
    copy.emit(1);
    assigned.emit(2);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "a-other:1", "a:2", "a-other:2"}));
}

namespace {
struct Calculator {
    int offset = 10;
    int add(int a, int b) { return a + b + offset; }
    int scaled(int a, int b) const { return (a + b) * offset; }
    // Packs the arguments into decimal digits, so swapped or lost arguments change the result: 1,
    // 2, 3 gives 123.
    void note(int a, int b, int c) { last = a * 100 + b * 10 + c; }
    int last = 0;
};
} // namespace

TEST(FunctionSlot, BindCallRebindAndClear)
{
    Calculator calc;
    Function2<int, int, int>::Slot slot;
    EXPECT_FALSE(slot.isBound());
    // Calling an unbound slot is reported as a logic error instead of going through a null target.
    EXPECT_THROW(slot.call(1, 2), std::logic_error);
    slot.bind(&calc, &Calculator::add);
    // add gives 1 + 2 + 10 = 13, while scaled below gives (1 + 2) * 10 = 30, so the result shows
    // which member is bound.
    EXPECT_EQ(slot.call(1, 2), 13);
    slot.bind(&calc, &Calculator::scaled); // const member
    EXPECT_EQ(slot.call(1, 2), 30);
    // invoke must reach the same target as call: (2 + 2) * 10 = 40.
    EXPECT_EQ(slot.invoke(2, 2), 40);

    // Copied while scaled is bound, so the copy still answers (1 + 1) * 10 = 20 after the source
    // has been cleared.
    Function2<int, int, int>::Slot copy(slot);
    slot.bind(static_cast<Calculator*>(nullptr), &Calculator::add); // clears, deletes the owned target
    EXPECT_FALSE(slot.isBound());
    EXPECT_EQ(copy.call(1, 1), 20) << "a copy keeps its own target";

    Function3<void, int, int, int>::Slot voidSlot;
    voidSlot.bind(&calc, &Calculator::note);
    voidSlot.call(1, 2, 3);
    EXPECT_EQ(calc.last, 123);
}

TEST(FunctionSlot, MemberFunctorsCompareByObjectAndMember)
{
    Calculator c1, c2;
    using F = Function2<int, int, int>;
    // a and b match in object and member, and c differs in the object alone. d shares the object
    // with a but names another member and has another functor type.
    F::MemberFunctor<Calculator> a(&c1, &Calculator::add), b(&c1, &Calculator::add), c(&c2, &Calculator::add);
    F::ConstMemberFunctor<Calculator> d(&c1, &Calculator::scaled);
    F::Slot s1, s2;
    EXPECT_TRUE(a.equals(b));
    EXPECT_FALSE(a.equals(c));
    EXPECT_FALSE(a.equals(d));
    // Two unbound slots count as equal, and an unbound slot differs from a bound functor.
    EXPECT_TRUE(s1.equals(s2));
    EXPECT_FALSE(s1.equals(a));
}
