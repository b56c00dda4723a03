#pragma once
// The memory of the cell bytes that the read stage keeps for cache entries:
// blocks in size classes (at most 1/16 above the asked size), taken from the
// C allocator once and handed out again when their buffer goes, so that a
// frame full of reads does not fault fresh pages in and the allocator does
// not give them back to the system between frames.
//
//   SharedByteBuffer* buffer = CellBufferPool::instance().copyOf(data, size);
//
// Budget: the pool keeps idle blocks only as long as the blocks in use and
// the idle ones together stay within the byte budgets of the compressed
// caches (every CacheKeeper adds its byte budget while it lives); the rest go
// back to the allocator at once. A keeper counts a pooled buffer with its
// block's capacity. Cells larger than kMaxPooled bytes are not pooled.
//
// Threads: every operation may run on any thread; one mutex guards the free
// lists and totals. The process-wide pool is never destroyed, so a buffer may
// outlive every cache and keeper.

#include "terrain-support/SharedByteBuffer.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace quadcache {

class CellBufferPool : public SharedByteBuffer::BlockOwner {
public:
    static constexpr std::uint32_t kMaxPooled = 1u << 20;

    CellBufferPool();
    CellBufferPool(const CellBufferPool&) = delete;
    CellBufferPool& operator=(const CellBufferPool&) = delete;
    // Frees the idle blocks; blocks still in use must have come back before.
    ~CellBufferPool();

    // The pool of the process.
    static CellBufferPool& instance();

    // A buffer holding a copy of size bytes, one reference held by the caller;
    // null when no memory can be had (or data is null with a size).
    SharedByteBuffer* copyOf(const std::uint8_t* data, std::uint32_t size);

    // A block for size bytes (capacity set to its size class), null when no
    // memory can be had; it goes back with giveBack() or in a buffer made by
    // wrap().
    std::uint8_t* take(std::uint32_t size, std::uint32_t& capacity);
    // A buffer of the first size bytes of a taken block, one reference held
    // by the caller; null (the block given back) when it cannot be made.
    SharedByteBuffer* wrap(std::uint8_t* block, std::uint32_t size, std::uint32_t capacity);

    // The block capacity a size is served with.
    static std::uint32_t capacityFor(std::uint32_t size);

    // Byte budgets that idle blocks may fill (with the blocks in use).
    void addBudget(std::uint64_t bytes);
    void removeBudget(std::uint64_t bytes);

    std::uint64_t idleBytes() const;
    std::uint64_t bytesInUse() const;
    std::uint64_t budget() const;

    void giveBack(std::uint8_t* data, std::uint32_t capacity) override;
    // Keeps a block that a read may still write into: it never goes back to
    // the free lists and stays counted as in use; the pool frees it only when
    // it is destroyed itself.
    void keepAbandoned(std::uint8_t* block);

private:
    static unsigned classOf(std::uint32_t capacity);
    void trimLocked();

    mutable std::mutex m_mutex;
    std::vector<std::vector<std::uint8_t*>> m_free; // per size class
    std::vector<std::uint8_t*> m_abandoned;
    std::uint64_t m_idle = 0;
    std::uint64_t m_inUse = 0;
    std::uint64_t m_budget = 0;
};

} // namespace quadcache
