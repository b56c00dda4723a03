#pragma once
// Fakes for the tile cache tests: an in-memory cell store (optionally gated,
// so that reads can be held back), a store that answers asynchronous requests
// late from a thread of its own, and a trivial instantiator whose instances
// carry a copy of their cell's bytes.

#include "quadstore/StreamInstantiator.h"
#include "terrain-support/QuadtreeIO.h"
#include "terrain-support/SharedByteBuffer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace quadtest {

using Cell = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;

// The bytes the test stores hold for a cell: a short text naming it.
inline std::string cellText(std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    return "cell " + std::to_string(x) + "," + std::to_string(y) + "@" + std::to_string(level);
}

// A synchronous store of every cell of `levels` full levels (cells listed in
// `missing` cannot be read). With the gate closed, reads wait until it opens.
class MemoryStore : public QuadtreeIO {
public:
    explicit MemoryStore(std::uint32_t levels, std::uint32_t extra = 0)
        : m_levels(levels)
        , m_extra(extra)
    {
    }

    bool isOpen() const override { return true; }
    std::uint8_t* readCell(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t& size) override
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_gateCondition.wait(lock, [this] { return m_gateOpen; });
            ++m_reads;
            m_readOrder.push_back(Cell { x, y, level });
            if (!isValidAddress(x, y, level) || m_missing.count(Cell { x, y, level })) {
                size = 0;
                return nullptr;
            }
        }
        const std::string text = contents(x, y, level);
        size = static_cast<std::uint32_t>(text.size());
        auto* data = static_cast<std::uint8_t*>(std::malloc(size));
        std::memcpy(data, text.data(), size);
        return data;
    }
    void releaseCellData(std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t* data) override { std::free(data); }
    bool hasCell(std::uint32_t x, std::uint32_t y, std::uint32_t level) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return isValidAddress(x, y, level) && !m_missing.count(Cell { x, y, level });
    }
    bool writeCell(
        std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* data, std::uint32_t size) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_written[Cell { x, y, level }] = std::string(reinterpret_cast<const char*>(data), size);
        return true;
    }
    std::uint32_t levelCount() const override { return m_levels; }
    std::uint32_t extraLevelCount() const override { return m_extra; }
    std::uint32_t channelBlockSize() const override { return 0; }
    bool writeChannelBlock(const std::uint8_t*) override { return false; }
    bool readChannelBlock(std::uint8_t*) override { return false; }

    void setMissing(std::uint32_t x, std::uint32_t y, std::uint32_t level)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_missing.insert(Cell { x, y, level });
    }
    void setGate(bool open)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_gateOpen = open;
        m_gateCondition.notify_all();
    }
    unsigned reads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reads;
    }
    std::vector<Cell> readOrder() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_readOrder;
    }
    std::map<Cell, std::string> written() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_written;
    }

private:
    std::string contents(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_written.find(Cell { x, y, level });
        return it != m_written.end() ? it->second : cellText(x, y, level);
    }

    std::uint32_t m_levels, m_extra;
    mutable std::mutex m_mutex;
    std::condition_variable m_gateCondition;
    bool m_gateOpen = true;
    unsigned m_reads = 0;
    std::vector<Cell> m_readOrder;
    std::set<Cell> m_missing;
    std::map<Cell, std::string> m_written;
};

// An asynchronous store: requests are held until the test answers them, and
// every answer is given on the store's own thread.
class LateStore : public MemoryStore {
public:
    enum class Answer { Complete, Error, Cancel };

    explicit LateStore(std::uint32_t levels)
        : MemoryStore(levels)
        , m_thread([this] { run(); })
    {
    }
    ~LateStore() override
    {
        // Whatever is still held is canceled, as a closing store would.
        answerAll(Answer::Cancel);
        waitIdle();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
            m_condition.notify_all();
        }
        m_thread.join();
    }

    bool supportsAsync() const override { return true; }
    unsigned readsInFlightLimit() const override { return m_limit.load(); }
    // Set before the first request.
    void setReadsInFlightLimit(unsigned limit) { m_limit = limit; }
    bool requestCellData(
        std::uint32_t x, std::uint32_t y, std::uint32_t level, std::unique_ptr<ASyncCallback>& callback) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_refuse)
            return false;
        m_held.push_back(Held { x, y, level, std::move(callback) });
        ++m_accepted;
        if (m_held.size() > m_maxHeld)
            m_maxHeld = m_held.size();
        return true;
    }
    // Counts the batches; each read as requestCellData.
    std::size_t requestCellsData(CellRead* reads, std::size_t count) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_batches;
        }
        return MemoryStore::requestCellsData(reads, count);
    }
    unsigned batches() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_batches;
    }
    bool hasPendingRequests() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_held.empty();
    }

    // Moves every held request to the answering thread.
    void answerAll(Answer answer) { answerFirst(std::numeric_limits<std::size_t>::max(), answer); }
    // Moves the n oldest held requests (all, when fewer) to the answering
    // thread.
    void answerFirst(std::size_t n, Answer answer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        n = std::min(n, m_held.size());
        for (std::size_t i = 0; i < n; ++i)
            m_answers.push_back({ std::move(m_held[i]), answer });
        m_held.erase(m_held.begin(), m_held.begin() + std::ptrdiff_t(n));
        m_condition.notify_all();
    }
    // Answers every request as it arrives from now on.
    void setAutoAnswer(bool on)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_auto = on;
        m_condition.notify_all();
    }
    void setRefuse(bool refuse)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_refuse = refuse;
    }
    // Waits until the answering thread has nothing left to answer.
    void waitIdle()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idleCondition.wait(lock, [this] { return m_answers.empty() && !m_busy; });
    }
    std::size_t held() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_held.size();
    }
    std::size_t maxHeld() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_maxHeld;
    }
    unsigned accepted() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_accepted;
    }

private:
    std::atomic<unsigned> m_limit { 8 };
    struct Held {
        std::uint32_t x, y, level;
        std::unique_ptr<ASyncCallback> callback;
    };

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_condition.wait_for(lock, std::chrono::milliseconds(1),
                [this] { return m_stop || !m_answers.empty() || (m_auto && !m_held.empty()); });
            if (m_stop)
                return;
            if (m_auto) {
                for (auto& held : m_held)
                    m_answers.push_back({ std::move(held), Answer::Complete });
                m_held.clear();
            }
            if (m_answers.empty())
                continue;
            auto item = std::move(m_answers.front());
            m_answers.pop_front();
            m_busy = true;
            lock.unlock();
            serve(item.first, item.second);
            lock.lock();
            m_busy = false;
            if (m_answers.empty())
                m_idleCondition.notify_all();
        }
    }

    void serve(Held& held, Answer answer)
    {
        if (answer == Answer::Complete) {
            std::uint32_t size = 0;
            std::uint8_t* data = readCell(held.x, held.y, held.level, size);
            if (data) {
                // The bytes follow a 4-byte header: the offset is passed on.
                auto* block = static_cast<std::uint8_t*>(std::malloc(size + 4));
                std::memset(block, 0xAB, 4);
                std::memcpy(block + 4, data, size);
                releaseCellData(held.x, held.y, held.level, data);
                SharedByteBuffer* buffer = SharedByteBuffer::adopt(block, size + 4);
                held.callback->completed(buffer, 4);
                SharedByteBuffer::release(buffer);
            } else {
                held.callback->ioError(QuadtreeIO::kReadError);
            }
        } else if (answer == Answer::Error) {
            held.callback->ioError(QuadtreeIO::kReadError);
        } else {
            held.callback->ioCanceled();
        }
        held.callback.reset();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    std::condition_variable m_idleCondition;
    std::deque<Held> m_held;
    std::deque<std::pair<Held, Answer>> m_answers;
    bool m_auto = false;
    bool m_refuse = false;
    bool m_stop = false;
    bool m_busy = false;
    std::size_t m_maxHeld = 0;
    unsigned m_accepted = 0;
    unsigned m_batches = 0;
    std::thread m_thread;
};

// What TestInstantiator makes.
struct TestInstance {
    std::uint32_t x, y, level;
    std::string bytes;
};

// Instances alive right now (made and not released), over all instantiators.
inline std::atomic<int>& liveInstances()
{
    static std::atomic<int> count { 0 };
    return count;
}

// The thread that hands instances over (the render thread of the tests) and
// how many instances were released on any other thread.
inline std::thread::id& renderThread()
{
    static std::thread::id id = std::this_thread::get_id();
    return id;
}
inline std::atomic<int>& releasesOffRenderThread()
{
    static std::atomic<int> count { 0 };
    return count;
}

class TestInstantiator : public StreamInstantiator {
public:
    explicit TestInstantiator(std::uint32_t size = 0)
        : m_size(size)
    {
    }
    ~TestInstantiator() override
    {
        if (instance)
            TestInstantiator::release();
    }
    using StreamInstantiator::instantiate;
    bool instantiate(
        std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* data, std::uint32_t size) override
    {
        instance = new TestInstance { x, y, level, std::string(reinterpret_cast<const char*>(data), size) };
        ++liveInstances();
        return true;
    }
    const std::uint8_t* serialize(std::uint32_t& size) override
    {
        m_serialised = instance ? static_cast<TestInstance*>(instance)->bytes + " (edited)" : std::string();
        size = static_cast<std::uint32_t>(m_serialised.size());
        return reinterpret_cast<const std::uint8_t*>(m_serialised.data());
    }
    void release() override
    {
        if (std::this_thread::get_id() != renderThread())
            ++releasesOffRenderThread();
        delete static_cast<TestInstance*>(instance);
        instance = nullptr;
        --liveInstances();
    }
    std::uint32_t byteSize() const override { return instance ? m_size : 0; }
    std::unique_ptr<StreamInstantiator> clone() const override { return std::make_unique<TestInstantiator>(m_size); }

private:
    std::uint32_t m_size;
    std::string m_serialised;
};

// Runs fn on another thread and reports whether it ended within the time:
// a hang fails the test instead of stopping the run.
inline bool endsWithin(double seconds, const std::function<void()>& fn)
{
    auto task = std::make_shared<std::packaged_task<void()>>(fn);
    auto done = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    return done.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready;
}

// Polls until the condition holds or the seconds have passed.
inline bool eventually(const std::function<bool()>& condition, double seconds = 10.0)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline const TestInstance* asInstance(void* p)
{
    return static_cast<const TestInstance*>(p);
}

} // namespace quadtest
