/*
 * Serves blocks from per-size free lists and falls back to malloc when a list is empty. take()
 * rounds a size up to its class and counts the block as in use; copyOf() fills such a block and
 * wrap() turns it into a buffer with this pool as owner. giveBack() moves the block to the idle
 * side if the budget has room, else frees it. The mutex guards lists and totals together, so
 * in-use plus idle can be weighed against the budget in one step.
 */
#include "quadstore/CellBufferPool.h"

#include <cstdlib>
#include <cstring>

namespace quadcache {

namespace {

constexpr std::uint32_t kMinBlock = 64; // 2^6
constexpr unsigned kMinShift = 6;
constexpr unsigned kMaxShift = 20; // kMaxPooled
constexpr unsigned kStepsPerDoubling = 16;

// Bits needed for v - 1: the k with 2^(k-1) < v <= 2^k, for v > 1.
unsigned ceilShift(std::uint32_t v)
{
    unsigned k = 0;
    // Taking one off first keeps an exact power of two in its own range: 1024 gives 10, 1025 gives
    // 11.
    std::uint32_t n = v - 1;
    while (n) {
        ++k;
        n >>= 1;
    }
    return k;
}

} // namespace

CellBufferPool::CellBufferPool()
    : m_free((kMaxShift - kMinShift + 1) * kStepsPerDoubling)
{
}

CellBufferPool::~CellBufferPool()
{
    for (auto& list : m_free)
        for (std::uint8_t* block : list)
            std::free(block);
    for (std::uint8_t* block : m_abandoned)
        std::free(block);
}

void CellBufferPool::keepAbandoned(std::uint8_t* block)
{
    if (!block)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_abandoned.push_back(block);
}

CellBufferPool& CellBufferPool::instance()
{
    // Never destroyed: buffers may be released during the process's exit.
    static CellBufferPool* pool = new CellBufferPool;
    return *pool;
}

std::uint32_t CellBufferPool::capacityFor(std::uint32_t size)
{
    if (size <= kMinBlock)
        return kMinBlock;
    if (size > kMaxPooled)
        return size;
    const unsigned k = ceilShift(size);
    // A size of 700 has k = 10 and a step of 64, so it is served with 704 bytes. Rounding never
    // passes 2^k, so classOf() finds the same k and step from the capacity alone.
    const std::uint32_t step = (1u << k) / kStepsPerDoubling;
    return (size + step - 1) / step * step;
}

unsigned CellBufferPool::classOf(std::uint32_t capacity)
{
    // capacity = m * 2^k / 16 with 8 < m <= 16 (the size was above 2^(k-1)).
    if (capacity <= kMinBlock)
        return 0;
    const unsigned k = ceilShift(capacity);
    const std::uint32_t step = (1u << k) / kStepsPerDoubling;
    const unsigned m = capacity / step; // 9..16
    // 704 gives k = 10 and m = 11, hence class 74. The largest pooled block, 2^20, lands in 239,
    // the last list the constructor makes.
    return (k - kMinShift) * kStepsPerDoubling + (m - 1);
}

std::uint8_t* CellBufferPool::take(std::uint32_t size, std::uint32_t& capacity)
{
    capacity = capacityFor(size);
    // Blocks above the limit bypass lists and totals; giveBack() must make the matching test, or
    // m_inUse would drop by bytes never added.
    if (size > kMaxPooled)
        return static_cast<std::uint8_t*>(std::malloc(capacity));
    std::uint8_t* block = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto& list = m_free[classOf(capacity)];
        if (!list.empty()) {
            block = list.back();
            list.pop_back();
            m_idle -= capacity;
        }
        // Counted before the malloc below, which runs outside the lock; a failed allocation takes
        // the bytes off again.
        m_inUse += capacity;
    }
    if (!block) {
        block = static_cast<std::uint8_t*>(std::malloc(capacity));
        if (!block) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_inUse -= capacity;
        }
    }
    return block;
}

SharedByteBuffer* CellBufferPool::wrap(std::uint8_t* block, std::uint32_t size, std::uint32_t capacity)
{
    SharedByteBuffer* buffer = SharedByteBuffer::adopt(block, size, capacity, this);
    if (!buffer)
        giveBack(block, capacity);
    return buffer;
}

SharedByteBuffer* CellBufferPool::copyOf(const std::uint8_t* data, std::uint32_t size)
{
    if (size > 0 && !data)
        return nullptr;
    std::uint32_t capacity = 0;
    std::uint8_t* block = take(size, capacity);
    if (!block)
        return nullptr;
    if (size > 0)
        std::memcpy(block, data, size);
    return wrap(block, size, capacity);
}

void CellBufferPool::giveBack(std::uint8_t* data, std::uint32_t capacity)
{
    if (capacity > kMaxPooled) {
        std::free(data);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inUse -= capacity;
        // The block has just left m_inUse, so its capacity is added back here: the test asks
        // whether the total with this block kept idle still fits.
        if (m_inUse + m_idle + capacity <= m_budget) {
            try {
                m_free[classOf(capacity)].push_back(data);
                // Raised only after push_back succeeded, so a throw leaves m_idle matching the
                // lists.
                m_idle += capacity;
                return;
            } catch (...) {
                // no room in the list: the block goes back to the allocator
            }
        }
    }
    std::free(data);
}

// The caller holds m_mutex. Only idle blocks can go: when the blocks in use alone exceed the
// budget, every list ends up empty.
void CellBufferPool::trimLocked()
{
    // The largest blocks go first.
    for (std::size_t i = m_free.size(); i-- > 0 && m_inUse + m_idle > m_budget;) {
        auto& list = m_free[i];
        while (!list.empty() && m_inUse + m_idle > m_budget) {
            std::free(list.back());
            list.pop_back();
            // The class's capacity: m * 2^k / 16 for class (k - 6) * 16 + m - 1.
            const unsigned k = static_cast<unsigned>(i / kStepsPerDoubling) + kMinShift;
            const unsigned m = static_cast<unsigned>(i % kStepsPerDoubling) + 1;
            // Undoes classOf(): 74 gives k = 10, m = 11 and 704 bytes again. Class 0 needs its own
            // case, as the formula would yield 4 instead of 64.
            m_idle -= i == 0 ? kMinBlock : m * ((1u << k) / kStepsPerDoubling);
        }
        if (list.empty())
            std::vector<std::uint8_t*>().swap(list);
    }
}

void CellBufferPool::addBudget(std::uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_budget += bytes;
}

void CellBufferPool::removeBudget(std::uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stops at zero, since the unsigned total would otherwise wrap to a huge budget.
    m_budget -= bytes < m_budget ? bytes : m_budget;
    trimLocked();
}

std::uint64_t CellBufferPool::idleBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_idle;
}

std::uint64_t CellBufferPool::bytesInUse() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inUse;
}

std::uint64_t CellBufferPool::budget() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_budget;
}

} // namespace quadcache
