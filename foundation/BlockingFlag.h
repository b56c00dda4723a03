#pragma once
// A flag that threads can wait on until it is cleared. The tile cache uses
// one as the busy flag of each entry (set while the entry travels through the
// loading pipeline) and the render thread waits on it.
//
//   flag.set();                 // worker side: busy
//   ...; flag.clear();          // wakes every waiter
//   flag.waitUntilClear();      // or: if (!flag.timedWait(0.25f)) ...
//
// Safe from any thread. clear and the waits take the flag's own mutex; set
// and isSet only touch the atomic flag (setting wakes nobody, so it needs no
// lock: a waiter checks the flag under the mutex, which clear holds).
// clearHeld takes the mutex only when a thread waits: a waiter counts itself
// before it looks at the flag, and the clearing thread looks at that count
// after it cleared the flag, so one of them sees the other.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// The current time plus the given seconds (the fraction carried into
// nanoseconds), as the deadline of a timed condition wait on the steady
// clock. Negative or NaN seconds give now; very long waits are clamped to
// about a century.
std::chrono::steady_clock::time_point makeAbsoluteTimespec(float seconds);

class BlockingFlag {
public:
    BlockingFlag() = default;
    BlockingFlag(const BlockingFlag&) = delete;
    BlockingFlag& operator=(const BlockingFlag&) = delete;

    void set();
    // Clears the flag and wakes every waiter.
    void clear();
    // The same, without the mutex when nobody waits (the tile cache clears a
    // busy flag per cell). Only for a caller that keeps the flag alive until
    // the call returns: a waiter woken by it must not be able to destroy it.
    void clearHeld();
    bool isSet() const;

    // Waits while the flag is set.
    void waitUntilClear();
    // Waits at most the given seconds while the flag is set. True when the
    // flag is clear (at once, or before the deadline), false when the deadline
    // passed with the flag still set.
    bool timedWait(float seconds);

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::atomic<bool> m_set { false };
    // Threads inside a wait (counted under the mutex).
    std::atomic<unsigned> m_waiters { 0 };
};
