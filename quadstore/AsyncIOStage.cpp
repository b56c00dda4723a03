#include "quadstore/AsyncIOStage.h"

#include "foundation/BlockingFlag.h"
#include "foundation/Log.h"
#include "foundation/LogRepeats.h"
#include "quadstore/CacheCounters.h"
#include "quadstore/CacheKeeper.h"
#include "quadstore/QuadtreeCache.h"
#include "terrain-support/QuadtreeIO.h"
#include "terrain-support/SharedByteBuffer.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <shared_mutex>

void AsyncIOStage::InFlight::add(unsigned n)
{
    count.fetch_add(n);
}

void AsyncIOStage::InFlight::done()
{
    unsigned now = count.load();
    while (now > 0 && !count.compare_exchange_weak(now, now - 1)) {
    }
    const unsigned left = now > 0 ? now - 1 : 0;
    if (waiters.load() == 0)
        return;
    if (left != 0 && left >= wakeBelow.load())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
    }
    condition.notify_all();
}

namespace {

// The answer to one asynchronous read. It holds what it touches: the entry,
// the entry's cache link and the stage's in-flight record.
class finalisation_callback : public ASyncCallback {
public:
    finalisation_callback(const PipelineStage* stage, std::shared_ptr<AsyncIOStage::InFlight> inFlight, EntryRef entry,
        std::shared_ptr<CacheLink> link)
        : m_stage(stage)
        , m_inFlight(std::move(inFlight))
        , m_entry(std::move(entry))
        , m_link(std::move(link))
    {
    }

    void completed(SharedByteBuffer* buffer, std::uint32_t offset) override
    {
        SharedByteBufferRef keep(buffer);
        {
            std::shared_lock<std::shared_mutex> lock(m_link->mutex);
            if (QuadtreeCache* cache = m_link->cache) {
                CacheEntry& entry = *m_entry;
                if (buffer && cache->stageAt(entry.stageIndex.load()) == m_stage) {
                    cache->keeper().attach(entry, buffer, offset);
                    entry.modified = false;
                    PipelineStage::passOn(entry);
                } else {
                    logging::warning(logging::Normal)
                        << "!!!Node " << PipelineStage::describe(entry) << " not in queue anymore!"
                        << "\n";
                }
            }
        }
        m_inFlight->done();
    }

    // A store that loses its source answers all its reads so at once (a
    // lost connection cancels hundreds): each kind of line is written once
    // in a while, with the count of the repeats.
    void ioError(int) override
    {
        static logging::LogRepeats repeats;
        std::uint64_t skipped = 0;
        if (repeats.admit(std::string(), skipped))
            logging::warning(logging::Important)
                << "!!! io_error for " << static_cast<const void*>(m_entry.get()) << logging::repeatNote(skipped);
        failed();
    }

    void ioCanceled() override
    {
        static logging::LogRepeats repeats;
        std::uint64_t skipped = 0;
        if (repeats.admit(std::string(), skipped))
            logging::warning(logging::Normal)
                << "!!! io_canceled for " << static_cast<const void*>(m_entry.get()) << logging::repeatNote(skipped);
        failed();
    }

private:
    void failed()
    {
        {
            std::shared_lock<std::shared_mutex> lock(m_link->mutex);
            if (QuadtreeCache* cache = m_link->cache) {
                CacheEntry& entry = *m_entry;
                if (entry.requestFrame.load() + 5 < cache->currentFrame()) {
                    cache->deleteEntry(entry);
                } else {
                    // Missing again: the next request retries it.
                    cache->failEntry(entry, true);
                }
            }
        }
        m_inFlight->done();
    }

    const PipelineStage* m_stage;
    std::shared_ptr<AsyncIOStage::InFlight> m_inFlight;
    EntryRef m_entry;
    std::shared_ptr<CacheLink> m_link;
};

} // namespace

AsyncIOStage::AsyncIOStage()
    : m_inFlight(std::make_shared<InFlight>())
{
}

AsyncIOStage::~AsyncIOStage() = default;

bool AsyncIOStage::process(CacheEntry&)
{
    return false;
}

bool AsyncIOStage::demote(CacheEntry& entry)
{
    if (entry.raw)
        logging::error() << "demote called on cached buffer!! FIXME: I do not know how to handle this!";
    return true;
}

unsigned AsyncIOStage::inFlightCount() const
{
    return m_inFlight->count.load();
}

bool AsyncIOStage::waitForAnswers(float seconds)
{
    const auto deadline = makeAbsoluteTimespec(seconds);
    std::unique_lock<std::mutex> lock(m_inFlight->mutex);
    return m_inFlight->waitFor(
        lock, deadline - std::chrono::steady_clock::now(), [this] { return m_inFlight->count.load() == 0; });
}

std::size_t AsyncIOStage::issue(std::vector<EntryRef>& entries)
{
    // The stage is shared by the caches of every asynchronous store: each
    // run of entries of one cache goes to its store as one batch.
    std::size_t accepted = 0;
    for (std::size_t from = 0; from < entries.size();) {
        std::size_t to = from + 1;
        while (to < entries.size() && entries[to]->cache == entries[from]->cache)
            ++to;
        accepted += issueRun(entries.data() + from, to - from);
        from = to;
    }
    return accepted;
}

std::size_t AsyncIOStage::issueRun(const EntryRef* entries, std::size_t count)
{
    QuadtreeCache* cache = entries[0]->cache;
    QuadtreeIO* store = cache->store();
    const std::shared_ptr<CacheLink> link = cache->link();
    std::vector<CellRead>& reads = m_reads;
    reads.clear();
    reads.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        reads.push_back(CellRead { entries[i]->x, entries[i]->y, entries[i]->level,
            std::make_unique<finalisation_callback>(this, m_inFlight, entries[i], link) });
    // Counted before the requests: their answers may come before the call
    // returns.
    m_inFlight->add(unsigned(reads.size()));
    try {
        if (store)
            store->requestCellsData(reads.data(), reads.size());
    } catch (const std::exception& e) {
        logging::error() << "AsyncIOStage: requestCellData failed: " << e.what();
    } catch (...) {
        logging::error() << "AsyncIOStage: requestCellData failed: Unknown error condition";
    }
    // A read whose callback is still here was refused: its entry is missing
    // (the next request retries it).
    std::size_t accepted = 0;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        if (!reads[i].callback) {
            ++accepted;
            continue;
        }
        reads[i].callback.reset();
        m_inFlight->done();
        // A store that refuses every read (its source gone) would write
        // this for each: once, then a count of the repeats.
        static logging::LogRepeats repeats;
        std::uint64_t skipped = 0;
        if (repeats.admit(std::string(), skipped))
            logging::warning(logging::Important)
                << "requestCellData failed in AsyncIOSTage. Entry is: " << static_cast<const void*>(entries[i].get())
                << logging::repeatNote(skipped);
        entries[i]->cache->failEntry(*entries[i], true);
    }
    reads.clear();
    cachecounters::add(cachecounters::AsyncIOPerformed, unsigned(accepted));
    return accepted;
}

void AsyncIOStage::processQueue()
{
    startCycle();
    cachecounters::set(cachecounters::AsyncInFlightCount, inFlightCount());
    cachecounters::set(cachecounters::AsyncQueueEntries, entryCount());
    // Rounds until the queue is empty or a new request phase begins, so that
    // entries that arrive or find room during the cycle are issued in it.
    while (!m_requestPhase.load()) {
        if (!serveRound())
            break;
        std::unique_lock<AdaptiveMutex> lock(m_queueMutex);
        if (m_count == 0) {
            lock.unlock();
            if (endCycleIfIdle())
                return;
            continue;
        }
        lock.unlock();
        // Entries wait for room or for an answer; look again shortly.
        std::unique_lock<std::mutex> flight(m_inFlight->mutex);
        m_inFlight->waitFor(flight, std::chrono::milliseconds(2));
    }
    endCycle();
}

unsigned AsyncIOStage::inFlightLimit(const CacheEntry& entry) const
{
    const QuadtreeIO* store = entry.cache ? entry.cache->store() : nullptr;
    const unsigned limit = store ? store->readsInFlightLimit() : kMaxInFlight;
    return limit ? limit : 1;
}

bool AsyncIOStage::serveRound()
{
    std::vector<EntryRef> entries = snapshot();
    std::deque<EntryRef> issueList;
    // The stage serves one cache; its store sets the limit.
    unsigned limit = kMaxInFlight;
    for (const EntryRef& ref : entries)
        if (ref) {
            limit = inFlightLimit(*ref);
            break;
        }

    // The entries that find room go out in batches: taken from the queue
    // under one lock and handed to the store in one call. While the scan
    // goes on, a batch waits until it holds kIssueBatch entries.
    // Once the limit is reached, reads go out when there is room for a batch
    // (an eighth of the limit, at most kIssueBatch, or what the list holds),
    // not one for each answer: a read per answer made a long frame cost a
    // wake-up of this worker and a store call for every cell beyond the
    // limit.
    const std::size_t batchRoom = std::max<std::size_t>(1, std::min<std::size_t>(kIssueBatch, limit / 8));
    auto roomWanted = [&] { return unsigned(std::min(issueList.size(), batchRoom)); };
    std::vector<EntryRef> listed;
    std::vector<CacheEntry*> wanted;
    std::vector<EntryRef> batch;
    auto issueStep = [&](std::size_t least) {
        while (issueList.size() >= least && !issueList.empty() && !m_requestPhase.load()) {
            const unsigned inFlight = inFlightCount();
            if (inFlight >= limit || limit - inFlight < roomWanted())
                return;
            // The list's references keep the entries alive until they are
            // taken (one that left the queue meanwhile is not).
            listed.clear();
            wanted.clear();
            while (!issueList.empty() && listed.size() < limit - inFlight) {
                wanted.push_back(issueList.front().get());
                listed.push_back(std::move(issueList.front()));
                issueList.pop_front();
            }
            batch.clear();
            take(wanted, batch);
            listed.clear();
            for (const EntryRef& entry : batch)
                entry->setState(EntryState::Taken);
            issue(batch);
            batch.clear();
        }
    };

    for (unsigned pass = 0; pass < 5; ++pass) {
        for (EntryRef& ref : entries) {
            issueStep(kIssueBatch);
            if (!ref)
                continue;
            CacheEntry& entry = *ref;
            QuadtreeCache* cache = entry.cache;
            const std::uint64_t current = cache->currentFrame();
            const std::uint64_t requested = entry.requestFrame.load();
            if (requested + pass == current) {
                issueList.push_back(std::move(ref));
                ref.reset();
                cachecounters::increment(cachecounters::AsyncDelayedEntries);
            } else if (current - requested >= 5) {
                if (take(entry)) {
                    cache->deleteEntry(entry);
                    cachecounters::increment(cachecounters::AsyncDeletedEntries);
                }
                ref.reset();
            }
            if (pass >= 1 && m_requestPhase.load())
                return false;
        }
    }
    // What the last positions added is issued too, unless a new frame began.
    // The rest of the list waits here for room (an answer), not for the
    // next round: a round scans the whole queue again, and one per answer
    // made a long queue cost its length for every cell issued.
    issueStep(1);
    while (!issueList.empty() && !m_requestPhase.load()) {
        // Room for the batch: fewer than this in flight.
        const unsigned below = limit - roomWanted() + 1;
        {
            std::unique_lock<std::mutex> flight(m_inFlight->mutex);
            m_inFlight->waitBelow(flight, std::chrono::milliseconds(2), below,
                [&] { return m_inFlight->count.load() < below || m_requestPhase.load(); });
        }
        issueStep(1);
    }
    return !m_requestPhase.load();
}
