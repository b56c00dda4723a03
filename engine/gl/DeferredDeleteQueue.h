#pragma once
// GL objects released off the GL thread wait here until the GL thread deletes
// them: one process-wide first-in, first-out queue with its own mutex.
//
//   queueDeferredDelete(std::make_unique<TextureDeleteOp>(texture)); // any thread
//   flushTextureDeletes();                                           // GL thread
//
// Every dataset drains the queue at the end of each completeRequests, so a
// texture evicted on a worker is deleted at the next request completion of
// any dataset.
//
// Threads: queueDeferredDelete from any thread (a texture instantiator takes
// its own mutex before the queue's); flushTextureDeletes only on the GL
// thread, which runs the operations under the queue's mutex.

#include <cstddef>
#include <memory>

// One deferred deletion.
class DeferredDeleteOp {
public:
    virtual ~DeferredDeleteOp();
    // Deletes the GL object; runs on the GL thread.
    virtual void run() = 0;
};

void queueDeferredDelete(std::unique_ptr<DeferredDeleteOp> op);
// Runs every queued operation, oldest first, and destroys it.
void flushTextureDeletes();
// Operations waiting in the queue.
std::size_t deferredDeleteCount();
