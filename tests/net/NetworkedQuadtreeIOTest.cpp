// The networked cell store: reads against the project's map server give the
// local store's bytes; the pending-read rules (one answer per accepted read,
// refusals, cancels, empty answers) over a protocol that only records.

#include "net/ConnectionListener.h"
#include "net/NetworkedQuadtreeIO.h"
#include "tests/CapturedLog.h"
#include "quadstore/AsyncIOStage.h"
#include "quadstore/QuadtreeCache.h"
#include "net/VoskletClientProtocol.h"
#include "terrain-support/OpenQuadtreeIO.h"
#include "terrain-support/QuadtreeIO.h"
#include "terrain-support/SharedByteBuffer.h"
#include "tests/net/ClientTestSupport.h"
#include "tests/quadstore/QuadstoreTestSupport.h"
#include "tools/mapserver/MapServer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace voskletNet;
using namespace clienttest;

// What happened to the reads: one line per answer, "X Y L ok BYTES",
// "X Y L error CODE", "X Y L canceled"; and how many callbacks died.
struct Answers {
    // Guards lines and bytes, because against the map server the answers arrive while the test
    // thread polls count().
    std::mutex mutex;
    std::vector<std::string> lines;
    // Keyed by "X Y L" without the channel. A second answer for the same cell replaces the first
    // one's bytes.
    std::map<std::string, std::string> bytes;
    std::atomic<int> destroyed { 0 };
    void add(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines.size();
    }
    std::vector<std::string> all()
    {
        // Returns a copy, so the caller compares it without holding the lock.
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
};

class RecordingCallback : public ASyncCallback {
public:
    RecordingCallback(Answers& answers, std::uint32_t x, std::uint32_t y, std::uint32_t level)
        : m_answers(answers)
        , m_cell(std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(level))
    {
    }
    // Counting destructions shows who owned the callback at the end: an answered read's callback
    // dies with the store's entry, a refused one with the caller's unique_ptr.
    ~RecordingCallback() override { ++m_answers.destroyed; }
    void completed(SharedByteBuffer* buffer, std::uint32_t offset) override
    {
        SharedByteBufferRef kept(buffer);
        {
            // The lock ends with this block because add() takes the same mutex, which is not
            // recursive. The bytes go in before the line, so whoever sees the answer in count()
            // also finds its bytes.
            std::lock_guard<std::mutex> lock(m_answers.mutex);
            // Takes the bytes from the offset on: "HEADcell" with offset 4 is kept as "cell".
            m_answers.bytes[m_cell] = kept.toString(offset);
        }
        m_answers.add(m_cell + " ok");
    }
    void ioError(int code) override { m_answers.add(m_cell + " error " + std::to_string(code)); }
    void ioCanceled() override { m_answers.add(m_cell + " canceled"); }

private:
    Answers& m_answers;
    std::string m_cell;
};

// Returned as the base type because requestCellData takes a reference to such a unique_ptr: it
// empties the pointer when it accepts the read and leaves it filled when it refuses.
std::unique_ptr<ASyncCallback> callbackFor(Answers& answers, std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    return std::make_unique<RecordingCallback>(answers, x, y, level);
}

// A protocol that sends nothing: it records the cell requests and accepts
// them, or refuses them, or answers them itself before refusing.
class RecordingProtocol : public VoskletClientProtocol {
public:
    explicit RecordingProtocol(ClientConnectionData& data)
        : VoskletClientProtocol(data, 2.0f)
    {
    }
    bool requestResource(const std::string& type, const std::string& identifier, bool) override
    {
        {
            // Released before answerFirst is called, so the store is entered without this mutex
            // held.
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(type + "/" + identifier);
        }
        // The answer reaches the store from inside the store's own request call, before that call
        // knows whether the request was accepted. This plays the race in which an answer overtakes
        // the refusal.
        if (answerFirst)
            answerFirst->handle(type, identifier, SharedByteBufferRef::copyOf("cell", 4), 0);
        return accept;
    }
    // Each cell of a batch as requestResource, up to acceptInBatch of them.
    std::size_t requestCellBatch(const CellRequest* cells, std::size_t count) override
    {
        // Counts calls, not cells, so a test can tell one batch from several single requests.
        ++batches;
        std::size_t accepted = 0;
        // Stops at the first refusal, so the accepted cells are a prefix of the batch. With four
        // cells and acceptInBatch 2, two requests are recorded and 2 is returned. With accept
        // false, the first cell is recorded but 0 is returned.
        while (accepted < count && accepted < acceptInBatch
            && requestResource("cell_request", encodeCellRequest(cells[accepted]), false))
            ++accepted;
        return accepted;
    }
    void dropCachedResource(const std::string& type, const std::string& identifier) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        dropped.push_back(type + "/" + identifier);
    }
    std::mutex mutex;
    std::vector<std::string> requests;
    std::vector<std::string> dropped;
    std::size_t batches = 0;
    // The largest std::size_t, which means no limit.
    std::size_t acceptInBatch = std::size_t(-1);
    bool accept = true;
    // Not owned. When set, the store gets its answer even if accept is false.
    NetworkedQuadtreeIO* answerFirst = nullptr;
};

// The protocol is never connected, so no answer comes by itself: a test sends reads with request()
// and plays the server with answer(). Everything runs on the test's thread, which makes the order
// of the recorded lines exact.
class PendingReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        pointAt(data, closedPort());
        store.setProtocol(&protocol);
    }
    bool request(std::uint32_t x, std::uint32_t y, std::uint32_t level)
    {
        std::unique_ptr<ASyncCallback> callback = callbackFor(answers, x, y, level);
        // On acceptance the store has moved the callback out of this variable. On refusal the
        // callback is still here and dies when this function returns, which adds one to
        // answers.destroyed without adding a line.
        const bool accepted = store.requestCellData(x, y, level, callback);
        EXPECT_EQ(accepted, callback == nullptr) << "an accepted read is the store's, a refused one the caller's";
        return accepted;
    }
    void answer(const std::string& name, const std::string& body, std::uint32_t offset = 0)
    {
        SharedByteBufferRef buffer = SharedByteBufferRef::copyOf(body.data(), std::uint32_t(body.size()));
        // handle() has to return true even when no read of the cell is pending, so late answers
        // can go through this helper too.
        EXPECT_TRUE(store.handle("cell_request", name, buffer, offset));
    }

    ClientConnectionData data;
    RecordingProtocol protocol { data };
    Answers answers;
    // Declared last and so destroyed first: its destructor cancels what is still pending, and
    // those callbacks write to answers.
    NetworkedQuadtreeIO store { "geometry" };
};

} // namespace

TEST_F(PendingReads, ARequestAsksForTheCellOfItsChannel)
{
    EXPECT_TRUE(request(5, 7, 3));
    EXPECT_EQ(protocol.requests, (std::vector<std::string> { "cell_request/5 7 3 geometry" }));
    EXPECT_TRUE(store.hasPendingRequests());
    EXPECT_TRUE(store.accepts("5 7 3 geometry"));
    // The same cell in another channel belongs to another store.
    EXPECT_FALSE(store.accepts("5 7 3 texturemap"));
    EXPECT_FALSE(store.accepts("tocfile"));
    // No read of 1 2 3 is pending, so canHandle() goes by the type and name of the resource, not
    // by what has been asked for.
    EXPECT_TRUE(store.canHandle("cell_request", "1 2 3 geometry"));
    EXPECT_FALSE(store.canHandle("shapetoc", "1 2 3 geometry"));
    // The name matches the pending read but the type does not. The read has to stay pending, since
    // the next step answers it.
    EXPECT_FALSE(store.handle("shapetoc", "5 7 3 geometry", SharedByteBufferRef::copyOf("x", 1), 0));
    answer("5 7 3 geometry", "HEADcell", 4);
    EXPECT_EQ(answers.all(), (std::vector<std::string> { "5 7 3 ok" }));
    EXPECT_EQ(answers.bytes["5 7 3"], "cell");
    EXPECT_EQ(answers.destroyed.load(), 1);
    EXPECT_FALSE(store.hasPendingRequests());
}

TEST_F(PendingReads, AnAnswerWithoutBytesFailsTheReadWithCodeOne)
{
    // Offset at the end, and an empty body.
    ASSERT_TRUE(request(1, 1, 1));
    ASSERT_TRUE(request(2, 2, 2));
    // Four bytes with offset 4 leave nothing after the offset, just like the empty body below.
    // Neither counts as a completed read, but both callbacks are told and released.
    answer("1 1 1 geometry", "abcd", 4);
    answer("2 2 2 geometry", "");
    EXPECT_EQ(answers.all(), (std::vector<std::string> { "1 1 1 error 1", "2 2 2 error 1" }));
    EXPECT_EQ(answers.destroyed.load(), 2);
}

TEST_F(PendingReads, OneAnswerCompletesTheFirstOfTwoReadsOfACell)
{
    // Two reads of one cell are not merged: each has its own callback and needs its own answer.
    ASSERT_TRUE(request(3, 4, 5));
    ASSERT_TRUE(request(3, 4, 5));
    answer("3 4 5 geometry", "one");
    EXPECT_EQ(answers.all(), (std::vector<std::string> { "3 4 5 ok" }));
    // One entry is left, so the first answer did not complete both reads.
    EXPECT_EQ(store.pendingCount(), 1u);
    answer("3 4 5 geometry", "two");
    EXPECT_EQ(answers.count(), 2u);
    EXPECT_FALSE(store.hasPendingRequests());
    // A late answer for a cell no longer pending is dropped, still handled.
    answer("3 4 5 geometry", "three");
    EXPECT_EQ(answers.count(), 2u);
}

TEST_F(PendingReads, ThousandsOfReadsInFlightFindTheirAnswersInAnyOrder)
{
    // 2048 reads make 64 columns by 32 rows, x = i % 64 and y = i / 64, so no cell repeats and
    // each answer has exactly one read to find.
    constexpr std::uint32_t kReads = 2048;
    for (std::uint32_t i = 0; i < kReads; ++i)
        ASSERT_TRUE(request(i % 64, i / 64, 6));
    EXPECT_EQ(store.pendingCount(), std::size_t(kReads));
    // Answered last first: each completes the read of its own cell.
    for (std::uint32_t i = kReads; i-- > 0;)
        answer(std::to_string(i % 64) + " " + std::to_string(i / 64) + " 6 geometry", "cell" + std::to_string(i));
    EXPECT_EQ(answers.count(), std::size_t(kReads));
    // Checks a sample of 22 cells. The step 97 shares no factor with the 64 columns, so the sample
    // does not stay in one column.
    for (std::uint32_t i = 0; i < kReads; i += 97)
        EXPECT_EQ(answers.bytes[std::to_string(i % 64) + " " + std::to_string(i / 64) + " 6"], "cell" + std::to_string(i));
    EXPECT_FALSE(store.hasPendingRequests());
    EXPECT_GT(store.readsInFlightLimit(), 8u) << "the read stage keeps more than eight reads in flight on it";
}

TEST_F(PendingReads, CancelAndFinishAnswerEveryPendingReadOnce)
{
    for (std::uint32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(request(i, 0, 2));
    store.cancelRequests();
    // The cancellations come in the order of the requests.
    EXPECT_EQ(answers.all(), (std::vector<std::string> { "0 0 2 canceled", "1 0 2 canceled", "2 0 2 canceled" }));
    EXPECT_EQ(answers.destroyed.load(), 3);
    EXPECT_FALSE(store.hasPendingRequests());
    // finish (the connection failed) does the same.
    ASSERT_TRUE(request(9, 9, 9));
    // The read accepted just before shows that cancelRequests() leaves the store usable.
    store.finish();
    EXPECT_EQ(answers.count(), 4u);
    EXPECT_EQ(answers.all().back(), "9 9 9 canceled");
    // The answer that comes after the cancel finds nothing.
    answer("9 9 9 geometry", "late");
    EXPECT_EQ(answers.count(), 4u);
}

TEST_F(PendingReads, DestroyingTheStoreCancelsItsPendingReads)
{
    // Declared outside the block because the callbacks write to it while the store is being
    // destroyed.
    Answers own;
    {
        NetworkedQuadtreeIO doomed("texturemap");
        doomed.setProtocol(&protocol);
        for (std::uint32_t i = 0; i < 2; ++i) {
            std::unique_ptr<ASyncCallback> callback = callbackFor(own, i, 0, 1);
            ASSERT_TRUE(doomed.requestCellData(i, 0, 1, callback));
        }
    }
    EXPECT_EQ(own.all(), (std::vector<std::string> { "0 0 1 canceled", "1 0 1 canceled" }));
    EXPECT_EQ(own.destroyed.load(), 2);
}

TEST_F(PendingReads, ARefusedReadLeavesTheCallbackWithTheCaller)
{
    // An accepted read comes first, so the test can see that a refusal takes back its own entry
    // and no other.
    ASSERT_TRUE(request(1, 0, 1));
    protocol.accept = false;
    EXPECT_FALSE(request(2, 0, 1));
    EXPECT_EQ(answers.count(), 0u) << "no notification for a refused read";
    EXPECT_EQ(answers.destroyed.load(), 1) << "the caller's callback died with its unique_ptr";
    EXPECT_EQ(store.pendingCount(), 1u) << "the earlier read is still pending";
}

TEST_F(PendingReads, AReadAnsweredBeforeItsRefusalCountsAsAccepted)
{
    // The store asks the protocol, the protocol completes the read through handle() and then
    // returns false. The callback is used up by then, so the store has to report the read as
    // accepted: the caller has nothing left to send again.
    protocol.accept = false;
    protocol.answerFirst = &store;
    EXPECT_TRUE(request(4, 4, 4));
    EXPECT_EQ(answers.all(), (std::vector<std::string> { "4 4 4 ok" }));
    EXPECT_EQ(answers.bytes["4 4 4"], "cell");
    EXPECT_FALSE(store.hasPendingRequests());
}

TEST_F(PendingReads, AReadAfterTheSessionEndedIsRefused)
{
    ASSERT_TRUE(protocol.disconnect());
    ASSERT_EQ(protocol.state(), VoskletClientProtocol::Ended);
    EXPECT_FALSE(request(1, 2, 3));
    // This protocol would have recorded and accepted the request, so an empty list shows that the
    // store checks the session's state before asking.
    EXPECT_TRUE(protocol.requests.empty());
    EXPECT_FALSE(store.hasPendingRequests());
    EXPECT_EQ(answers.count(), 0u);
}

// A batch of reads: cells given as (x, y, level), a level of 99 for a read
// without a callback.
struct Batch {
    // The batch owns the callbacks until the store moves them out of the reads, so it has to
    // outlive the call to requestCellsData().
    Batch(Answers& answers, const std::vector<std::array<std::uint32_t, 3>>& cells)
    {
        for (const auto& cell : cells) {
            reads.push_back(CellRead { cell[0], cell[1], cell[2], nullptr });
            if (cell[2] != 99)
                reads.back().callback = callbackFor(answers, cell[0], cell[1], cell[2]);
        }
    }
    // True for a read whose callback is still with the caller. False means that the store took it
    // or that the read never had one.
    std::vector<bool> withCallback() const
    {
        std::vector<bool> with;
        for (const CellRead& read : reads)
            with.push_back(read.callback != nullptr);
        return with;
    }
    std::vector<CellRead> reads;
};

TEST_F(PendingReads, ABatchOfReadsGoesOutInOneCallInItsOrder)
{
    // Four reads, of which the second has no callback: the store skips it and sends three. The
    // cell 1 0 1 appears twice and is asked for twice.
    Batch batch(answers, { { 1, 0, 1 }, { 9, 9, 99 }, { 0, 1, 1 }, { 1, 0, 1 } });
    EXPECT_EQ(store.requestCellsData(batch.reads.data(), batch.reads.size()), 3u);
    EXPECT_EQ(batch.withCallback(), (std::vector<bool> { false, false, false, false }));
    EXPECT_EQ(protocol.batches, 1u);
    EXPECT_EQ(protocol.requests,
        (std::vector<std::string> {
            "cell_request/1 0 1 geometry", "cell_request/0 1 1 geometry", "cell_request/1 0 1 geometry" }));
    EXPECT_EQ(store.pendingCount(), 3u);
    answer("0 1 1 geometry", "b");
    // Goes to the first of the two reads of 1 0 1. The answer after it goes to the second.
    answer("1 0 1 geometry", "a");
    answer("1 0 1 geometry", "c");
    EXPECT_EQ(answers.all(), (std::vector<std::string> { "0 1 1 ok", "1 0 1 ok", "1 0 1 ok" }));
    EXPECT_EQ(answers.destroyed.load(), 3);
    EXPECT_FALSE(store.hasPendingRequests());
    EXPECT_EQ(store.requestCellsData(batch.reads.data(), 0), 0u);
    EXPECT_EQ(protocol.batches, 1u) << "an empty batch asks for nothing";
}

TEST_F(PendingReads, TheRefusedReadsOfABatchGoBackToTheCaller)
{
    protocol.acceptInBatch = 2;
    // With a limit of two, reads 1 and 2 are taken. The store had to give the callbacks of reads 3
    // and 4 back into their places in the array.
    Batch batch(answers, { { 1, 0, 1 }, { 2, 0, 1 }, { 3, 0, 1 }, { 4, 0, 1 } });
    EXPECT_EQ(store.requestCellsData(batch.reads.data(), batch.reads.size()), 2u);
    EXPECT_EQ(batch.withCallback(), (std::vector<bool> { false, false, true, true }));
    EXPECT_EQ(store.pendingCount(), 2u) << "the accepted ones stay pending";
    EXPECT_EQ(answers.count(), 0u) << "no notification for a refused read";
    // The refused ones go out again later.
    protocol.acceptInBatch = std::size_t(-1);
    // Starts at the third read, the first one refused. These two join the two still pending, which
    // makes four.
    EXPECT_EQ(store.requestCellsData(batch.reads.data() + 2, 2), 2u);
    EXPECT_EQ(store.pendingCount(), 4u);
    // No callback has died: the refused ones came back as the same objects and were handed in
    // again.
    EXPECT_EQ(answers.destroyed.load(), 0);
}

TEST_F(PendingReads, ReadsOfABatchAnsweredBeforeTheirRefusalCountAsAccepted)
{
    protocol.accept = false;
    protocol.answerFirst = &store;
    Batch batch(answers, { { 4, 4, 4 }, { 5, 5, 5 } });
    // The protocol answers the first read and refuses it, so the batch stops there with 0
    // accepted. The store still counts that read, because its callback is gone, and returns 1. The
    // second keeps its callback.
    EXPECT_EQ(store.requestCellsData(batch.reads.data(), batch.reads.size()), 1u)
        << "the first was answered and refused; the second never asked for";
    EXPECT_EQ(batch.withCallback(), (std::vector<bool> { false, true }));
    EXPECT_EQ(answers.all(), (std::vector<std::string> { "4 4 4 ok" }));
    EXPECT_FALSE(store.hasPendingRequests());
}

// A cell whose bytes do not decode is dropped from the disk cache every
// time; it may be read once more, and only the second failure of the same
// cell is told to the connection's listener.
TEST_F(PendingReads, ACellThatDoesNotDecodeIsDroppedAndReadOnceMore)
{
    // The overrides are empty except damagedAnswers(), which counts how often the listener is
    // told.
    struct Listener : voskletNet::ConnectionListener {
        void attach(VoskletClientProtocol*) override { }
        void keepAlive() override { }
        void reportStatistics() override { }
        void noteFromServer(const NoteFromServer&) override { }
        void loadingStarted(int) override { }
        void connectionLost(const ConnectionError&, bool&) override { }
        void setDownloadRange(std::uint32_t, std::uint32_t) override { }
        void downloadProgress(const std::string&, std::uint32_t, std::uint32_t, std::uint32_t) override { }
        void detach() override { }
        void persistentDataReady() override { }
        void tocLoaded() override { }
        void damagedAnswers() override { ++told; }
        int told = 0;
    } listener;
    protocol.setConnectionListener(&listener);
    testsupport::CapturedLog log(1);
    // True means that the cell may be read once more.
    EXPECT_TRUE(store.cellUnusable(3, 4, 5));
    // A failure of another cell is counted for itself. It neither uses up the second chance of 3 4
    // 5 nor resets it.
    EXPECT_TRUE(store.cellUnusable(6, 4, 5));
    EXPECT_EQ(listener.told, 0);
    EXPECT_FALSE(store.cellUnusable(3, 4, 5));
    EXPECT_EQ(listener.told, 1);
    // The drop happens on the last failure too, so the bad bytes do not stay in the cache when the
    // store gives up.
    EXPECT_EQ(protocol.dropped,
        (std::vector<std::string> { "cell_request/3 4 5 geometry", "cell_request/6 4 5 geometry",
            "cell_request/3 4 5 geometry" }));
    const std::string lines = log.take();
    EXPECT_NE(lines.find("cell 3 4 5 geometry from the server does not decode again"), std::string::npos) << lines;
    // The listener is local to this test while the protocol belongs to the fixture, so the pointer
    // is cleared before the listener goes.
    protocol.setConnectionListener(nullptr);
}

TEST_F(PendingReads, TheStoreHasTheFixedShapeOfStreamedDatasets)
{
    // The total is the 20 ordinary levels plus the 3 extra ones.
    EXPECT_EQ(store.totalLevels(), 23u);
    EXPECT_EQ(store.levelCount(), 20u);
    EXPECT_EQ(store.extraLevelCount(), 3u);
    EXPECT_EQ(store.channelCount(), 1u);
    // Starts at a value other than zero, so the check below shows that readCell() sets the size
    // even when it returns nothing.
    std::uint32_t size = 7;
    EXPECT_EQ(store.readCell(1, 1, 1, size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(store.cellSize(1, 1, 1), 0u);
    // The store does not know which cells the server holds, so it says yes for a cell nobody has
    // asked about. A missing cell shows up as an error with code 1 when it is read.
    EXPECT_TRUE(store.hasCell(123, 456, 19));
    EXPECT_TRUE(store.supportsAsync());
    EXPECT_FALSE(store.asyncByDriver());
    EXPECT_EQ(store.channelBlockSize(), 0u);
    EXPECT_FALSE(store.readChannelBlock(nullptr));
    EXPECT_FALSE(store.writeCell(0, 0, 0, nullptr, 0));
    // Not streaming: neither open nor openable.
    EXPECT_FALSE(store.isOpen());
    EXPECT_FALSE(store.open("anything", 0, true));
    // A store that was never given a protocol has to answer isOpen() as well.
    NetworkedQuadtreeIO unlinked("geometry");
    EXPECT_FALSE(unlinked.isOpen());
}

// ---- against the map server ----

namespace {

struct LocalCell {
    std::uint32_t x, y, level;
    std::string bytes;
};

// Every cell the local store of the channel holds.
std::vector<LocalCell> localCells(const std::string& dataset, std::uint32_t channel)
{
    std::vector<LocalCell> cells;
    std::unique_ptr<MultiChannelIO> store = openQuadtreeIO(dataset + ".wb", channel, true);
    // Not ASSERT_TRUE, which GoogleTest allows in void functions only. The return below ends the
    // function instead.
    EXPECT_TRUE(store);
    if (!store)
        return cells;
    const std::uint32_t levels = store->levelCount();
    for (std::uint32_t level = 0; level < store->totalLevels(); ++level) {
        // The side doubles with each ordinary level, and the extra levels keep the side of the
        // last ordinary one. With 5 ordinary levels, level 3 has 8 cells a side, and levels 4, 5
        // and 6 have 16.
        const std::uint32_t side = 1u << std::min(level, levels - 1);
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x) {
                if (!store->hasCell(x, y, level))
                    continue;
                std::uint32_t size = 0;
                std::uint8_t* data = store->readCell(x, y, level, size);
                if (!data)
                    continue;
                // The bytes are copied before the store's buffer is released in the next step.
                cells.push_back({ x, y, level, std::string(reinterpret_cast<char*>(data), size) });
                store->releaseCellData(x, y, level, data);
            }
    }
    return cells;
}

std::string cellKey(std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    // Has to match the form RecordingCallback builds for its cell, since it is used to look up
    // Answers::bytes.
    return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(level);
}

} // namespace

TEST(NetworkedCells, EveryCellArrivesWithTheLocalStoresBytes)
{
    const std::string dataset = smallDataset();
    MapServer server(dataset);
    ASSERT_TRUE(server.start());
    ClientConnectionData data;
    pointAt(data, server.port());
    VoskletClientProtocol protocol(data, 10.0f);
    ASSERT_TRUE(protocol.connect());
    // createQuadtreeIO() gives a store only once the session is streaming, so this has to come
    // before it.
    ASSERT_TRUE(protocol.startDispatching());
    ASSERT_EQ(server.channels().size(), 2u);

    std::vector<std::shared_ptr<NetworkedQuadtreeIO>> stores;
    for (std::uint32_t channel = 0; channel < 2; ++channel) {
        const std::string name = server.channels()[channel];
        stores.push_back(protocol.createQuadtreeIO(name));
        const std::shared_ptr<NetworkedQuadtreeIO>& store = stores.back();
        ASSERT_TRUE(store) << name;
        EXPECT_TRUE(store->isOpen());
        const std::vector<LocalCell> cells = localCells(dataset, channel);
        // Guards against an empty or nearly empty dataset, with which the comparison below would
        // prove little.
        ASSERT_GT(cells.size(), 10u);
        Answers answers;
        for (const LocalCell& cell : cells) {
            // The reads go out without waiting for each other, so many are in flight at once and
            // the answers are matched by cell.
            std::unique_ptr<ASyncCallback> callback = callbackFor(answers, cell.x, cell.y, cell.level);
            ASSERT_TRUE(store->requestCellData(cell.x, cell.y, cell.level, callback));
        }
        ASSERT_TRUE(eventually([&] { return answers.count() == cells.size(); })) << answers.count();
        for (const LocalCell& cell : cells) {
            const std::string key = cellKey(cell.x, cell.y, cell.level);
            // operator[] gives an empty string for a cell that was never recorded, which fails the
            // comparison instead of going unnoticed.
            EXPECT_EQ(answers.bytes[key], cell.bytes) << name << " " << key;
        }
        EXPECT_EQ(answers.destroyed.load(), int(cells.size()));
        EXPECT_FALSE(store->hasPendingRequests());
    }

    // A cell the dataset does not hold gets an empty answer: code 1.
    const std::shared_ptr<NetworkedQuadtreeIO>& store = stores[0];
    Answers answers;
    std::unique_ptr<ASyncCallback> callback = callbackFor(answers, 0, 0, 19);
    // The read is accepted although the cell does not exist, because the store cannot tell. The
    // failure comes later, as the server's empty answer.
    ASSERT_TRUE(store->requestCellData(0, 0, 19, callback));
    ASSERT_TRUE(eventually([&] { return answers.count() == 1; }));
    EXPECT_EQ(answers.all()[0], "0 0 19 error 1");
}

TEST(NetworkedCells, NoStoreBeforeStreaming)
{
    ClientConnectionData data;
    pointAt(data, closedPort());
    VoskletClientProtocol protocol(data, 2.0f);
    // The session was never connected, so both ways to get a store return null instead of one that
    // could not read.
    EXPECT_EQ(protocol.createQuadtreeIO("geometry"), nullptr);
    EXPECT_EQ(NetworkedQuadtreeIO::createFor(protocol, "geometry"), nullptr);
}

TEST(NetworkedCells, TheTileCachesReadStageGetsTheLocalBytes)
{
    const std::string dataset = smallDataset();
    MapServer server(dataset);
    ASSERT_TRUE(server.start());
    ClientConnectionData data;
    pointAt(data, server.port());
    VoskletClientProtocol protocol(data, 10.0f);
    ASSERT_TRUE(protocol.connect());
    ASSERT_TRUE(protocol.startDispatching());
    std::shared_ptr<NetworkedQuadtreeIO> store = protocol.createQuadtreeIO(server.channels().at(1));
    ASSERT_TRUE(store);
    const std::vector<LocalCell> cells = localCells(dataset, 1);
    ASSERT_FALSE(cells.empty());

    // The cache is built with the level counts of the networked store, so the two agree on the
    // shape of the quadtree.
    auto cache = std::make_unique<QuadtreeCache>(store->levelCount(), store->extraLevelCount());
    // The cache gets a plain pointer. The store stays owned by the shared_ptr above and has to
    // outlive the cache.
    cache->init(std::make_unique<quadtest::TestInstantiator>(), store.get());
    ASSERT_TRUE(cache->isAsync());
    cache->nextRequestFrame();
    // Sized once and never resized: the cache is given the address of each slot, and growing the
    // vector would move them.
    std::vector<void*> slots(cells.size(), nullptr);
    for (std::size_t i = 0; i < cells.size(); ++i)
        cache->getNode(cells[i].x, cells[i].y, cells[i].level, &slots[i], 1.0f + float(i), true);
    // The time bound turns a read that never gets its answer into a failed test instead of one
    // that hangs.
    ASSERT_TRUE(quadtest::endsWithin(60.0, [&] { cache->completeRequests(); }));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        ASSERT_NE(slots[i], nullptr) << cellKey(cells[i].x, cells[i].y, cells[i].level);
        EXPECT_EQ(quadtest::asInstance(slots[i])->bytes, cells[i].bytes);
    }
    EXPECT_FALSE(store->hasPendingRequests());
    // The cache goes first, while the store and the connection behind it still exist.
    cache.reset();
}
