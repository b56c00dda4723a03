#pragma once
// The stages of the tile pipeline: a read stage (IOStage for synchronous
// stores, AsyncIOStage for asynchronous ones) and the InstantiationStage.
// Each stage is a queue of 1024 priority rows served by one worker thread of
// below-normal priority. Every cache of the same kind of store shares the
// process-wide stages; the last cache to go destroys them.
//
// Frame handshake: the render thread calls beginRequests at the start of a
// frame (it waits until the worker's cycle has ended), queues requests, and
// endRequests after them (the worker runs a cycle when its queue holds
// entries). So the workers run between one frame's completeRequests and the
// next frame's nextRequestFrame. A cycle lasts while there is work: it ends
// when a new request phase begins or when the worker finds its queue empty;
// an entry that arrives while no request phase runs (handed on by the read
// stage, an asynchronous answer, a blocking request) starts a new cycle. So
// an idle worker is always between cycles, and a new frame waits only for a
// worker that is busy (the render thread spins briefly before it sleeps).
// Within a cycle a read stage serves the queue in rounds (current frame
// first, then each older frame back to four frames; older entries are
// dropped).
//
// Batches: entries travel in batches. A batch is handed to a stage under one
// lock of its queue, with at most one wake-up of its worker (a new cycle)
// sent after the lock is released; a worker takes up to kChunk entries under
// one lock. A worker that has to stop (a new request phase) puts the entries
// it took but did not process back into the queue, and hands what it did
// process on, before its cycle ends: the frame hand-shake and removeCache,
// which wait for the end of the cycle, never see half a batch.
//
// Threads: the render thread calls enqueue, reprioritise, beginRequests,
// endRequests and removeCache; the stage's worker runs processQueue; the
// read stages' workers and the threads that answer asynchronous reads call
// enqueue on the instantiation stage. The queue mutex guards rows, counts
// and bounds and is a leaf lock: nothing else is taken while it is held, and
// no worker holds it while it processes an entry, nor while it looks at the
// entries it takes; so it is held briefly, and a thread that finds it held
// spins before it sleeps (the read worker hands on batch by batch while the
// instantiation worker takes them). The stage mutex guards the
// go flag (atomic, so that a waiting thread may spin on it) and is taken
// before the queue mutex where both are held (the end of an idle cycle and
// the start of a cycle must agree on whether the queue is empty); the
// run-phase flag is atomic.

#include "quadstore/CacheEntry.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/AdaptiveMutex.h"
#include "foundation/Thread.h"
#include "terrain-support/DirectCellReader.h"

class QuadtreeCache;

// Pauses a stage's workers: each worker holds one token for a cycle.
class TokenPool {
public:
    void acquire();
    void release();
    void add(unsigned k);
    void remove(unsigned k);
    // Waits until every worker is between cycles and keeps them there.
    void pauseAll();
    void resumeAll();

private:
    void waitSemaphore();
    void postSemaphore();

    std::mutex m_mutex; // serialises add, remove, pauseAll, resumeAll
    std::mutex m_semMutex; // the semaphore's own
    std::condition_variable m_semCondition;
    unsigned m_semaphore = 0;
    unsigned m_tokens = 0;
};

class PipelineStage {
public:
    static constexpr unsigned kRows = 1024;
    static constexpr float kMaxPriority = 2.0f;
    // Entries a worker takes from its queue at once.
    static constexpr std::size_t kChunk = 32;
    // Entries a read stage hands on at once: every hand-on may wake the next
    // stage's worker, which costs the reading thread more than a batch read
    // of a chunk.
    static constexpr std::size_t kHandOn = 4 * kChunk;
    // How long a thread waiting for the end of a cycle spins before it
    // sleeps.
    static constexpr std::chrono::microseconds kSpinOnCycleEnd { 50 };

    PipelineStage();
    PipelineStage(const PipelineStage&) = delete;
    PipelineStage& operator=(const PipelineStage&) = delete;
    virtual ~PipelineStage();

    // The row of a priority: trunc(p / 2 * 1024), p >= 2, negative and NaN
    // priorities land in the top row.
    static unsigned rowOf(float priority);

    // prepare, state Queued, appended to the row of its priority.
    void enqueue(const EntryRef& entry);
    // The same for every entry of a batch, in order, under one lock and with
    // at most one wake-up; empties the batch.
    void enqueue(std::vector<EntryRef>& batch);
    // Moves a queued entry to the row of its current priority.
    void reprioritise(CacheEntry& entry);
    void beginRequests();
    // beginRequests in two halves, so that a cache tells every stage before
    // it waits for any: announceRequests tells the worker to end its cycle
    // (false when the request phase had begun already); waitForCycleEnd
    // then waits for that end.
    bool announceRequests();
    void waitForCycleEnd();
    void endRequests();
    // A request phase that will hand this stage entries has begun: an idle
    // worker is woken now and waits for its cycle spinning, for up to
    // kPrewakeSpin, so that the cycle starts without a wake-up's delay
    // (an idle processor takes tens of microseconds to run a woken thread).
    void prewake();
    static constexpr std::chrono::microseconds kPrewakeSpin { 300 };
    // Withdraws every queued entry of one cache, with the worker held
    // between cycles meanwhile (an entry in the worker's hands is finished
    // first). Returns the withdrawn entries.
    std::vector<EntryRef> removeCache(QuadtreeCache* cache);
    // One cycle of the worker.
    virtual void processQueue();
    // The stage's work on one entry.
    virtual bool process(CacheEntry& entry) = 0;
    // Gives up an entry's product (not called in this system).
    virtual bool demote(CacheEntry& entry) = 0;
    // Hook before queueing.
    virtual void prepare(CacheEntry& entry);
    // Asks the worker to finish.
    void stop();

    // A worker's cycle that ended by an exception: abandonCycle, on the
    // worker's thread, ends the cycle as a finished one would (so that the
    // render thread's hand-shake and removeCache do not wait for it
    // forever; it does nothing outside a cycle of this stage), and
    // recordWorkerError keeps the exception for the stage's owners. The
    // render thread takes it (once) at its next frame: QuadtreeCache's
    // nextRequestFrame rethrows it. Of several exceptions before it is
    // taken, the first is kept (the others were logged).
    void abandonCycle();
    void recordWorkerError(std::exception_ptr error);
    std::exception_ptr takeWorkerError();

    // Whether the worker is in a cycle.
    bool inCycle() const { return m_go.load(std::memory_order_acquire); }
    // The processor the worker last ran on while awake (in a cycle, or
    // waiting for one spinning); -1 while it sleeps. A thread waiting for
    // the worker's work may spin while the worker runs on another processor.
    int workerCpu() const { return m_workerCpu.load(std::memory_order_relaxed); }
    // Whether the worker was woken (for its cycle or ahead of it) and has
    // not run since: it may be waiting for the processor of the thread that
    // woke it, which must then not spin.
    bool wokenNotRunning() const
    {
        return (m_go.load(std::memory_order_acquire) || m_prewake.load(std::memory_order_relaxed))
            && m_workerCpu.load(std::memory_order_relaxed) < 0;
    }

    // Number of queued entries; the queue's entries, highest row first, the
    // newest first within a row.
    std::uint32_t entryCount();
    std::vector<EntryRef> snapshot();
    // The same into a vector whose memory is used again.
    void snapshot(std::vector<EntryRef>& entries);
    // The same by address, without touching the entries (valid while they
    // stay queued); with oldestFirst the oldest first within a row.
    void snapshot(std::vector<CacheEntry*>& entries, bool oldestFirst = false);
    TokenPool& tokens() { return m_tokens; }
    bool inRequestPhase() const { return m_requestPhase.load(std::memory_order_acquire); }

    // Passes an entry on to the next stage of its cache (or leaves it when it
    // is instantiated).
    static void passOn(CacheEntry& entry);

    // Entries passed on together: each is marked on its way to the next
    // stage of its cache when added, and every next stage gets its entries as
    // one batch at flush (also when the hand-on is destroyed).
    class HandOn {
    public:
        HandOn() = default;
        HandOn(const HandOn&) = delete;
        HandOn& operator=(const HandOn&) = delete;
        ~HandOn() { flush(); }
        void add(CacheEntry& entry);
        // The same with the caller's reference, which moves into the batch.
        void add(EntryRef&& entry);
        void flush();
        // Flushes the entries of each next stage whose worker is awake: it
        // takes them at once, without a wake-up.
        void flushToAwake();
        bool empty() const;
        std::size_t size() const;

    private:
        // Marks the entry on its way to its next stage and returns that
        // stage's batch (null when it goes to none).
        std::vector<EntryRef>* batchFor(CacheEntry& entry);

        std::vector<std::pair<PipelineStage*, std::vector<EntryRef>>> m_batches;
    };
    // "Node <entry>: (x,y@level), ..." for log lines.
    static std::string describe(const CacheEntry& entry);

protected:
    // Notes the processor the worker runs on (workerCpu).
    void noteCpu();
    // Waits for the go flag and takes a token; gives both back.
    void startCycle();
    void endCycle();
    // A worker whose queue ran empty waits for more, for up to kAwaitSpin,
    // before it ends its cycle: a read stage hands a frame's cells on batch
    // by batch, and a worker that ended its cycle between them would start
    // one for each. It spins for kAwaitPause, then sleeps under the normal
    // policy until entries come (startCycleFor wakes it), a request phase
    // begins or the time is up. True when entries came.
    bool awaitEntries();
    static constexpr std::chrono::microseconds kAwaitSpin { 50 };
    static constexpr std::chrono::microseconds kAwaitPause { 5 };
    // Workers asleep in awaitEntries.
    std::atomic<unsigned> m_entryWaiters { 0 };
    // Wakes the workers asleep in awaitEntries (the stage mutex taken
    // before the signal, as they wait under it); false when none is.
    bool wakeEntryWaiters();
    // The end of a cycle that ran out of work: true (cycle ended) when the
    // queue is empty or a new request phase has begun, false when entries
    // came meanwhile (the cycle goes on).
    bool endCycleIfIdle();
    // Queue operations; the caller holds the queue mutex. pushLocked
    // returns whether the queue was empty: the caller starts a cycle
    // (startCycleFor) after unlocking.
    bool pushLocked(const EntryRef& entry);
    bool pushLocked(EntryRef&& entry);
    bool removeLocked(CacheEntry& entry, unsigned row);
    // The same, moving the queue's reference to the entry into out.
    bool extractLocked(CacheEntry& entry, unsigned row, EntryRef& out);
    // One entry less in the row: the count and the bounds follow.
    void shrinkLocked(unsigned row);
    EntryRef popLocked();
    // Entries arrived in an empty queue: outside a request phase, a worker
    // that is between cycles starts one.
    void startCycleFor();
    // Takes one entry out of the queue; false when it is not queued.
    bool take(CacheEntry& entry);
    // Takes the given entries, known by address (the queue holds them until
    // they are taken), out of the queue under one lock: the queue's
    // references move into out; those no longer queued are left out.
    void take(const std::vector<CacheEntry*>& entries, std::vector<EntryRef>& out);
    // Puts entries taken from the queue and not processed back, so that they
    // are served in the same order as before (entries[from] first).
    void putBack(std::vector<EntryRef>& entries, std::size_t from);
    // The work on a chunk of taken entries, in order, while no new request
    // phase has begun; returns how many were processed (the rest go back).
    // Base: process() on each, passing processed ones on.
    virtual std::size_t processChunk(std::vector<EntryRef>& chunk);

    // Guards m_workerError; a leaf.
    std::mutex m_errorMutex;
    std::exception_ptr m_workerError;

    std::atomic<bool> m_requestPhase { true }; // run-phase flag A
    std::mutex m_stageMutex; // M
    std::condition_variable m_stageCondition; // C
    std::atomic<bool> m_go { false }; // B, written under M
    std::atomic<bool> m_prewake { false }; // written under M
    std::atomic<int> m_workerCpu { -1 };

    TokenPool m_tokens;

    AdaptiveMutex m_queueMutex;
    std::vector<std::vector<EntryRef>> m_rows;
    std::uint32_t m_count = 0;
    // m_count, for a worker that waits for entries without the lock.
    std::atomic<std::uint32_t> m_queued { 0 };
    std::uint32_t m_highest = 0;
    std::uint32_t m_lowest = 0xFFFFFFFFu;
};

// Turns raw bytes into instances and completes the entries.
class InstantiationStage : public PipelineStage {
public:
    // Instantiates and completes one entry.
    bool process(CacheEntry& entry) override;
    bool demote(CacheEntry& entry) override;

protected:
    // Instantiates each entry, then completes them together (one lock of
    // their cache).
    std::size_t processChunk(std::vector<EntryRef>& chunk) override;

private:
    // Builds the entry's instance from its raw bytes; the entry moves on.
    static void instantiate(CacheEntry& entry);
};

// Reads cells synchronously from their store. The entries of a chunk whose
// store reads into given memory (DirectCellReader) are read as one batch into
// pooled blocks, so that a store may read neighbouring cells together; a new
// request phase is looked at between batches.
class IOStage : public PipelineStage {
public:
    // Entries taken from the queue at once and read as one batch: their
    // reads are submitted together, so a batch costs one wait for the disk
    // (reads from the page cache end within the submission). While the
    // reads come from memory a batch holds kReadBatch entries; after one
    // that waited for the disk, each holds twice as many as the one before,
    // up to kReadChunk (where a round starts, when the last round's reads
    // waited).
    // Each is handed on at once when the next stage's worker is awake, so
    // that it starts on a frame's first cells while the rest are read, and
    // has few left when the last is read.
    static constexpr std::size_t kReadChunk = 4 * kChunk;
    static constexpr std::size_t kReadBatch = kChunk;
    // Entries of a round hinted ahead of the reads: the disk has this many
    // cells' reads queued while the stage reads (and hints cost the reading
    // thread little at a time: a frame's first reads do not wait for the
    // hints of all its cells).
    static constexpr std::size_t kHintAhead = 8 * kReadChunk;

    void processQueue() override;
    bool process(CacheEntry& entry) override;
    bool demote(CacheEntry& entry) override;

private:
    // One scan of the queue: the current frame's entries first, then each
    // older frame back to four frames; older ones are dropped. False when a
    // new request phase cut it short.
    bool serveRound();
    // Takes the pending entries (the round collects as many as the next
    // batch holds: a warm round's first read does not wait for a walk over
    // kReadChunk entries), reads them and adds the read ones to the hand-on,
    // which it flushes once it holds kHandOn entries (to an awake next
    // worker, after every batch); false when a new request phase cut it
    // short (the unread ones went back, the read ones were handed on).
    bool readChunk(std::vector<CacheEntry*>& pending, HandOn& handOn);
    // Reads n (at most kReadChunk) taken entries whose store reads into given
    // memory as one batch into pooled blocks and attaches the bytes to them
    // (one lock of their keeper); read[i] tells whether entry i was read.
    static void readBatch(DirectCellReader& reader, const EntryRef* entries, std::size_t n, bool* read);

    // Starts the round's hints and hints its first cells.
    void startHints();
    // Notes the cells of the round's entries up to the given position whose
    // stores read into given memory and want hints now, in the round's
    // order: a round's entries are looked at only as its reads come near
    // them, not all before its first read.
    void noteHints(std::size_t until);
    // Tells the stores (DirectCellReader::prefetchCells) the cells of the
    // round's entries up to kHintAhead positions beyond those read so far
    // (kReadChunk while the round's reads come from memory), so that they
    // may have them brought from the disk ahead; one call for each run of
    // cells of one store among those newly hinted, so that a store sees the
    // stretches of the file they make whole.
    void hintAhead();

    // One noted cell and its store.
    struct Hint {
        DirectCellReader* reader;
        DirectCellReader::BatchCell cell;
    };
    // The entries of the current round and their hints (memory kept from
    // round to round); hints given so far and entries read in the round.
    std::vector<CacheEntry*> m_round;
    // The entries collected for the next chunk, by address, and the chunk
    // taken from the queue.
    std::vector<CacheEntry*> m_pending;
    std::vector<EntryRef> m_chunk;
    std::vector<Hint> m_hints;
    std::vector<DirectCellReader::BatchCell> m_hintSlice;
    std::size_t m_hinted = 0;
    std::size_t m_readInRound = 0;
    // The size of the round's next read batch; the time of a cell's read of
    // the last batch, and the time below which reads come from memory
    // (then a round's batches are small). A cell in the page cache
    // takes a few hundred nanoseconds; one whose pages the disk is still
    // bringing in, a microsecond and more, and such reads go in full
    // batches.
    std::size_t m_batchLimit = kReadBatch;
    double m_readNsPerCell = 0.0;
    static constexpr double kWarmReadNs = 500.0;
    // Positions of the round looked at for hints; the store of the last one
    // and whether it wants hints.
    std::size_t m_noted = 0;
    DirectCellReader* m_noteReader = nullptr;
    bool m_noteWanted = false;
    // Whether the round hints kHintAhead entries ahead (else kReadChunk).
    bool m_hintFar = true;
};

// The worker thread of one stage.
class stage_thread : public Thread {
public:
    explicit stage_thread(PipelineStage& stage);
    void requestStop() override;

protected:
    void beforeRun() override;
    void run() override;

private:
    std::atomic<bool> m_run { false };
    PipelineStage& m_stage;
};

// One stage and its worker threads; deleting the pool stops and joins the
// threads and deletes the stage.
class PipelineThreadPool {
public:
    explicit PipelineThreadPool(std::unique_ptr<PipelineStage> stage);
    ~PipelineThreadPool();
    PipelineThreadPool(const PipelineThreadPool&) = delete;
    PipelineThreadPool& operator=(const PipelineThreadPool&) = delete;

    // Grows or shrinks to n running threads; returns how many run.
    std::size_t resize(std::size_t n);
    PipelineStage& stage() { return *m_stage; }

    enum Kind { AsyncRead = 0, SyncRead = 1, Instantiation = 2 };
    // The process-wide pool of a kind, made with one worker when no cache
    // holds it.
    static std::shared_ptr<PipelineThreadPool> obtain(Kind kind);

private:
    std::unique_ptr<PipelineStage> m_stage;
    std::vector<std::unique_ptr<stage_thread>> m_threads;
};
