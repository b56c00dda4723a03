/*
 * Collects deletions under one mutex and carries them out later on the thread that calls run or
 * close. Both move the pending list into a local deque under the lock and pass it to runAll
 * unlocked, so a slow deletion does not hold up a push. An operation leaves the queue by run, or
 * by abandon once the queue is closed or being destroyed. The free functions look up the current
 * context's queue anew on each call.
 */
#include "engine/gl/DeferredDeleteQueue.h"

#include "engine/gl/GLContextRecord.h"
#include "foundation/Log.h"

#include <exception>

namespace {

// Runs and destroys each operation, oldest first; the number run.
std::size_t runAll(std::deque<std::unique_ptr<DeferredDeleteOp>>& ops)
{
    for (std::unique_ptr<DeferredDeleteOp>& op : ops) {
        try {
            op->run();
        } catch (const std::exception& e) {
            logging::error() << "Deferred GL deletion failed: " << e.what();
        } catch (...) {
            logging::error() << "Deferred GL deletion failed";
        }
        // Destroyed here, before the next operation runs and also after a throw, rather than when
        // the deque dies.
        op.reset();
    }
    return ops.size();
}

} // namespace

DeferredDeleteOp::~DeferredDeleteOp() = default;

void DeferredDeleteOp::abandon() { }

DeferredDeleteQueue::DeferredDeleteQueue() = default;

DeferredDeleteQueue::~DeferredDeleteQueue()
{
    for (std::unique_ptr<DeferredDeleteOp>& op : m_ops)
        op->abandon();
}

std::shared_ptr<DeferredDeleteQueue> DeferredDeleteQueue::current()
{
    return GLContextRecord::current().deleteQueue();
}

void DeferredDeleteQueue::push(std::unique_ptr<DeferredDeleteOp> op)
{
    if (!op)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_closed) {
            m_ops.push_back(std::move(op));
            return;
        }
    }
    // Reached only when closed; the lock is already released, so abandon may call back into this
    // queue without deadlocking.
    op->abandon();
}

std::size_t DeferredDeleteQueue::run()
{
    // The list is taken out first: an operation may push (and another
    // thread may push meanwhile) without waiting for the rest to run.
    std::deque<std::unique_ptr<DeferredDeleteOp>> ops;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ops.swap(m_ops);
    }
    return runAll(ops);
}

void DeferredDeleteQueue::close()
{
    run();
    std::deque<std::unique_ptr<DeferredDeleteOp>> late;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        // Setting the flag and taking the list under one lock leaves no gap: a concurrent push
        // lands in late or finds the queue closed.
        late.swap(m_ops); // pushed while the last run went on
    }
    runAll(late);
}

bool DeferredDeleteQueue::closed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

std::size_t DeferredDeleteQueue::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ops.size();
}

void queueDeferredDelete(std::unique_ptr<DeferredDeleteOp> op)
{
    DeferredDeleteQueue::current()->push(std::move(op));
}

void flushTextureDeletes()
{
    DeferredDeleteQueue::current()->run();
}

std::size_t deferredDeleteCount()
{
    return DeferredDeleteQueue::current()->size();
}
