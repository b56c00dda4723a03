/*
 * Keeps instantiated entries in one list with running totals and evicts from it until both budgets
 * are met. Each entry carries its own list position, queued flag and counted size, so it can leave
 * the middle of the list without a search; those fields, the list and the totals change together
 * under the queue mutex, which the methods ending in Locked expect to be held.
 * CacheGroup::swap_entries drives the evictions: evictOne unlinks a victim, then calls its cache
 * with the mutex free.
 */
#include "quadstore/CacheGroup.h"

#include "quadstore/CacheCounters.h"
#include "quadstore/QuadtreeCache.h"
#include "quadstore/StreamInstantiator.h"

AccessQueue::~AccessQueue() = default;

void AccessQueue::appendLocked(QuadtreeCache* cache, const EntryRef& entry)
{
    // The size is noted once and the same number is subtracted on unlinking, so the total stays
    // right even if the instantiator later reports another size.
    entry->queuedBytes = entry->instantiator ? entry->instantiator->byteSize() : 0;
    m_list.push_back(AccessItem { cache, entry });
    entry->queuePosition = std::prev(m_list.end());
    entry->inAccessQueue = true;
    ++m_count;
    m_bytes += entry->queuedBytes;
}

void AccessQueue::unlinkLocked(CacheEntry& entry)
{
    // queuePosition is valid only while the flag is set.
    if (!entry.inAccessQueue)
        return;
    entry.inAccessQueue = false;
    --m_count;
    m_bytes -= entry.queuedBytes;
    entry.queuedBytes = 0;
    m_list.erase(entry.queuePosition); // may drop the list's reference last
}

void AccessQueue::insert(QuadtreeCache* cache, const EntryRef& entry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!entry->inAccessQueue)
        appendLocked(cache, entry);
}

bool AccessQueue::contains(const CacheEntry& entry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return entry.inAccessQueue;
}

void AccessQueue::withdraw(CacheEntry& entry)
{
    // Declared before the lock, so destroyed after it: if this is the last reference, the entry's
    // destructor runs without the queue mutex.
    EntryRef hold; // the list's reference goes after the unlock
    std::lock_guard<std::mutex> lock(m_mutex);
    if (entry.inAccessQueue) {
        hold = entry.queuePosition->entry;
        unlinkLocked(entry);
    }
}

std::vector<EntryRef> AccessQueue::dropCache(QuadtreeCache* cache)
{
    std::vector<EntryRef> dropped;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_list.begin(); it != m_list.end();) {
        // Taken first because unlinking erases the node that it points to.
        auto next = std::next(it);
        if (it->cache == cache) {
            dropped.push_back(it->entry);
            unlinkLocked(*dropped.back());
        }
        it = next;
    }
    return dropped;
}

bool AccessQueue::evictOne()
{
    AccessItem item { nullptr, nullptr };
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_list.empty())
            return false;
        item = evictsFromFront() ? m_list.front() : m_list.back();
        unlinkLocked(*item.entry);
    }
    // The copied item keeps the entry alive here, after the list has let go of it.
    item.cache->evictEntry(*item.entry);
    return true;
}

std::uint32_t AccessQueue::count()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

std::uint64_t AccessQueue::bytes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
}

bool AccessQueue::isEmpty()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_list.empty();
}

void LRUQueue::touch(QuadtreeCache* cache, const EntryRef& entry)
{
    EntryRef hold = entry;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Moves the entry to the back and reads its size afresh: A, B, C becomes B, C, A, and B is the
    // next victim.
    unlinkLocked(*entry);
    appendLocked(cache, entry);
}

void FIFOQueue::touch(QuadtreeCache* cache, const EntryRef& entry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!entry->inAccessQueue)
        appendLocked(cache, entry);
}

void MRUQueue::touch(QuadtreeCache* cache, const EntryRef& entry)
{
    EntryRef hold = entry;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The same move as in LRUQueue, but victims come from the back: touching A in A, B, C makes A
    // the next to go.
    unlinkLocked(*entry);
    appendLocked(cache, entry);
}

CacheGroup::CacheGroup(int queueType, std::uint32_t entryBudget, std::uint64_t byteBudget)
    : m_byteBudget(byteBudget)
    , m_entryBudget(entryBudget)
{
    switch (queueType) {
    case FIFO:
        m_queue = std::make_unique<FIFOQueue>();
        break;
    case MRU:
        m_queue = std::make_unique<MRUQueue>();
        break;
    // LRU has no case of its own and lands here with the unknown codes.
    default:
        m_queue = std::make_unique<LRUQueue>();
        break;
    }
}

CacheGroup::~CacheGroup() = default;

void CacheGroup::addCache(QuadtreeCache* cache)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_caches.insert(cache);
}

void CacheGroup::removeCache(QuadtreeCache* cache)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_caches.erase(cache);
}

std::uint32_t CacheGroup::cacheCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<std::uint32_t>(m_caches.size());
}

void CacheGroup::swap_entries()
{
    for (;;) {
        if (m_queue->isEmpty())
            break;
        // Both totals must be strictly below budget: with a budget of 3 entries, a queue of 3
        // still loses one. A budget of 0 empties the queue.
        if (m_queue->count() < m_entryBudget && m_queue->bytes() < m_byteBudget)
            break;
        if (!m_queue->evictOne())
            break;
    }
    cachecounters::setCacheSizeMB(static_cast<float>(m_queue->bytes() / 1024.0 / 1024.0));
    cachecounters::set(cachecounters::CacheNodes, m_queue->count());
}
