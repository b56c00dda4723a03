#include "quadstore/PipelineStage.h"

#include "foundation/Log.h"
#include "foundation/NormalPolicyWhileWaiting.h"
#include "quadstore/AsyncIOStage.h"
#include "quadstore/CacheCounters.h"
#include "quadstore/CacheKeeper.h"
#include "quadstore/CellBufferPool.h"
#include "quadstore/QuadtreeCache.h"
#include "quadstore/StreamInstantiator.h"
#include "terrain-support/DirectCellReader.h"
#include "terrain-support/QuadtreeIO.h"
#include "terrain-support/SharedByteBuffer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <sched.h>
#include <sstream>
#include <thread>
#include <utility>

// ---- TokenPool ---------------------------------------------------------

void TokenPool::waitSemaphore()
{
    std::unique_lock<std::mutex> lock(m_semMutex);
    m_semCondition.wait(lock, [this] { return m_semaphore > 0; });
    --m_semaphore;
}

void TokenPool::postSemaphore()
{
    std::lock_guard<std::mutex> lock(m_semMutex);
    ++m_semaphore;
    m_semCondition.notify_one();
}

void TokenPool::acquire()
{
    waitSemaphore();
}

void TokenPool::release()
{
    postSemaphore();
}

void TokenPool::add(unsigned k)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tokens += k;
    for (unsigned i = 0; i < k; ++i)
        postSemaphore();
}

void TokenPool::remove(unsigned k)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tokens -= k;
    for (unsigned i = 0; i < k; ++i)
        waitSemaphore();
}

void TokenPool::pauseAll()
{
    m_mutex.lock(); // held until resumeAll: no token is added or removed meanwhile
    for (unsigned i = 0; i < m_tokens; ++i)
        waitSemaphore();
}

void TokenPool::resumeAll()
{
    for (unsigned i = 0; i < m_tokens; ++i)
        postSemaphore();
    m_mutex.unlock();
}

// ---- PipelineStage -----------------------------------------------------

PipelineStage::PipelineStage()
    : m_rows(kRows)
{
}

PipelineStage::~PipelineStage() = default;

unsigned PipelineStage::rowOf(float priority)
{
    if (!(priority >= 0.0f) || priority >= kMaxPriority)
        return kRows - 1;
    const auto r = static_cast<unsigned>(static_cast<float>(priority / kMaxPriority) * kRows);
    return r < kRows ? r : kRows - 1;
}

void PipelineStage::prepare(CacheEntry&) { }

bool PipelineStage::pushLocked(const EntryRef& entry)
{
    return pushLocked(EntryRef(entry));
}

bool PipelineStage::pushLocked(EntryRef&& entry)
{
    const unsigned row = rowOf(entry->priority.load(std::memory_order_relaxed));
    entry->queueRow.store(row, std::memory_order_relaxed);
    entry->queueIndex.store(static_cast<std::uint32_t>(m_rows[row].size()), std::memory_order_relaxed);
    m_rows[row].push_back(std::move(entry));
    if (row > m_highest)
        m_highest = row;
    if (row < m_lowest)
        m_lowest = row;
    m_queued.store(m_count + 1, std::memory_order_release);
    return m_count++ == 0;
}

void PipelineStage::startCycleFor()
{
    // A worker that waits for entries within its cycle (awaitEntries) is
    // woken: it raised m_entryWaiters before it looked at the count, and the
    // count was raised before the fence, so that either it saw the entries
    // or this sees it waiting (it waits under the stage mutex, taken here
    // before the signal).
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (wakeEntryWaiters())
        return;
    // Called after the queue mutex is released: the woken worker does not
    // block on it again at once. The worker ends an idle cycle under the
    // stage mutex after it saw the queue empty, so an entry pushed before
    // this lock is either seen by that worker or starts a cycle here.
    if (m_requestPhase.load())
        return;
    {
        std::lock_guard<std::mutex> lock(m_stageMutex);
        if (m_go.load() || m_requestPhase.load())
            return;
        m_go.store(true);
    }
    m_stageCondition.notify_all();
}

bool PipelineStage::removeLocked(CacheEntry& entry, unsigned row)
{
    EntryRef out;
    return extractLocked(entry, row, out);
}

bool PipelineStage::extractLocked(CacheEntry& entry, unsigned row, EntryRef& out)
{
    if (m_count == 0 || row < m_lowest || row > m_highest)
        return false;
    auto& r = m_rows[row];
    // The entry's own index says where it is, when it is in this queue at
    // all (an entry of another stage's queue is not found here).
    const std::size_t i = entry.queueIndex.load(std::memory_order_relaxed);
    if (i >= r.size() || r[i].get() != &entry)
        return false;
    out = std::move(r[i]);
    if (i + 1 != r.size()) {
        r[i] = std::move(r.back());
        r[i]->queueIndex.store(static_cast<std::uint32_t>(i), std::memory_order_relaxed);
    }
    r.pop_back();
    shrinkLocked(row);
    return true;
}

void PipelineStage::shrinkLocked(unsigned row)
{
    m_queued.store(m_count - 1, std::memory_order_relaxed);
    if (--m_count == 0) {
        m_lowest = 0xFFFFFFFFu;
        m_highest = 0;
    } else if (m_rows[row].empty()) {
        if (row == m_lowest)
            while (m_rows[m_lowest].empty())
                ++m_lowest;
        if (row == m_highest)
            while (m_rows[m_highest].empty())
                --m_highest;
    }
}

EntryRef PipelineStage::popLocked()
{
    if (m_count == 0)
        return nullptr;
    // The queue's reference moves out with the entry.
    const unsigned row = m_highest;
    EntryRef entry = std::move(m_rows[row].back());
    m_rows[row].pop_back();
    shrinkLocked(row);
    return entry;
}

bool PipelineStage::take(CacheEntry& entry)
{
    std::lock_guard<AdaptiveMutex> lock(m_queueMutex);
    return removeLocked(entry, entry.queueRow.load(std::memory_order_relaxed));
}

void PipelineStage::take(const std::vector<CacheEntry*>& entries, std::vector<EntryRef>& out)
{
    std::lock_guard<AdaptiveMutex> lock(m_queueMutex);
    for (CacheEntry* entry : entries) {
        out.emplace_back();
        if (!extractLocked(*entry, entry->queueRow.load(std::memory_order_relaxed), out.back()))
            out.pop_back();
    }
}

void PipelineStage::putBack(std::vector<EntryRef>& entries, std::size_t from)
{
    if (from >= entries.size())
        return;
    bool wasEmpty = false;
    {
        std::lock_guard<AdaptiveMutex> lock(m_queueMutex);
        // Within a row the newest is served first: the last one pushed back
        // is the first of the remaining ones.
        for (std::size_t i = entries.size(); i-- > from;) {
            entries[i]->setState(EntryState::Queued);
            wasEmpty = pushLocked(std::move(entries[i])) || wasEmpty;
        }
    }
    entries.resize(from);
    if (wasEmpty)
        startCycleFor();
}

void PipelineStage::enqueue(const EntryRef& entry)
{
    prepare(*entry);
    entry->setState(EntryState::Queued);
    bool wasEmpty;
    {
        std::lock_guard<AdaptiveMutex> lock(m_queueMutex);
        wasEmpty = pushLocked(entry);
    }
    if (wasEmpty)
        startCycleFor();
}

void PipelineStage::enqueue(std::vector<EntryRef>& batch)
{
    if (batch.empty())
        return;
    for (const EntryRef& entry : batch) {
        prepare(*entry);
        entry->setState(EntryState::Queued);
    }
    bool wasEmpty = false;
    {
        // The batch's references move into the queue.
        std::lock_guard<AdaptiveMutex> lock(m_queueMutex);
        for (EntryRef& entry : batch)
            wasEmpty = pushLocked(std::move(entry)) || wasEmpty;
    }
    batch.clear();
    if (wasEmpty)
        startCycleFor();
}

void PipelineStage::reprioritise(CacheEntry& entry)
{
    std::lock_guard<AdaptiveMutex> lock(m_queueMutex);
    // (an entry not in this queue is left where it is)
    EntryRef keep;
    if (extractLocked(entry, entry.queueRow.load(std::memory_order_relaxed), keep))
        pushLocked(std::move(keep));
}

std::uint32_t PipelineStage::entryCount()
{
    std::lock_guard<AdaptiveMutex> lock(m_queueMutex);
    return m_count;
}

std::vector<EntryRef> PipelineStage::snapshot()
{
    std::vector<EntryRef> entries;
    snapshot(entries);
    return entries;
}

namespace {

// The entries of the rows from lowest to highest, the highest row first and
// the newest first within a row (oldest first with oldestFirst), each as
// convert makes it.
template <class Entry, class Convert>
void collectRows(const std::vector<std::vector<EntryRef>>& rows, unsigned lowest, unsigned highest,
    std::uint32_t count, std::vector<Entry>& entries, Convert convert, bool oldestFirst = false)
{
    entries.reserve(count);
    for (unsigned row = highest + 1; row-- > lowest;) {
        const auto& r = rows[row];
        if (oldestFirst) {
            for (std::size_t i = 0; i < r.size(); ++i)
                entries.push_back(convert(r[i]));
        } else {
            for (std::size_t i = r.size(); i-- > 0;)
                entries.push_back(convert(r[i]));
        }
    }
}

} // namespace

void PipelineStage::snapshot(std::vector<EntryRef>& entries)
{
    entries.clear();
    std::lock_guard<AdaptiveMutex> lock(m_queueMutex);
    if (m_count > 0)
        collectRows(m_rows, m_lowest, m_highest, m_count, entries, [](const EntryRef& e) { return e; });
}

void PipelineStage::snapshot(std::vector<CacheEntry*>& entries, bool oldestFirst)
{
    entries.clear();
    std::lock_guard<AdaptiveMutex> lock(m_queueMutex);
    if (m_count > 0)
        collectRows(
            m_rows, m_lowest, m_highest, m_count, entries, [](const EntryRef& e) { return e.get(); }, oldestFirst);
}

void PipelineStage::beginRequests()
{
    if (announceRequests())
        waitForCycleEnd();
}

bool PipelineStage::announceRequests()
{
    if (m_requestPhase.load())
        return false;
    // A running cycle sees the flag before its next entry and ends; an idle
    // worker is already between cycles; one that waits for entries is woken.
    m_requestPhase.store(true);
    wakeEntryWaiters();
    return true;
}

void PipelineStage::waitForCycleEnd()
{
    cachecounters::Timing timing(cachecounters::WaitOnQueue);
    if (!m_go.load())
        return;
    // A busy worker ends its cycle after the entry in its hands (a read or
    // an instantiation): spinning that long costs less than sleeping and
    // being woken, which under load waits behind other threads.
    const auto spinUntil = std::chrono::steady_clock::now() + kSpinOnCycleEnd;
    while (m_go.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() > spinUntil) {
            std::unique_lock<std::mutex> lock(m_stageMutex);
            m_stageCondition.wait(lock, [this] { return !m_go.load(); });
            return;
        }
        std::this_thread::yield();
    }
}

void PipelineStage::endRequests()
{
    if (!m_requestPhase.load())
        return;
    m_requestPhase.store(false);
    {
        std::lock_guard<std::mutex> lock(m_stageMutex);
        {
            // An empty queue needs no cycle: the first entry to come starts
            // one.
            std::lock_guard<AdaptiveMutex> queueLock(m_queueMutex);
            if (m_count == 0)
                return;
        }
        m_go.store(true);
    }
    m_stageCondition.notify_all();
}

namespace {

// The stage whose cycle the calling worker runs (between startCycle and the
// end of the cycle), so that a cycle left by an exception can be ended.
thread_local PipelineStage* t_cycleStage = nullptr;

} // namespace

void PipelineStage::abandonCycle()
{
    if (t_cycleStage == this)
        endCycle();
}

void PipelineStage::recordWorkerError(std::exception_ptr error)
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    if (!m_workerError)
        m_workerError = std::move(error);
}

std::exception_ptr PipelineStage::takeWorkerError()
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return std::exchange(m_workerError, nullptr);
}

void PipelineStage::stop()
{
    m_requestPhase.store(true);
    std::lock_guard<std::mutex> lock(m_stageMutex);
    if (!m_go.load()) {
        m_go.store(true);
        m_stageCondition.notify_all();
    }
}

void PipelineStage::prewake()
{
    if (m_go.load(std::memory_order_acquire) || m_prewake.load(std::memory_order_relaxed))
        return;
    {
        std::lock_guard<std::mutex> lock(m_stageMutex);
        if (m_go.load())
            return;
        m_prewake.store(true);
    }
    m_stageCondition.notify_all();
}

void PipelineStage::noteCpu()
{
    m_workerCpu.store(sched_getcpu(), std::memory_order_relaxed);
}

void PipelineStage::startCycle()
{
    {
        std::unique_lock<std::mutex> lock(m_stageMutex);
        while (!m_go.load()) {
            {
                // Woken for its next cycle, the worker runs at once; the
                // cycle itself runs under its own policy again.
                NormalPolicyWhileWaiting idle;
                m_workerCpu.store(-1, std::memory_order_relaxed);
                m_stageCondition.wait(lock, [this] { return m_go.load() || m_prewake.load(); });
            }
            noteCpu();
            if (m_go.load())
                break;
            // Woken ahead of its cycle: it waits for it spinning, for a
            // while, under its own policy (never ahead of a thread at work).
            m_prewake.store(false);
            lock.unlock();
            const auto until = std::chrono::steady_clock::now() + kPrewakeSpin;
            while (!m_go.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            lock.lock();
        }
    }
    noteCpu();
    m_tokens.acquire();
    t_cycleStage = this;
}

void PipelineStage::endCycle()
{
    t_cycleStage = nullptr;
    m_tokens.release();
    {
        std::lock_guard<std::mutex> lock(m_stageMutex);
        m_go.store(false);
    }
    m_stageCondition.notify_all();
}

bool PipelineStage::wakeEntryWaiters()
{
    if (m_entryWaiters.load() == 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_stageMutex);
    }
    m_stageCondition.notify_all();
    return true;
}

bool PipelineStage::awaitEntries()
{
    const auto start = std::chrono::steady_clock::now();
    const auto spinUntil = start + kAwaitPause;
    while (m_queued.load(std::memory_order_acquire) == 0) {
        if (m_requestPhase.load())
            return false;
        if (std::chrono::steady_clock::now() >= spinUntil)
            break;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    if (m_queued.load(std::memory_order_acquire) != 0)
        return true;
    // Asleep, not yielding: a worker of the batch policy that yields on a
    // busy processor gets it back only after another thread's time slice.
    // It waits under the normal policy, so that it runs at once when woken.
    NormalPolicyWhileWaiting waiting;
    {
        std::unique_lock<std::mutex> lock(m_stageMutex);
        m_entryWaiters.fetch_add(1);
        m_stageCondition.wait_until(lock, start + kAwaitSpin,
            [this] { return m_queued.load() != 0 || m_requestPhase.load(); });
        m_entryWaiters.fetch_sub(1);
    }
    return m_queued.load() != 0 && !m_requestPhase.load();
}

bool PipelineStage::endCycleIfIdle()
{
    {
        std::lock_guard<std::mutex> lock(m_stageMutex);
        {
            std::lock_guard<AdaptiveMutex> queueLock(m_queueMutex);
            if (m_count > 0 && !m_requestPhase.load())
                return false;
        }
        t_cycleStage = nullptr;
        m_tokens.release();
        m_go.store(false);
    }
    m_stageCondition.notify_all();
    return true;
}

std::vector<EntryRef> PipelineStage::removeCache(QuadtreeCache* cache)
{
    // Unlike a plain queue purge, this always waits for the worker to be
    // between cycles: an entry of the cache may be in its hands even when the
    // queue is empty. A cycle that was running is started again afterwards.
    const bool workerPhase = !m_requestPhase.load();
    beginRequests();
    m_tokens.pauseAll();
    std::vector<EntryRef> removed;
    {
        std::lock_guard<AdaptiveMutex> lock(m_queueMutex);
        std::vector<CacheEntry*> queued;
        if (m_count > 0)
            collectRows(m_rows, m_lowest, m_highest, m_count, queued, [](const EntryRef& e) { return e.get(); });
        for (CacheEntry* entry : queued) {
            if (entry->cache != cache)
                continue;
            EntryRef out;
            if (extractLocked(*entry, entry->queueRow.load(std::memory_order_relaxed), out))
                removed.push_back(std::move(out));
        }
    }
    m_tokens.resumeAll();
    if (workerPhase)
        endRequests();
    return removed;
}

void PipelineStage::processQueue()
{
    startCycle();
    cachecounters::set(cachecounters::InstantiationQEntries, entryCount());
    std::vector<EntryRef> chunk;
    chunk.reserve(kChunk);
    std::vector<EntryRef> later;
    unsigned postponed = 0;
    while (!m_requestPhase.load()) {
        {
            std::unique_lock<AdaptiveMutex> lock(m_queueMutex);
            if (m_count == 0) {
                lock.unlock();
                if (!awaitEntries() && endCycleIfIdle())
                    return;
                continue;
            }
            // Up to a chunk of the highest rows, newest first within a row,
            // looked at only once the lock is let go: the read stage hands
            // entries on under it meanwhile, and a reading thread that finds
            // it held sleeps until it is woken.
            while (chunk.size() < kChunk && m_count > 0)
                chunk.push_back(popLocked());
        }
        // Entries not asked for in this frame go back, after every fresh one.
        std::size_t fresh = 0;
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            CacheEntry& entry = *chunk[i];
            if (entry.requestFrame.load() != entry.cache->currentFrame() && entry.priority.load() > 0.0f) {
                entry.priority.store(0.0f);
                later.push_back(std::move(chunk[i]));
            } else if (fresh++ != i) {
                chunk[fresh - 1] = std::move(chunk[i]);
            }
        }
        chunk.resize(fresh);
        if (!later.empty()) {
            postponed += static_cast<unsigned>(later.size());
            std::lock_guard<AdaptiveMutex> lock(m_queueMutex);
            for (EntryRef& entry : later)
                pushLocked(std::move(entry));
            later.clear();
        }
        noteCpu();
        // Counted before any of them is processed.
        cachecounters::add(cachecounters::InstantiationPostponed, postponed);
        postponed = 0;
        const std::size_t done = processChunk(chunk);
        putBack(chunk, done);
        chunk.clear();
    }
    endCycle();
}

std::size_t PipelineStage::processChunk(std::vector<EntryRef>& chunk)
{
    std::size_t done = 0;
    HandOn handOn;
    for (; done < chunk.size() && !m_requestPhase.load(); ++done) {
        CacheEntry& entry = *chunk[done];
        entry.setState(EntryState::Taken);
        if (process(entry) && entry.state() != EntryState::Instantiated)
            handOn.add(entry);
    }
    return done;
}

void PipelineStage::passOn(CacheEntry& entry)
{
    if (entry.state() == EntryState::Instantiated)
        return;
    const int next = entry.stageIndex.load() + 1;
    entry.stageIndex.store(next);
    entry.setState(EntryState::HandedOn);
    if (PipelineStage* stage = entry.cache->stageAt(next))
        stage->enqueue(entry.shared_from_this());
}

std::string PipelineStage::describe(const CacheEntry& entry)
{
    std::ostringstream text;
    text << "Node " << static_cast<const void*>(&entry) << ": (" << entry.x << "," << entry.y << "@" << entry.level
         << "), cache == " << static_cast<const void*>(entry.cache) << ", prio == " << entry.priority.load()
         << " at stage " << entry.stageIndex.load();
    return text.str();
}

// ---- InstantiationStage ------------------------------------------------

std::vector<EntryRef>* PipelineStage::HandOn::batchFor(CacheEntry& entry)
{
    if (entry.state() == EntryState::Instantiated)
        return nullptr;
    // Only the thread that holds the entry moves it on: no atomic increment.
    const int next = entry.stageIndex.load(std::memory_order_relaxed) + 1;
    entry.stageIndex.store(next, std::memory_order_release);
    entry.setState(EntryState::HandedOn);
    PipelineStage* stage = entry.cache->stageAt(next);
    if (!stage)
        return nullptr;
    for (auto& batch : m_batches)
        if (batch.first == stage)
            return &batch.second;
    m_batches.emplace_back(stage, std::vector<EntryRef>());
    m_batches.back().second.reserve(kChunk);
    return &m_batches.back().second;
}

void PipelineStage::HandOn::add(CacheEntry& entry)
{
    if (std::vector<EntryRef>* batch = batchFor(entry))
        batch->push_back(entry.shared_from_this());
}

void PipelineStage::HandOn::add(EntryRef&& entry)
{
    if (std::vector<EntryRef>* batch = batchFor(*entry))
        batch->push_back(std::move(entry));
}

void PipelineStage::HandOn::flush()
{
    for (auto& batch : m_batches)
        batch.first->enqueue(batch.second);
}

void PipelineStage::HandOn::flushToAwake()
{
    for (auto& batch : m_batches)
        if (!batch.second.empty() && batch.first->workerCpu() >= 0)
            batch.first->enqueue(batch.second);
}

bool PipelineStage::HandOn::empty() const
{
    return size() == 0;
}

std::size_t PipelineStage::HandOn::size() const
{
    std::size_t n = 0;
    for (const auto& batch : m_batches)
        n += batch.second.size();
    return n;
}

void InstantiationStage::instantiate(CacheEntry& entry)
{
    // An entry gets its instantiator when it is first instantiated.
    if (!entry.instantiator)
        entry.instantiator = entry.cache->newInstantiator();
    if (!entry.instantiator) {
        logging::warning(logging::Important) << "InstantiationStage: no instantiator for " << describe(entry);
    } else if (StreamInstantiator& inst = *entry.instantiator; inst.instance) {
        logging::error() << "InstantiationStage: HAD INSTANCE ALREADY";
    } else {
        // The bytes are read from the entry's shared buffer, never copied;
        // the buffer is not changed while the entry is at this stage.
        const quadcache::ManagedBuffer* raw = entry.raw.get();
        try {
            if (raw)
                inst.instantiate(entry.x, entry.y, entry.level, raw->data(), raw->dataSize(), 1.0f);
            else
                logging::warning(logging::Important) << "InstantiationStage: no data for " << describe(entry);
        } catch (const std::exception& e) {
            logging::error() << "InstantiationStage: instantiation failed for " << describe(entry) << ": " << e.what();
        } catch (...) {
            logging::error() << "InstantiationStage: instantiation failed for " << describe(entry)
                             << ": Unknown error condition";
        }
        // Bytes that do not make a cell: the store that gave them keeps no
        // copy of them (a peer's damaged answer is fetched afresh).
        if (raw && !inst.instance)
            if (QuadtreeIO* store = entry.cache->store())
                if (store->cellUnusable(entry.x, entry.y, entry.level)) {
                    // Read once more: the kept bytes go (keeper mutex only;
                    // this worker holds the entry).
                    entry.readAgain = true;
                    std::unique_ptr<quadcache::ManagedBuffer> dropped = entry.cache->keeper().remove(entry);
                }
    }
    // (this worker holds the entry: no other thread moves it meanwhile)
    entry.stageIndex.store(entry.stageIndex.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    entry.setState(EntryState::HandedOn);
}

bool InstantiationStage::process(CacheEntry& entry)
{
    instantiate(entry);
    return entry.cache->complete(entry);
}

std::size_t InstantiationStage::processChunk(std::vector<EntryRef>& chunk)
{
    // The first bytes of every entry of the chunk are asked of the memory
    // ahead: their cache (and address translation) misses overlap instead of
    // coming one after the other as each instantiation starts.
    for (const EntryRef& entry : chunk)
        if (const quadcache::ManagedBuffer* raw = entry->raw.get())
            __builtin_prefetch(raw->data());
    std::size_t done = 0;
    for (; done < chunk.size() && !m_requestPhase.load(); ++done) {
        chunk[done]->setState(EntryState::Taken);
        instantiate(*chunk[done]);
    }
    // Completed together, one lock per run of entries of the same cache. An
    // entry is not passed on from here: once completed it may already be
    // released and evicted by the render thread.
    unsigned handed = 0;
    for (std::size_t i = 0; i < done;) {
        std::size_t end = i + 1;
        while (end < done && chunk[end]->cache == chunk[i]->cache)
            ++end;
        handed += chunk[i]->cache->complete(chunk.data() + i, end - i);
        i = end;
    }
    cachecounters::add(cachecounters::InstantiationEntries, handed);
    return done;
}

bool InstantiationStage::demote(CacheEntry& entry)
{
    if (entry.instantiator)
        entry.instantiator->releaseIfHeld();
    return true;
}

// ---- IOStage -----------------------------------------------------------

void IOStage::processQueue()
{
    startCycle();
    cachecounters::set(cachecounters::IOQueueEntries, entryCount());
    // Rounds over the queue until it is empty or a new request phase begins:
    // requests that arrive during the round (a blocking request) are served
    // in the next.
    while (!m_requestPhase.load()) {
        if (!serveRound())
            break;
        if (endCycleIfIdle())
            return;
    }
    endCycle();
}

bool IOStage::serveRound()
{
    // The round's entries by address: they stay in this queue, which holds
    // them, until this worker takes them (a request that reprioritises one
    // moves it within the queue; removeCache waits for the end of the
    // cycle). So the snapshot need not touch them, and the first read does
    // not wait for a pass over every entry of the frame.
    // Within a row (cells of about the same priority) the round reads in
    // the order of the requests, oldest first: a frame asks for neighbouring
    // cells in the order they lie in the store as often as not, and reads
    // that go forward through a file get the system's read-ahead, where
    // reads that go backwards wait for the disk cell by cell.
    std::vector<CacheEntry*>& entries = m_round;
    snapshot(entries, true);
    startHints();
    // The entries of the next chunk, by address: the chunk takes the
    // queue's references, with no count of its own to add and drop.
    std::vector<CacheEntry*>& chunk = m_pending;
    chunk.clear();
    // The read entries go on to the next stage in batches of kHandOn (and
    // whatever is left when the round ends or is cut short).
    HandOn handOn;
    std::vector<CacheEntry*> stale;
    std::vector<EntryRef> dropped;
    unsigned deleted = 0;
    bool cut = false;
    auto dropStale = [&] {
        if (stale.empty())
            return;
        take(stale, dropped);
        stale.clear();
        // One asked for again meanwhile (a blocking request) stays.
        std::size_t kept = 0;
        for (EntryRef& entry : dropped) {
            if (entry->cache->currentFrame() - entry->requestFrame.load() < 5) {
                dropped[kept++] = std::move(entry);
                continue;
            }
            entry->cache->deleteEntry(*entry);
            ++deleted;
        }
        dropped.resize(kept);
        putBack(dropped, 0);
        dropped.clear();
    };
    for (unsigned pass = 0; pass < 5 && !cut; ++pass) {
        for (CacheEntry*& at : entries) {
            if (!at)
                continue;
            CacheEntry& entry = *at;
            const std::uint64_t current = entry.cache->currentFrame();
            const std::uint64_t requested = entry.requestFrame.load();
            if (requested + pass == current && !m_requestPhase.load()) {
                at = nullptr;
                chunk.push_back(&entry);
                if (chunk.size() >= m_batchLimit && !readChunk(chunk, handOn)) {
                    cut = true;
                    break;
                }
            } else if (current - requested >= 5) {
                at = nullptr;
                stale.push_back(&entry);
            }
            // (a position taken out is empty: it is not looked at again)
            if (pass >= 1 && m_requestPhase.load()) {
                cut = true;
                break;
            }
        }
        // A pass is served before the next, older one.
        if (!cut && !chunk.empty() && !readChunk(chunk, handOn))
            cut = true;
        dropStale();
    }
    handOn.flush();
    // Entries collected for a chunk that was not read stay queued.
    chunk.clear();
    entries.clear();
    m_hints.clear();
    cachecounters::add(cachecounters::IODeletedEntries, deleted);
    return !cut && !m_requestPhase.load();
}

void IOStage::startHints()
{
    m_hints.clear();
    m_hinted = 0;
    m_readInRound = 0;
    // Small first batches only while reads come from memory: a batch of
    // disk reads costs one wait for the disk whatever its size.
    m_batchLimit = m_readNsPerCell < kWarmReadNs ? kReadBatch : kReadChunk;
    m_noted = 0;
    m_noteReader = nullptr;
    m_noteWanted = false;
    // Hints reach far ahead when the round's first store wants them (its
    // reads wait for the disk); while it reads from memory the round's
    // entries are looked at only a chunk ahead, until a read waits.
    const DirectCellReader* first = m_round.empty() ? nullptr : m_round.front()->cache->directReader();
    m_hintFar = !first || first->wantsHints();
    hintAhead();
}

void IOStage::noteHints(std::size_t until)
{
    until = std::min(until, m_round.size());
    for (; m_noted < until; ++m_noted) {
        // (an empty position was taken out of the queue in this round)
        const CacheEntry* entry = m_round[m_noted];
        if (!entry)
            continue;
        DirectCellReader* direct = entry->cache->directReader();
        if (direct != m_noteReader) {
            m_noteReader = direct;
            m_noteWanted = direct && direct->wantsHints();
        }
        if (m_noteWanted)
            m_hints.push_back({ direct, { entry->x, entry->y, entry->level, nullptr } });
    }
}

void IOStage::hintAhead()
{
    const std::size_t ahead = m_hintFar || m_readNsPerCell >= kWarmReadNs ? kHintAhead : kReadChunk;
    noteHints(m_readInRound + ahead);
    const std::size_t until = std::min(m_hints.size(), m_readInRound + ahead);
    while (m_hinted < until) {
        DirectCellReader* reader = m_hints[m_hinted].reader;
        m_hintSlice.clear();
        while (m_hinted < until && m_hints[m_hinted].reader == reader)
            m_hintSlice.push_back(m_hints[m_hinted++].cell);
        reader->prefetchCells(m_hintSlice.data(), m_hintSlice.size());
    }
}

bool IOStage::readChunk(std::vector<CacheEntry*>& pending, HandOn& handOn)
{
    std::vector<EntryRef>& chunk = m_chunk;
    chunk.clear();
    take(pending, chunk);
    pending.clear();
    m_readInRound += chunk.size();
    hintAhead();
    noteCpu();
    std::size_t done = 0;
    bool read[kReadChunk];
    while (done < chunk.size() && !m_requestPhase.load()) {
        // A run of entries whose store reads into given memory goes as one
        // batch; an entry of any other store is read on its own.
        std::size_t end = done + 1;
        if (DirectCellReader* direct = chunk[done]->cache->directReader()) {
            while (end < chunk.size() && end - done < m_batchLimit && chunk[end]->cache->directReader() == direct)
                ++end;
            // A round's first batches are small: the next stage starts on
            // the frame's first cells at once and gets more while it works.
            // While reads come from memory every batch stays small: the
            // next stage then never waits for a long batch, nor leaves one
            // to instantiate after the last read.
            if (m_readNsPerCell >= kWarmReadNs)
                m_batchLimit = std::min(2 * m_batchLimit, kReadChunk);
            const auto start = std::chrono::steady_clock::now();
            readBatch(*direct, chunk.data() + done, end - done, read);
            // What a cell's read of the last batch cost.
            m_readNsPerCell = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count()
                / static_cast<double>(end - done);
        } else {
            chunk[done]->setState(EntryState::Taken);
            read[0] = process(*chunk[done]);
        }
        for (std::size_t i = done; i < end; ++i) {
            CacheEntry& entry = *chunk[i];
            if (read[i - done]) {
                handOn.add(std::move(chunk[i]));
            } else {
                logging::warning(logging::Important) << "Error promoting req " << describe(entry) << "\n";
                entry.cache->failEntry(entry, false);
            }
        }
        done = end;
        handOn.flushToAwake();
    }
    // A new request phase: what was read goes on before the cycle ends.
    if (handOn.size() >= kHandOn || done < chunk.size())
        handOn.flush();
    const bool whole = done == chunk.size();
    putBack(chunk, done);
    chunk.clear();
    return whole;
}

namespace {

// Pooled room for a store that reads straight into it, or the buffer a
// store hands over without a read.
class PooledRoom : public DirectCellReader::Sink {
public:
    explicit PooledRoom(quadcache::CellBufferPool& pool)
        : m_pool(&pool)
    {
    }
    PooledRoom()
        : PooledRoom(quadcache::CellBufferPool::instance())
    {
    }
    PooledRoom(const PooledRoom&) = delete;
    PooledRoom& operator=(const PooledRoom&) = delete;
    ~PooledRoom() { letGo(); }
    std::uint8_t* room(std::uint32_t size) override
    {
        letGo();
        m_block = m_pool->take(size, m_capacity);
        return m_block;
    }
    // A read may still write into the block: the pool keeps it aside, never
    // handing it out again (it stays counted as in use).
    void abandon() override
    {
        m_pool->keepAbandoned(m_block);
        m_block = nullptr;
    }
    bool adopts() const override { return true; }
    bool adopt(SharedByteBuffer* bytes) override
    {
        letGo();
        m_adopted = bytes;
        return true;
    }
    // The cell's bytes as a buffer, the first size bytes of the room or the
    // adopted buffer (null when it cannot be made).
    SharedByteBuffer* wrap(std::uint32_t size)
    {
        if (m_adopted) {
            SharedByteBuffer* bytes = m_adopted;
            m_adopted = nullptr;
            return bytes;
        }
        std::uint8_t* block = m_block;
        m_block = nullptr;
        return block ? m_pool->wrap(block, size, m_capacity) : nullptr;
    }

private:
    // Gives back the room or the adopted buffer it holds.
    void letGo()
    {
        if (m_block)
            m_pool->giveBack(m_block, m_capacity);
        m_block = nullptr;
        SharedByteBuffer::release(m_adopted);
    }

    quadcache::CellBufferPool* m_pool;
    std::uint8_t* m_block = nullptr;
    std::uint32_t m_capacity = 0;
    SharedByteBuffer* m_adopted = nullptr;
};

} // namespace

void IOStage::readBatch(DirectCellReader& reader, const EntryRef* entries, std::size_t n, bool* read)
{
    PooledRoom rooms[kReadChunk];
    DirectCellReader::BatchCell cells[kReadChunk];
    SharedByteBuffer* buffers[kReadChunk];
    n = std::min(n, kReadChunk);
    for (std::size_t i = 0; i < n; ++i) {
        CacheEntry& entry = *entries[i];
        entry.setState(EntryState::Taken);
        cells[i] = { entry.x, entry.y, entry.level, &rooms[i] };
    }
    try {
        reader.readCellsInto(cells, n);
    } catch (const std::exception& e) {
        logging::error() << "IOStage: readCell failed: " << e.what();
        for (std::size_t i = 0; i < n; ++i)
            cells[i].size = 0;
    } catch (...) {
        logging::error() << "IOStage: readCell failed: Unknown error condition";
        for (std::size_t i = 0; i < n; ++i)
            cells[i].size = 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
        buffers[i] = cells[i].size ? rooms[i].wrap(cells[i].size) : nullptr;
        read[i] = buffers[i] != nullptr;
        if (!read[i]) {
            logging::warning(logging::Important) << "READ FAILED FOR " << describe(*entries[i]) << "\n";
            entries[i]->cache->keeper().remove(*entries[i]);
        } else {
            entries[i]->modified = false;
        }
    }
    // One lock per run of entries with the same keeper.
    for (std::size_t i = 0; i < n;) {
        quadcache::CacheKeeper& keeper = entries[i]->cache->keeper();
        std::size_t end = i + 1;
        while (end < n && &entries[end]->cache->keeper() == &keeper)
            ++end;
        keeper.attach(entries + i, buffers + i, end - i);
        i = end;
    }
    for (std::size_t i = 0; i < n; ++i)
        SharedByteBuffer::release(buffers[i]);
}

bool IOStage::process(CacheEntry& entry)
{
    QuadtreeCache* cache = entry.cache;
    QuadtreeIO* store = cache->store();
    quadcache::CellBufferPool& pool = quadcache::CellBufferPool::instance();
    SharedByteBuffer* bytes = nullptr;
    try {
        // The bytes are kept in pooled memory: no fresh pages for every
        // frame's reads. A store that can read into it does so; from any
        // other the cell is copied and its block given back.
        if (DirectCellReader* direct = cache->directReader()) {
            PooledRoom room(pool);
            if (const std::uint32_t size = direct->readCellInto(entry.x, entry.y, entry.level, room))
                bytes = room.wrap(size);
        } else if (store) {
            std::uint32_t size = 0;
            if (std::uint8_t* data = store->readCell(entry.x, entry.y, entry.level, size)) {
                bytes = pool.copyOf(data, size);
                store->releaseCellData(entry.x, entry.y, entry.level, data);
            }
        }
    } catch (const std::exception& e) {
        logging::error() << "IOStage: readCell failed: " << e.what();
    } catch (...) {
        logging::error() << "IOStage: readCell failed: Unknown error condition";
    }
    if (!bytes) {
        logging::warning(logging::Important) << "READ FAILED FOR " << describe(entry) << "\n";
        cache->keeper().remove(entry);
        return false;
    }
    cache->keeper().attach(entry, bytes, 0);
    SharedByteBuffer::release(bytes);
    entry.modified = false;
    return true;
}

bool IOStage::demote(CacheEntry& entry)
{
    if (entry.raw)
        logging::error() << "IOStage::demote called with living consumer: HANDLE THIS!!!";
    return true;
}

// ---- threads and pools -------------------------------------------------

stage_thread::stage_thread(PipelineStage& stage)
    : m_stage(stage)
{
    m_stage.tokens().add(1);
    // Set here, not when the thread starts: a stop that comes before the
    // new thread runs must not be undone by it.
    m_run.store(true);
}

void stage_thread::beforeRun() { }

void stage_thread::run()
{
    while (m_run.load()) {
        // A cycle that throws ends, and its exception goes to the render
        // thread; the worker goes on with the next cycle. (Entries the cycle
        // had taken and not handed on stay with it: their caches drop them.)
        try {
            m_stage.processQueue();
        } catch (const std::exception& e) {
            logging::error() << "stage_thread: the worker's cycle failed: " << e.what();
            m_stage.recordWorkerError(std::current_exception());
            m_stage.abandonCycle();
        } catch (...) {
            logging::error() << "stage_thread: the worker's cycle failed: Unknown error condition";
            m_stage.recordWorkerError(std::current_exception());
            m_stage.abandonCycle();
        }
    }
    m_stage.tokens().remove(1);
}

void stage_thread::requestStop()
{
    m_run.store(false);
    m_stage.stop();
}

PipelineThreadPool::PipelineThreadPool(std::unique_ptr<PipelineStage> stage)
    : m_stage(std::move(stage))
{
}

PipelineThreadPool::~PipelineThreadPool()
{
    m_stage->stop();
    for (auto& thread : m_threads)
        thread->stop();
    m_threads.clear();
    m_stage.reset();
}

std::size_t PipelineThreadPool::resize(std::size_t n)
{
    while (m_threads.size() < n)
        m_threads.push_back(std::make_unique<stage_thread>(*m_stage));
    while (m_threads.size() > n) {
        m_threads.back()->stop();
        m_threads.pop_back();
    }
    for (std::size_t i = 0; i < m_threads.size();) {
        if (m_threads[i]->isStarted() || m_threads[i]->start(true)) {
            ++i;
            continue;
        }
        // Its token goes with it, or pausing the stage would wait for it.
        m_threads[i] = std::move(m_threads.back());
        m_threads.pop_back();
        m_stage->tokens().remove(1);
    }
    return m_threads.size();
}

std::shared_ptr<PipelineThreadPool> PipelineThreadPool::obtain(Kind kind)
{
    static std::mutex mutex;
    static std::weak_ptr<PipelineThreadPool> pools[3];
    std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<PipelineThreadPool> pool = pools[kind].lock();
    if (pool)
        return pool;
    std::unique_ptr<PipelineStage> stage;
    switch (kind) {
    case AsyncRead:
        stage = std::make_unique<AsyncIOStage>();
        break;
    case SyncRead:
        stage = std::make_unique<IOStage>();
        break;
    case Instantiation:
        stage = std::make_unique<InstantiationStage>();
        break;
    }
    pool = std::make_shared<PipelineThreadPool>(std::move(stage));
    pool->resize(1);
    pools[kind] = pool;
    return pool;
}
