#pragma once
// Frame synchronisation between the render thread and the tile pipeline.
//
// A PipelineSyncSet counts the frame-synchronous requests of one frame on one
// tile cache: the render thread add()s one per request, whichever thread
// completes such a request within the frame calls done(), and the render
// thread waits (with or without a time limit) until the count is back at 0.
//
// Threads: add() and the waits run on the render thread; done() on any
// thread (under the cache mutex in the tile cache). Lock order: the count
// mutex, then the flag's mutex. Destroying the set waits for a done() that is
// still inside it.

#include "foundation/BlockingFlag.h"

#include <mutex>

class Sync {
public:
    virtual ~Sync();
    virtual bool isDone() const = 0;
    // True when done before the given seconds passed, false on timeout.
    virtual bool timedWait(float seconds) = 0;
    virtual void wait() = 0;
};

class PipelineSyncSet : public Sync {
public:
    PipelineSyncSet() = default;
    ~PipelineSyncSet() override;

    // n more outstanding requests (the render thread adds a frame's
    // requests in one step).
    void add(int n = 1);
    // n requests done (a chunk's completions are counted in one step). Done
    // requests without a matching add() are ignored (the count never drops
    // below 0).
    void done(int n = 1);
    int outstanding() const;

    bool isDone() const override;
    bool timedWait(float seconds) override;
    void wait() override;

private:
    BlockingFlag m_flag;
    mutable std::mutex m_countMutex;
    int m_count = 0;
};
