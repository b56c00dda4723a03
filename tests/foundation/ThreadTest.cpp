/*
 * Checks a thread base class through two subclasses: one records the hooks it passes through, the
 * other blocks until it is asked to stop. A start runs beforeRun, run and afterRun on a new
 * thread, with failed before afterRun when run throws. The recorded results are mostly plain
 * members without a lock, so the tests read them only after joining.
 */
#include "foundation/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// On Linux the nice value belongs to each thread, so the kernel's thread id is passed to ask for
// the calling thread alone.
int niceOfCallingThread()
{
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

// Records which hooks ran, in which order and on which thread.
class RecordingThread : public Thread {
public:
    // Joined here and not left to the base class: the hooks and the members they write belong to
    // this class and must last until the thread has ended.
    ~RecordingThread() override { join(); }

    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
    // Atomic, so that the count would stay exact even if two threads ran the body at once.
    std::atomic<int> runs { 0 };
    int nice = 0;
    int policy = -1;
    bool throwInRun = false;

protected:
    void beforeRun() override { record("beforeRun"); }
    void run() override
    {
        record("run");
        ++runs;
        nice = niceOfCallingThread();
        policy = sched_getscheduler(0);
        if (throwInRun)
            throw std::runtime_error("RecordingThread::run: failed on purpose");
    }
    void afterRun() override { record("afterRun"); }
    void failed(std::exception_ptr error) override
    {
        record("failed");
        reported = error;
    }

public:
    std::exception_ptr reported;

private:
    void record(const char* what)
    {
        calls.push_back(what);
        threads.push_back(std::this_thread::get_id());
    }
};

// A body that waits until requestStop() wakes it.
class WaitingThread : public Thread {
public:
    // Stops in this class's destructor, while its requestStop(), mutex and condition variable
    // still exist.
    ~WaitingThread() override { stop(); }
    void requestStop() override
    {
        // The flag changes under the mutex that the wait uses, so a request cannot slip in between
        // the body's check of the flag and its going to sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_wake.notify_all();
    }
    std::atomic<bool> ended { false };

protected:
    void run() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // If the stop was requested before the body got here, the condition already holds and the
        // wait returns at once.
        m_wake.wait(lock, [this] { return m_stop; });
        ended = true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
};

TEST(Thread, HooksRunInOrderOnTheNewThread)
{
    RecordingThread thread;
    EXPECT_FALSE(thread.isStarted());
    ASSERT_TRUE(thread.start());
    thread.join();
    EXPECT_EQ(thread.calls, (std::vector<std::string> { "beforeRun", "run", "afterRun" }));
    for (const auto& id : thread.threads)
        EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(thread.threads[0], thread.threads[1]);
    EXPECT_EQ(thread.threads[1], thread.threads[2]);
}

TEST(Thread, SecondStartReturnsTrueAndMakesNoSecondThread)
{
    RecordingThread thread;
    ASSERT_TRUE(thread.start());
    EXPECT_TRUE(thread.start());
    thread.join();
    // Also after the body has ended: a thread is started once.
    EXPECT_TRUE(thread.start(true));
    thread.join();
    EXPECT_EQ(thread.runs, 1);
    // isStarted() tells that the thread was started once, not that it is still running.
    EXPECT_TRUE(thread.isStarted());
}

TEST(Thread, ConcurrentStartsMakeOneThread)
{
    RecordingThread thread;
    std::vector<std::thread> starters;
    std::atomic<int> trues { 0 };
    for (int i = 0; i < 8; ++i)
        starters.emplace_back([&] {
            // The callers that come too late also get true, so eight successes stand against a
            // single run.
            if (thread.start())
                ++trues;
        });
    for (auto& s : starters)
        s.join();
    thread.join();
    EXPECT_EQ(trues, 8);
    EXPECT_EQ(thread.runs, 1);
}

TEST(Thread, BelowNormalLowersOnlyTheNewThread)
{
    const int callerNice = niceOfCallingThread();
    const int callerPolicy = sched_getscheduler(0);

    RecordingThread normal;
    ASSERT_TRUE(normal.start(false));
    normal.join();
    // A normal start inherits nice value and policy from the starting thread.
    EXPECT_EQ(normal.nice, callerNice);
    EXPECT_EQ(normal.policy, callerPolicy);

    RecordingThread low;
    ASSERT_TRUE(low.start(true));
    low.join();
    // 19 is the highest nice value on Linux, so a caller already at 19 expects 19 and not a sum
    // beyond it.
    const int expected = std::min(19, callerNice + Thread::kBelowNormalNiceIncrement);
    EXPECT_EQ(low.nice, expected);
    EXPECT_EQ(low.policy, SCHED_BATCH);
    // The starting thread keeps its own priority.
    EXPECT_EQ(niceOfCallingThread(), callerNice);
    EXPECT_EQ(sched_getscheduler(0), callerPolicy);
}

TEST(Thread, AnExceptionInRunReachesTheOwnerAndAfterRunStillRuns)
{
    RecordingThread thread;
    thread.throwInRun = true;
    ASSERT_TRUE(thread.start());
    thread.join();
    EXPECT_EQ(thread.calls, (std::vector<std::string> { "beforeRun", "run", "failed", "afterRun" }));
    // Reported on the thread and kept for the owner, the one exception.
    ASSERT_TRUE(thread.reported);
    // Two exception pointers are equal only when they refer to the same exception object, so this
    // rules out a copy.
    EXPECT_EQ(thread.error(), thread.reported);
    try {
        thread.joinAndRethrow();
        // Reached only if nothing was thrown; it records the failure without ending the test.
        ADD_FAILURE() << "not rethrown";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "RecordingThread::run: failed on purpose");
    }
    // Handed over once.
    EXPECT_FALSE(thread.error());
    EXPECT_NO_THROW(thread.joinAndRethrow());
}

TEST(Thread, ABodyThatEndsNormallyLeavesNoError)
{
    RecordingThread thread;
    ASSERT_TRUE(thread.start());
    EXPECT_NO_THROW(thread.joinAndRethrow());
    EXPECT_FALSE(thread.error());
    EXPECT_FALSE(thread.reported);
    EXPECT_EQ(thread.calls, (std::vector<std::string> { "beforeRun", "run", "afterRun" }));
}

TEST(Thread, StopWakesTheBodyAndJoins)
{
    WaitingThread thread;
    ASSERT_TRUE(thread.start(true));
    // This may run before the body has begun to wait; the flag set by requestStop() covers that
    // case. The join makes sure that ended has its final value below.
    thread.stop();
    EXPECT_TRUE(thread.ended);
    // Joining again, or stopping a thread never started, does nothing.
    thread.join();
    WaitingThread idle;
    idle.stop();
    EXPECT_FALSE(idle.ended);
}

} // namespace
