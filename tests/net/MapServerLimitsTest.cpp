// The mapserver program under many and slow clients: its connections and
// threads stay within the configured bound, a client that sends no request
// is closed after the idle time-out, and a normal client keeps getting its
// cells while hundreds of slow clients hold or wait for connections.

#include "net/ConnectionData.h"
#include "net/ConnectionError.h"
#include "net/VoskletClientProtocol.h"
#include "terrain-support/OpenQuadtreeIO.h"
#include "terrain-support/QuadtreeIO.h"
#include "tests/net/ClientTestSupport.h"
#include "tests/net/MapServerProgram.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Named, not anonymous: the tests of a module build in unity batches.
namespace mapserverlimitstest {

using namespace voskletNet;

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The "Threads:" line of the process's status.
int threadsOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            return std::atoi(line.c_str() + 8);
    return -1;
}

// The resident memory of the process in KiB ("VmRSS:").
long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// True when the peer closed the socket within the bound.
bool closedByPeerWithin(int fd, int milliseconds, const std::function<void()>& meanwhile = {})
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 100) > 0) {
            char byte = 0;
            const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                return true;
        }
        if (meanwhile)
            meanwhile();
    }
    return false;
}

struct Sockets {
    std::vector<int> fds;
    ~Sockets()
    {
        for (int fd : fds)
            ::close(fd);
    }
};

// The cells of the first levels of the dataset's channel with their bytes,
// named as a cell request names them.
std::map<std::string, std::string> firstCells(const std::string& dataset, const std::string& channel,
    std::uint32_t channelNumber, std::uint32_t levels)
{
    std::map<std::string, std::string> cells;
    std::unique_ptr<MultiChannelIO> store = openQuadtreeIO(dataset + ".wb", channelNumber, true);
    if (!store)
        return cells;
    for (std::uint32_t level = 0; level < levels; ++level)
        for (std::uint32_t y = 0; y < (1u << level); ++y)
            for (std::uint32_t x = 0; x < (1u << level); ++x) {
                if (!store->hasCell(x, y, level))
                    continue;
                std::uint32_t size = 0;
                std::uint8_t* data = store->readCell(x, y, level, size);
                if (!data)
                    continue;
                cells[std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(level) + " " + channel]
                    = std::string(reinterpret_cast<const char*>(data), size);
                store->releaseCellData(x, y, level, data);
            }
    return cells;
}

// A client that sends nothing and one that trickles a request byte after
// byte without ever finishing it: both are closed after the idle time-out.
TEST(MapServerLimits, AClientWithoutAWholeRequestIsClosedAfterTheIdleTimeout)
{
    clienttest::MapServerProgram program({ "--idle-timeout", "1", clienttest::smallDataset() });
    ASSERT_GT(program.pid, 0);
    const int port = std::atoi(program.line().c_str());
    ASSERT_GT(port, 0);
    const std::string partial = "GET /velmarok/a/very/long/request/that/never/ends/";
    struct Case {
        const char* what;
        bool trickle;
    };
    for (const Case& c : { Case { "silent", false }, Case { "trickling", true } }) {
        SCOPED_TRACE(c.what);
        Sockets client;
        client.fds.push_back(connectTo(port));
        ASSERT_GE(client.fds[0], 0);
        std::size_t sent = 0;
        const auto trickle = [&] {
            if (c.trickle && sent < partial.size())
                sent += std::size_t(std::max<ssize_t>(0, ::send(client.fds[0], &partial[sent], 1, MSG_NOSIGNAL)));
        };
        EXPECT_TRUE(closedByPeerWithin(client.fds[0], 20000, trickle));
    }
    kill(program.pid, SIGTERM);
    EXPECT_EQ(program.wait(), 0);
}

// 600 clients at once, 300 of them slow (each connects and sends half a
// request) and 300 silent, against a server of 16 connections: the server
// never holds more threads than its connections need, its memory grows by
// a bounded amount, and a normal client gets every cell it asks for.
TEST(MapServerLimits, ANormalClientGetsItsCellsWhile600ClientsHoldConnections)
{
    constexpr int kLimit = 16;
    constexpr int kSlowClients = 600;
#if defined(__SANITIZE_ADDRESS__)
    // The address checker keeps freed blocks in quarantine for a while.
    constexpr long kMemoryGrowthKiB = 256 * 1024;
#else
    constexpr long kMemoryGrowthKiB = 64 * 1024;
#endif
    // Two threads per connection, the main and the accept thread, and a
    // little room for the runtime.
    constexpr int kThreadBound = 2 * kLimit + 4;
    const std::string dataset = clienttest::smallDataset();
    const std::map<std::string, std::string> cells = firstCells(dataset, "texturemap", 1, 3);
    ASSERT_GE(cells.size(), 21u);

    clienttest::MapServerProgram program(
        { "--max-connections", std::to_string(kLimit), "--idle-timeout", "5", dataset });
    ASSERT_GT(program.pid, 0);
    const int port = std::atoi(program.line().c_str());
    ASSERT_GT(port, 0);
    const int threadsAtRest = threadsOf(program.pid);
    ASSERT_GT(threadsAtRest, 0);
    const long memoryAtRest = residentKiB(program.pid);
    ASSERT_GT(memoryAtRest, 0);

    Sockets slow;
    int maxThreads = 0;
    long maxMemory = 0;
    const auto sample = [&] {
        maxThreads = std::max(maxThreads, threadsOf(program.pid));
        maxMemory = std::max(maxMemory, residentKiB(program.pid));
    };
    for (int i = 0; i < kSlowClients; ++i) {
        const int fd = connectTo(port);
        ASSERT_GE(fd, 0) << "slow client " << i;
        if (i % 2 == 0)
            ::send(fd, "GET /vel", 8, MSG_NOSIGNAL);
        slow.fds.push_back(fd);
        if (i % 20 == 0)
            sample();
    }

    // The normal client: connected (a full server may turn it away while
    // every slow client is new), then asking for what has not arrived
    // until everything has, as the viewer asks frame after frame.
    ClientConnectionData data;
    clienttest::pointAt(data, port);
    VoskletClientProtocol protocol(data, 10.0f);
    auto handler = std::make_shared<clienttest::RecordingHandler>("cell_request");
    protocol.registerResourceHandler(handler);
    ASSERT_TRUE(clienttest::eventually(
        [&] {
            sample();
            try {
                return protocol.connect();
            } catch (const ConnectionError&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return false;
            }
        },
        60.0f));
    ASSERT_TRUE(protocol.startDispatching());
    std::map<std::string, std::string> arrived;
    const bool all = clienttest::eventually(
        [&] {
            sample();
            arrived.clear();
            for (const std::string& line : handler->received()) {
                const std::size_t at = line.find('=');
                if (line.size() > at + 1)
                    arrived[line.substr(0, at)] = line.substr(at + 1);
            }
            if (arrived.size() >= cells.size())
                return true;
            for (const auto& [name, bytes] : cells)
                if (!arrived.count(name))
                    protocol.requestResource("cell_request", name, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return false;
        },
        120.0f);
    EXPECT_TRUE(all) << arrived.size() << " of " << cells.size() << " cells arrived";
    for (const auto& [name, bytes] : cells)
        EXPECT_EQ(arrived[name], bytes) << name;
    sample();
    EXPECT_LE(maxThreads, kThreadBound) << "at rest: " << threadsAtRest;

    // The slow clients are not left holding their places: the idle ones are
    // closed and those waiting get their turn (and are closed in turn).
    std::vector<bool> closed(slow.fds.size(), false);
    int closedCount = 0;
    EXPECT_TRUE(clienttest::eventually(
        [&] {
            sample();
            for (std::size_t i = 0; i < slow.fds.size(); ++i) {
                char byte = 0;
                if (!closed[i] && ::recv(slow.fds[i], &byte, 1, MSG_DONTWAIT) == 0) {
                    closed[i] = true;
                    ++closedCount;
                }
            }
            return closedCount > 2 * kLimit;
        },
        60.0f))
        << closedCount;
    EXPECT_LE(maxThreads, kThreadBound) << "at rest: " << threadsAtRest;
    EXPECT_LE(maxMemory - memoryAtRest, kMemoryGrowthKiB) << "KiB at rest: " << memoryAtRest;
    kill(program.pid, SIGTERM);
    EXPECT_EQ(program.wait(), 0);
}

} // namespace mapserverlimitstest
