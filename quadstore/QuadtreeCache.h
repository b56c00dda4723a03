#pragma once
// The cache of one channel of one dataset: turns requests for quadtree cells
// (x, y, level) into renderable instances. The dataset layer gives it the
// channel's cell store and a prototype instantiator and drives it from the
// render thread once per frame:
//
//   cache.nextRequestFrame();
//   cache.getNode(x, y, level, &node->patch, priority, true);  // any number
//   cache.completeRequests();          // or completeRequests(seconds)
//   ...
//   cache.releaseNode(patch, false);   // for every instance no longer used
//
// A request finds the cell's entry or makes one; a missing cell travels
// through the process-wide read stage and the instantiation stage (worker
// threads) and is handed over by writing the instance into the requester's
// slot, if it completes within the frame of its request; otherwise it waits
// in the instance cache (a CacheGroup shared by all caches) until it is asked
// for again. Evicted instances keep their raw bytes in the compressed cache
// (quadcache::CacheKeeper, shared too) and are re-instantiated from there.
// A cell the store cannot read ends Failed: its requesters get no instance
// and are released (completeRequests and a blocking getNode return).
//
// A request costs one lock of the cache mutex: the frame's misses are handed
// to their stages as one batch when the stages are let run (notifyStages,
// completeRequests, a blocking request), and the frame's counts and request
// times are added to the performance counters at the frame's boundaries.
//
// Threads: the render thread calls every public operation above; the
// pipeline's workers call complete, failEntry and deleteEntry (the keeper's
// trim, on any thread, evictEntry for swapped-out entries). Instances are
// built on the instantiation worker but released only on the render thread:
// the instance cache is trimmed (swap_entries) after hits and releases and at
// nextRequestFrame and completeRequests, not by the workers;
// asynchronous answers reach the cache only through its CacheLink. The cache
// mutex (recursive) guards the level maps, the live-instance table, the
// frame's synchronisation set and the writes into requester slots. The
// frame counter is written by the render thread and read by the workers.
// Lock order: cache link, keeper mutex, cache mutex, access-queue mutex,
// busy flag; stage queue mutexes are leaves. The cache mutex is never held
// while waiting for a busy flag or a synchronisation set, and swap_entries
// runs after it has been released.

#include "quadstore/CacheCounters.h"
#include "foundation/ObjectRecycler.h"
#include "quadstore/CacheEntry.h"
#include "quadstore/CellEntryMap.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

class CacheGroup;
class DirectCellReader;
class PipelineStage;
class PipelineSyncSet;
class PipelineThreadPool;
class QuadtreeIO;
class StreamInstantiator;

namespace quadcache {
class CacheKeeper;
}

// What an asynchronous answer reaches its cache through: cleared (under the
// exclusive lock) when the cache is cleared, so that a late answer finds no
// cache instead of a freed one. Answers hold the shared lock while they work.
struct CacheLink {
    explicit CacheLink(QuadtreeCache* owner)
        : cache(owner)
    {
    }
    std::shared_mutex mutex;
    QuadtreeCache* cache;
};

struct CacheRequest {
    std::uint32_t x, y, level;
    QuadtreeCache* cache;
    float priority;
    void** requesterSlot; // may be null
};

class QuadtreeCache {
public:
    QuadtreeCache(std::uint32_t levelCount, std::uint32_t extraLevelCount);
    ~QuadtreeCache();
    QuadtreeCache(const QuadtreeCache&) = delete;
    QuadtreeCache& operator=(const QuadtreeCache&) = delete;

    // Clears, then keeps the prototype and the store (not owned; it must
    // outlive the cache), joins the group and the keeper (private ones with
    // 32768 entries and 64 MiB each when none is given) and takes the
    // process-wide stages the store needs. Always true.
    bool init(std::unique_ptr<StreamInstantiator> prototype, QuadtreeIO* store,
        std::shared_ptr<CacheGroup> group = nullptr, std::shared_ptr<quadcache::CacheKeeper> keeper = nullptr);

    // Requests a cell; frameSync: completeRequests waits for it, else the
    // call returns when the cell is instantiated (or failed). A request
    // outside the cache's domain is ignored with a warning.
    void getNode(
        std::uint32_t x, std::uint32_t y, std::uint32_t level, void** requesterSlot, float priority, bool frameSync);
    bool process_request(const CacheRequest& request, bool frameSync);
    // Gives back an instance received through a requester slot.
    void releaseNode(void* instance, bool modified);

    // Begins the frame's request phase. Rethrows (once) an exception that
    // ended a cycle of one of the cache's stages' workers since, after the
    // frame has begun.
    void nextRequestFrame();
    // Lets the stages run and waits for the frame's requests.
    void completeRequests();
    // Waits at most the given seconds (the caller has called notifyStages);
    // false when the frame's requests did not all complete in time.
    bool completeRequests(float seconds);
    void notifyStages();

    bool hasCell(std::uint32_t x, std::uint32_t y, std::uint32_t level);
    bool isLeafCell(std::uint32_t x, std::uint32_t y, std::uint32_t level);
    std::uint32_t levelCount() const;
    std::uint32_t extraLevelCount() const;
    // Instances handed out and not yet released.
    std::size_t pendingCount();
    void clear();

    // ---- used by the pipeline ------------------------------------------
    // The hand-over of an instantiated entry; true when a requester of the
    // current frame got it.
    bool complete(CacheEntry& entry);
    // The same for n entries of this cache under one lock; returns how many
    // a requester of the current frame got.
    unsigned complete(const EntryRef* entries, std::size_t n);
    // The read failed, was refused or canceled: the current frame's
    // requester is told (no instance) and the entry ends Failed (retry false)
    // or Missing (retry true).
    void failEntry(CacheEntry& entry, bool retry);
    // Takes the entry out of its level map and lets its raw bytes go.
    void deleteEntry(CacheEntry& entry);
    // Swap-out: an instantiated entry loses its instance and keeps its bytes
    // in the compressed cache; a swapped-out entry is deleted. True when the
    // entry let its raw bytes go.
    bool evictEntry(CacheEntry& entry);

    std::uint64_t currentFrame() const { return m_frame.load(std::memory_order_acquire); }
    PipelineStage* stageAt(int index) const;
    QuadtreeIO* store() const { return m_store; }
    // A clone of the prototype instantiator (null without one): an entry's
    // own, made when the entry is first instantiated.
    std::unique_ptr<StreamInstantiator> newInstantiator() const;
    // The store as a reader into given memory, null when it is not one.
    DirectCellReader* directReader() const { return m_directReader; }
    quadcache::CacheKeeper& keeper() { return *m_keeper; }
    CacheGroup* group() const { return m_group.get(); }
    std::shared_ptr<CacheLink> link() const { return m_link; }
    bool isAsync() const { return m_async; }

    // ---- inspection ------------------------------------------------------
    bool inDomain(std::uint32_t x, std::uint32_t y, std::uint32_t level) const;
    std::uint32_t keyOf(std::uint32_t x, std::uint32_t y, std::uint32_t level) const;
    // The level's grid is 2^shift cells wide (the extra levels keep the last
    // full level's grid).
    std::uint32_t gridShift(std::uint32_t level) const;
    // The cell's entry, null when there is none.
    EntryRef findEntry(std::uint32_t x, std::uint32_t y, std::uint32_t level);
    std::size_t entryCount();

    // How long completeRequests spins at most for its frame (see spinOnSync).
    static constexpr std::chrono::microseconds kCompletionSpin { 200 };

private:
    bool m_prewoken = false; // the stages were told of this frame's first entry
    // A frame's counts and request times (in cachecounters::ticks), kept
    // under the cache mutex and added to the performance counters at the
    // frame's boundaries.
    struct FrameTally {
        unsigned counts[cachecounters::kCounterCount] = {};
        bool timed = false;
        std::uint64_t firstStart = 0;
        std::uint64_t requestTicks = 0;
        std::uint64_t fetchTicks = 0;
        void addTimes(std::uint64_t start, std::uint64_t fetched, std::uint64_t end);
    };

    // The cell's entry, made when there is none, out of the instance cache;
    // the caller holds the cache mutex.
    EntryRef fetch_or_create_cache_entry(std::uint32_t x, std::uint32_t y, std::uint32_t level);
    // Hands the requests gathered since the last flush to their stages (one
    // batch per stage) and their count to the synchronisation set.
    void flushRequests();
    void flushTally();
    // The entry's request of the frame's synchronisation set is done: taken
    // off the requests not yet added to the set, else true (the caller takes
    // it off the set).
    bool syncDone(CacheEntry& entry);
    // Waits for the frame's synchronisation set spinning, while a worker of
    // the cache's stages is awake on another processor (and none on this
    // thread's) and at most until the given time: the frame's last cells are
    // on their way, and a sleeping thread takes tens of microseconds to run
    // again once woken. True when the set is done.
    bool spinOnSync(std::chrono::steady_clock::time_point until);
    // The hand-over under the cache mutex; with doneInSet, a request done in
    // the synchronisation set is counted there (the caller takes them all
    // off the set in one step) instead of taken off at once.
    bool completeLocked(CacheEntry& entry, unsigned* doneInSet = nullptr);
    void failLocked(CacheEntry& entry);
    bool instance_cache_swap_entry(CacheEntry& entry);
    bool compressed_cache_swap_entry(CacheEntry& entry);
    void releaseInstance(CacheEntry& entry);

    std::shared_ptr<PipelineThreadPool> m_instantiationPool;
    std::shared_ptr<PipelineThreadPool> m_readPool;
    std::unique_ptr<PipelineSyncSet> m_sync;
    const std::uint32_t m_totalLevels;
    const std::uint32_t m_extraLevels;
    std::vector<PipelineStage*> m_stages;
    std::atomic<std::uint64_t> m_frame { 0 };
    // Entries come from a free list: a frame of misses makes thousands of
    // them. One table per level, by cell key.
    std::vector<CellEntryMap> m_levels;
    std::recursive_mutex m_mutex;
    // Its nodes come from a free list too: the instantiation worker enters
    // every cell it completes in the frame of its request. Room for
    // kLiveReserve from the start.
    static constexpr std::size_t kLiveReserve = 1024;
    std::unordered_map<void*, EntryRef, std::hash<void*>, std::equal_to<void*>,
        RecyclingAllocator<std::pair<void* const, EntryRef>>>
        m_live;
    bool m_initialised = false;
    std::shared_ptr<CacheGroup> m_group;
    std::shared_ptr<quadcache::CacheKeeper> m_keeper;
    QuadtreeIO* m_store = nullptr;
    DirectCellReader* m_directReader = nullptr;
    bool m_async = false;
    std::unique_ptr<StreamInstantiator> m_prototype;
    std::shared_ptr<CacheLink> m_link;
    // Render thread, under the cache mutex: entries on their way to the
    // stage of each index, frame-synchronous requests not yet added to the
    // synchronisation set, the frame's counts.
    std::array<std::vector<EntryRef>, 2> m_toStages;
    int m_pendingSync = 0;
    FrameTally m_tally;
};
