#include "foundation/ThreadHandover.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// What a handover's tasks need to know about it: whether it still exists
// (written and read on the receiving thread only).
struct ThreadHandover::Owner {
    bool alive = true;
};

// The tasks waiting for one receiving thread, shared by its handovers. It
// stays as long as the process: a sender may still be inside post() (about
// to wake the descriptor) when the task it posted has run and its handover
// is gone.
class ThreadHandover::Queue {
public:
    Queue()
        : m_thread(std::this_thread::get_id())
    {
    }

    // The wake-up, once the thread has an application (an event loop) to
    // wake; on the receiving thread.
    void ensureNotifier()
    {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application || application == m_application)
            return;
        // A notifier of an application that is gone is left as it is: its
        // event loop went with it.
        (void)m_notifier.release();
        m_application = application;
        const int descriptor = m_wake >= 0 ? m_wake : eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (descriptor < 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { run(); });
        bool waiting = false;
        {
            // The senders read the descriptor under the mutex.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_wake = descriptor;
            waiting = !m_tasks.empty();
        }
        // Tasks posted before the wake-up existed.
        if (waiting)
            wake(descriptor);
    }

    std::thread::id thread() const { return m_thread; }

    void post(std::shared_ptr<Owner> owner, std::function<void()> task)
    {
        int descriptor = -1;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_tasks.emplace_back(std::move(owner), std::move(task));
            descriptor = m_wake;
        }
        wake(descriptor);
    }

    // One task at a time, taken under the mutex (a task may post again or
    // destroy handovers). With an owner, only that handover's tasks.
    void run(const Owner* only = nullptr)
    {
        if (!only && m_wake >= 0) {
            std::uint64_t count = 0;
            while (::read(m_wake, &count, sizeof count) < 0 && errno == EINTR) {
            }
        }
        for (;;) {
            std::pair<std::shared_ptr<Owner>, std::function<void()>> next;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                auto it = m_tasks.begin();
                while (only && it != m_tasks.end() && it->first.get() != only)
                    ++it;
                if (it == m_tasks.end())
                    return;
                next = std::move(*it);
                m_tasks.erase(it);
            }
            if (next.first->alive)
                next.second();
        }
    }

private:
    // Full (at its maximum count) only when the receiver has not read for
    // 2^64 - 2 posts; it wakes either way.
    static void wake(int descriptor)
    {
        if (descriptor < 0)
            return;
        const std::uint64_t one = 1;
        while (::write(descriptor, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    const std::thread::id m_thread;
    QCoreApplication* m_application = nullptr;
    int m_wake = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::mutex m_mutex;
    std::deque<std::pair<std::shared_ptr<Owner>, std::function<void()>>> m_tasks;
};

namespace {

// The receiving thread's queue, made by its first handover.
thread_local ThreadHandover::Queue* t_queue = nullptr;

} // namespace

ThreadHandover::ThreadHandover()
    : m_queue(t_queue)
    , m_owner(std::make_shared<Owner>())
{
    if (!m_queue) {
        // Kept for the process's life (see Queue), reachable from here.
        static std::mutex mutex;
        static std::vector<std::unique_ptr<Queue>> queues;
        std::lock_guard<std::mutex> lock(mutex);
        queues.push_back(std::make_unique<Queue>());
        m_queue = t_queue = queues.back().get();
    }
    m_queue->ensureNotifier();
}

ThreadHandover::~ThreadHandover()
{
    m_owner->alive = false;
}

void ThreadHandover::post(std::function<void()> task)
{
    if (!task)
        return;
    if (std::this_thread::get_id() == m_queue->thread()) {
        task();
        return;
    }
    // Nothing of this handover is touched once the task is in the queue:
    // the task may hold the handover, run and destroy it meanwhile.
    Queue* const queue = m_queue;
    queue->post(m_owner, std::move(task));
}

void ThreadHandover::runPosted()
{
    // Held while the tasks run: one of them may destroy this handover.
    const std::shared_ptr<Owner> owner = m_owner;
    m_queue->run(owner.get());
}
