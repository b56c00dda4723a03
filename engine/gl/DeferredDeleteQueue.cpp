#include "engine/gl/DeferredDeleteQueue.h"

#include <deque>
#include <mutex>

namespace {

struct DeleteQueue {
    std::mutex mutex;
    std::deque<std::unique_ptr<DeferredDeleteOp>> ops;
};

DeleteQueue& deleteQueue()
{
    static DeleteQueue queue;
    return queue;
}

} // namespace

DeferredDeleteOp::~DeferredDeleteOp() = default;

void queueDeferredDelete(std::unique_ptr<DeferredDeleteOp> op)
{
    if (!op)
        return;
    DeleteQueue& queue = deleteQueue();
    std::lock_guard<std::mutex> lock(queue.mutex);
    queue.ops.push_back(std::move(op));
}

void flushTextureDeletes()
{
    DeleteQueue& queue = deleteQueue();
    std::lock_guard<std::mutex> lock(queue.mutex);
    while (!queue.ops.empty()) {
        std::unique_ptr<DeferredDeleteOp> op = std::move(queue.ops.front());
        queue.ops.pop_front();
        op->run();
    }
}

std::size_t deferredDeleteCount()
{
    DeleteQueue& queue = deleteQueue();
    std::lock_guard<std::mutex> lock(queue.mutex);
    return queue.ops.size();
}
