/*
 * Gives every cell store asynchronous reads on top of its blocking readCell(). The first request
 * starts a single reader thread; requests wait in its queue, and each accepted one is answered
 * through its callback as completed, failed or canceled. Callbacks run without the queue mutex
 * held, on the reader thread or, for cancellations, on the thread that cancels or stops. Once
 * stopAsyncReader() has run, requests are refused for good.
 */
#include "terrain-support/QuadtreeIO.h"

#include "foundation/Log.h"
#include "foundation/Thread.h"
#include "terrain-support/SharedByteBuffer.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <utility>

ASyncCallback::~ASyncCallback() = default;

namespace {

// Owns its callback, so whoever holds the request, be it queue, reader or canceling thread, is the
// one that answers it.
struct CellRequest {
    std::uint32_t x = 0, y = 0, level = 0;
    std::unique_ptr<ASyncCallback> callback;
};

// Runs one answer; an exception thrown by a callback ends here, so that the
// thread serving it goes on with the next request.
template <typename Answer> void answer(ASyncCallback& callback, const char* what, Answer&& call)
{
    try {
        call(callback);
    } catch (const std::exception& e) {
        logging::error() << "QuadtreeIO: exception in " << what << " callback: " << e.what();
    } catch (...) {
        logging::error() << "QuadtreeIO: Unknown error condition in " << what << " callback";
    }
}

void answerCanceled(std::deque<CellRequest>& requests)
{
    // The callers pass a deque already detached from the reader, so a callback may issue requests
    // without deadlocking on the queue mutex.
    for (auto& request : requests)
        answer(*request.callback, "ioCanceled", [](ASyncCallback& c) { c.ioCanceled(); });
    requests.clear();
}

} // namespace

// The base reader: a queue of requests served in order by one thread of
// below-normal priority with the store's readCell(). The queue mutex guards
// the queue and the run flag; producers are pipeline workers.
class QuadtreeIO::AsyncIOThread : public Thread {
public:
    explicit AsyncIOThread(QuadtreeIO& store)
        : m_store(store)
    {
    }

    // False once the thread was asked to stop (the request stays with the
    // caller).
    bool enqueue(CellRequest& request)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Checked before the move, so a refused request still has its callback for the caller to
        // take back.
        if (!m_run)
            return false;
        m_queue.push_back(std::move(request));
        // The one reader sleeps only while the queue is empty, so only the step from 0 to 1
        // requests has to wake it.
        if (m_queue.size() == 1)
            m_condition.notify_all();
        return true;
    }

    // A request being served has already left the queue and is not counted, so false does not mean
    // that all callbacks have run.
    bool hasPending()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_queue.empty();
    }

    std::deque<CellRequest> takeAll()
    {
        std::deque<CellRequest> taken;
        std::lock_guard<std::mutex> lock(m_mutex);
        taken.swap(m_queue);
        m_condition.notify_all();
        return taken;
    }

    void requestStop() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Changed under the mutex, so the reader cannot miss it between testing the condition and
        // going to sleep.
        m_run = false;
        m_condition.notify_all();
    }

protected:
    void run() override
    {
        for (;;) {
            CellRequest request;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_condition.wait(lock, [this] { return !m_run || !m_queue.empty(); });
                // Stopping takes precedence over queued work: the reader finishes the cell in hand
                // and starts no other.
                if (!m_run)
                    return; // what is still queued is answered by stopAsyncReader()
                // Taken out under the lock but served after it is released, so a slow read does
                // not block producers.
                request = std::move(m_queue.front());
                m_queue.pop_front();
                if (m_queue.empty())
                    m_condition.notify_all();
            }
            serve(request);
        }
    }

private:
    void serve(CellRequest& request)
    {
        SharedByteBuffer* buffer = nullptr;
        try {
            std::uint32_t size = 0;
            std::uint8_t* data = m_store.readCell(request.x, request.y, request.level, size);
            if (data) {
                // A store may hand out pointers into its own buffers, which
                // must go back through releaseCellData(): the bytes travel on
                // in a copy that the shared buffer owns.
                buffer = SharedByteBuffer::copyOf(data, size);
                m_store.releaseCellData(request.x, request.y, request.level, data);
            }
        } catch (const std::exception& e) {
            logging::error() << "QuadtreeIO::AsyncIOThread: readCell failed: " << e.what();
            SharedByteBuffer::release(buffer);
        } catch (...) {
            logging::error() << "QuadtreeIO::AsyncIOThread: readCell failed: Unknown error condition";
            SharedByteBuffer::release(buffer);
        }
        // An absent cell and a failed read both leave no buffer, so the callback cannot tell them
        // apart.
        if (buffer)
            answer(*request.callback, "completed", [buffer](ASyncCallback& c) { c.completed(buffer, 0); });
        else
            answer(*request.callback, "ioError", [](ASyncCallback& c) { c.ioError(kReadError); });
        // Given up only after the callback has returned, so the bytes stay valid throughout the
        // call.
        SharedByteBuffer::release(buffer);
        request.callback.reset();
    }

    QuadtreeIO& m_store;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::deque<CellRequest> m_queue;
    bool m_run = true;
};

QuadtreeIO::QuadtreeIO() = default;

// By now the derived part of the store is gone, so a store whose readCell() uses its own members
// must call stopAsyncReader() in its own destructor. Doing it twice is harmless, as the second
// call finds the queue empty.
QuadtreeIO::~QuadtreeIO()
{
    stopAsyncReader();
    delete m_reader.exchange(nullptr);
}

std::uint32_t QuadtreeIO::cellSize(std::uint32_t, std::uint32_t, std::uint32_t)
{
    return 0;
}

bool QuadtreeIO::supportsAsync() const
{
    // Speaks for the driver only; requestCellData() works through the reader thread even where
    // this is false.
    return asyncByDriver();
}

bool QuadtreeIO::asyncByDriver() const
{
    return false;
}

bool QuadtreeIO::cellUnusable(std::uint32_t, std::uint32_t, std::uint32_t)
{
    return false;
}

bool QuadtreeIO::sourceAway() const
{
    return false;
}

std::uint32_t QuadtreeIO::totalLevels() const
{
    return levelCount() + extraLevelCount();
}

bool QuadtreeIO::isValidAddress(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
{
    const std::uint32_t full = levelCount();
    if (full == 0 || level >= totalLevels())
        return false;
    // Extra levels keep the grid of the last full level. With 5 full and 2 extra levels, levels 4,
    // 5 and 6 all have 16 by 16 cells.
    const std::uint32_t gridLevel = std::min(level, full - 1);
    // From level 32 on the grid is at least 2^32 wide, so any 32-bit coordinate fits; returning
    // here also keeps the shift below within range.
    if (gridLevel >= 32)
        return true;
    const std::uint64_t side = std::uint64_t(1) << gridLevel;
    return x < side && y < side;
}

QuadtreeIO::AsyncIOThread* QuadtreeIO::startReader()
{
    // The usual path takes no lock; the acquire pairs with the release store below, so a thread
    // that sees the pointer sees the finished object.
    AsyncIOThread* reader = m_reader.load(std::memory_order_acquire);
    if (reader)
        return reader;
    std::lock_guard<std::mutex> lock(m_readerMutex);
    // Looked up again under the mutex, since another thread may have started the reader meanwhile;
    // this keeps it to one thread per store.
    reader = m_reader.load(std::memory_order_relaxed);
    if (reader || m_readerStopped)
        return reader;
    auto made = std::make_unique<AsyncIOThread>(*this);
    // Nothing has been published yet, so after a failed start the next request tries again.
    if (!made->start(true))
        return nullptr;
    reader = made.release();
    m_reader.store(reader, std::memory_order_release);
    return reader;
}

// On true the callback has been taken over; on false it is still the caller's, unanswered.
bool QuadtreeIO::requestCellData(
    std::uint32_t x, std::uint32_t y, std::uint32_t level, std::unique_ptr<ASyncCallback>& callback)
{
    if (!callback)
        return false;
    AsyncIOThread* reader = startReader();
    if (!reader)
        return false;
    CellRequest request { x, y, level, std::move(callback) };
    if (reader->enqueue(request))
        return true;
    callback = std::move(request.callback);
    return false;
}

// Refused entries do not end the loop. An accepted entry is left with a null callback, which shows
// the caller which ones remain its own.
std::size_t QuadtreeIO::requestCellsData(CellRead* reads, std::size_t count)
{
    std::size_t accepted = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (requestCellData(reads[i].x, reads[i].y, reads[i].level, reads[i].callback))
            ++accepted;
    return accepted;
}

bool QuadtreeIO::hasPendingRequests()
{
    AsyncIOThread* reader = m_reader.load(std::memory_order_acquire);
    return reader && reader->hasPending();
}

void QuadtreeIO::cancelRequests()
{
    AsyncIOThread* reader = m_reader.load(std::memory_order_acquire);
    if (!reader)
        return;
    auto taken = reader->takeAll();
    answerCanceled(taken);
}

void QuadtreeIO::stopAsyncReader()
{
    AsyncIOThread* reader = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_readerMutex);
        // Set under the same mutex that startReader() holds, so no reader can appear after this
        // point.
        m_readerStopped = true;
        reader = m_reader.load(std::memory_order_relaxed);
    }
    if (!reader)
        return;
    reader->stop();
    // Emptied only after the stop, when enqueue() refuses newcomers, so no request is left behind
    // without an answer.
    auto taken = reader->takeAll();
    answerCanceled(taken);
}

void MultiChannelIO::setEncrypted(bool) { }

std::string MultiChannelIO::damage()
{
    return std::string();
}
