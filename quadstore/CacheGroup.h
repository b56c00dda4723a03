#pragma once
// The instance cache: instantiated entries that no requester holds, in one
// access queue shared by any number of tile caches, bounded by an entry
// budget and a byte budget (the instances' sizes as their instantiators
// report them). Over budget, entries are evicted in the queue's order: an
// evicted entry loses its instance (modified data is written back first) and
// keeps its raw bytes in the compressed cache.
//
// Queue kinds: 0 FIFO (a touch does not move a queued entry), 1 LRU, 2 MRU
// (the most recently appended entry goes first).
//
// Threads: swap_entries runs on the render thread (after hits, releases and
// at the frame's boundaries), and the evictions with it, so instances are
// released where they were handed over.
// The queue mutex guards list, count and byte total; it is released before
// an entry is handed to its cache's evictEntry, so evictions take the keeper
// and cache mutexes without nesting inside it. Callers of insert and touch
// hold the entry's cache mutex (the instance size is read there).

#include "quadstore/CacheEntry.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class QuadtreeCache;

class AccessQueue {
public:
    AccessQueue() = default;
    AccessQueue(const AccessQueue&) = delete;
    AccessQueue& operator=(const AccessQueue&) = delete;
    virtual ~AccessQueue();

    // Marks the entry as most recently used (kind-specific).
    virtual void touch(QuadtreeCache* cache, const EntryRef& entry) = 0;
    // Takes the next victim out of the queue and hands it to its cache's
    // evictEntry; false when the queue was empty.
    bool evictOne();

    // Appends an entry that is not queued at the most recent end.
    void insert(QuadtreeCache* cache, const EntryRef& entry);
    bool contains(const CacheEntry& entry);
    // Takes a queued entry out (nothing for one that is not queued).
    void withdraw(CacheEntry& entry);
    // Takes every entry of one cache out and returns them.
    std::vector<EntryRef> dropCache(QuadtreeCache* cache);

    std::uint32_t count();
    std::uint64_t bytes();
    bool isEmpty();

protected:
    // Which end evictOne takes (list mutex held).
    virtual bool evictsFromFront() const = 0;
    void appendLocked(QuadtreeCache* cache, const EntryRef& entry);
    void unlinkLocked(CacheEntry& entry);

    std::mutex m_mutex;
    AccessList m_list; // oldest at the front
    std::uint32_t m_count = 0;
    std::uint64_t m_bytes = 0;
};

class LRUQueue : public AccessQueue {
public:
    void touch(QuadtreeCache* cache, const EntryRef& entry) override;

protected:
    bool evictsFromFront() const override { return true; }
};

class FIFOQueue : public LRUQueue {
public:
    void touch(QuadtreeCache* cache, const EntryRef& entry) override;
};

class MRUQueue : public AccessQueue {
public:
    void touch(QuadtreeCache* cache, const EntryRef& entry) override;

protected:
    bool evictsFromFront() const override { return false; }
};

class CacheGroup {
public:
    enum QueueType { FIFO = 0, LRU = 1, MRU = 2 };
    static constexpr std::uint32_t kDefaultEntries = 32768;
    static constexpr std::uint64_t kDefaultBytes = 64ull << 20;

    // An unknown type code gives an LRU queue.
    CacheGroup(int queueType, std::uint32_t entryBudget, std::uint64_t byteBudget);
    ~CacheGroup();

    void addCache(QuadtreeCache* cache);
    void removeCache(QuadtreeCache* cache);
    std::uint32_t cacheCount();

    // Evicts until the queue holds fewer entries than the entry budget and
    // fewer bytes than the byte budget (or is empty); then sets "Cache/Size"
    // and "Cache/Nodes".
    void swap_entries();

    AccessQueue& queue() { return *m_queue; }
    std::uint32_t entryBudget() const { return m_entryBudget; }
    std::uint64_t byteBudget() const { return m_byteBudget; }

private:
    std::mutex m_mutex; // guards the set of caches
    std::unique_ptr<AccessQueue> m_queue;
    std::set<QuadtreeCache*> m_caches;
    std::uint64_t m_byteBudget;
    std::uint32_t m_entryBudget;
};
