#pragma once
// The blocking first-in-first-out queue through which the network client's
// threads hand each other work (the transport's send and receive queues,
// the disk cache's tasks).
//
// Any number of threads push and pop. A push that makes the queue non-empty
// and a pop that empties it wake every waiter. pop waits at most its budget
// in seconds, which it writes back (what is left of it), so that spurious
// wake-ups never stretch the whole wait.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

// Waits on the condition until woken or until timeout seconds have passed;
// remaining gets what is left of the time-out (0 on a time-out). A time-out
// of 0 or less returns false at once.
inline bool timedWait(
    std::condition_variable& condition, std::unique_lock<std::mutex>& lock, float timeout, float& remaining)
{
    remaining = 0.0f;
    if (!(timeout > 0.0f))
        return false;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline
        = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<float>(timeout));
    if (condition.wait_until(lock, deadline) == std::cv_status::timeout)
        return false;
    const float left = std::chrono::duration<float>(deadline - Clock::now()).count();
    remaining = left > 0.0f ? left : 0.0f;
    return true;
}

template <typename T> class SyncQueue {
public:
    // True when the queue was empty before.
    bool push(T item)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.push_back(std::move(item));
        if (m_items.size() != 1)
            return false;
        m_condition.notify_all();
        return true;
    }

    // Appends the items in order with one wake-up; true when the queue was
    // empty before.
    template <typename Items> bool pushAll(Items& items)
    {
        if (items.empty())
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool wasEmpty = m_items.empty();
        for (auto& item : items)
            m_items.push_back(std::move(item));
        items.clear();
        if (wasEmpty)
            m_condition.notify_all();
        return wasEmpty;
    }

    // The front element within budget seconds (written back); false when
    // nothing arrived in time.
    bool pop(T& out, float& budget)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (m_items.empty()) {
            if (!timedWait(m_condition, lock, budget, budget))
                return false;
        }
        return takeFront(out);
    }

    // Every item (at least one) within budget seconds, moved to the end of
    // out in order; false when nothing arrived in time.
    template <typename Items> bool popAll(Items& out, float& budget)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (m_items.empty()) {
            if (!timedWait(m_condition, lock, budget, budget))
                return false;
        }
        for (T& item : m_items)
            out.push_back(std::move(item));
        m_items.clear();
        m_condition.notify_all();
        return true;
    }

    // The front element when the predicate accepts it; false (the queue
    // unchanged) when it is empty or the predicate refuses the front.
    template <typename Predicate> bool tryPopIf(T& out, Predicate accept)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_items.empty() || !accept(m_items.front()))
            return false;
        return takeFront(out);
    }

    // The front elements, in order, as long as the predicate accepts each
    // (at most `most`), appended to out under one lock; how many were taken.
    template <typename Items, typename Predicate> std::size_t popWhile(Items& out, std::size_t most, Predicate accept)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::size_t taken = 0;
        while (taken < most && !m_items.empty() && accept(m_items.front())) {
            out.push_back(std::move(m_items.front()));
            m_items.pop_front();
            ++taken;
        }
        if (taken && m_items.empty())
            m_condition.notify_all();
        return taken;
    }

    std::size_t size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_items.size();
    }
    bool empty() const { return size() == 0; }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.clear();
    }

private:
    // Moves the front element out, the lock held; the waiters for an empty
    // queue wake when it runs empty.
    bool takeFront(T& out)
    {
        out = std::move(m_items.front());
        m_items.pop_front();
        if (m_items.empty())
            m_condition.notify_all();
        return true;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    std::deque<T> m_items;
};
