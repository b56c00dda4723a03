/*
 * Checks the synchronous calls of a cell store and its contract for asynchronous reads: an
 * accepted request takes over the callback, answers it once and destroys it, while a refused one
 * leaves it with the caller. One in-memory store leaves such reads to the base class's reader
 * thread, the other serves them from its own table and thread. Callbacks report answers and
 * destruction by id to a tally shared between threads, which the tests wait on before examining
 * it. Tests that need a read in progress hold it at a gate inside readCell(), and must open that
 * gate again before the serving thread can end.
 */
#include "terrain-support/QuadtreeIO.h"

#include "foundation/BlockingFlag.h"
#include "foundation/Thread.h"
#include "terrain-support/SharedByteBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Key = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;

// The bytes every test store holds for a cell: its address, repeated.
std::vector<std::uint8_t> cellBytes(std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    // The length runs from 3 to 19 bytes, so x, y and level each appear at least once. Cell (2, 2)
    // of level 3 gets 3 + 7 = 10 bytes: 2 2 3 2 2 3 2 2 3 2.
    std::vector<std::uint8_t> bytes(3 + (x + y + level) % 17);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i % 3 == 0 ? x : i % 3 == 1 ? y : level);
    return bytes;
}

// A store in memory: 5 full levels and 2 extra ones, a 12-byte channel
// block. It reads synchronously; with useReader it asks for the base reader
// thread. With handOutInternal, readCell() returns pointers into its own
// cells (as a store with cached clusters does) instead of malloc'ed copies.
class MemoryStore : public MultiChannelIO {
public:
    explicit MemoryStore(bool useReader, bool handOutInternal = false)
        : m_useReader(useReader)
        , m_handOutInternal(handOutInternal)
    {
    }
    // The reader thread calls readCell(), which uses the members of this class, so it has to end
    // before they are destroyed; a base class destructor would run too late for that.
    ~MemoryStore() override { stopAsyncReader(); }

    bool open(const std::string& path, std::uint32_t channel, bool readOnly) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A refused open changes nothing. The channel is only checked against the count and not
        // kept, so the cells are the same whichever channel was opened.
        if (m_open || path.empty() || channel >= channelCount())
            return false;
        m_open = true;
        m_readOnly = readOnly;
        return true;
    }
    std::uint32_t channelCount() const override { return 2; }
    bool isOpen() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_open;
    }

    // Returns null with size 0 for a cell that is not stored. Every non-null result counts as
    // handed out until releaseCellData() takes it back.
    std::uint8_t* readCell(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t& size) override
    {
        readThreads.record(std::this_thread::get_id());
        if (level > 0) {
            // Clearing readStarted before waiting tells a test that the read is under way; in the
            // other order the test and the reader would wait for each other.
            readStarted.clear();
            gate.waitUntilClear();
        }
        size = 0;
        // Locked only after the gate, so a held read does not block the calls that a test makes on
        // the store meanwhile.
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_cells.find({ x, y, level });
        if (it == m_cells.end())
            return nullptr;
        size = static_cast<std::uint32_t>(it->second.size());
        ++m_handedOut;
        // This pointer stays good only as long as the same cell is not written again, since
        // writeCell() may reallocate its bytes.
        if (m_handOutInternal)
            return it->second.data();
        // An empty cell still needs a non-null pointer, because null means that there is no cell,
        // and malloc(0) may return null.
        auto* copy = static_cast<std::uint8_t*>(std::malloc(size ? size : 1));
        std::memcpy(copy, it->second.data(), size);
        return copy;
    }
    // Must be called once for each non-null readCell() result. The mode is fixed at construction,
    // so a block is freed exactly when it was allocated by readCell().
    void releaseCellData(std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t* data) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_handedOut;
        if (!m_handOutInternal)
            std::free(data);
    }
    std::uint32_t cellSize(std::uint32_t x, std::uint32_t y, std::uint32_t level) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_cells.find({ x, y, level });
        return it == m_cells.end() ? 0 : static_cast<std::uint32_t>(it->second.size());
    }
    bool hasCell(std::uint32_t x, std::uint32_t y, std::uint32_t level) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_cells.count({ x, y, level }) != 0;
    }
    bool writeCell(
        std::uint32_t x, std::uint32_t y, std::uint32_t level, const std::uint8_t* data, std::uint32_t size) override
    {
        if (!isValidAddress(x, y, level))
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_open || m_readOnly)
            return false;
        // Copies the bytes, so the caller keeps its buffer; a cell already stored at this address
        // is replaced.
        m_cells[{ x, y, level }].assign(data, data + size);
        return true;
    }
    std::uint32_t levelCount() const override { return 5; }
    std::uint32_t extraLevelCount() const override { return 2; }
    std::uint32_t channelBlockSize() const override { return 12; }
    bool writeChannelBlock(const std::uint8_t* data) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_open || m_readOnly)
            return false;
        // The caller's block must hold at least the 12 bytes that channelBlockSize() reports, as
        // no length is passed.
        std::memcpy(m_channelBlock, data, sizeof m_channelBlock);
        return true;
    }
    bool readChannelBlock(std::uint8_t* buffer) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_open)
            return false;
        std::memcpy(buffer, m_channelBlock, sizeof m_channelBlock);
        return true;
    }
    bool asyncByDriver() const override { return m_useReader; }

    // Fills every cell of the levels 0..3 whose x + y is even.
    void fill()
    {
        // Needs a store opened for writing. This stores 1 + 2 + 8 + 32 = 43 cells; levels 4 to 6
        // stay empty, so valid addresses there, like those with an odd x + y, give reads that find
        // nothing.
        for (std::uint32_t level = 0; level < 4; ++level)
            for (std::uint32_t x = 0; x < (1u << level); ++x)
                for (std::uint32_t y = 0; y < (1u << level); ++y)
                    if ((x + y) % 2 == 0) {
                        auto bytes = cellBytes(x, y, level);
                        ASSERT_TRUE(writeCell(x, y, level, bytes.data(), static_cast<std::uint32_t>(bytes.size())));
                    }
    }
    // Blocks read but not yet released; 0 means that each one came back.
    int handedOut()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_handedOut;
    }

    // Collects the distinct threads that called readCell(). It has a mutex of its own because
    // readCell() records before it takes the store's mutex.
    struct ThreadSet {
        std::mutex mutex;
        std::set<std::thread::id> ids;
        void record(std::thread::id id)
        {
            std::lock_guard<std::mutex> lock(mutex);
            ids.insert(id);
        }
        std::size_t size()
        {
            std::lock_guard<std::mutex> lock(mutex);
            return ids.size();
        }
    } readThreads;
    // Lets a test end the reader while the store is still there to be asked for more.
    void stopReader() { stopAsyncReader(); }

    // While set, reads of levels above 0 wait (after clearing readStarted).
    BlockingFlag gate;
    // A test sets this before its request and then waits for it to clear; set any later, it could
    // miss the start of the read.
    BlockingFlag readStarted;

private:
    const bool m_useReader;
    const bool m_handOutInternal;
    mutable std::mutex m_mutex;
    bool m_open = false;
    bool m_readOnly = true;
    // Map nodes do not move when other cells are added, which keeps pointers handed out into one
    // cell valid while others are written.
    std::map<Key, std::vector<std::uint8_t>> m_cells;
    std::uint8_t m_channelBlock[12] = {};
    int m_handedOut = 0;
};

// A store that answers asynchronous requests itself, as a remote store does:
// its own request table served by its own thread, and cells of level 0
// answered at once on the requesting thread (a cache hit). Cancelling answers
// every request still in the table with ioCanceled.
class SelfAnsweringStore : public MemoryStore {
public:
    SelfAnsweringStore()
        : MemoryStore(false)
        , m_server(*this)
    {
        // Started in the constructor body, when the mutex, condition and table that the thread
        // uses have all been constructed.
        m_server.start(true);
    }
    ~SelfAnsweringStore() override
    {
        // The server leaves its loop without emptying the table, so the requests still in it are
        // canceled afterwards. By then m_stopping makes requestCellData() refuse further queued
        // ones.
        m_server.stop();
        cancelRequests();
    }

    bool supportsAsync() const override { return true; }
    // The callback is moved from only on the paths that return true, so after a refusal the caller
    // still owns it.
    bool requestCellData(
        std::uint32_t x, std::uint32_t y, std::uint32_t level, std::unique_ptr<ASyncCallback>& callback) override
    {
        if (!callback || !isValidAddress(x, y, level))
            return false;
        if (level == 0) {
            // Moving it into a local nulls the caller's pointer, as for a queued request, and
            // destroys the callback on return. Answer and destruction are thus both done before
            // requestCellData() returns, without m_mutex held.
            std::unique_ptr<ASyncCallback> taken = std::move(callback);
            answer(x, y, level, *taken);
            return true;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return false;
        m_table.push_back({ x, y, level, std::move(callback) });
        m_wake.notify_all();
        return true;
    }
    bool hasPendingRequests() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_table.empty();
    }
    void cancelRequests() override
    {
        // The table is emptied under the lock but answered outside it, so a callback may call the
        // store again without deadlock. Each record is taken either here or by the server, never
        // by both, which gives one answer per request; a read already taken by the server is not
        // canceled.
        std::deque<Pending> taken;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            taken.swap(m_table);
        }
        for (auto& p : taken)
            p.callback->ioCanceled();
    }

private:
    struct Pending {
        std::uint32_t x = 0, y = 0, level = 0;
        std::unique_ptr<ASyncCallback> callback;
    };

    // Runs on the server thread, or on the requesting thread for level 0, in both cases without
    // the table's mutex, because readCell() may wait at the gate.
    void answer(std::uint32_t x, std::uint32_t y, std::uint32_t level, ASyncCallback& callback)
    {
        std::uint32_t size = 0;
        std::uint8_t* data = readCell(x, y, level, size);
        if (!data) {
            callback.ioError(7);
            return;
        }
        // Deliver at an offset, behind a 4-byte header, as a packet would.
        std::vector<std::uint8_t> packet(4 + size, 0xEE);
        // The bytes are copied before the block is released, since that may free it. Cell (1, 1)
        // of level 1 has 6 bytes, so the packet has 10 and the callback finds the cell at offset
        // 4.
        std::memcpy(packet.data() + 4, data, size);
        releaseCellData(x, y, level, data);
        SharedByteBuffer* buffer = SharedByteBuffer::copyOf(packet.data(), static_cast<std::uint32_t>(packet.size()));
        callback.completed(buffer, 4);
        // Drops the reference obtained from copyOf(); a callback that wants the buffer for longer
        // has to hold its own, as the tally does.
        SharedByteBuffer::release(buffer);
    }

    class Server : public Thread {
    public:
        explicit Server(SelfAnsweringStore& store)
            : m_store(store)
        {
        }
        void requestStop() override
        {
            // The flag changes under the mutex so that the server cannot check its wait condition,
            // miss the change and then sleep through the notification.
            std::lock_guard<std::mutex> lock(m_store.m_mutex);
            m_store.m_stopping = true;
            m_store.m_wake.notify_all();
        }

    protected:
        void run() override
        {
            for (;;) {
                // Declared inside the loop so that the callback is destroyed right after its
                // answer. Kept across turns, it would live until the next request, and a test
                // waiting for destructions would hang.
                Pending p;
                {
                    std::unique_lock<std::mutex> lock(m_store.m_mutex);
                    m_store.m_wake.wait(lock, [this] { return m_store.m_stopping || !m_store.m_table.empty(); });
                    // Stopping wins over a table that still has entries; those are left to
                    // cancelRequests().
                    if (m_store.m_stopping)
                        return;
                    // Newest first, as the pipeline asks.
                    p = std::move(m_store.m_table.back());
                    m_store.m_table.pop_back();
                }
                // Answered with the lock released, so requests and cancels go on while this read
                // is held at the gate.
                m_store.answer(p.x, p.y, p.level, *p.callback);
            }
        }

    private:
        SelfAnsweringStore& m_store;
    };

    // Guards the table and the stop flag only. It is distinct from the private mutex of the same
    // name in MemoryStore, which guards the cells.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Pending> m_table;
    bool m_stopping = false;
    // Declared last, so it is destroyed before the mutex, condition and table that its run() uses.
    Server m_server;
};

// What the callbacks of one test run saw, by request id.
struct Tally {
    enum Answer { Completed, Error, Canceled };

    // Ids index these vectors directly and must be below n.
    explicit Tally(std::size_t n)
        : answers(n)
        , destroyed(n, 0)
        , badBytes(n, false)
    {
    }

    void answer(std::size_t id, Answer a)
    {
        std::lock_guard<std::mutex> lock(mutex);
        answers[id].push_back(a);
        ++total;
        changed.notify_all();
    }
    void destroy(std::size_t id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++destroyed[id];
        changed.notify_all();
    }
    // Waits until at least n answers and `destructions` destructions (n when
    // not given) arrived; false after a minute.
    bool waitFor(std::size_t n, std::size_t destructions = 0)
    {
        // Answers alone are not enough to wait for: the destructor of a callback runs after its
        // answer and still touches the tally. A test that also destroys refused callbacks passes
        // the larger count itself.
        if (destructions == 0)
            destructions = n;
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] {
            std::size_t gone = 0;
            for (int d : destroyed)
                gone += static_cast<std::size_t>(d);
            return total >= n && gone >= destructions;
        });
    }

    std::mutex mutex;
    std::condition_variable changed;
    // A list per request, so that a second answer shows up instead of overwriting the first.
    std::vector<std::vector<Answer>> answers;
    std::vector<int> destroyed;
    // std::vector<bool> packs neighbouring entries into shared words, so writes for different ids
    // need the mutex too.
    std::vector<bool> badBytes;
    std::size_t total = 0;
    std::vector<SharedByteBufferRef> kept;
};

// Compares the delivered bytes with cellBytes() for the address asked for and reports under its
// id. The tally must outlive it, because the destructor reports as well.
class TallyCallback : public ASyncCallback {
public:
    TallyCallback(Tally& tally, std::size_t id, Key key)
        : m_tally(tally)
        , m_id(id)
        , m_key(key)
    {
    }
    ~TallyCallback() override { m_tally.destroy(m_id); }

    void completed(SharedByteBuffer* buffer, std::uint32_t offset) override
    {
        const auto expected = cellBytes(std::get<0>(m_key), std::get<1>(m_key), std::get<2>(m_key));
        // The size is compared with the offset before subtracting, as the unsigned difference
        // would otherwise wrap.
        const bool good = buffer && buffer->size() >= offset && buffer->size() - offset == expected.size()
            && std::equal(expected.begin(), expected.end(), buffer->data() + offset);
        {
            // This scope ends before answer(), which locks the same non-recursive mutex. The
            // verdict is stored before the answer is counted, so whoever waits for the count sees
            // it.
            std::lock_guard<std::mutex> lock(m_tally.mutex);
            m_tally.badBytes[m_id] = !good;
            // Keep some buffers past the callback, as the cache does.
            if (m_id % 10 == 0)
                m_tally.kept.emplace_back(buffer);
        }
        m_tally.answer(m_id, Tally::Completed);
    }
    void ioError(int) override { m_tally.answer(m_id, Tally::Error); }
    void ioCanceled() override { m_tally.answer(m_id, Tally::Canceled); }

private:
    Tally& m_tally;
    std::size_t m_id;
    Key m_key;
};

// Returns the base pointer type because requestCellData() takes a reference to exactly that, so
// callers need a named variable of it.
std::unique_ptr<ASyncCallback> callbackFor(Tally& tally, std::size_t id, Key key)
{
    return std::make_unique<TallyCallback>(tally, id, key);
}

// ---------------------------------------------------------------------------

TEST(QuadtreeIO, AddressesFollowTheLastFullLevelsGrid)
{
    // Level 4, the last full one, has a 16 by 16 grid, and levels 5 and 6 keep it instead of
    // doubling: 15 is valid and 16 is not on all three. The huge values check that a level or
    // coordinate does not wrap into range.
    MemoryStore store(false); // 5 full levels, 2 extra
    struct Case {
        std::uint32_t x, y, level;
        bool valid;
    } cases[] = {
        { 0, 0, 0, true },
        { 1, 0, 0, false },
        { 0, 1, 0, false },
        { 3, 3, 2, true },
        { 4, 0, 2, false },
        { 15, 15, 4, true },
        { 16, 0, 4, false },
        { 15, 15, 5, true },
        { 15, 15, 6, true },
        { 16, 15, 6, false },
        { 0, 0, 7, false },
        { 0, 0, 0xFFFFFFFFu, false },
        { 0xFFFFFFFFu, 0, 4, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(store.isValidAddress(c.x, c.y, c.level), c.valid) << c.x << "," << c.y << "," << c.level;
    EXPECT_EQ(store.totalLevels(), 7u);
}

TEST(QuadtreeIO, SynchronousReadsWritesAndChannelBlock)
{
    MemoryStore store(false);
    EXPECT_FALSE(store.isOpen());
    EXPECT_FALSE(store.open("", 0, false));
    EXPECT_FALSE(store.open("mem", 2, false));
    ASSERT_TRUE(store.open("mem", 1, false));
    EXPECT_FALSE(store.open("mem", 1, false)) << "an open store refuses a second open";
    store.setEncrypted(true); // no effect for this store
    store.fill();

    // Starts at a value that no cell size reaches, so the later comparison proves that readCell()
    // set it.
    std::uint32_t size = 99;
    std::uint8_t* data = store.readCell(2, 2, 3, size);
    ASSERT_NE(data, nullptr);
    const auto expected = cellBytes(2, 2, 3);
    ASSERT_EQ(size, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), data));
    EXPECT_EQ(store.cellSize(2, 2, 3), size);
    store.releaseCellData(2, 2, 3, data);

    // 1 + 2 is odd, so fill() skipped this cell.
    EXPECT_EQ(store.readCell(1, 2, 3, size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(store.hasCell(1, 2, 3));
    EXPECT_TRUE(store.hasCell(0, 0, 0));
    const std::uint8_t byte = 1;
    EXPECT_FALSE(store.writeCell(0, 0, 7, &byte, 1));

    std::uint8_t block[12], back[12] = {};
    for (int i = 0; i < 12; ++i)
        block[i] = static_cast<std::uint8_t>(100 + i);
    ASSERT_EQ(store.channelBlockSize(), 12u);
    ASSERT_TRUE(store.writeChannelBlock(block));
    ASSERT_TRUE(store.readChannelBlock(back));
    EXPECT_EQ(0, std::memcmp(block, back, 12));
}

TEST(QuadtreeIO, BaseStoreHasNoAsynchronousReader)
{
    MemoryStore store(false);
    EXPECT_FALSE(store.asyncByDriver());
    EXPECT_FALSE(store.supportsAsync());
    EXPECT_FALSE(store.hasPendingRequests());
    store.cancelRequests(); // nothing to cancel, no reader to start
    EXPECT_EQ(store.readThreads.size(), 0u);
}

TEST(QuadtreeIO, ReaderAnswersWithTheCellOrAnError)
{
    MemoryStore store(true);
    ASSERT_TRUE(store.open("mem", 0, false));
    store.fill();
    EXPECT_TRUE(store.supportsAsync());
    EXPECT_FALSE(store.hasPendingRequests()) << "no reader before the first request";

    Tally tally(3);
    // The missing cell sits between two stored ones, to show that an error does not end the
    // reader.
    const Key keys[] = { { 1, 1, 1 }, { 1, 0, 1 } /* not stored */, { 3, 1, 2 } };
    for (std::size_t i = 0; i < 3; ++i) {
        auto cb = callbackFor(tally, i, keys[i]);
        ASSERT_TRUE(store.requestCellData(std::get<0>(keys[i]), std::get<1>(keys[i]), std::get<2>(keys[i]), cb));
        EXPECT_EQ(cb, nullptr) << "an accepted callback belongs to the store";
    }
    ASSERT_TRUE(tally.waitFor(3));
    std::lock_guard<std::mutex> lock(tally.mutex);
    EXPECT_EQ(tally.answers[0], std::vector<Tally::Answer> { Tally::Completed });
    EXPECT_EQ(tally.answers[1], std::vector<Tally::Answer> { Tally::Error });
    EXPECT_EQ(tally.answers[2], std::vector<Tally::Answer> { Tally::Completed }) << "served after the failed one";
    EXPECT_FALSE(tally.badBytes[0]);
    EXPECT_FALSE(tally.badBytes[2]);
    EXPECT_EQ(tally.destroyed, (std::vector<int> { 1, 1, 1 }));
}

TEST(QuadtreeIO, ABatchOfReadsIsReadAsSingleReads)
{
    // Outlives the store and the late batch, whose refused callback reports its destruction only
    // when the inner block ends.
    Tally tally(4);
    {
        MemoryStore store(true);
        ASSERT_TRUE(store.open("mem", 0, false));
        store.fill();
        const Key keys[] = { { 1, 1, 1 }, { 1, 0, 1 } /* not stored */, { 3, 1, 2 } };
        std::vector<CellRead> reads;
        for (std::size_t i = 0; i < 3; ++i)
            reads.push_back(CellRead { std::get<0>(keys[i]), std::get<1>(keys[i]), std::get<2>(keys[i]),
                callbackFor(tally, i, keys[i]) });
        reads.push_back(CellRead { 1, 1, 1, nullptr }); // refused: no callback
        EXPECT_EQ(store.requestCellsData(reads.data(), reads.size()), 3u);
        for (const CellRead& read : reads)
            EXPECT_EQ(read.callback, nullptr);
        ASSERT_TRUE(tally.waitFor(3));
        {
            std::lock_guard<std::mutex> lock(tally.mutex);
            EXPECT_EQ(tally.answers[0], std::vector<Tally::Answer> { Tally::Completed });
            EXPECT_EQ(tally.answers[1], std::vector<Tally::Answer> { Tally::Error });
            EXPECT_EQ(tally.answers[2], std::vector<Tally::Answer> { Tally::Completed });
        }
        // A store that refuses reads refuses each of a batch: the callback
        // stays with the caller.
        store.stopReader();
        std::vector<CellRead> late;
        late.push_back(CellRead { 1, 1, 1, callbackFor(tally, 3, { 1, 1, 1 }) });
        EXPECT_EQ(store.requestCellsData(late.data(), late.size()), 0u);
        EXPECT_NE(late[0].callback, nullptr);
    }
    std::lock_guard<std::mutex> lock(tally.mutex);
    // The refused callback adds a destruction but no answer, hence 3 answers and 4 destructions.
    EXPECT_EQ(tally.total, 3u);
    EXPECT_EQ(tally.destroyed, (std::vector<int> { 1, 1, 1, 1 }));
}

TEST(QuadtreeIO, ReaderGivesBlocksBackThroughTheStore)
{
    // Cells handed out from the store's own buffers must not be freed by the
    // reader: it copies them and gives the block back.
    MemoryStore store(true, true);
    ASSERT_TRUE(store.open("mem", 0, false));
    store.fill();
    Tally tally(20);
    for (std::size_t i = 0; i < 20; ++i) {
        auto cb = callbackFor(tally, i, { 2, 0, 2 });
        ASSERT_TRUE(store.requestCellData(2, 0, 2, cb));
    }
    ASSERT_TRUE(tally.waitFor(20));
    // Checked without further waiting, so the reader has to give each block back before it
    // destroys the callback.
    EXPECT_EQ(store.handedOut(), 0);
    std::lock_guard<std::mutex> lock(tally.mutex);
    for (std::size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(tally.answers[i], std::vector<Tally::Answer> { Tally::Completed });
        EXPECT_FALSE(tally.badBytes[i]);
    }
}

TEST(QuadtreeIO, ConcurrentFirstRequestsStartOneReader)
{
    MemoryStore store(true);
    ASSERT_TRUE(store.open("mem", 0, false));
    store.fill();
    constexpr std::size_t kThreads = 8;
    Tally tally(kThreads * 10);
    // Holds the threads back until all have been created, so that their first requests come as
    // close together as possible. The ids t * 10 + i stay distinct, from 0 to 79.
    std::atomic<bool> go { false };
    std::vector<std::thread> requesters;
    for (std::size_t t = 0; t < kThreads; ++t)
        requesters.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            for (std::size_t i = 0; i < 10; ++i) {
                auto cb = callbackFor(tally, t * 10 + i, { 0, 0, 0 });
                EXPECT_TRUE(store.requestCellData(0, 0, 0, cb));
            }
        });
    go = true;
    for (auto& r : requesters)
        r.join();
    ASSERT_TRUE(tally.waitFor(kThreads * 10));
    EXPECT_EQ(store.readThreads.size(), 1u) << "every read ran on the one reader thread";
}

TEST(QuadtreeIO, PendingAndCancelWhileTheReaderIsBusy)
{
    MemoryStore store(true);
    ASSERT_TRUE(store.open("mem", 0, false));
    store.fill();
    Tally tally(10);

    // Both flags are set before the request; otherwise the read could finish, or report its start,
    // before the test is watching.
    store.gate.set();
    store.readStarted.set();
    auto first = callbackFor(tally, 0, { 1, 1, 1 });
    ASSERT_TRUE(store.requestCellData(1, 1, 1, first));
    store.readStarted.waitUntilClear(); // the reader took it and is reading
    EXPECT_FALSE(store.hasPendingRequests()) << "a record being read is no longer pending";

    for (std::size_t i = 1; i < 10; ++i) {
        auto cb = callbackFor(tally, i, { 1, 1, 1 });
        ASSERT_TRUE(store.requestCellData(1, 1, 1, cb));
    }
    EXPECT_TRUE(store.hasPendingRequests());
    store.cancelRequests();
    EXPECT_FALSE(store.hasPendingRequests());
    {
        std::lock_guard<std::mutex> lock(tally.mutex);
        // Exact without waiting, because the one read in progress is still held at the gate and
        // cannot add its answer yet.
        EXPECT_EQ(tally.total, 9u) << "the queued requests are answered by cancelRequests itself";
        for (std::size_t i = 1; i < 10; ++i)
            EXPECT_EQ(tally.answers[i], std::vector<Tally::Answer> { Tally::Canceled });
    }
    // Without this the reader would stay in readCell() and the store could not stop it.
    store.gate.clear();
    ASSERT_TRUE(tally.waitFor(10));
    std::lock_guard<std::mutex> lock(tally.mutex);
    EXPECT_EQ(tally.answers[0], std::vector<Tally::Answer> { Tally::Completed });
}

TEST(QuadtreeIO, StoppingAnswersQueuedRequestsAndRefusesNewOnes)
{
    Tally tally(6);
    {
        MemoryStore store(true);
        ASSERT_TRUE(store.open("mem", 0, false));
        store.fill();
        store.gate.set();
        store.readStarted.set();
        for (std::size_t i = 0; i < 5; ++i) {
            auto cb = callbackFor(tally, i, { 1, 1, 1 });
            ASSERT_TRUE(store.requestCellData(1, 1, 1, cb));
        }
        store.readStarted.waitUntilClear();
        // The gate opens only once the reader has been told to stop, which
        // the store shows by refusing requests (probes of level 0, which
        // pass the gate; those accepted before are queued and canceled).
        Tally probes(10000);
        std::thread opener([&] {
            for (std::size_t i = 0; i < 10000; ++i) {
                auto probe = callbackFor(probes, i, { 0, 0, 0 });
                if (!store.requestCellData(0, 0, 0, probe))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Reached even if every probe was accepted, so a stop that never shows fails the test
            // instead of hanging it.
            store.gate.clear();
        });
        // Stopping has to wait for the read held at the gate, which is why another thread opens
        // it.
        store.stopReader();
        opener.join();

        auto late = callbackFor(tally, 5, { 0, 0, 0 });
        EXPECT_FALSE(store.requestCellData(0, 0, 0, late));
        ASSERT_NE(late, nullptr) << "a refused callback stays with the caller";
    }
    ASSERT_TRUE(tally.waitFor(5));
    std::lock_guard<std::mutex> lock(tally.mutex);
    EXPECT_EQ(tally.total, 5u);
    EXPECT_EQ(tally.answers[0], std::vector<Tally::Answer> { Tally::Completed });
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_EQ(tally.answers[i], std::vector<Tally::Answer> { Tally::Canceled });
    EXPECT_TRUE(tally.answers[5].empty());
    EXPECT_EQ(tally.destroyed, (std::vector<int> { 1, 1, 1, 1, 1, 1 }));
}

// Every accepted request gets exactly one answer and its callback is
// destroyed once, while another thread keeps cancelling.
class OneAnswerPerRequest : public ::testing::TestWithParam<int> { };

TEST_P(OneAnswerPerRequest, ThousandRequestsSomeCancelled)
{
    constexpr std::size_t kRequests = 1000;
    Tally tally(kRequests);
    // Declared after the tally and so destroyed before it, which lets callbacks still held by the
    // store report safely.
    std::unique_ptr<MemoryStore> store;
    if (GetParam() == 0)
        store = std::make_unique<MemoryStore>(true);
    else
        store = std::make_unique<SelfAnsweringStore>();
    ASSERT_TRUE(store->open("mem", 0, false));
    store->fill();
    ASSERT_TRUE(store->supportsAsync());

    std::vector<bool> accepted(kRequests, false);
    std::size_t acceptedCount = 0;
    auto issue = [&](std::size_t i) {
        // Request 50 asks for level 2 with side 4: x = 6 % 4 = 2 and y = 16 % 4 = 0, a stored
        // cell. Request 23 falls on level 7 and is refused.
        const std::uint32_t level = static_cast<std::uint32_t>(i % 8); // level 7 is outside the store
        const std::uint32_t side = 1u << std::min<std::uint32_t>(level, 4);
        const std::uint32_t x = static_cast<std::uint32_t>(i / 8) % side;
        const std::uint32_t y = static_cast<std::uint32_t>(i / 3) % side;
        auto cb = callbackFor(tally, i, { x, y, level });
        if (store->requestCellData(x, y, level, cb)) {
            EXPECT_EQ(cb, nullptr);
            // Only the issuing thread touches accepted and its count; the canceller uses nothing
            // but the store and the done flag.
            accepted[i] = true;
            ++acceptedCount;
        } else {
            EXPECT_NE(cb, nullptr);
            cb.reset(); // the caller's to destroy: counts as destroyed, not answered
        }
    };

    // The first 200 pile up behind a blocked read and are cancelled.
    store->gate.set();
    for (std::size_t i = 0; i < 200; ++i)
        issue(i);
    store->cancelRequests();
    store->gate.clear();

    // The next ones race against a thread that keeps cancelling.
    std::atomic<bool> done { false };
    std::thread canceller([&] {
        while (!done) {
            store->cancelRequests();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (std::size_t i = 200; i < 900; ++i)
        issue(i);
    // The canceller is stopped before the last 100 requests, so that nothing can cancel those.
    done = true;
    canceller.join();
    // The last ones are left to be served.
    for (std::size_t i = 900; i < kRequests; ++i)
        issue(i);
    // Refused callbacks are destroyed by the caller too: wait for every one,
    // or a served callback may still be on its way to destruction.
    ASSERT_TRUE(tally.waitFor(acceptedCount, kRequests)) << "some accepted requests were never answered";

    std::size_t completed = 0, errors = 0, canceled = 0;
    std::lock_guard<std::mutex> lock(tally.mutex);
    for (std::size_t i = 0; i < kRequests; ++i) {
        EXPECT_EQ(tally.destroyed[i], 1) << "request " << i;
        if (!accepted[i]) {
            EXPECT_TRUE(tally.answers[i].empty()) << "request " << i;
            continue;
        }
        // Fatal on failure, because the next line reads the first element.
        ASSERT_EQ(tally.answers[i].size(), 1u) << "request " << i;
        switch (tally.answers[i][0]) {
        case Tally::Completed:
            ++completed;
            EXPECT_FALSE(tally.badBytes[i]) << "request " << i;
            break;
        case Tally::Error:
            ++errors;
            break;
        case Tally::Canceled:
            ++canceled;
            break;
        }
    }
    EXPECT_EQ(completed + errors + canceled, acceptedCount);
    // Request 904, for example, asks for the stored cell of level 0 after the canceller has ended.
    EXPECT_GT(completed, 0u);
    // Of the first 200 requests, 25 are refused for level 7, 25 of level 0 pass the gate and one
    // can be held in a read, which leaves at least 149 for the first cancelRequests().
    EXPECT_GT(canceled, 100u);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, OneAnswerPerRequest, ::testing::Values(0, 1), [](const ::testing::TestParamInfo<int>& info) {
        // Test names must be unique within the suite and made of plain letters and digits; these
        // show which store failed.
        return info.param == 0 ? std::string("BaseReader") : std::string("SelfAnswering");
    });

} // namespace
