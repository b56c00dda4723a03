#pragma once
// The read stage of caches whose store answers asynchronously (the network
// store): its worker issues its reads in batches (requestCellsData), at most
// the store's readsInFlightLimit() in flight (eight for most; at the limit,
// the next go out once there is room for an eighth of it), current frame
// first, then each older frame back to four frames, each by priority; entries five or more frames old are dropped. Each answer arrives
// through a finalisation_callback on the store's thread and moves the entry
// on to the instantiation stage.
//
// Threads: the worker issues; completed, ioError and ioCanceled run on the
// store's threads, also while the worker is parked. An answer holds its entry
// and the entry's cache link (CacheLink): once the cache has been cleared or
// destroyed the answer finds the link empty and only lets its data go, so no
// answer ever reaches a freed entry or cache. The in-flight count lives in a
// shared record that answers hold, so it outlives the stage as well. Lock
// order: the cache link (shared), then the keeper, cache and queue locks; the
// in-flight mutex is a leaf.

#include "quadstore/PipelineStage.h"
#include "terrain-support/QuadtreeIO.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class AsyncIOStage : public PipelineStage {
public:
    // The limit of reads in flight when the store names none below 1.
    static constexpr unsigned kMaxInFlight = 8;

    // Requests accepted by a store and not yet answered. The count is
    // atomic: the worker counts every read it issues and the store's thread
    // every answer without the mutex, which only waits take; an answer
    // signals the condition (under the mutex) only while a thread waits.
    // waiters is raised under the mutex before a wait looks at the count,
    // and done() looks at waiters after it lowered the count (both
    // sequentially consistent), so a waiter either sees the lower count or
    // is signalled.
    struct InFlight {
        std::mutex mutex;
        std::condition_variable condition;
        std::atomic<unsigned> count { 0 };
        std::atomic<unsigned> waiters { 0 };
        // An answer wakes the waiters only when it leaves fewer than this in
        // flight, or none (waitBelow sets it; stored before waiters is
        // raised, so that done() sees the waiter's value).
        std::atomic<unsigned> wakeBelow { ~0u };
        void add(unsigned n = 1);
        // One less (never below 0); wakes the waiters.
        void done();
        // Waits under lock (of mutex) at most the time for the predicate
        // (none: for any answer).
        template <typename Duration, typename Predicate>
        bool waitFor(std::unique_lock<std::mutex>& lock, Duration time, Predicate predicate)
        {
            waiters.fetch_add(1);
            const bool met = condition.wait_for(lock, time, predicate);
            waiters.fetch_sub(1);
            return met;
        }
        // waitFor whose predicate cannot hold while threshold or more are in
        // flight: the answers above it wake no one.
        template <typename Duration, typename Predicate>
        bool waitBelow(std::unique_lock<std::mutex>& lock, Duration time, unsigned threshold, Predicate predicate)
        {
            wakeBelow.store(threshold);
            const bool met = waitFor(lock, time, predicate);
            wakeBelow.store(~0u);
            return met;
        }
        template <typename Duration> void waitFor(std::unique_lock<std::mutex>& lock, Duration time)
        {
            waiters.fetch_add(1);
            condition.wait_for(lock, time);
            waiters.fetch_sub(1);
        }
    };

    AsyncIOStage();
    ~AsyncIOStage() override;

    void processQueue() override;
    bool process(CacheEntry& entry) override;
    bool demote(CacheEntry& entry) override;

    // Reads issued together once a round's scan has found this many.
    static constexpr std::size_t kIssueBatch = 64;

    // Issues the reads of taken entries, those of each cache's store as one
    // batch (QuadtreeIO::requestCellsData); the entry of a refused read is
    // failed (missing, retried by its next request). Returns how many the
    // stores accepted.
    std::size_t issue(std::vector<EntryRef>& entries);
    unsigned inFlightCount() const;
    // Waits until no request is in flight or the seconds have passed.
    bool waitForAnswers(float seconds);

private:
    // One scan of the queue (current frame first, then each older frame back
    // to four frames, each by priority), issuing while fewer than the
    // store's limit are in flight. False when a new request phase cut it
    // short.
    bool serveRound();
    // The store's limit of reads in flight (at least 1).
    unsigned inFlightLimit(const CacheEntry& entry) const;
    // issue for count entries of one cache.
    std::size_t issueRun(const EntryRef* entries, std::size_t count);

    std::shared_ptr<InFlight> m_inFlight;
    // The batch's reads (memory kept from batch to batch; worker only).
    std::vector<CellRead> m_reads;
};
