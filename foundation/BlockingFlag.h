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
};
