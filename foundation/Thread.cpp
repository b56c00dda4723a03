#include "foundation/Thread.h"

#include "foundation/Log.h"

#include <exception>
#include <system_error>

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

Thread::Thread() = default;

Thread::~Thread()
{
    std::lock_guard<std::mutex> joinLock(m_joinMutex);
    if (!m_thread.joinable())
        return;
    if (m_thread.get_id() == std::this_thread::get_id()) {
        m_thread.detach();
        return;
    }
    logging::warning(logging::Important) << "Thread::~Thread: thread was not joined by its owner; joining now";
    m_thread.join();
}

bool Thread::start(bool belowNormal)
{
    std::lock_guard<std::mutex> lock(m_startMutex);
    if (!m_started) {
        try {
            m_thread = std::thread(&Thread::threadEntry, this, belowNormal);
            m_started = true;
        } catch (const std::system_error& e) {
            logging::error() << "Thread::start: cannot create thread: " << e.what();
        }
    }
    return m_started;
}

bool Thread::isStarted() const
{
    std::lock_guard<std::mutex> lock(m_startMutex);
    return m_started;
}

void Thread::join()
{
    std::lock_guard<std::mutex> joinLock(m_joinMutex);
    {
        // start() may be assigning m_thread right now; wait for it.
        std::lock_guard<std::mutex> lock(m_startMutex);
        if (!m_thread.joinable() || m_thread.get_id() == std::this_thread::get_id())
            return;
    }
    m_thread.join();
}

void Thread::stop()
{
    requestStop();
    join();
}

std::exception_ptr Thread::error() const
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_error;
}

void Thread::joinAndRethrow()
{
    join();
    std::exception_ptr error;
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        std::swap(error, m_error);
    }
    if (error)
        std::rethrow_exception(error);
}

void Thread::lowerPriorityOfCallingThread()
{
    // The batch policy marks the thread as throughput work: the scheduler
    // gives it no wake-up preference over interactive threads. Allowed for
    // unprivileged threads; ignored where it is not.
    sched_param param {};
    param.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);

    // Nice values are per thread on Linux; raising one needs no privilege.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, tid);
    if (errno == 0) {
        const int lowered = current + kBelowNormalNiceIncrement > 19 ? 19 : current + kBelowNormalNiceIncrement;
        setpriority(PRIO_PROCESS, tid, lowered);
    }
}

void Thread::threadEntry(Thread* self, bool belowNormal)
{
    if (belowNormal)
        lowerPriorityOfCallingThread();
    // An exception of the body is logged and kept for the owner (error(),
    // joinAndRethrow(), failed()); afterRun() still runs so that a subclass
    // can release what beforeRun() took.
    std::exception_ptr error;
    try {
        self->beforeRun();
        self->run();
    } catch (const std::exception& e) {
        logging::error() << "Thread::threadEntry: uncaught exception: " << e.what();
        error = std::current_exception();
    } catch (...) {
        logging::error() << "Thread::threadEntry: Unknown error condition";
        error = std::current_exception();
    }
    if (error) {
        {
            std::lock_guard<std::mutex> lock(self->m_errorMutex);
            self->m_error = error;
        }
        try {
            self->failed(error);
        } catch (...) {
            logging::error() << "Thread::threadEntry: the failure report threw";
        }
    }
    try {
        self->afterRun();
    } catch (const std::exception& e) {
        logging::error() << "Thread::threadEntry: uncaught exception in afterRun: " << e.what();
    } catch (...) {
        logging::error() << "Thread::threadEntry: Unknown error condition in afterRun";
    }
}
