// The map server gone while the view stands still and the tile cache asks
// for its cells frame after frame: the reads wait for the connection
// instead of being refused and asked again, so that the client sends
// (almost) nothing and writes a bounded number of log lines; once a server
// is back on the port every cell arrives.

#include "net/ConnectionData.h"
#include "net/NetworkedQuadtreeIO.h"
#include "net/VoskletClientProtocol.h"
#include "quadstore/RequesterSlot.h"
#include "quadstore/QuadtreeCache.h"
#include "terrain-support/OpenQuadtreeIO.h"
#include "terrain-support/QuadtreeIO.h"
#include "tests/CapturedLog.h"
#include "tests/net/ClientTestSupport.h"
#include "tests/quadstore/QuadstoreTestSupport.h"
#include "tools/mapserver/MapServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Named, not anonymous: the tests of a module build in unity batches.
namespace serverawaytest {

using namespace voskletNet;

struct Cell {
    std::uint32_t x, y, level;
    std::string bytes;
};

std::vector<Cell> firstCells(const std::string& dataset, std::uint32_t channel, std::uint32_t levels)
{
    std::vector<Cell> cells;
    std::unique_ptr<MultiChannelIO> store = openQuadtreeIO(dataset + ".wb", channel, true);
    if (!store)
        return cells;
    for (std::uint32_t level = 0; level < levels; ++level)
        for (std::uint32_t y = 0; y < (1u << level); ++y)
            for (std::uint32_t x = 0; x < (1u << level); ++x) {
                std::uint32_t size = 0;
                if (!store->hasCell(x, y, level))
                    continue;
                std::uint8_t* data = store->readCell(x, y, level, size);
                if (!data)
                    continue;
                cells.push_back({ x, y, level, std::string(reinterpret_cast<const char*>(data), size) });
                store->releaseCellData(x, y, level, data);
            }
    return cells;
}

std::size_t occurrences(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

TEST(ServerAway, ReadsWaitForTheConnectionInsteadOfSpinning)
{
    const std::string dataset = clienttest::smallDataset();
    const std::vector<Cell> cells = firstCells(dataset, 1, 4);
    ASSERT_GT(cells.size(), 40u);
    const std::size_t few = 5;

    auto server = std::make_unique<MapServer>(dataset);
    ASSERT_TRUE(server->start());
    const int port = server->port();

    ClientConnectionData data;
    clienttest::pointAt(data, port);
    VoskletClientProtocol protocol(data, 10.0f);
    ASSERT_TRUE(protocol.connect());
    ASSERT_TRUE(protocol.startDispatching());
    std::shared_ptr<NetworkedQuadtreeIO> network = protocol.createQuadtreeIO("texturemap");
    ASSERT_TRUE(network);
    auto cache = std::make_unique<QuadtreeCache>(network->levelCount(), network->extraLevelCount());
    cache->init(std::make_unique<quadtest::TestInstantiator>(), network.get());
    std::vector<void*> slots(cells.size(), nullptr);
    const auto frame = [&](std::size_t end) {
        cache->nextRequestFrame();
        for (std::size_t i = 0; i < end; ++i)
            if (!loadRequesterSlot(slots[i]))
                cache->getNode(cells[i].x, cells[i].y, cells[i].level, &slots[i], 1.0f + float(i), true);
        // As the viewer draws: the frame waits for its cells a while, not
        // until they are there.
        cache->notifyStages();
        cache->completeRequests(0.05f);
    };
    const auto filled = [&](std::size_t end) {
        return std::all_of(slots.begin(), slots.begin() + long(end),
            [](void* const& s) { return loadRequesterSlot(s) != nullptr; });
    };

    // A few cells arrive; then the server goes.
    ASSERT_TRUE(clienttest::eventually(
        [&] {
            frame(few);
            return filled(few);
        },
        30.0f));
    server.reset();

    // Two hundred frames of a still view that wants every cell.
    testsupport::CapturedLog log(1);
    const std::uint32_t requestsBefore = data.requestCount.load();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
        frame(cells.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::uint32_t requestsAway = data.requestCount.load() - requestsBefore;
    const std::string lines = log.take();
    // The reads in flight (at most the store's limit) wait for each attempt
    // to reconnect (one a second) before they are asked again; refused at
    // once they would be asked for every cell in every frame (thousands
    // here). Twice the bound leaves room for a busy machine, whose attempts
    // lag.
    const double inFlight = std::min<double>(network->readsInFlightLimit(), double(cells.size()));
    EXPECT_LE(requestsAway, 2 * inFlight * (seconds + 2)) << lines;
    EXPECT_LE(occurrences(lines, "requestCellData failed in AsyncIOSTage"), 2u) << lines;
    EXPECT_LE(occurrences(lines, "wait for the connection"), 2u) << lines;
    // The reconnection attempts (one a second) are written once in ten
    // seconds with the count of the repeats, the lost connection once.
    EXPECT_LE(occurrences(lines, "could not connect to 127.0.0.1:" + std::to_string(port)), 2u) << lines;
    EXPECT_LE(occurrences(lines, "\n"), 16u) << lines;

    // A server on the port again: every cell arrives, with its bytes.
    MapServer again(dataset);
    ASSERT_TRUE(again.start(port));
    ASSERT_TRUE(clienttest::eventually(
        [&] {
            frame(cells.size());
            if (filled(cells.size()))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return false;
        },
        60.0f));
    for (std::size_t i = 0; i < cells.size(); ++i)
        EXPECT_EQ(quadtest::asInstance(loadRequesterSlot(slots[i]))->bytes, cells[i].bytes) << i;
    cache.reset();
}

} // namespace serverawaytest
