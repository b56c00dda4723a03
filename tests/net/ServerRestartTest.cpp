// The map server program killed while cells stream to the tile cache, then
// started again on its port: the client reconnects and the cache gets every
// cell once, every read answered once, and the new server is asked only for
// what had not arrived.

#include "net/NetworkedQuadtreeIO.h"
#include "net/VoskletClientProtocol.h"
#include "quadstore/RequesterSlot.h"
#include "quadstore/QuadtreeCache.h"
#include "terrain-support/OpenQuadtreeIO.h"
#include "terrain-support/QuadtreeIO.h"
#include "terrain-support/SharedByteBuffer.h"
#include "tests/net/ClientTestSupport.h"
#include "tests/net/MapServerProgram.h"
#include "tests/quadstore/QuadstoreTestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Named, not anonymous: the tests of a module build in unity batches.
namespace serverrestarttest {

using namespace voskletNet;

// The tally and requestedCells use this same "X Y LEVEL" form. The comparison with the second
// server's log works only while both agree.
std::string cellName(std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(level);
}

struct StoredCell {
    std::uint32_t x, y, level;
    std::string bytes;
};

// Reads the channel straight from the dataset on disk, without any server, as the reference for
// what must arrive. Cells come out level by level, then by row. An empty result, also when the
// store does not open, is caught by the size check in the test.
std::vector<StoredCell> storedCells(const std::string& dataset, std::uint32_t channel)
{
    std::vector<StoredCell> cells;
    std::unique_ptr<MultiChannelIO> store = openQuadtreeIO(dataset + ".wb", channel, true);
    if (!store)
        return cells;
    const std::uint32_t levels = store->levelCount();
    for (std::uint32_t level = 0; level < store->totalLevels(); ++level) {
        // Levels past levelCount() keep the side of the last regular level. With 5 regular levels
        // of 7 in all, levels 4, 5 and 6 each have 16 by 16 cells.
        const std::uint32_t side = 1u << std::min(level, levels - 1);
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x) {
                std::uint32_t size = 0;
                if (!store->hasCell(x, y, level))
                    continue;
                std::uint8_t* data = store->readCell(x, y, level, size);
                if (!data)
                    continue;
                // The bytes are copied before releaseCellData gives the buffer back to the store.
                cells.push_back({ x, y, level, std::string(reinterpret_cast<char*>(data), size) });
                store->releaseCellData(x, y, level, data);
            }
    }
    return cells;
}

// What the reads of the cache got: bytes per cell (each arrival), how many
// reads were accepted and answered, and answers that came twice.
struct Tally {
    // Guards all the fields below, since answers may come on another thread while the test reads
    // the counts.
    std::mutex mutex;
    // A vector per cell, so that a second arrival shows up instead of overwriting the first.
    std::map<std::string, std::vector<std::string>> arrived;
    int accepted = 0;
    int answered = 0;
    int answeredTwice = 0;
    // Counted reads whose callback was destroyed without any of its three answers.
    int destroyedUnanswered = 0;

    // Returns a copy made under the lock, so the caller's set stays as it was when later arrivals
    // change the map.
    std::set<std::string> arrivedCells()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::set<std::string> out;
        for (const auto& [cell, bytes] : arrived)
            out.insert(cell);
        return out;
    }
};

// Takes the place of the cache's callback in a wrapper whose read was refused, so that inner is
// not left null.
class IgnoringCallback : public ASyncCallback {
public:
    void completed(SharedByteBuffer*, std::uint32_t) override { }
    void ioError(int) override { }
    void ioCanceled() override { }
};

// Wraps the cache's callback: counts its answers, then passes them on.
class CountingCallback : public ASyncCallback {
public:
    // In the initializer the first "inner" is the member and the one inside std::move is the
    // parameter. The tally is held by reference and must outlive the callback.
    CountingCallback(Tally& tally, std::string cell, std::unique_ptr<ASyncCallback> inner)
        : inner(std::move(inner))
        , m_tally(tally)
        , m_cell(std::move(cell))
    {
    }
    // Only a read that was counted as accepted can be missing an answer. A refused one is
    // destroyed too, but count(false) has exempted it by then.
    ~CountingCallback() override
    {
        if (m_counted && !m_answered) {
            std::lock_guard<std::mutex> lock(m_tally.mutex);
            ++m_tally.destroyedUnanswered;
        }
    }
    // The inner block ends before answer() is called, because answer() locks the same
    // non-recursive mutex. The bytes are recorded before the cache gets the buffer, and a null
    // buffer is stored as a marker text that shows up in the later comparison.
    void completed(SharedByteBuffer* buffer, std::uint32_t offset) override
    {
        {
            SharedByteBufferRef kept(buffer);
            std::lock_guard<std::mutex> lock(m_tally.mutex);
            m_tally.arrived[m_cell].push_back(buffer ? kept.toString(offset) : std::string("<null>"));
        }
        answer();
        inner->completed(buffer, offset);
    }
    // An error or a cancellation counts as an answer but leaves no entry in arrived. A cell that
    // failed once and came on a later read therefore still has one arrival.
    void ioError(int code) override
    {
        answer();
        inner->ioError(code);
    }
    void ioCanceled() override
    {
        answer();
        inner->ioCanceled();
    }
    // The read was accepted: from now on it must be answered.
    void count(bool counted) { m_counted = counted; }

    // Public so that CountingStore can take the cache's callback out again when a read is refused.
    std::unique_ptr<ASyncCallback> inner;

private:
    // Only the first answer raises answered. A read that got ioError and then completed gives
    // answered 1 and answeredTwice 1, so a duplicate cannot make up for another read that got no
    // answer.
    void answer()
    {
        std::lock_guard<std::mutex> lock(m_tally.mutex);
        if (m_answered)
            ++m_tally.answeredTwice;
        else
            ++m_tally.answered;
        m_answered = true;
    }
    Tally& m_tally;
    std::string m_cell;
    bool m_counted = false;
    bool m_answered = false;
};

// The networked store as the tile cache sees it, with every read counted.
class CountingStore : public MultiChannelIO {
public:
    CountingStore(NetworkedQuadtreeIO& store, Tally& tally)
        : m_store(store)
        , m_tally(tally)
    {
    }
    // Wraps the callback and passes the read on. On true the caller's pointer is left empty; on a
    // refusal the wrapper is taken off again and the caller gets its own callback back, so it can
    // ask again later.
    bool requestCellData(
        std::uint32_t x, std::uint32_t y, std::uint32_t level, std::unique_ptr<ASyncCallback>& callback) override
    {
        auto counting = std::make_unique<CountingCallback>(m_tally, cellName(x, y, level), std::move(callback));
        CountingCallback* raw = counting.get();
        {
            // Counted before the request: the answer may come first.
            std::lock_guard<std::mutex> lock(m_tally.mutex);
            ++m_tally.accepted;
        }
        // Must be set before the hand-over: once the store has accepted the read, the callback may
        // already be answered and destroyed, and raw may dangle.
        raw->count(true);
        // The store takes a reference to a pointer of the base type, to which a pointer to
        // CountingCallback cannot bind.
        std::unique_ptr<ASyncCallback> handed = std::move(counting);
        if (m_store.requestCellData(x, y, level, handed))
            return true;
        // Refused: the read is the caller's again.
        {
            std::lock_guard<std::mutex> lock(m_tally.mutex);
            --m_tally.accepted;
        }
        EXPECT_TRUE(handed) << "a refused read keeps its callback";
        if (!handed)
            return false;
        // The cast relies on the store leaving the very object it was given in handed when it
        // refuses.
        auto* back = static_cast<CountingCallback*>(handed.get());
        // Without this the destructor, run by the reset below, would report the refused read as
        // destroyed unanswered.
        back->count(false);
        callback = std::move(back->inner);
        back->inner = std::make_unique<IgnoringCallback>();
        handed.reset();
        return false;
    }
    bool isOpen() const override { return m_store.isOpen(); }
    std::uint8_t* readCell(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t& size) override
    {
        return m_store.readCell(x, y, level, size);
    }
    std::uint32_t cellSize(std::uint32_t x, std::uint32_t y, std::uint32_t level) override
    {
        return m_store.cellSize(x, y, level);
    }
    // This and asyncByDriver() pass on the real store's answer, so the cache treats the wrapper as
    // it would treat the networked store.
    bool supportsAsync() const override { return m_store.supportsAsync(); }
    bool hasPendingRequests() override { return m_store.hasPendingRequests(); }
    void cancelRequests() override { m_store.cancelRequests(); }
    void releaseCellData(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint8_t* data) override
    {
        m_store.releaseCellData(x, y, level, data);
    }
    bool hasCell(std::uint32_t x, std::uint32_t y, std::uint32_t level) override { return m_store.hasCell(x, y, level); }
    // Writing, channel blocks and open() are refused, as the cache is only meant to read through
    // this wrapper.
    bool writeCell(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t*, std::uint32_t) override
    {
        return false;
    }
    std::uint32_t totalLevels() const override { return m_store.totalLevels(); }
    std::uint32_t levelCount() const override { return m_store.levelCount(); }
    std::uint32_t extraLevelCount() const override { return m_store.extraLevelCount(); }
    std::uint32_t channelBlockSize() const override { return 0; }
    bool writeChannelBlock(const std::uint8_t*) override { return false; }
    bool readChannelBlock(std::uint8_t*) override { return false; }
    bool asyncByDriver() const override { return m_store.asyncByDriver(); }
    bool open(const std::string&, std::uint32_t, bool) override { return false; }
    std::uint32_t channelCount() const override { return 1; }

private:
    NetworkedQuadtreeIO& m_store;
    Tally& m_tally;
};

// The cells of "cell_request" lines in the program's request log.
std::set<std::string> requestedCells(const std::vector<std::string>& lines)
{
    std::set<std::string> cells;
    const std::string marker = "cell_request/";
    for (const std::string& line : lines) {
        const std::size_t at = line.find(marker);
        if (line.find("MapServer: request ") == std::string::npos || at == std::string::npos)
            continue;
        // "X Y LEVEL CHANNEL": the channel goes.
        std::string name = line.substr(at + marker.size());
        // Cuts at the last space: a name such as "3 5 2 texturemap19" becomes "3 5 2", the form
        // cellName produces.
        name = name.substr(0, name.rfind(' '));
        cells.insert(name);
    }
    return cells;
}

// Runs in four steps: half the cells arrive, the server is killed with reads of the other half
// open, a second server starts on the same port, and the tally and the second server's log are
// compared with the dataset.
TEST(ServerRestart, TheClientReconnectsAndTheCacheGetsEveryCellOnceFromTheNewServer)
{
    const std::string dataset = clienttest::smallDataset();
    const std::vector<StoredCell> cells = storedCells(dataset, 1);
    ASSERT_GT(cells.size(), 10u);
    const std::size_t half = cells.size() / 2;

    auto first = std::make_unique<clienttest::MapServerProgram>(std::vector<std::string> { "--log-requests", dataset });
    ASSERT_GT(first->pid, 0);
    // The first line the program prints is its port. The text is kept because the second server
    // must print the same one.
    const std::string port = first->line();
    ASSERT_GT(std::atoi(port.c_str()), 0);
    std::vector<std::string> firstLog;

    ClientConnectionData data;
    clienttest::pointAt(data, std::atoi(port.c_str()));
    VoskletClientProtocol protocol(data, 10.0f);
    ASSERT_TRUE(protocol.connect());
    ASSERT_TRUE(protocol.startDispatching());
    std::shared_ptr<NetworkedQuadtreeIO> network = protocol.createQuadtreeIO("texturemap");
    ASSERT_TRUE(network);
    Tally tally;
    CountingStore store(*network, tally);
    auto cache = std::make_unique<QuadtreeCache>(store.levelCount(), store.extraLevelCount());
    cache->init(std::make_unique<quadtest::TestInstantiator>(), &store);
    // Only requestCellData is tallied, so the counts mean something only if the cache reads
    // asynchronously.
    ASSERT_TRUE(cache->isAsync());
    // Sized once and not resized, because the cache is given the address of each element.
    std::vector<void*> slots(cells.size(), nullptr);
    // Opens a new request frame and asks only for cells whose slot is still empty. Calling it over
    // the whole range after the restart therefore does not ask again for what has arrived.
    const auto ask = [&](std::size_t begin, std::size_t end) {
        cache->nextRequestFrame();
        for (std::size_t i = begin; i < end; ++i)
            if (!loadRequesterSlot(slots[i]))
                cache->getNode(cells[i].x, cells[i].y, cells[i].level, &slots[i], 1.0f + float(i), true);
    };
    const auto filled = [&](std::size_t begin, std::size_t end) {
        return std::all_of(slots.begin() + long(begin), slots.begin() + long(end),
            [](void* const& s) { return loadRequesterSlot(s) != nullptr; });
    };

    // The first half arrives from the first server.
    ask(0, half);
    ASSERT_TRUE(quadtest::endsWithin(60.0, [&] { cache->completeRequests(); }));
    ASSERT_TRUE(filled(0, half));
    // The cells the second server must not be asked for.
    const std::set<std::string> before = tally.arrivedCells();
    ASSERT_EQ(before.size(), half);

    // The server holds its answers; the second half is asked for and the
    // server killed while those reads are on the wire.
    kill(first->pid, SIGUSR2);
    // The signal takes effect at some later moment, so the test reads the log until the server
    // confirms it. Asking earlier could let answers of the second half through.
    for (std::string line; line.find("holding answers") == std::string::npos;) {
        line = first->lineWithin(20000);
        ASSERT_FALSE(line.empty()) << "the server did not hold its answers";
        firstLog.push_back(line);
    }
    ask(half, cells.size());
    // Sets the stages going without waiting for cells. completeRequests() follows only after the
    // kill, because the answers are being held.
    cache->notifyStages();
    // Waits until a cell request is in the server's log, so that the kill hits a read already
    // sent. Request lines of the first half were used up by the loop above.
    for (std::string line; requestedCells({ line }).empty();) {
        line = first->lineWithin(20000);
        ASSERT_FALSE(line.empty()) << "no request of the second half reached the server";
        firstLog.push_back(line);
    }
    first->killHard();
    // completeRequests() has to return even though no server is there to answer.
    ASSERT_TRUE(quadtest::endsWithin(60.0, [&] { cache->completeRequests(); }));

    // Started again on its port; the cache asks on, frame after frame.
    clienttest::MapServerProgram second({ "--port", port.substr(0, port.find('\n')), "--log-requests", dataset });
    ASSERT_GT(second.pid, 0);
    // The client still points at the old port, so the second server has to be on exactly that one.
    ASSERT_EQ(second.line(), port);
    // Reconnecting takes time, so one frame may not be enough. Each round asks for the slots still
    // empty, waits for the requests to end and pauses before the next try.
    const bool complete = clienttest::eventually(
        [&] {
            ask(0, cells.size());
            if (!quadtest::endsWithin(30.0, [&] { cache->completeRequests(); }))
                return false;
            if (filled(0, cells.size()))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return false;
        },
        60.0f);
    ASSERT_TRUE(complete);

    for (std::size_t i = 0; i < cells.size(); ++i)
        EXPECT_EQ(quadtest::asInstance(loadRequesterSlot(slots[i]))->bytes, cells[i].bytes) << cellName(cells[i].x, cells[i].y, cells[i].level);
    {
        std::lock_guard<std::mutex> lock(tally.mutex);
        // Checked before the loop, because operator[] below would add an empty entry for a missing
        // cell and change the size.
        EXPECT_EQ(tally.arrived.size(), cells.size());
        for (const StoredCell& cell : cells) {
            const std::vector<std::string>& arrivals = tally.arrived[cellName(cell.x, cell.y, cell.level)];
            // ASSERT rather than EXPECT, since the next line reads arrivals[0].
            ASSERT_EQ(arrivals.size(), 1u) << cellName(cell.x, cell.y, cell.level);
            EXPECT_EQ(arrivals[0], cell.bytes);
        }
        EXPECT_EQ(tally.answered, tally.accepted);
        EXPECT_EQ(tally.answeredTwice, 0);
    }
    EXPECT_FALSE(network->hasPendingRequests());

    // The new server: asked for the second half only.
    kill(second.pid, SIGTERM);
    // Exit code 0 shows that the server ended in an orderly way on SIGTERM. Its remaining output
    // is read only after that, up to the empty line that ends the loop.
    EXPECT_EQ(second.wait(), 0);
    std::vector<std::string> secondLog;
    for (std::string line = second.line(); !line.empty(); line = second.line())
        secondLog.push_back(line);
    const std::set<std::string> asked = requestedCells(secondLog);
    // If no request were recognised in the log, the loop below would pass without checking
    // anything.
    EXPECT_FALSE(asked.empty());
    for (const std::string& cell : before)
        EXPECT_FALSE(asked.count(cell)) << "asked again for " << cell;
    // Destroying the cache first lets callbacks that go with it be counted. The lock comes after
    // it, because the destructor of an unanswered CountingCallback takes the same mutex and would
    // block.
    cache.reset();
    std::lock_guard<std::mutex> lock(tally.mutex);
    EXPECT_EQ(tally.destroyedUnanswered, 0);
}

} // namespace serverrestarttest
