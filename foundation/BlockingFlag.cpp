#include "foundation/BlockingFlag.h"

#include <cmath>

std::chrono::steady_clock::time_point makeAbsoluteTimespec(float seconds)
{
    using namespace std::chrono;
    constexpr double kLongest = 100.0 * 365.25 * 86400.0;
    double s = static_cast<double>(seconds);
    if (!(s > 0.0))
        s = 0.0;
    else if (s > kLongest)
        s = kLongest;
    const double whole = std::floor(s);
    const auto delta
        = std::chrono::seconds(static_cast<long long>(whole)) + nanoseconds(static_cast<long long>((s - whole) * 1e9));
    return steady_clock::now() + duration_cast<steady_clock::duration>(delta);
}

void BlockingFlag::set()
{
    // Setting wakes nobody and orders nothing against the waiters' count:
    // a release store is enough (no full fence per cell of a frame).
    m_set.store(true, std::memory_order_release);
}

void BlockingFlag::clear()
{
    // Broadcast under the mutex: a waiter that returns may destroy the flag
    // at once, so nothing of it may be touched after the unlock.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set.store(false);
    m_condition.notify_all();
}

void BlockingFlag::clearHeld()
{
    // Sequentially consistent store and load, against the waiter's count and
    // load: either the waiter sees the flag clear, or this sees the waiter
    // and wakes it under the mutex (which the waiter holds until it sleeps).
    m_set.store(false);
    if (m_waiters.load() == 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_condition.notify_all();
}

bool BlockingFlag::isSet() const
{
    return m_set.load();
}

void BlockingFlag::waitUntilClear()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_set.load())
        return;
    m_waiters.fetch_add(1);
    m_condition.wait(lock, [this] { return !m_set.load(); });
    m_waiters.fetch_sub(1);
}

bool BlockingFlag::timedWait(float seconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_set.load())
        return true;
    m_waiters.fetch_add(1);
    const auto deadline = makeAbsoluteTimespec(seconds);
    // wait_until repeats spurious wake-ups; its result is the predicate.
    const bool cleared = m_condition.wait_until(lock, deadline, [this] { return !m_set.load(); });
    m_waiters.fetch_sub(1);
    return cleared;
}
