#pragma once
// Hands work from any thread to the thread that made the handover (the GUI
// thread, as a rule), without the sending thread calling into the toolkit
// at all: the tasks wait in one list per receiving thread under a mutex of
// our own, and an event descriptor wakes that thread's event loop, where a
// socket notifier runs them, in the order they were posted (across all the
// handovers of the thread, as the toolkit's posted events would be).
//
//   class Reader {
//       ThreadHandover m_handover;           // made on the GUI thread
//       void onWorker() { m_handover.post([this, text] { show(text); }); }
//   };
//
// Why not the toolkit's own queued calls (QCoreApplication::postEvent, a
// queued signal or invokeMethod) from a worker: they hand the event over
// under the toolkit's own lock, which the thread checker (it sees our code
// and the C library only) cannot see, so that every such handover looks
// like a race on the toolkit's list of posted events. Here the worker
// touches only our list, our mutex and the descriptor.
//
// Lifetime: a task posted through a handover that is destroyed before the
// task ran is dropped (on the receiving thread), as the toolkit drops the
// events of a receiver that goes. A handover is destroyed on its receiving
// thread; one that a worker makes its last post through may travel inside
// that task (it goes once the task has run). Without an application object
// (no event loop to wake) the tasks wait until runPosted().
//
// Threads: construction, destruction and runPosted() on the receiving
// thread; post() on any thread (on the receiving thread itself the task
// runs at once). A task runs without the mutex held; it may post again and
// may destroy its handover.

#include <functional>
#include <memory>

class ThreadHandover {
public:
    ThreadHandover();
    ~ThreadHandover();
    ThreadHandover(const ThreadHandover&) = delete;
    ThreadHandover& operator=(const ThreadHandover&) = delete;

    // Runs the task on the receiving thread: at once when called there,
    // otherwise once that thread's event loop comes round.
    void post(std::function<void()> task);
    // Runs the tasks posted through this handover so far, now, for a
    // caller on the receiving thread that must not wait for the loop.
    void runPosted();

    class Queue;
    struct Owner;

private:
    Queue* m_queue;
    std::shared_ptr<Owner> m_owner;
};
