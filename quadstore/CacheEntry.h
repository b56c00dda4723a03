#pragma once
// One requested cell of a tile cache on its way from the store to an
// instance, and afterwards while the instance is cached.
//
// Life of an entry (EntryState; each arrow names who takes it):
//   Missing  -> HandedOn   a request finds no data (render thread);
//   HandedOn -> Queued     enqueued at the stage of its stage index;
//   Queued   -> Taken      a stage's worker takes it;
//   Taken    -> HandedOn   its bytes were read / its instance was built and it
//                          goes on to the next stage or to complete();
//   HandedOn -> Instantiated  complete(): handed to this frame's requester or
//                          parked in the instance cache;
//   Instantiated -> SwappedOut  evicted from the instance cache: instance
//                          released, raw bytes listed in the compressed cache;
//   SwappedOut -> HandedOn a new request (compressed hit): re-instantiated
//                          from the kept bytes without a read;
//   SwappedOut -> Deleted  the compressed cache discarded the bytes;
//   Queued   -> Deleted    a read stage dropped it, unrequested for 5 frames;
//   Taken    -> Missing    an asynchronous read was refused, failed or
//                          canceled: the next request retries it;
//   Taken    -> Failed     the store could not read the cell: this frame's
//                          requesters are told (no instance), later requests
//                          are answered at once until the cache is cleared;
//   Taken    -> Deleted    an asynchronous answer arrived for an entry more
//                          than five frames old.
// A Deleted entry is out of its level map; whoever still holds it (a queue,
// an answer in flight) only lets it go.
//
// Ownership: entries are shared: the level map, the stage queues, the
// instance cache's access queue and asynchronous requests in flight each hold
// a reference, so no holder ever sees a freed entry.
//
// Locks (taken in this order, never the other way round): the cache's link
// (asynchronous answers), the compressed cache's keeper mutex, the cache
// mutex, the access-queue mutex, the busy flag. The keeper mutex guards raw;
// the cache mutex guards requesterSlot, the live flag, the sync flag and the
// instantiator's instance and hold count.

#include "foundation/BlockingFlag.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

class QuadtreeCache;
class StreamInstantiator;
class CacheEntry;

namespace quadcache {
class ManagedBuffer;
}

enum class EntryState : int {
    Missing = 0,
    Queued = 1,
    Taken = 2,
    HandedOn = 3,
    SwappedOut = 4,
    Instantiated = 5,
    Deleted = 6,
    Failed = 7,
};

const char* entryStateName(EntryState state);

// One element of an instance cache's access queue.
struct AccessItem {
    QuadtreeCache* cache;
    std::shared_ptr<CacheEntry> entry;
};
using AccessList = std::list<AccessItem>;

class CacheEntry : public std::enable_shared_from_this<CacheEntry> {
public:
    // Request frame of an entry that no frame asked for.
    static constexpr std::uint64_t kNoFrame = 0xFFFFFFFFull;

    CacheEntry(QuadtreeCache* cache, std::uint32_t x, std::uint32_t y, std::uint32_t level,
        std::unique_ptr<StreamInstantiator> instantiator);
    ~CacheEntry();
    CacheEntry(const CacheEntry&) = delete;
    CacheEntry& operator=(const CacheEntry&) = delete;

    EntryState state() const { return m_state.load(std::memory_order_acquire); }
    void setState(EntryState s) { m_state.store(s, std::memory_order_release); }

    // "Node <ptr>: (x,y@level), cache == <ptr>, prio == p at stage i".
    std::string description() const;

    // The cell's bytes kept for this entry (keeper mutex).
    std::unique_ptr<quadcache::ManagedBuffer> raw;
    bool modified = false;
    // Its bytes did not make a cell and the store gives them afresh: the
    // completion makes the entry missing again, so that the next request
    // reads it anew (set and read by the worker that holds the entry).
    bool readAgain = false;
    std::unique_ptr<StreamInstantiator> instantiator;
    // The requester's instance pointer of the latest request (cache mutex).
    void** requesterSlot = nullptr;
    // Position in the instance cache's access queue (access-queue mutex).
    AccessList::iterator queuePosition;
    bool inAccessQueue = false;
    std::uint32_t queuedBytes = 0;
    // Set while the entry travels through the pipeline.
    BlockingFlag busy;

    const std::uint32_t x, y, level;
    QuadtreeCache* const cache;

    std::atomic<float> priority { 0.0f };
    std::atomic<std::uint64_t> requestFrame { kNoFrame };
    std::atomic<int> stageIndex { -1 };
    // Where it sits in its stage's queue (that queue's mutex): row and index
    // within the row.
    std::atomic<std::uint32_t> queueRow { 0 };
    std::atomic<std::uint32_t> queueIndex { 0 };

    // Handed to a requester and not yet released (cache mutex).
    bool live = false;
    // Number of requesters holding the instance (cache mutex).
    std::uint32_t holdCount = 0;
    // Counted in the synchronisation set of its request frame (cache mutex).
    bool inSyncSet = false;

private:
    std::atomic<EntryState> m_state { EntryState::Missing };
};

using EntryRef = std::shared_ptr<CacheEntry>;
