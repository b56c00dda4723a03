/*
 * Accounts for the raw bytes that entries hold and discards the least recently stored ones when a
 * total exceeds its budget. A buffer is counted from attach on, but trim can discard it only once
 * store has listed it; withdraw takes it off the list again and remove ends both. The entry owns
 * its ManagedBuffer, while the list holds plain pointers, so a listed buffer must be unlisted
 * before it is destroyed. Discarding goes through the owner: trim calls release, which asks the
 * owning cache to evict the entry.
 */
#include "quadstore/CacheKeeper.h"

#include "foundation/Log.h"
#include "foundation/ObjectRecycler.h"
#include "quadstore/CacheEntry.h"
#include "quadstore/CellBufferPool.h"
#include "quadstore/QuadtreeCache.h"

#include <vector>

namespace quadcache {

ManagedStorage::ManagedStorage(std::uint32_t entryBudget, std::uint64_t byteBudget)
    : m_entryBudget(entryBudget)
    , m_byteBudget(byteBudget)
{
}

ManagedStorage::~ManagedStorage() = default;

// Only stores the limit; CacheKeeper overrides this to lock and trim as well.
void ManagedStorage::setEntryBudget(std::uint32_t n)
{
    m_entryBudget = n;
}

void ManagedStorage::setByteBudget(std::uint64_t n)
{
    m_byteBudget = n;
}

Consumer::~Consumer() = default;

ManagedBuffer::ManagedBuffer(CacheEntry* owner, SharedByteBuffer* buffer, std::uint32_t offset)
    : m_owner(owner)
    , m_buffer(buffer)
    , m_offset(offset)
{
}

ManagedBuffer::~ManagedBuffer() = default;

void* ManagedBuffer::operator new(std::size_t n)
{
    return ObjectRecycler<ManagedBuffer>::allocate(n);
}

void ManagedBuffer::operator delete(void* p, std::size_t n) noexcept
{
    ObjectRecycler<ManagedBuffer>::release(p, n);
}

// Called from trim with the keeper mutex held; being recursive, that mutex lets the eviction call
// back into the keeper on the same thread.
bool ManagedBuffer::release()
{
    // The eviction may destroy this buffer: nothing of it is touched after.
    CacheEntry* owner = m_owner;
    return owner->cache->evictEntry(*owner);
}

std::uint32_t ManagedBuffer::size() const
{
    // The memory the bytes take: a pooled block is larger than its cell.
    return m_buffer ? m_buffer->capacity() : 0;
}

const std::uint8_t* ManagedBuffer::data() const
{
    return m_buffer ? m_buffer->data() + m_offset : nullptr;
}

std::uint32_t ManagedBuffer::dataSize() const
{
    const std::uint32_t total = m_buffer ? m_buffer->size() : 0;
    // The comparison keeps the unsigned subtraction from wrapping: 3000 bytes with offset 1000
    // leave 2000, and an offset of 3000 or more leaves 0.
    return m_offset < total ? total - m_offset : 0;
}

CacheKeeper::CacheKeeper(std::uint32_t entryBudget, std::uint64_t byteBudget)
    : ManagedStorage(entryBudget, byteBudget)
{
    CellBufferPool::instance().addBudget(byteBudget);
}

CacheKeeper::~CacheKeeper()
{
    std::uint64_t budget;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Every listed buffer is also counted, so with a budget of zero trim runs until the list
        // is empty. Unlisted buffers stay with their entries.
        m_entryBudget = 0;
        trim();
        budget = m_byteBudget;
    }
    CellBufferPool::instance().removeBudget(budget);
}

void CacheKeeper::setEntryBudget(std::uint32_t n)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_entryBudget = n;
    trim();
}

void CacheKeeper::setByteBudget(std::uint64_t n)
{
    std::uint64_t before;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Read and replaced under one lock, so that of two simultaneous calls each later takes off
        // the value it replaced itself.
        before = m_byteBudget;
        m_byteBudget = n;
        trim();
    }
    // The pool's idle blocks count against the same budget.
    CellBufferPool::instance().addBudget(n);
    // The old amount goes last, so the pool's total does not dip in between: a change from 64 MB
    // to 32 MB passes through 96, not through 0.
    CellBufferPool::instance().removeBudget(before);
}

// The two flags are tested separately because a buffer can be counted without being listed.
// Clearing them makes a second call harmless.
void CacheKeeper::uncount(ManagedBuffer& buffer)
{
    if (buffer.m_listed) {
        m_list.erase(buffer.m_position);
        buffer.m_listed = false;
    }
    if (buffer.m_counted) {
        // Relies on the capacity being the same as when the buffer was counted.
        m_bytes -= buffer.size();
        --m_count;
        buffer.m_counted = false;
    }
}

// The replaced buffer is returned rather than destroyed here, so that both attach methods can let
// it go after the mutex is released.
std::unique_ptr<ManagedBuffer> CacheKeeper::attachLocked(
    CacheEntry& entry, SharedByteBuffer* buffer, std::uint32_t offset)
{
    std::unique_ptr<ManagedBuffer> earlier;
    if (entry.raw) {
        logging::warning(logging::Important) << "associating buffer with cacheEntry which already has a buffer!";
        uncount(*entry.raw);
        earlier = std::move(entry.raw);
    }
    entry.raw = std::make_unique<ManagedBuffer>(&entry, buffer, offset);
    m_bytes += entry.raw->size();
    ++m_count;
    entry.raw->m_counted = true;
    return earlier;
}

void CacheKeeper::attach(CacheEntry& entry, SharedByteBuffer* buffer, std::uint32_t offset)
{
    std::unique_ptr<ManagedBuffer> earlier;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        earlier = attachLocked(entry, buffer, offset);
        // The new buffer is counted but not yet listed, so this trim can only discard the bytes of
        // other entries.
        trim();
    }
}

void CacheKeeper::attach(const EntryRef* entries, SharedByteBuffer* const* buffers, std::size_t n)
{
    // Declared before the lock so that the replaced buffers are destroyed after it is released.
    std::vector<std::unique_ptr<ManagedBuffer>> earlier;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (std::size_t i = 0; i < n; ++i)
        if (buffers[i])
            if (auto replaced = attachLocked(*entries[i], buffers[i], 0))
                earlier.push_back(std::move(replaced));
    trim();
}

void CacheKeeper::store(CacheEntry& entry)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ManagedBuffer* buffer = entry.raw.get();
    // A buffer that is already listed keeps its place; storing it again does not make it more
    // recent.
    if (!buffer || buffer->m_listed)
        return;
    m_list.push_front(buffer);
    buffer->m_position = m_list.begin();
    buffer->m_listed = true;
    // This may discard the buffer just listed: with a budget of 2 entries, 3 counted and no other
    // one listed, it goes at once, and its entry with it.
    trim();
}

// Once off the list, the bytes are out of trim's reach while their entry is in use again.
void CacheKeeper::withdraw(CacheEntry& entry)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ManagedBuffer* buffer = entry.raw.get();
    if (buffer && buffer->m_listed) {
        m_list.erase(buffer->m_position);
        buffer->m_listed = false;
    }
}

std::unique_ptr<ManagedBuffer> CacheKeeper::remove(CacheEntry& entry)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (entry.raw)
        uncount(*entry.raw);
    // The move leaves the entry's pointer null; an entry without a buffer gives null.
    return std::move(entry.raw);
}

void CacheKeeper::trim()
{
    // Totals equal to the budget are allowed. When nothing is listed the loop ends even above
    // budget, since the remaining bytes belong to entries still in use. Every round takes one
    // buffer off the list, and a refused one is not listed again, so the loop cannot spin on it.
    while ((m_count > m_entryBudget || m_bytes > m_byteBudget) && !m_list.empty()) {
        ManagedBuffer* buffer = m_list.back();
        m_list.pop_back();
        // Both flags and the totals are settled before release, so if the eviction calls remove on
        // this entry, uncount finds nothing left to subtract.
        buffer->m_listed = false;
        buffer->m_counted = false;
        const std::uint32_t size = buffer->size();
        m_bytes -= size;
        --m_count;
        // Keep the owner alive through its own deletion.
        EntryRef owner = buffer->owner()->shared_from_this();
        if (!buffer->release()) {
            // The owner kept its bytes: they stay counted, unlisted.
            buffer->m_counted = true;
            m_bytes += size;
            ++m_count;
        }
    }
}

std::uint32_t CacheKeeper::count() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_count;
}

std::uint64_t CacheKeeper::bytes() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_bytes;
}

// The difference from count() is what trim cannot discard: with 5 counted and 2 listed, 3 stay
// whatever the budget.
std::uint32_t CacheKeeper::listedCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return static_cast<std::uint32_t>(m_list.size());
}

std::uint32_t CacheKeeper::entryBudget() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_entryBudget;
}

std::uint64_t CacheKeeper::byteBudget() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_byteBudget;
}

} // namespace quadcache
