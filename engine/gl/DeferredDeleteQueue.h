#pragma once
// GL objects released off the GL thread, or outside a frame, wait here until
// the GL thread deletes them in the context they belong to. There is one
// queue per GL context (its GLContextRecord's); whoever makes a GL object
// keeps the queue of the context current then and hands the object's
// deletion to that queue when it lets the object go:
//
//   m_queue = DeferredDeleteQueue::current();       // GL thread, at creation
//   m_queue->push(std::make_unique<TextureDeleteOp>(texture)); // any thread
//   record.deleteQueue()->run();                     // GL thread, every frame
//
// The engine empties its context's queue at the end of every frame, and
// every dataset empties the current context's queue at the end of each
// completeRequests. A queue that is closed (its context went) abandons what
// it is given: the objects went with their context, so no GL call is made.
//
// Threads: push and size from any thread (a texture instantiator takes its
// own mutex before the queue's); run and close only on the GL thread with
// the queue's context current. The operations run outside the queue's
// mutex, so that an operation may queue another (it runs at the next run).

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

// One deferred deletion.
class DeferredDeleteOp {
public:
    virtual ~DeferredDeleteOp();
    // Deletes the GL object; runs on the GL thread with its context current.
    virtual void run() = 0;
    // Called instead of run when the object's context is gone: forgets the
    // object without a GL call. Nothing by default.
    virtual void abandon();
};

class DeferredDeleteQueue {
public:
    DeferredDeleteQueue();
    // Abandons what is still queued.
    ~DeferredDeleteQueue();
    DeferredDeleteQueue(const DeferredDeleteQueue&) = delete;
    DeferredDeleteQueue& operator=(const DeferredDeleteQueue&) = delete;

    // The queue of the current context's record (GLContextRecord::current()).
    static std::shared_ptr<DeferredDeleteQueue> current();

    // Appends the operation; a closed queue abandons and destroys it at
    // once. A null operation is ignored.
    void push(std::unique_ptr<DeferredDeleteOp> op);
    // Runs the operations queued before the call, oldest first, and
    // destroys them; the number run. An operation that throws is logged and
    // the rest still run.
    std::size_t run();
    // Runs what is queued, then abandons everything given later.
    void close();
    bool closed() const;
    // Operations waiting.
    std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::deque<std::unique_ptr<DeferredDeleteOp>> m_ops;
    bool m_closed = false;
};

// The current context's queue: push, run and size.
void queueDeferredDelete(std::unique_ptr<DeferredDeleteOp> op);
void flushTextureDeletes();
std::size_t deferredDeleteCount();
