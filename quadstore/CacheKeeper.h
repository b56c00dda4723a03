#pragma once
// The compressed cache: the raw bytes of every cache entry, as read from the
// store, counted against an entry budget and a byte budget. Buffers of
// swapped-out entries (their instance was evicted) sit in a most-recently-
// stored list; when a total is above its budget the least recently stored
// buffer is discarded, and with it its entry. An entry whose instance was
// evicted is so re-instantiated from memory, without a read.
//
// One keeper serves every cache of the process; a cache made without one
// gets a private keeper. Caches hold it by shared pointer, so it outlives
// every cache that still has buffers in it.
//
// Memory: a buffer counts with the capacity of its block (the read stage's
// blocks come from the CellBufferPool in size classes); the pool's idle
// blocks count against the keepers' byte budgets as well.
//
// Threads: attach runs on read-stage workers and on the threads that answer
// asynchronous reads, store on the evicting thread, withdraw and remove on
// the render thread. The keeper mutex (recursive) guards counts, budgets, the
// list and every entry's raw pointer; it is taken before any cache mutex
// (trim evicts entries, which takes their cache's mutex).

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "terrain-support/SharedByteBuffer.h"

class CacheEntry;
using EntryRef = std::shared_ptr<CacheEntry>;
class SharedByteBuffer;

namespace quadcache {

class ManagedStorage {
public:
    ManagedStorage(std::uint32_t entryBudget, std::uint64_t byteBudget);
    virtual ~ManagedStorage();
    virtual void setEntryBudget(std::uint32_t n);
    virtual void setByteBudget(std::uint64_t n);

protected:
    std::uint32_t m_count = 0;
    std::uint32_t m_entryBudget;
    std::uint64_t m_bytes = 0;
    std::uint64_t m_byteBudget;
};

class Consumer {
public:
    virtual ~Consumer();
    // Lets the owner go; true when the owner gave the bytes up.
    virtual bool release() = 0;
    virtual float weight() const = 0;
    virtual std::uint32_t size() const = 0;
};

// One entry's reference to the shared buffer its bytes arrived in.
class ManagedBuffer : public Consumer {
public:
    ManagedBuffer(CacheEntry* owner, SharedByteBuffer* buffer, std::uint32_t offset);
    ~ManagedBuffer() override;

    // From a free list: the read stage makes one for every cell.
    static void* operator new(std::size_t n);
    static void operator delete(void* p, std::size_t n) noexcept;

    // Hands the owning entry to its cache's eviction.
    bool release() override;
    float weight() const override { return 1.0f; }
    // The whole shared buffer's capacity, counted from its start: the
    // memory its bytes take.
    std::uint32_t size() const override;

    // The cell's bytes: from the offset to the buffer's end.
    const std::uint8_t* data() const;
    std::uint32_t dataSize() const;
    SharedByteBuffer* buffer() const { return m_buffer.get(); }
    std::uint32_t offset() const { return m_offset; }
    CacheEntry* owner() const { return m_owner; }

private:
    friend class CacheKeeper;
    CacheEntry* m_owner;
    SharedByteBufferRef m_buffer;
    std::uint32_t m_offset;
    // Keeper bookkeeping (keeper mutex).
    std::list<ManagedBuffer*>::iterator m_position;
    bool m_listed = false;
    bool m_counted = false;
};

class CacheKeeper : public ManagedStorage {
public:
    // Defaults when a cache has to make its own keeper.
    static constexpr std::uint32_t kDefaultEntries = 32768;
    static constexpr std::uint64_t kDefaultBytes = 64ull << 20;

    CacheKeeper(std::uint32_t entryBudget, std::uint64_t byteBudget);
    // Discards every listed buffer (their entries are deleted).
    ~CacheKeeper() override;

    void setEntryBudget(std::uint32_t n) override;
    void setByteBudget(std::uint64_t n) override;

    // Makes buffer (from offset on) the entry's raw data, counted from now
    // on; an earlier buffer of the entry is let go first.
    void attach(CacheEntry& entry, SharedByteBuffer* buffer, std::uint32_t offset);
    // The same (offset 0) for n entries under one lock, trimmed once; an
    // entry whose buffer is null is left alone.
    void attach(const EntryRef* entries, SharedByteBuffer* const* buffers, std::size_t n);
    // Lists the entry's buffer as discardable (most recent first), then trims.
    void store(CacheEntry& entry);
    // Takes the entry's buffer off the list; it stays counted.
    void withdraw(CacheEntry& entry);
    // Takes the entry's buffer out of the keeper (uncounted, unlisted) and
    // out of the entry; the caller destroys it.
    std::unique_ptr<ManagedBuffer> remove(CacheEntry& entry);

    std::recursive_mutex& mutex() { return m_mutex; }
    std::uint32_t count() const;
    std::uint64_t bytes() const;
    std::uint32_t listedCount() const;
    std::uint32_t entryBudget() const;
    std::uint64_t byteBudget() const;

private:
    // attach() of one entry with the lock held; returns the entry's earlier
    // buffer (null if none), to be destroyed after unlocking.
    std::unique_ptr<ManagedBuffer> attachLocked(CacheEntry& entry, SharedByteBuffer* buffer, std::uint32_t offset);
    void trim();
    void uncount(ManagedBuffer& buffer);

    mutable std::recursive_mutex m_mutex;
    std::list<ManagedBuffer*> m_list; // most recently stored at the front
};

} // namespace quadcache
