#include "quadstore/QuadtreeCache.h"

#include "foundation/Log.h"
#include "quadstore/AsyncIOStage.h"
#include "quadstore/CacheCounters.h"
#include "quadstore/CacheGroup.h"
#include "quadstore/CacheKeeper.h"
#include "quadstore/PipelineStage.h"
#include "quadstore/PipelineSyncSet.h"
#include "quadstore/RequesterSlot.h"
#include "quadstore/StreamInstantiator.h"
#include "terrain-support/DirectCellReader.h"
#include "terrain-support/QuadtreeIO.h"

#include <algorithm>
#include <exception>
#include <sched.h>
#include <thread>

QuadtreeCache::QuadtreeCache(std::uint32_t levelCount, std::uint32_t extraLevelCount)
    : m_totalLevels(levelCount + extraLevelCount)
    , m_extraLevels(extraLevelCount)
    , m_levels(levelCount + extraLevelCount)
    , m_link(std::make_shared<CacheLink>(this))
{
    for (std::uint32_t level = 0; level < m_totalLevels; ++level)
        m_levels[level].setShift(gridShift(level));
}

QuadtreeCache::~QuadtreeCache()
{
    clear();
    std::unique_lock<std::shared_mutex> lock(m_link->mutex);
    m_link->cache = nullptr;
}

bool QuadtreeCache::init(std::unique_ptr<StreamInstantiator> prototype, QuadtreeIO* store,
    std::shared_ptr<CacheGroup> group, std::shared_ptr<quadcache::CacheKeeper> keeper)
{
    clear();
    m_prototype = std::move(prototype);
    m_store = store;
    m_directReader = dynamic_cast<DirectCellReader*>(store);
    m_group = group
        ? std::move(group)
        : std::make_shared<CacheGroup>(CacheGroup::LRU, CacheGroup::kDefaultEntries, CacheGroup::kDefaultBytes);
    m_keeper = keeper ? std::move(keeper)
                      : std::make_shared<quadcache::CacheKeeper>(
                          quadcache::CacheKeeper::kDefaultEntries, quadcache::CacheKeeper::kDefaultBytes);
    m_group->addCache(this);
    m_async = store && store->supportsAsync();
    m_readPool = PipelineThreadPool::obtain(m_async ? PipelineThreadPool::AsyncRead : PipelineThreadPool::SyncRead);
    m_instantiationPool = PipelineThreadPool::obtain(PipelineThreadPool::Instantiation);
    m_stages = { &m_readPool->stage(), &m_instantiationPool->stage() };
    m_link = std::make_shared<CacheLink>(this);
    // A view's first frames hand out hundreds of instances at once: the
    // instantiation worker enters them without growing the table.
    m_live.reserve(kLiveReserve);
    m_initialised = true;
    return true;
}

std::unique_ptr<StreamInstantiator> QuadtreeCache::newInstantiator() const
{
    return m_prototype ? m_prototype->clone() : nullptr;
}

bool QuadtreeCache::inDomain(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
{
    if (level >= m_totalLevels)
        return false;
    const std::uint32_t shift = gridShift(level);
    if (shift >= 32)
        return true;
    const std::uint64_t side = std::uint64_t(1) << shift;
    return x < side && y < side;
}

std::uint32_t QuadtreeCache::gridShift(std::uint32_t level) const
{
    const std::uint32_t full = m_totalLevels - m_extraLevels;
    return full == 0 ? 0 : std::min(level, full - 1);
}

std::uint32_t QuadtreeCache::keyOf(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
{
    const std::uint32_t shift = gridShift(level);
    return x + (shift >= 32 ? 0 : (y << shift));
}

PipelineStage* QuadtreeCache::stageAt(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_stages.size())
        return nullptr;
    return m_stages[static_cast<std::size_t>(index)];
}

EntryRef QuadtreeCache::fetch_or_create_cache_entry(std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    CellEntryMap& map = m_levels[level];
    // The cell's place in the table: its entry, or where a new one goes.
    EntryRef* place = map.slotOf(keyOf(x, y, level));
    if (*place) {
        const EntryState state = (*place)->state();
        if (state != EntryState::Deleted) {
            // Requested: it must not be evicted now. Only an instantiated
            // entry can be in the instance cache, and only under this mutex
            // does one become instantiated.
            if (state == EntryState::Instantiated)
                m_group->queue().withdraw(**place);
            return *place;
        }
        // Being deleted by another thread: a new entry takes its place.
    }
    // (its instantiator is made by the instantiation worker, when it first
    // instantiates the cell: a frame's misses cost this thread no clone)
    auto entry = std::allocate_shared<CacheEntry>(RecyclingAllocator<CacheEntry>(), this, x, y, level, nullptr);
    if (*place)
        *place = entry;
    else
        map.put(place, entry);
    return entry;
}

void QuadtreeCache::getNode(
    std::uint32_t x, std::uint32_t y, std::uint32_t level, void** requesterSlot, float priority, bool frameSync)
{
    if (!m_initialised || !inDomain(x, y, level)) {
        logging::warning(logging::Important) << "QuadtreeCache::getNode: cell (" << x << "," << y << "@" << level
                                             << ") outside the cache's domain or cache not initialised";
        return;
    }
    process_request(CacheRequest { x, y, level, this, priority, requesterSlot }, frameSync);
}

void QuadtreeCache::FrameTally::addTimes(std::uint64_t start, std::uint64_t fetched, std::uint64_t end)
{
    if (!timed)
        firstStart = start;
    timed = true;
    requestTicks += end - start;
    fetchTicks += fetched - start;
}

bool QuadtreeCache::process_request(const CacheRequest& request, bool frameSync)
{
    // Counted and timed on this thread (with the cheap tick clock) and added
    // to the counters once per frame (flushTally): a request costs no lock of
    // the counter registry.
    const std::uint64_t start = cachecounters::ticks();
    std::unique_lock<std::recursive_mutex> keeperLock;
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    ++m_tally.counts[cachecounters::RequestsPerFrame];
    if (!m_initialised || !inDomain(request.x, request.y, request.level))
        return false;
    EntryRef entry = fetch_or_create_cache_entry(request.x, request.y, request.level);
    const std::uint64_t fetched = cachecounters::ticks();
    if (!frameSync && entry->busy.isSet()) {
        lock.unlock();
        entry->busy.waitUntilClear();
        lock.lock();
        entry = fetch_or_create_cache_entry(request.x, request.y, request.level);
    }
    // A swapped-out entry is withdrawn from the compressed cache: the keeper
    // mutex comes before the cache mutex. An entry deleted meanwhile by
    // another thread is replaced by a new one.
    for (;;) {
        const EntryState state = entry->state();
        if (state != EntryState::Deleted && (state != EntryState::SwappedOut || keeperLock.owns_lock()))
            break;
        if (state == EntryState::SwappedOut) {
            lock.unlock();
            keeperLock = std::unique_lock<std::recursive_mutex>(m_keeper->mutex());
            lock.lock();
        }
        entry = fetch_or_create_cache_entry(request.x, request.y, request.level);
    }

    const std::uint64_t frame = currentFrame();
    // The entry's fields are written under the cache mutex and reach the
    // workers with the entry through the stage queues' mutexes: release
    // stores (no full fence per request).
    entry->priority.store(request.priority, std::memory_order_release);
    if (entry->requestFrame.load() == frame) {
        m_tally.addTimes(start, fetched, cachecounters::ticks());
        return !frameSync; // already asked for in this frame: the first requester gets it
    }
    entry->requesterSlot = request.requesterSlot;
    entry->requestFrame.store(frame, std::memory_order_release);
    entry->inSyncSet = frameSync;
    if (frameSync) {
        if (!m_sync)
            m_sync = std::make_unique<PipelineSyncSet>();
        ++m_pendingSync;
    }

    bool toPipeline = false;
    bool handedOver = false;
    switch (entry->state()) {
    case EntryState::Missing:
        ++m_tally.counts[cachecounters::MissesPerFrame];
        entry->stageIndex.store(0, std::memory_order_release);
        toPipeline = true;
        break;
    case EntryState::SwappedOut:
        // Re-instantiated from the kept bytes, without a read.
        ++m_tally.counts[cachecounters::CompressedCacheHits];
        m_keeper->withdraw(*entry);
        toPipeline = true;
        break;
    case EntryState::Queued:
        ++m_tally.counts[cachecounters::AlreadyQueued];
        if (PipelineStage* stage = stageAt(entry->stageIndex.load()))
            stage->reprioritise(*entry);
        break;
    case EntryState::Taken:
    case EntryState::HandedOn:
        ++m_tally.counts[cachecounters::AlreadyQueued];
        break;
    case EntryState::Instantiated:
        ++m_tally.counts[cachecounters::HitsPerFrame];
        completeLocked(*entry);
        handedOver = true;
        break;
    case EntryState::Failed:
        ++m_tally.counts[cachecounters::FailedRequests];
        failLocked(*entry);
        break;
    case EntryState::Deleted:
        break;
    }
    if (toPipeline) {
        // On its way to its stage: the frame's entries are handed to the
        // stages together when the stages are let run (flushRequests).
        entry->setState(EntryState::HandedOn);
        entry->busy.set();
        const int index = entry->stageIndex.load();
        if (index >= 0 && static_cast<std::size_t>(index) < m_toStages.size()) {
            // A frame-synchronous request is done with its reference.
            if (frameSync)
                m_toStages[static_cast<std::size_t>(index)].push_back(std::move(entry));
            else
                m_toStages[static_cast<std::size_t>(index)].push_back(entry);
        }
    }
    if (frameSync)
        m_tally.addTimes(start, fetched, cachecounters::ticks());
    // The frame's first entry for the stages: their workers get ready.
    const bool prewake = toPipeline && !m_prewoken;
    if (prewake)
        m_prewoken = true;
    lock.unlock();
    if (prewake)
        for (PipelineStage* stage : m_stages)
            stage->prewake();
    if (keeperLock.owns_lock())
        keeperLock.unlock();
    if (handedOver)
        m_group->swap_entries();
    if (frameSync)
        return true;

    notifyStages();
    entry->busy.waitUntilClear();
    lock.lock();
    entry->requestFrame.store(CacheEntry::kNoFrame);
    m_tally.addTimes(start, fetched, cachecounters::ticks());
    return entry->instantiator && entry->instantiator->instance != nullptr;
}

void QuadtreeCache::flushRequests()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (std::size_t i = 0; i < m_toStages.size(); ++i)
        if (!m_toStages[i].empty())
            if (PipelineStage* stage = stageAt(static_cast<int>(i)))
                stage->enqueue(m_toStages[i]);
    if (m_pendingSync > 0 && m_sync)
        m_sync->add(m_pendingSync);
    m_pendingSync = 0;
}

void QuadtreeCache::flushTally()
{
    FrameTally tally;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        std::swap(tally, m_tally);
    }
    for (int id = 0; id < cachecounters::kCounterCount; ++id)
        cachecounters::add(static_cast<cachecounters::Id>(id), tally.counts[id]);
    if (tally.timed) {
        const double start = cachecounters::tickToNowMs(tally.firstStart);
        cachecounters::addTime(cachecounters::ProcessRequestTime, start, cachecounters::ticksToMs(tally.requestTicks));
        cachecounters::addTime(cachecounters::FetchRequestTime, start, cachecounters::ticksToMs(tally.fetchTicks));
    }
}

bool QuadtreeCache::syncDone(CacheEntry& entry)
{
    const bool counted = entry.inSyncSet && m_sync;
    entry.inSyncSet = false;
    if (!counted)
        return false;
    if (m_pendingSync > 0) {
        --m_pendingSync;
        return false;
    }
    return true;
}

bool QuadtreeCache::completeLocked(CacheEntry& entry, unsigned* doneInSet)
{
    bool handed = false;
    void* const instance = entry.instantiator ? entry.instantiator->instance : nullptr;
    if (entry.readAgain) {
        // Its bytes made no cell and are gone: missing again, read anew on
        // the next request.
        entry.readAgain = false;
        if (!instance) {
            entry.stageIndex.store(-1);
            entry.setState(EntryState::Missing);
            if (entry.requestFrame.load() == currentFrame()) {
                if (entry.requesterSlot)
                    storeRequesterSlot(*entry.requesterSlot, nullptr);
                if (syncDone(entry)) {
                    if (doneInSet)
                        ++*doneInSet;
                    else
                        m_sync->done();
                }
            }
            entry.busy.clearHeld();
            return false;
        }
    }
    if (entry.requestFrame.load() == currentFrame()) {
        if (instance) {
            if (entry.holdCount == 0) {
                m_live[instance] = entry.shared_from_this();
                entry.live = true;
            }
        } else {
            // No instance to hold: it waits in the instance cache.
            m_group->queue().insert(this, entry.shared_from_this());
        }
        if (entry.requesterSlot) {
            storeRequesterSlot(*entry.requesterSlot, instance);
            if (instance)
                ++entry.holdCount;
        }
        if (syncDone(entry)) {
            if (doneInSet)
                ++*doneInSet;
            else
                m_sync->done();
        }
        handed = true;
    } else if (!entry.live) {
        m_group->queue().insert(this, entry.shared_from_this());
    }
    entry.setState(EntryState::Instantiated);
    // A blocking requester waits for the flag and then for the cache mutex,
    // which this thread holds: the entry outlives the call.
    entry.busy.clearHeld();
    return handed;
}

bool QuadtreeCache::complete(CacheEntry& entry)
{
    // Called by the instantiation worker. Evictions release instances, which
    // may hold graphics objects: they run on the render thread (hits,
    // releases and the frame's boundaries), never here.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return completeLocked(entry);
}

unsigned QuadtreeCache::complete(const EntryRef* entries, std::size_t n)
{
    unsigned handed = 0;
    unsigned doneInSet = 0;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (std::size_t i = 0; i < n; ++i)
        handed += completeLocked(*entries[i], &doneInSet) ? 1 : 0;
    if (doneInSet > 0)
        m_sync->done(static_cast<int>(doneInSet));
    return handed;
}

void QuadtreeCache::failLocked(CacheEntry& entry)
{
    if (entry.requestFrame.load() == currentFrame()) {
        if (entry.requesterSlot)
            storeRequesterSlot(*entry.requesterSlot, nullptr);
        if (syncDone(entry))
            m_sync->done();
    }
}

void QuadtreeCache::failEntry(CacheEntry& entry, bool retry)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (retry) {
        entry.stageIndex.store(-1);
        entry.setState(EntryState::Missing);
    } else {
        entry.setState(EntryState::Failed);
    }
    failLocked(entry);
    entry.busy.clear();
}

void QuadtreeCache::releaseNode(void* instance, bool modified)
{
    // A modified release gives up the kept bytes: the keeper mutex first.
    std::unique_lock<std::recursive_mutex> keeperLock(m_keeper->mutex(), std::defer_lock);
    if (modified)
        keeperLock.lock();
    std::unique_ptr<quadcache::ManagedBuffer> dropped;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        auto it = m_live.find(instance);
        if (it == m_live.end()) {
            logging::error() << "Could not find " << instance;
            return;
        }
        EntryRef entry = it->second;
        if (modified) {
            dropped = m_keeper->remove(*entry);
            entry->modified = true;
        }
        StreamInstantiator& inst = *entry->instantiator;
        if (!(entry->holdCount == 0 && inst.instance)) {
            if (entry->holdCount > 0)
                --entry->holdCount;
            if (entry->holdCount != 0) {
                // still held by another requester
            } else {
                m_live.erase(it);
                entry->live = false;
                m_group->queue().touch(this, entry);
            }
        } else {
            m_live.erase(it);
            entry->live = false;
            m_group->queue().touch(this, entry);
        }
    }
    if (keeperLock.owns_lock())
        keeperLock.unlock();
    m_group->swap_entries();
}

void QuadtreeCache::nextRequestFrame()
{
    cachecounters::Timing timing(cachecounters::NextRequestFrameTime);
    // The frame ends first: what completes from now on is not handed to the
    // last frame's requesters, whose slots may be gone.
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_frame.fetch_add(1);
        m_prewoken = false;
    }
    // Every stage is told before the cache waits for any of them: their
    // workers end their cycles side by side.
    // (m_stages holds the read stage and the instantiation stage.)
    std::array<bool, 2> announced {};
    for (std::size_t i = 0; i < m_stages.size() && i < announced.size(); ++i)
        announced[i] = m_stages[i]->announceRequests();
    for (std::size_t i = 0; i < m_stages.size() && i < announced.size(); ++i)
        if (announced[i])
            m_stages[i]->waitForCycleEnd();
    // Requests of a frame that was never completed still go to their stages.
    flushRequests();
    flushTally();
    // What the workers completed since the last frame counts from now on.
    if (m_group)
        m_group->swap_entries();
    // A worker's cycle that failed since (its stage is shared: the first
    // cache to start a frame hands it on), once the frame has begun.
    for (PipelineStage* stage : m_stages)
        if (std::exception_ptr error = stage->takeWorkerError())
            std::rethrow_exception(error);
}

void QuadtreeCache::notifyStages()
{
    flushRequests();
    // The last stage first: the read worker, once woken, may take this
    // thread's processor, and only then has this thread nothing left to do
    // but wait.
    for (auto it = m_stages.rbegin(); it != m_stages.rend(); ++it)
        (*it)->endRequests();
}

bool QuadtreeCache::spinOnSync(std::chrono::steady_clock::time_point until)
{
    // Only while a worker runs elsewhere and none on this thread's
    // processor: that one would be held up by the spinning (it runs below
    // normal priority). A worker woken that has not run yet may be queued
    // for this processor (the scheduler puts a woken thread beside its
    // waker): then this thread sleeps at once and leaves it the processor.
    for (unsigned round = 0;; ++round) {
        if (m_sync->isDone())
            return true;
        if (round % 16 == 0) {
            const int cpu = sched_getcpu();
            bool elsewhere = false;
            for (const PipelineStage* stage : m_stages) {
                const int worker = stage->workerCpu();
                if (worker == cpu || stage->wokenNotRunning())
                    return false;
                elsewhere = elsewhere || worker >= 0;
            }
            if (!elsewhere || std::chrono::steady_clock::now() >= until)
                return false;
        }
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::this_thread::yield();
#endif
    }
}

void QuadtreeCache::completeRequests()
{
    cachecounters::Timing timing(cachecounters::RequestCompletionTime);
    notifyStages();
    if (m_sync && !spinOnSync(std::chrono::steady_clock::now() + kCompletionSpin))
        m_sync->wait();
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_sync.reset();
        m_pendingSync = 0;
    }
    flushTally();
    if (m_group)
        m_group->swap_entries();
}

bool QuadtreeCache::completeRequests(float seconds)
{
    cachecounters::Timing timing(cachecounters::RequestCompletionTime);
    flushRequests();
    bool done = true;
    if (m_sync) {
        // The spin counts against the caller's time.
        const float budget = std::max(seconds, 0.0f);
        const auto start = std::chrono::steady_clock::now();
        const auto limit
            = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<float>(budget));
        done = spinOnSync(start + std::min<std::chrono::steady_clock::duration>(kCompletionSpin, limit));
        if (!done) {
            const float left = budget - std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
            done = m_sync->timedWait(std::max(left, 0.0f));
        }
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_sync.reset();
        m_pendingSync = 0;
    }
    flushTally();
    if (m_group)
        m_group->swap_entries();
    return done;
}

bool QuadtreeCache::hasCell(std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    return inDomain(x, y, level) && m_store && m_store->hasCell(x, y, level);
}

bool QuadtreeCache::isLeafCell(std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    if (!inDomain(x, y, level))
        return true;
    if (static_cast<std::int64_t>(level) >= static_cast<std::int64_t>(levelCount()) - 1)
        return true;
    return !hasCell(2 * x, 2 * y, level + 1) && !hasCell(2 * x + 1, 2 * y, level + 1)
        && !hasCell(2 * x, 2 * y + 1, level + 1) && !hasCell(2 * x + 1, 2 * y + 1, level + 1);
}

std::uint32_t QuadtreeCache::levelCount() const
{
    return m_store ? m_store->levelCount() : 0;
}

std::uint32_t QuadtreeCache::extraLevelCount() const
{
    return m_store ? m_store->extraLevelCount() : 0;
}

std::size_t QuadtreeCache::pendingCount()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_live.size();
}

EntryRef QuadtreeCache::findEntry(std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    if (level >= m_totalLevels)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    CacheEntry* entry = m_levels[level].find(keyOf(x, y, level));
    return entry ? entry->shared_from_this() : nullptr;
}

std::size_t QuadtreeCache::entryCount()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::size_t n = 0;
    for (const auto& map : m_levels)
        n += map.size();
    return n;
}

void QuadtreeCache::deleteEntry(CacheEntry& entry)
{
    EntryRef hold = entry.shared_from_this();
    std::unique_ptr<quadcache::ManagedBuffer> raw;
    std::lock_guard<std::recursive_mutex> keeperLock(m_keeper->mutex());
    raw = m_keeper->remove(entry);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    entry.setState(EntryState::Deleted);
    m_levels[entry.level].erase(keyOf(entry.x, entry.y, entry.level), &entry);
    if (!entry.live)
        releaseInstance(entry);
    // Nobody may wait for it any more.
    entry.busy.clear();
}

void QuadtreeCache::releaseInstance(CacheEntry& entry)
{
    if (entry.instantiator)
        entry.instantiator->releaseIfHeld();
    entry.holdCount = 0;
}

bool QuadtreeCache::instance_cache_swap_entry(CacheEntry& entry)
{
    if (entry.busy.isSet()) {
        logging::warning(logging::Essential) << "instance_cache_swap_entry called on unfinished node in pipeline";
        return false;
    }
    if (entry.modified) {
        std::uint32_t size = 0;
        const std::uint8_t* data = nullptr;
        if (entry.raw) {
            data = entry.raw->data();
            size = entry.raw->dataSize();
        } else if (entry.instantiator) {
            data = entry.instantiator->serialize(size);
        }
        try {
            if (m_store && data && !m_store->writeCell(entry.x, entry.y, entry.level, data, size))
                logging::error() << "QuadtreeCache: could not write back " << entry.description();
        } catch (const std::exception& e) {
            logging::error() << "QuadtreeCache: write-back failed: " << e.what();
        }
        entry.modified = false;
    }
    releaseInstance(entry);
    return true;
}

bool QuadtreeCache::compressed_cache_swap_entry(CacheEntry& entry)
{
    if (entry.state() != EntryState::SwappedOut) {
        logging::warning(logging::Essential) << "compressed_cache_swap_entry called on node in pipeline";
        return false;
    }
    deleteEntry(entry);
    return true;
}

bool QuadtreeCache::evictEntry(CacheEntry& entry)
{
    EntryRef hold = entry.shared_from_this();
    std::lock_guard<std::recursive_mutex> keeperLock(m_keeper->mutex());
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    switch (entry.state()) {
    case EntryState::Instantiated:
        // Asked for again since it was queued for eviction: it stays.
        if (entry.live || m_group->queue().contains(entry))
            return false;
        if (!instance_cache_swap_entry(entry))
            return false;
        if (!entry.raw) {
            // Its bytes went with a modified release (and were written back):
            // nothing to keep, the next request reads the store again.
            deleteEntry(entry);
            return true;
        }
        entry.stageIndex.fetch_sub(1);
        entry.setState(EntryState::SwappedOut);
        entry.busy.clear();
        m_keeper->store(entry);
        return false;
    case EntryState::SwappedOut:
        return compressed_cache_swap_entry(entry);
    default:
        logging::warning(logging::Essential) << "QuadtreeCache::evictEntry: entry in state "
                                          << entryStateName(entry.state()) << " left alone: " << entry.description();
        return false;
    }
}

void QuadtreeCache::clear()
{
    // 1. Late asynchronous answers find no cache from now on.
    {
        std::unique_lock<std::shared_mutex> lock(m_link->mutex);
        m_link->cache = nullptr;
    }
    // 2. Out of every stage; the workers are held between cycles meanwhile,
    //    so none has one of our entries in hand afterwards.
    for (PipelineStage* stage : m_stages)
        stage->removeCache(this);
    // 3. Out of the instance cache.
    std::vector<EntryRef> entries;
    if (m_group)
        entries = m_group->queue().dropCache(this);
    // 4. Out of the level maps.
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        for (auto& map : m_levels)
            map.takeAll(entries);
        m_live.clear();
        m_sync.reset();
        m_pendingSync = 0;
        for (auto& batch : m_toStages)
            batch.clear();
    }
    // 5. Out of the compressed cache (keeper mutex, no cache mutex held), and
    //    instances released; modified data is written back first.
    for (const EntryRef& entry : entries) {
        std::unique_ptr<quadcache::ManagedBuffer> raw;
        if (m_keeper) {
            std::lock_guard<std::recursive_mutex> keeperLock(m_keeper->mutex());
            if (entry->modified && entry->state() == EntryState::Instantiated)
                instance_cache_swap_entry(*entry);
            raw = m_keeper->remove(*entry);
        }
        releaseInstance(*entry);
        entry->setState(EntryState::Deleted);
        entry->busy.clear();
    }
    entries.clear();
    // 6. Out of the group; stages, keeper and prototype let go.
    if (m_group)
        m_group->removeCache(this);
    m_group.reset();
    m_stages.clear();
    m_readPool.reset();
    m_instantiationPool.reset();
    m_keeper.reset();
    m_prototype.reset();
    m_store = nullptr;
    m_directReader = nullptr;
    m_initialised = false;
}
