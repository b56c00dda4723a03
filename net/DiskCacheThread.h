#pragma once
// The disk cache's worker: every file access of the cache (writing a
// received resource, reading a cached one, deleting one) is a task queued
// here and run on this one thread, in queue order, below normal priority.
//
// A stop lets every task queued before it run first; it wakes an idle
// thread at once, and the idle thread also looks at its stop flag once a
// second. A task that throws is logged and the
// thread goes on with the next.
//
// The thread takes every task queued so far in one step and runs them
// without the queue's lock: the callers that queue requests while it reads
// files seldom meet it on that lock (each meeting cost both a futex call and
// a wake-up), and only a push into an empty queue wakes it.
//
// At start, before the first task, the thread deletes the files of the
// cache's layout that the loaded index does not name (left by a run that was
// killed between writing a file and saving the index).
//
// Threads: the enqueue operations run on any thread and take only the
// queue's lock (after the manager's lock when the caller holds it).

#include "foundation/Thread.h"
#include "net/DiskCacheTypes.h"
#include "net/ResourceIdentifier.h"
#include "terrain-support/SharedByteBuffer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace voskletNet {

class DiskCache;

class DiskCacheTask {
public:
    virtual ~DiskCacheTask() = default;
    virtual void execute(DiskCache& cache) = 0;
};

// Reads a cached resource, checks its CRC-32 and delivers it, or reports
// that it could not be loaded so that the server is asked.
class DiskCacheTaskRequest : public DiskCacheTask {
public:
    DiskCacheTaskRequest(std::string type, std::string name, ResourceIdentifier identifier);
    void execute(DiskCache& cache) override;
    // Makes a run task a new one (its strings keep their storage).
    void reuse(const std::string& type, const std::string& name, ResourceIdentifier identifier);

private:
    std::string m_type;
    std::string m_name;
    ResourceIdentifier m_identifier;
};

// Writes a received payload (data from offset to its end) and registers it.
class DiskCacheTaskStore : public DiskCacheTask {
public:
    DiskCacheTaskStore(
        ResourceIdentifier identifier, std::uint32_t value, SharedByteBufferRef data, std::uint32_t offset);
    void execute(DiskCache& cache) override;

private:
    ResourceIdentifier m_identifier;
    std::uint32_t m_value;
    SharedByteBufferRef m_data;
    std::uint32_t m_offset;
};

// Deletes a cached file (and its folder when that is left empty).
class DiskCacheTaskDelete : public DiskCacheTask {
public:
    explicit DiskCacheTaskDelete(ResourceIdentifier identifier);
    void execute(DiskCache& cache) override;

private:
    ResourceIdentifier m_identifier;
};

class DiskCacheThread : public Thread, public DiskCacheTypes {
public:
    // Not started here: the cache starts it at the end of its construction.
    explicit DiskCacheThread(DiskCache& cache);
    ~DiskCacheThread() override;

    void enqueueStore(
        ResourceIdentifier identifier, std::uint32_t value, SharedByteBufferRef data, std::uint32_t offset);
    void enqueueRequest(const std::string& type, const std::string& name, ResourceIdentifier identifier);
    void enqueueDelete(ResourceIdentifier identifier);
    // Any other task, run in queue order like the cache's own.
    void enqueue(std::unique_ptr<DiskCacheTask> task);

    // Sets the stop flag; the thread ends once the queue has run empty.
    void requestStop() override;

    // Waits (at most seconds) until every task queued so far has run; for
    // tests and tools. False on a time-out.
    bool waitUntilIdle(float seconds);
    // The tasks run so far (those that threw included).
    std::uint64_t completedTasks() const;

protected:
    void beforeRun() override;
    void run() override;

private:
    void push(DiskCacheTask* task);
    // Puts run request tasks among the spares (as many as there is room
    // for; the others are deleted) and empties done.
    void handBackSpares(std::vector<DiskCacheTaskRequest*>& done);
    // The most spares kept, and how many run requests are handed back at once.
    static constexpr std::size_t kSpareRequests = 512;
    static constexpr std::size_t kSparesHandedBack = 64;
    void finished();

    DiskCache& m_cache;
    std::atomic<bool> m_stop { false };
    // Tasks in queue order; an empty entry is a stop's wake-up.
    std::mutex m_queueMutex;
    std::condition_variable m_queueFilled;
    std::vector<DiskCacheTask*> m_tasks;
    // Request tasks that have run, kept for the next requests (under the
    // queue's lock): a task made on the caller's thread and freed on this
    // one cost both threads a turn at the allocator's shared lock.
    std::vector<DiskCacheTaskRequest*> m_spareRequests;
    mutable std::mutex m_countMutex;
    std::condition_variable m_countChanged;
    std::uint64_t m_queued = 0;
    std::uint64_t m_completed = 0;
    // The counts the waiters of waitUntilIdle wait for: a completed task
    // wakes them only when it reaches the lowest (no wake-up per task).
    std::multiset<std::uint64_t> m_waitTargets;
};

} // namespace voskletNet
