#pragma once
// Base of every long-running worker thread that is not a toolkit thread: the
// tile pipeline's stage threads, a cell store's asynchronous reader, the
// network client's threads.
//
// A subclass supplies run() and, where the body waits, requestStop(), which
// only sets the subclass's stop flag and wakes the body (broadcast its
// condition variable, signal its socket event). The owner stops a thread with
// requestStop() and join() -- or stop(), which does both -- before it
// destroys the object:
//
//   class Reader : public Thread {
//       void run() override { while (!m_stop) ... }
//       void requestStop() override { m_stop = true; m_wake.notify_all(); }
//   };
//   Reader r; r.start(true); ...; r.stop();
//
// An exception that ends the body (beforeRun() or run()) is logged and kept
// for the owner: failed() hands it over on the thread itself (a subclass
// passes it on to a flag or queue its owner polls), and after join() the
// owner gets it from error() or has joinAndRethrow() rethrow it. afterRun()
// runs in either case.
//
// Threads: start(), join(), stop(), requestStop(), error() and
// joinAndRethrow() are called from the owner's thread; beforeRun(), run(),
// failed() and afterRun() run on the new thread, in that order. The error
// mutex is a leaf: nothing else is taken while it is held.

#include <exception>
#include <mutex>
#include <thread>

class Thread {
public:
    Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // The owner joins before destroying. A thread that is still joinable here
    // is joined (and a warning logged) rather than left running on a freed
    // object; a thread that destroys itself from its own body is detached.
    virtual ~Thread();

    // Starts the thread once. With belowNormal the new thread lowers its own
    // scheduling priority before anything else runs on it (a higher nice value
    // and the batch policy, which also gives up the scheduler's wake-up
    // boost); failing to lower it is ignored. Returns whether the thread is
    // started: a second call does nothing and returns true, a failed creation
    // returns false and may be retried.
    bool start(bool belowNormal = false);
    bool isStarted() const;

    // Waits for the body to end. Does nothing when the thread was never
    // started, was joined already, or when called from the thread itself.
    void join();
    // requestStop(), then join().
    void stop();

    // The exception that ended the body, or null (none, or not yet ended).
    // Complete once join() has returned.
    std::exception_ptr error() const;
    // join(), then rethrows the body's exception, if there was one; the
    // exception is handed over once (a second call returns).
    void joinAndRethrow();

    // Asks the body to end; called on the owner's thread. Does nothing here.
    virtual void requestStop() { }

    // The nice increment that belowNormal applies (one step under normal is
    // not one nice step on this platform: a few are needed to matter).
    static constexpr int kBelowNormalNiceIncrement = 4;

protected:
    virtual void beforeRun() { }
    virtual void afterRun() { }
    virtual void run() = 0;
    // The body ended by an exception (already logged); called on the thread
    // before afterRun(). Does nothing here.
    virtual void failed(std::exception_ptr error) { (void)error; }

private:
    static void threadEntry(Thread* self, bool belowNormal);
    static void lowerPriorityOfCallingThread();

    mutable std::mutex m_startMutex;
    std::mutex m_joinMutex;
    std::thread m_thread;
    bool m_started = false;
    mutable std::mutex m_errorMutex;
    std::exception_ptr m_error;
};
