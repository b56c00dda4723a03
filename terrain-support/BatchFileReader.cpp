#include "terrain-support/BatchFileReader.h"

#include "foundation/Log.h"
#include "foundation/NormalPolicyWhileWaiting.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <liburing.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Reads in flight at once on one thread; a larger batch goes in waves.
constexpr unsigned kRingDepth = 128;

std::atomic<bool> g_fallbackForced { false };
std::atomic<bool> g_ringLosesReads { false };
// Bumped by every switch, so that a thread whose ring was given up tries
// again.
std::atomic<unsigned> g_generation { 0 };
std::atomic<std::uint64_t> g_faultOffset { 0 };
std::atomic<int> g_faultError { 0 };

bool fallbackFromEnvironment()
{
    static const bool forced = [] {
        const char* value = std::getenv("VELMAROK_NO_IO_URING");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    return forced;
}

std::uint64_t totalLength(const iovec* parts, int count)
{
    std::uint64_t total = 0;
    for (int i = 0; i < count; ++i)
        total += parts[i].iov_len;
    return total;
}

// The injected fault, when the read's range holds its offset.
std::int64_t withFault(std::int64_t result, std::uint64_t offset, const iovec* parts, int count)
{
    const int error = g_faultError.load(std::memory_order_relaxed);
    if (error == 0)
        return result;
    const std::uint64_t at = g_faultOffset.load(std::memory_order_relaxed);
    return at >= offset && at - offset < totalLength(parts, count) ? -error : result;
}

std::int64_t plainRead(int fd, const iovec* parts, int count, std::uint64_t offset)
{
    ssize_t got;
    do
        got = ::preadv(fd, parts, count, off_t(offset));
    while (got < 0 && errno == EINTR);
    return got < 0 ? -std::int64_t(errno) : std::int64_t(got);
}

// The ring of one thread.
class ThreadRing {
public:
    ThreadRing() = default;
    ThreadRing(const ThreadRing&) = delete;
    ThreadRing& operator=(const ThreadRing&) = delete;
    ~ThreadRing() { close(); }

    // The ring, made when there is none (null when the kernel refuses it).
    io_uring* get()
    {
        const unsigned generation = g_generation.load();
        if (m_refused && generation == m_generation)
            return nullptr;
        if (m_open)
            return &m_ring;
        m_generation = generation;
        // Completions are run only when this thread waits for them: one
        // wake-up for a whole batch instead of one per read.
        const unsigned flagSets[] = { IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN,
            IORING_SETUP_COOP_TASKRUN, 0u };
        int error = 0;
        for (const unsigned flags : flagSets) {
            error = io_uring_queue_init(kRingDepth, &m_ring, flags);
            if (error == 0) {
                m_open = true;
                m_refused = false;
                return &m_ring;
            }
        }
        if (!m_refused)
            logging::message() << "BatchFileReader: io_uring refused (" << std::strerror(-error)
                               << "): cells are read one after the other";
        m_refused = true;
        return nullptr;
    }

    // Gives the ring up after it failed: this thread reads the plain way
    // until the next switch.
    void giveUp()
    {
        close();
        m_refused = true;
        m_generation = g_generation.load();
    }

private:
    void close()
    {
        if (m_open)
            io_uring_queue_exit(&m_ring);
        m_open = false;
    }

    io_uring m_ring {};
    bool m_open = false;
    bool m_refused = false;
    unsigned m_generation = 0;
};

ThreadRing& threadRing()
{
    static thread_local ThreadRing ring;
    return ring;
}

bool ringAllowed()
{
    return !g_fallbackForced.load(std::memory_order_relaxed) && !fallbackFromEnvironment();
}

// The batch through the ring; false when the ring failed before taking any
// read (the caller reads them the plain way). Reads the kernel never took
// are read the plain way here.
bool readThroughRing(
    ThreadRing& owner, io_uring* ring, int fd, BatchFileReader::Read* reads, std::size_t n, bool& waited)
{
    std::size_t prepared = 0; // reads put into the submission queue
    std::size_t taken = 0; // of them, taken by the kernel
    std::size_t ended = 0; // of them, whose completion came
    bool failed = false;
    const bool losesReads = g_ringLosesReads.load();
    // A read whose completion has not come yet.
    constexpr std::int64_t kPending = INT64_MIN + 1;
    for (std::size_t i = 0; i < n; ++i)
        reads[i].result = kPending;
    while (ended < n && !failed) {
        while (prepared < n) {
            io_uring_sqe* sqe = io_uring_get_sqe(ring);
            if (!sqe)
                break;
            const BatchFileReader::Read& read = reads[prepared];
            io_uring_prep_readv(sqe, fd, read.parts, unsigned(read.partCount), read.offset);
            io_uring_sqe_set_data64(sqe, prepared);
            ++prepared;
        }
        // Reads served from the page cache end within the submission; for
        // the others (from the disk) the thread waits for every read in
        // flight: one wake-up for the batch.
        int submitted = io_uring_submit(ring);
        if (submitted >= 0 && io_uring_cq_ready(ring) < prepared - ended) {
            waited = true;
            NormalPolicyWhileWaiting waiting;
            submitted = io_uring_submit_and_wait(ring, unsigned(prepared - ended));
        }
        taken = prepared - io_uring_sq_ready(ring);
        if (losesReads) {
            failed = true;
            break;
        }
        if (submitted < 0 && submitted != -EINTR && submitted != -EAGAIN && submitted != -EBUSY) {
            logging::error() << "BatchFileReader: io_uring failed: " << std::strerror(-submitted);
            failed = true;
            break;
        }
        unsigned head;
        unsigned count = 0;
        io_uring_cqe* cqe;
        io_uring_for_each_cqe(ring, head, cqe)
        {
            const std::uint64_t i = io_uring_cqe_get_data64(cqe);
            if (i < n)
                reads[i].result = cqe->res;
            ++count;
        }
        io_uring_cq_advance(ring, count);
        ended += count;
        if (count == 0 && submitted < 0 && taken == ended) {
            // Nothing in flight and nothing taken: the kernel refuses.
            failed = true;
            break;
        }
    }
    if (!failed)
        return true;
    // Reads the kernel took must end before their memory may go back: wait
    // for each (a simulated loss reaps them too, so that no test memory is
    // written later, and reports them as lost).
    while (ended < taken) {
        io_uring_cqe* cqe = nullptr;
        const int error = io_uring_wait_cqe(ring, &cqe);
        if (error == -EINTR)
            continue;
        if (error < 0)
            break;
        const std::uint64_t i = io_uring_cqe_get_data64(cqe);
        if (i < n)
            reads[i].result = losesReads ? BatchFileReader::kStillInFlight : cqe->res;
        io_uring_cqe_seen(ring, cqe);
        ++ended;
    }
    if (ended < taken) {
        // The kernel does not tell: the reads it took may still write.
        for (std::size_t i = 0; i < taken; ++i)
            if (reads[i].result == kPending)
                reads[i].result = BatchFileReader::kStillInFlight;
    }
    // The ring goes (reads still in its queue are never taken now); the rest
    // are read the plain way.
    owner.giveUp();
    for (std::size_t i = taken; i < n; ++i)
        reads[i].result = plainRead(fd, reads[i].parts, reads[i].partCount, reads[i].offset);
    return true;
}

} // namespace

std::int64_t BatchFileReader::readOne(int fd, const iovec* parts, int partCount, std::uint64_t offset)
{
    return withFault(plainRead(fd, parts, partCount, offset), offset, parts, partCount);
}

bool BatchFileReader::readAll(int fd, Read* reads, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        reads[i].result = 0;
    if (n == 0)
        return false;
    bool waited = false;
    io_uring* ring = n > 1 && ringAllowed() ? threadRing().get() : nullptr;
    if (!ring || !readThroughRing(threadRing(), ring, fd, reads, n, waited)) {
        for (std::size_t i = 0; i < n; ++i)
            reads[i].result = plainRead(fd, reads[i].parts, reads[i].partCount, reads[i].offset);
    }
    for (std::size_t i = 0; i < n; ++i) {
        Read& read = reads[i];
        if (read.result == -EAGAIN || read.result == -EINTR || read.result == -ECANCELED)
            read.result = plainRead(fd, read.parts, read.partCount, read.offset); // once more on its own
        if (read.result != kStillInFlight)
            read.result = withFault(read.result, read.offset, read.parts, read.partCount);
    }
    return waited;
}

void BatchFileReader::readAhead(int fd, std::uint64_t offset, std::uint64_t length)
{
    NormalPolicyWhileWaiting waiting;
    ::posix_fadvise(fd, off_t(offset), off_t(length), POSIX_FADV_WILLNEED);
}

bool BatchFileReader::ringInUse()
{
    return ringAllowed() && threadRing().get() != nullptr;
}

void BatchFileReader::forceFallback(bool on)
{
    g_fallbackForced.store(on);
    g_generation.fetch_add(1);
}

void BatchFileReader::injectFault(std::uint64_t offset, int error)
{
    g_faultOffset.store(offset);
    g_faultError.store(error);
}

void BatchFileReader::setRingLosesReads(bool on)
{
    g_ringLosesReads.store(on);
    g_generation.fetch_add(1);
}
