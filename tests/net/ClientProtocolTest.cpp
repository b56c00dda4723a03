// The client protocol against the project's map server: connecting and the
// handshake, the blocking getters of a collection's fixed resources, the
// refusals of requests, and the closing message.

#include "config/NetworkSettings.h"
#include "net/ClientDispatchThread.h"
#include "net/HttpCodec.h"
#include "net/ResourceBody.h"
#include "net/VoskletClientProtocol.h"
#include "terrain-support/BoundingBoxFile.h"
#include "terrain-support/OpenQuadtreeIO.h"
#include "terrain-support/QuadtreeIO.h"
#include "terrain-support/SparseQuadtree.h"
#include "tests/CapturedLog.h"
#include "tests/net/ClientTestSupport.h"
#include "tests/net/LoopbackServers.h"
#include "tools/mapserver/MapServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace voskletNet;
using namespace clienttest;

// Builds the body of a channel list as the client decodes it: the count, then a name and two
// numbers for each channel. A count of 2 gives texturemap0 and texturemap1, both with 5 and 1. The
// count is written as passed, so a body can exceed what the client accepts.
std::string channelListBody(std::uint32_t count)
{
    SharedByteBufferRef buffer = SharedByteBufferRef::create(0);
    PacketWriter writer(buffer);
    writer.writeU32(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        writer.writeString("texturemap" + std::to_string(i));
        writer.writeU32(5);
        writer.writeU32(1);
    }
    return buffer.toString();
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// ---- connection and handshake ----

TEST(ClientConnection, TheHandshakeNoteReachesTheListenerBeforeConnectReturns)
{
    MapServer::Options options;
    options.handshakeNote = true;
    options.noteFlags = 3;
    options.noteText = "Wartung ab 22 Uhr";
    MapServer server(std::string(), options);
    ASSERT_TRUE(server.start());
    ClientConnectionData data;
    pointAt(data, server.port());
    RecordingListener listener;
    VoskletClientProtocol protocol(data, 10.0f);
    protocol.setConnectionListener(&listener);
    EXPECT_FALSE(protocol.isStreaming());
    EXPECT_FALSE(protocol.isConnected());

    // The note travels in the answer to the handshake, and connect() returns after that answer was
    // handled. The list can therefore be read at once, without polling.
    ASSERT_TRUE(protocol.connect());
    const std::vector<NoteFromServer> notes = listener.noteList();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].flags, 3u);
    EXPECT_EQ(notes[0].note, "Wartung ab 22 Uhr");
    EXPECT_TRUE(protocol.isStreaming());
    EXPECT_TRUE(protocol.isConnected());
    EXPECT_TRUE(data.stateless());
    EXPECT_TRUE(data.http());
    EXPECT_EQ(data.connectCount.load(), 1u);
    // The handshake's keep-alive is not counted as a request.
    EXPECT_EQ(data.requestCount.load(), 0u);
    // Index 1 because the server has logged one other line before the first request.
    EXPECT_EQ(server.logLines()[1], "request 1 keep-alive/message");
}

TEST(ClientConnection, AnyOtherResourceAnswersTheHandshake)
{
    // A server with default options sends no note, so its answer to the handshake is some other
    // resource; the connection must open and the listener must hear of no note.
    MapServer server;
    ASSERT_TRUE(server.start());
    ClientConnectionData data;
    pointAt(data, server.port());
    {
        RecordingListener listener;
        VoskletClientProtocol protocol(data, 10.0f);
        protocol.setConnectionListener(&listener);
        EXPECT_TRUE(protocol.connect());
        EXPECT_TRUE(listener.noteList().empty());
    }
    {
        // Without a listener the connection opens all the same.
        VoskletClientProtocol protocol(data, 10.0f);
        testsupport::CapturedLog log(1);
        EXPECT_TRUE(protocol.connect());
        EXPECT_TRUE(contains(log.take(), "[e] executing handshake with no ConnectionListener set\n"));
        EXPECT_TRUE(protocol.isStreaming());
    }
}

TEST(ClientConnection, FailedConnectsRaiseTheirCodes)
{
    // One way for connect() to fail. options changes the server before it is built, prepare runs
    // once it is started and its port is known; either may be empty. An empty logLine means that
    // the log is not checked, except for code 2, whose line is put together in the loop.
    struct Case {
        const char* name;
        std::function<void(MapServer::Options&)> options;
        std::function<void(MapServer&, ClientConnectionData&)> prepare;
        int code;
        std::string message;
        std::string logLine;
    };
    // Taken before the table is built, since the proxy case captures it by value and the expected
    // log line names it again.
    const int proxyPort = closedPort();
    const std::vector<Case> cases = {
        { "answer is no resource", {},
            [](MapServer& server, ClientConnectionData&) {
                // A well-formed packet of another type, set as the raw answer to the handshake, so
                // that the connection works and it is the kind of answer that fails.
                ResourcePacket hello("hello");
                hello.addChunk(SharedByteBufferRef::copyOf("x", 1));
                server.setRawAnswer("keep-alive", "message", MapServer::responseBytes(hello.wireBytes()));
            },
            256, "answer to handshake was no resource", "" },
        { "silent server", [](MapServer::Options& options) { options.silent = true; }, {}, 6,
            "handshake did not answer", "[e] error establishing stateless connection\n" },
        { "proxy refuses", {},
            [proxyPort](MapServer&, ClientConnectionData& data) {
                data.proxyHost = "127.0.0.1";
                data.proxyPort = proxyPort;
            },
            2, "TCP connection to proxy could not be established", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapServer::Options options;
        if (c.options)
            c.options(options);
        MapServer server(std::string(), options);
        ASSERT_TRUE(server.start());
        ClientConnectionData data;
        pointAt(data, server.port());
        if (c.prepare)
            c.prepare(server, data);
        // The line for code 2 names the server's port, which is known only after the server has
        // started, so it cannot stand in the table. It reads "could not connect to", the server's
        // address, "via" and the proxy's address.
        std::string expectedLine = c.logLine;
        if (c.code == 2)
            expectedLine = "[e] could not connect to 127.0.0.1:" + std::to_string(server.port()) + " via 127.0.0.1:"
                + std::to_string(proxyPort) + "\n";
        RecordingListener listener;
        VoskletClientProtocol protocol(data, 0.5f);
        protocol.setConnectionListener(&listener);
        testsupport::CapturedLog log(1);
        try {
            protocol.connect();
            // Reached when connect() returns instead of throwing; without it such a case would
            // pass the checks on code and message unnoticed.
            ADD_FAILURE() << "connect succeeded";
        } catch (const ConnectionError& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.what(), c.message);
        }
        const std::string text = log.take();
        if (!expectedLine.empty()) {
            EXPECT_TRUE(contains(text, expectedLine)) << text;
        }
        // A failed connect leaves nothing half open: the protocol is not connected and the attempt
        // is not counted, whether it failed at the proxy or during the handshake.
        EXPECT_FALSE(protocol.isConnected());
        EXPECT_EQ(data.connectCount.load(), 0u);
    }
}

TEST(ClientConnection, ConnectWithRetryReportsTheFailedAttemptToTheListener)
{
    ClientConnectionData data;
    pointAt(data, closedPort());
    RecordingListener listener;
    VoskletClientProtocol protocol(data, 2.0f);
    protocol.setConnectionListener(&listener);
    testsupport::CapturedLog log(1);
    // Unlike connect(), which throws, the retrying form returns false and hands the error's code
    // to the listener.
    EXPECT_FALSE(protocol.connectWithRetry());
    // The listener stops the loop after one attempt.
    EXPECT_EQ(listener.lostCodeList(), std::vector<int> { 2 });
}

// ---- through a forwarding proxy ----

// An HTTP proxy on 127.0.0.1 as a real one works: it reads each request,
// refuses one without the expected Proxy-Authorization (407), and forwards
// the rest to the host and port its absolute target names (port 80 when
// the target names none), relaying the answers back.
class ForwardingProxy {
public:
    // Starts listening and leaves accepting to a thread, which is started in the body, when every
    // member it uses has been initialised. When listening fails no thread is started, and the test
    // notices by checking port().
    explicit ForwardingProxy(std::string credentials)
        : m_authorization("Proxy-Authorization: Basic " + HttpCodec::encodeBase64(credentials))
    {
        m_listener = loopback::listenOn(m_port, 8);
        if (m_listener < 0)
            return;
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~ForwardingProxy()
    {
        // The order matters. Shutting down the listener wakes the blocked accept(), and joining
        // the acceptor means that it adds no more clients. Shutting down the sockets then wakes
        // the threads blocked in recv(), so that they can be joined. Descriptors are closed last,
        // because a number closed earlier could be given to another socket while a thread still
        // uses it.
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_acceptor.joinable())
            m_acceptor.join();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int fd : m_sockets)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& thread : m_threads)
            thread.join();
        for (int fd : m_sockets)
            ::close(fd);
        ::close(m_listener);
    }
    int port() const { return m_port; }
    // "host:port" of each forwarded request, "407" for each refused one.
    std::vector<std::string> forwarded()
    {
        // Returns a copy made under the lock, as the serving threads may still be adding entries.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_forwarded;
    }

private:
    void acceptLoop()
    {
        while (!m_stopping) {
            // Blocks without holding the lock, so the serving threads can record meanwhile. The
            // destructor's shutdown makes it return a negative value, which ends the loop.
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            // Socket and thread are entered under one lock, so the new thread can run at once but
            // waits at its first record() until both are in place.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sockets.push_back(client);
            m_threads.emplace_back([this, client] { serve(client); });
        }
    }
    // Serves one client until either side ends. Requests are cut out of the byte stream at the
    // blank line, checked, and sent on over one upstream connection that the first accepted
    // request opens. Answers take the opposite way on a thread of their own, since this one is
    // blocked reading from the client.
    void serve(int client)
    {
        int upstream = -1;
        // Bytes received but not yet handled. One recv() may bring half a request or several at
        // once, so what follows the first blank line stays here for the next round.
        std::string pending;
        char buffer[16384];
        for (;;) {
            const std::size_t end = pending.find("\r\n\r\n");
            if (end == std::string::npos) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                // Zero means that the client has closed or that the socket was shut down, a
                // negative value is an error; both lead to the shutdowns at the end.
                if (got <= 0)
                    break;
                pending.append(buffer, std::size_t(got));
                continue;
            }
            // The 4 is the length of the blank line's "\r\n\r\n", which belongs to the request. A
            // request body is not looked for, which suits the GET requests handled here.
            const std::string request = pending.substr(0, end + 4);
            pending.erase(0, end + 4);
            // "GET http://HOST[:PORT]/..."
            std::string authority;
            if (request.compare(0, 11, "GET http://") == 0)
                authority = request.substr(11, request.find('/', 11) - 11);
            const std::size_t colon = authority.find(':');
            const int port = colon == std::string::npos ? 80 : std::atoi(authority.c_str() + colon + 1);
            // The line ends on both sides make the whole header line match, so credentials that
            // merely begin with the expected ones are refused.
            if (request.find("\r\n" + m_authorization + "\r\n") == std::string::npos) {
                record("407");
                // The empty body is announced by its length, so the client knows where the answer
                // ends and can send its next request on the same connection.
                loopback::sendAll(client, "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
                continue;
            }
            record(authority.substr(0, colon) + ":" + std::to_string(port));
            if (upstream < 0) {
                upstream = ::socket(AF_INET, SOCK_STREAM, 0);
                {
                    // The socket is entered before connecting, so that the destructor can shut it
                    // down and close it even when connect() fails. The inner block releases the
                    // lock before connect(), which may block.
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_sockets.push_back(upstream);
                }
                sockaddr_in address {};
                address.sin_family = AF_INET;
                // The connection goes to the loopback address whatever host the target names; from
                // the target only the port is used.
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                address.sin_port = htons(std::uint16_t(port));
                if (::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                    break;
                std::lock_guard<std::mutex> lock(m_mutex);
                // Relays answers until the server closes or the client no longer takes them. Both
                // descriptors are captured by value because this thread may outlive the call of
                // serve(). Its closing shutdown of the client wakes serve() from recv().
                m_threads.emplace_back([client, upstream] {
                    char answer[16384];
                    for (;;) {
                        const ssize_t got = ::recv(upstream, answer, sizeof answer, 0);
                        // The test for got <= 0 comes first, so an error's negative value is not
                        // turned into a huge length.
                        if (got <= 0 || !loopback::sendAll(client, std::string(answer, std::size_t(got))))
                            break;
                    }
                    ::shutdown(client, SHUT_RDWR);
                });
            }
            // The request goes on unchanged, with its absolute target and the proxy's header still
            // in it.
            if (!loopback::sendAll(upstream, request))
                break;
        }
        ::shutdown(client, SHUT_RDWR);
        // Wakes the relaying thread, which may be blocked reading from the server. It stays -1
        // when no request got as far as opening a connection. The descriptors are left open here,
        // since closing them is the destructor's part.
        if (upstream >= 0)
            ::shutdown(upstream, SHUT_RDWR);
    }
    void record(const std::string& what)
    {
        // The mutex is not recursive, so record() must not be called with it held.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_forwarded.push_back(what);
    }

    // The complete header line without its line ends, which serve() adds for the comparison.
    const std::string m_authorization;
    int m_listener = -1;
    int m_port = 0;
    // Atomic because the destructor sets it while the acceptor reads it; the shutdown of the
    // listener is still needed, as the flag alone does not end a blocked accept().
    std::atomic<bool> m_stopping { false };
    // Held whenever an entry is added to m_sockets, m_threads or m_forwarded, which happens on
    // several threads.
    std::mutex m_mutex;
    // Client and upstream sockets alike; they stay listed after their connection has ended, until
    // the destructor closes them.
    std::vector<int> m_sockets;
    std::vector<std::thread> m_threads;
    std::vector<std::string> m_forwarded;
    std::thread m_acceptor;
};

// Through a proxy that asks for credentials: the requests name the map
// server's port (the proxy forwards them there, not to port 80) and carry
// the proxy's credentials, which no log line shows; the session works.
TEST(ClientConnection, ThroughAProxyTheRequestsNameTheServersPortAndCarryTheCredentials)
{
    MapServer server(smallDataset());
    ASSERT_TRUE(server.start());
    ForwardingProxy proxy("skier:geheim");
    ASSERT_GT(proxy.port(), 0);
    ClientConnectionData data;
    pointAt(data, server.port());
    data.proxyHost = "127.0.0.1";
    data.proxyPort = proxy.port();
    data.proxyCredentials = "skier:geheim";
    RecordingListener listener;
    VoskletClientProtocol protocol(data, 10.0f);
    protocol.setConnectionListener(&listener);
    testsupport::CapturedLog log(100);
    ASSERT_TRUE(protocol.connect());
    ChannelList list;
    ASSERT_TRUE(protocol.getChannelList(list));
    EXPECT_EQ(list.names(), (std::vector<std::string> { "geometry", "texturemap" }));
    const std::vector<std::string> forwarded = proxy.forwarded();
    // The handshake and the channel list make at least two requests. Checking this first keeps the
    // loop below from passing over an empty list.
    ASSERT_GE(forwarded.size(), 2u);
    // One comparison covers both mistakes: a refused request would stand here as "407", one
    // without the port would end in ":80".
    for (const std::string& to : forwarded)
        EXPECT_EQ(to, "127.0.0.1:" + std::to_string(server.port()));
    const std::string lines = log.take();
    // The credentials must appear neither as plain text nor in Base64, which anyone can decode.
    EXPECT_EQ(lines.find("geheim"), std::string::npos) << lines;
    EXPECT_EQ(lines.find(HttpCodec::encodeBase64("skier:geheim")), std::string::npos) << lines;
}

// ---- blocking getters ----

class ClientGetters : public testing::Test {
protected:
    // The protocol is constructed with the fixture, before the server has a port, so data is
    // completed here; that is early enough because the address is needed only at connect().
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        pointAt(data, server.port());
        protocol.setConnectionListener(&listener);
        ASSERT_TRUE(protocol.connect());
    }

    // The members are built in this order and destroyed in reverse, so the protocol goes first,
    // while the listener and the data it refers to still exist.
    MapServer server { smallDataset() };
    ClientConnectionData data;
    RecordingListener listener;
    VoskletClientProtocol protocol { data, 10.0f };
};

TEST_F(ClientGetters, TheDatasetsTablesArriveAsStored)
{
    ChannelList list;
    ASSERT_TRUE(protocol.getChannelList(list));
    ASSERT_EQ(list.names(), (std::vector<std::string> { "geometry", "texturemap" }));
    // The same dataset is opened directly as a local file, so what arrives over the network is
    // compared with what is stored and not with fixed numbers.
    const std::string storePath = smallDataset() + ".wb";
    for (std::uint32_t c = 0; c < list.count(); ++c) {
        const std::string& name = list.names()[c];
        SCOPED_TRACE(name);
        // The position in the received list also serves as the channel number in the store, so the
        // list has to keep the store's order for the comparisons below to hold.
        std::unique_ptr<MultiChannelIO> store = openQuadtreeIO(storePath, c, true);
        ASSERT_TRUE(store);
        EXPECT_EQ(list.values()[c].first, store->levelCount());
        EXPECT_EQ(list.values()[c].second, store->extraLevelCount());

        ChannelHeaderBlock header;
        ASSERT_TRUE(protocol.getChannelHeader(name, header));
        std::string block(store->channelBlockSize(), '\0');
        ASSERT_TRUE(store->readChannelBlock(reinterpret_cast<std::uint8_t*>(&block[0])));
        // Byte for byte: the header block arrives as it is stored, without being interpreted on
        // the way.
        EXPECT_EQ(header.bytes, block);

        NodeIndexTree index;
        ASSERT_TRUE(protocol.getNodeIndex(name, index));
        EXPECT_EQ(index.levelCount(), store->levelCount());
        int present = 0;
        int absent = 0;
        // Level n is a square of 2^n by 2^n cells, so level 3 has 8 by 8, or 64. Every position is
        // asked for, including those without a cell, since the index must also be right about what
        // is absent.
        for (std::uint32_t level = 0; level < store->levelCount(); ++level)
            for (std::uint32_t y = 0; y < (1u << level); ++y)
                for (std::uint32_t x = 0; x < (1u << level); ++x) {
                    const bool has = store->hasCell(x, y, level);
                    ASSERT_EQ(index.has(x, y, level), has) << x << " " << y << " " << level;
                    if (has) {
                        EXPECT_EQ(index.get(x, y, level), 1); // no extra levels below
                    }
                    // Both operands are variables of the same type, so the conditional yields the
                    // variable itself and the increment reaches one of the two counters.
                    ++(has ? present : absent);
                }
        // Without cells of both kinds the comparison above would prove little: an index that gives
        // the same reply everywhere could pass.
        EXPECT_GT(present, 0);
        EXPECT_GT(absent, 0); // the finest level is not full
    }

    BoundingBoxFile local;
    ASSERT_TRUE(local.read(smallDataset() + ".bb"));
    TerrainBBTree boxes;
    {
        // The tree is loaded although a warning about an unknown type is logged on the way; the
        // test expects both, and the log is captured just around this call.
        testsupport::CapturedLog log(1);
        ASSERT_TRUE(protocol.getTerrainBBTree(boxes));
        EXPECT_TRUE(contains(log.take(), "[w 1] UNKNOWN_TYPE: "));
    }
    EXPECT_EQ(boxes.levelCount(), local.levelCount());
    int compared = 0;
    for (std::uint32_t level = 0; level < local.totalLevels(); ++level)
        for (std::uint32_t y = 0; y < (1u << level); ++y)
            for (std::uint32_t x = 0; x < (1u << level); ++x) {
                ASSERT_EQ(boxes.has(x, y, level), local.has(x, y, level));
                // Boxes are compared only where one exists. Presence was compared just before, so
                // both sides agree about what is skipped.
                if (!local.has(x, y, level))
                    continue;
                EXPECT_EQ(boxes.get(x, y, level).min, local.get(x, y, level).min);
                EXPECT_EQ(boxes.get(x, y, level).max, local.get(x, y, level).max);
                ++compared;
            }
    // Guards against a dataset without boxes, for which the loops would compare nothing and pass.
    EXPECT_GT(compared, 0);

    // What the dataset does not hold comes back empty and fails.
    ChannelHeaderBlock none;
    // The dataset has a channel "texturemap" but none with the 7, so a getter that matched just
    // the beginning of the name would be found out here.
    EXPECT_FALSE(protocol.getChannelHeader("texturemap7", none));
    LODMeshBBTree meshes;
    testsupport::CapturedLog log(1);
    EXPECT_FALSE(protocol.getLODMeshBBTree(meshes));
}

TEST_F(ClientGetters, AChannelListHoldsAtMost64Channels)
{
    // The last accepted count and the first refused one. The first element spells out the pair
    // type, from which the type of the plain braces after it follows.
    for (const auto& [count, accepted] : { std::pair<std::uint32_t, bool> { 64, true }, { 65, false } }) {
        server.setAnswer("channel_list", "channel_list", channelListBody(count), 0, true);
        ChannelList list;
        EXPECT_EQ(protocol.getChannelList(list), accepted) << count;
        // A refused list is left empty, not cut to the first 64 channels.
        EXPECT_EQ(list.count(), accepted ? count : 0u);
    }
}

TEST_F(ClientGetters, AChannelHeaderIsExactlyOneBlock)
{
    // One byte less and one byte more than the block of 16384 are both refused, so a longer answer
    // is not simply cut to size.
    for (const auto& [size, accepted] :
        { std::pair<std::uint32_t, bool> { 16383, false }, { 16384, true }, { 16385, false } }) {
        server.setAnswer("terrain_quadtree_header", "channel_header_geometry", std::string(size, 'h'));
        ChannelHeaderBlock header;
        EXPECT_EQ(protocol.getChannelHeader("geometry", header), accepted) << size;
    }
}

TEST_F(ClientGetters, AnAnswerForAnotherIdentifierIsRefusedAndConsumed)
{
    // The body is a valid list of two channels, so the identifier "channel_list_old" is the one
    // thing that can make the client refuse it.
    const std::string body = encodeResourceBody(channelListBody(2), false, networkResourceKeyWordKey.get());
    server.setRawAnswer("channel_list", "channel_list",
        MapServer::responseBytes(makeResourceAnswer("channel_list", "channel_list_old", 0, body).wireBytes()));
    ChannelList list;
    {
        testsupport::CapturedLog log(1);
        EXPECT_FALSE(protocol.getChannelList(list));
        EXPECT_TRUE(contains(log.take(), "[e] Received resource does not match request.\n"));
    }
    // The wrong answer was taken: the next request gets its own.
    server.setAnswer("channel_list", "channel_list", channelListBody(3));
    EXPECT_TRUE(protocol.getChannelList(list));
    // Three channels, against two in the refused answer, show which of the two answers was read.
    EXPECT_EQ(list.count(), 3u);
}

// ---- refusals ----

TEST(ClientRequests, UnconnectedRequestsAreRefusedButCounted)
{
    // No server is listening on this port and connect() is not called. Both requests return false
    // but still raise the counter, so the count includes requests that were not sent.
    ClientConnectionData data;
    pointAt(data, closedPort());
    VoskletClientProtocol protocol(data, 2.0f);
    EXPECT_FALSE(protocol.requestResource("keep-alive", "message", false));
    EXPECT_FALSE(protocol.requestCell(CellRequest { 1, 2, 3, "geometry" }));
    EXPECT_EQ(data.requestCount.load(), 2u);
    // Nothing streams before the handshake.
    EXPECT_EQ(protocol.createQuadtreeIO("geometry"), nullptr);
    testsupport::CapturedLog log(1);
    try {
        protocol.waitForCompletedRequests(0.1f);
        ADD_FAILURE() << "no error";
    } catch (const ConnectionError& error) {
        // Waiting throws, whereas the requests above return false; code 0 keeps this misuse apart
        // from a failed connection, such as 2 for a refused one.
        EXPECT_EQ(error.code(), 0);
        EXPECT_STREQ(error.what(), "Not in streaming state");
    }
    EXPECT_TRUE(contains(
        log.take(), "[w 1] VoskletClientProtocol::waitForCompletedRequests failed: Not in streaming state\n"));
}

TEST(ClientRequests, CellRequestsEndWithTheSession)
{
    MapServer server;
    ASSERT_TRUE(server.start());
    ClientConnectionData data;
    pointAt(data, server.port());
    RecordingListener listener;
    VoskletClientProtocol protocol(data, 10.0f);
    protocol.setConnectionListener(&listener);
    ASSERT_TRUE(protocol.connect());
    // An empty list succeeds while the session is open; after disconnect() the same call fails,
    // which shows that the state is checked even when there is nothing to send.
    EXPECT_TRUE(protocol.requestCells({}));
    EXPECT_TRUE(protocol.requestCells({ CellRequest { 5, 7, 3, "geometry" } }));
    // The number becomes eight hexadecimal digits in the identifier: 255 is asked for as 000000ff.
    EXPECT_TRUE(protocol.requestShapeData(ShapeTocDataRequest { 255 }));
    // The handshake's keep-alive, the cell and the shape data make three; the empty list sends
    // nothing.
    ASSERT_TRUE(server.waitForRequests(3, 20.0f));
    const std::vector<std::string> lines = server.logLines();
    for (const char* line : { "request 1 cell_request/5 7 3 geometry", "request 1 shapetoc/000000ff" })
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;

    EXPECT_TRUE(protocol.disconnect());
    EXPECT_EQ(protocol.state(), VoskletClientProtocol::Ended);
    testsupport::CapturedLog log(10);
    EXPECT_FALSE(protocol.requestCells({}));
    EXPECT_TRUE(contains(log.take(), "[w 10] Client wants to request cells, but session ended already.\n"));
    const CellRequest late { 1, 1, 1, "geometry" };
    // The batch form reports how many requests went out, so a refusal is 0 and not false.
    EXPECT_EQ(protocol.requestCellBatch(&late, 1), 0u);
}

TEST(ClientRequests, ABatchOfCellRequestsGoesOutInItsOrder)
{
    MapServer server;
    ASSERT_TRUE(server.start());
    ClientConnectionData data;
    pointAt(data, server.port());
    VoskletClientProtocol protocol(data, 10.0f);
    const std::vector<CellRequest> cells { { 5, 7, 3, "geometry" }, { 0, 0, 0, "geometry" }, { 6, 7, 3, "texturemap" } };
    // Refused while not connected, none sent.
    EXPECT_EQ(protocol.requestCellBatch(cells.data(), cells.size()), 0u);
    ASSERT_TRUE(protocol.connect());
    // A count of zero also returns 0, as a refusal does, so the return value alone does not tell
    // the two apart.
    EXPECT_EQ(protocol.requestCellBatch(cells.data(), 0), 0u);
    EXPECT_EQ(protocol.requestCellBatch(cells.data(), cells.size()), cells.size());
    // The connection's keep-alive counts as a request too: wait for the
    // cells' own.
    std::vector<std::string> requests;
    // With the keep-alive as the first request, waiting for 3 is sure of two cells at least and
    // waiting for 4 brings the third. The loop stops once three cell lines are found or when a
    // wait gives up, and the comparison below then shows what is lacking.
    for (int seen = 3; requests.size() < cells.size() && server.waitForRequests(seen, 20.0f); ++seen) {
        // The log is read from its start on every round, so lines collected earlier would
        // otherwise be entered twice.
        requests.clear();
        for (const std::string& line : server.logLines())
            if (line.rfind("request 1 cell_request/", 0) == 0)
                requests.push_back(line.substr(10));
    }
    EXPECT_EQ(requests, (std::vector<std::string> { "cell_request/5 7 3 geometry", "cell_request/0 0 0 geometry",
                            "cell_request/6 7 3 texturemap" }))
        << ::testing::PrintToString(server.logLines());
}

// ---- closing ----

TEST(ClientClosing, NothingIsSentWhenDispatchingNeverStarted)
{
    MapServer server;
    ASSERT_TRUE(server.start());
    ClientConnectionData data;
    pointAt(data, server.port());
    RecordingListener listener;
    {
        VoskletClientProtocol protocol(data, 10.0f);
        protocol.setConnectionListener(&listener);
        ASSERT_TRUE(protocol.connect());
    }
    // Waits until the server has seen the connection close. Only then is an empty list of closing
    // texts final; earlier it might just mean that a text is still on its way.
    ASSERT_TRUE(server.waitForEvents(MapServer::Event::Closed, 1, 20.0f));
    EXPECT_TRUE(server.endConnectionTexts().empty());
    // Without dispatching the listener is not asked for statistics either; it hears of the
    // detaching alone.
    EXPECT_EQ(listener.callList(), std::vector<std::string> { "detach" });
}

TEST(ClientClosing, TheClosingMessageCarriesTheStatistics)
{
    MapServer server;
    ASSERT_TRUE(server.start());
    {
        // Data and listener stand in the outer block because the protocol still uses both while it
        // is destroyed: it builds the closing text from the counters and calls the listener.
        ClientConnectionData data;
        pointAt(data, server.port());
        RecordingListener listener;
        {
            VoskletClientProtocol protocol(data, 10.0f);
            protocol.setConnectionListener(&listener);
            ASSERT_TRUE(protocol.connect());
            ASSERT_TRUE(protocol.startDispatching());
        }
        ASSERT_TRUE(server.waitForEvents(MapServer::Event::EndConnection, 1, 20.0f));
        // No request was made after the handshake, so q, r and c are exactly 0. The bytes and the
        // seconds depend on the run and are matched as any number.
        EXPECT_TRUE(std::regex_match(server.endConnectionTexts()[0], std::regex("q0r0c0g[0-9]+s[0-9]+t[0-9]+\\+1")))
            << server.endConnectionTexts()[0];
        // The statistics are reported while the listener is still attached, so they have to come
        // before "detach".
        EXPECT_EQ(listener.callList(), (std::vector<std::string> { "reportStatistics", "detach" }));
    }
    {
        ClientConnectionData data;
        pointAt(data, server.port());
        {
            VoskletClientProtocol protocol(data, 10.0f);
            // No listener is set in this session; the closing message is sent all the same.
            ASSERT_TRUE(protocol.connect());
            ASSERT_TRUE(protocol.startDispatching());
            // Set after connecting, so that the traffic of the handshake is overwritten. The
            // values are all different, which ties each letter to its counter: 12 requests give
            // q12, 10 received r10, 2 cache hits c2, then g5000 and s600. The closing message's
            // own bytes are not in the 600.
            data.requestCount = 12;
            data.receivedCount = 10;
            data.diskCacheHitCount = 2;
            data.bytesReceived = 5000;
            data.bytesSent = 600;
            const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::system_clock::now().time_since_epoch())
                                         .count();
            // Moves the start of the session back by 90 seconds, so the duration in the text can
            // be checked without waiting for it.
            data.setCreationTime(now - 90);
        }
        // The same server has already seen the first session end, so this waits for the second
        // event, and its text is at index 1.
        ASSERT_TRUE(server.waitForEvents(MapServer::Event::EndConnection, 2, 20.0f));
        // The closing text reads the clock again: a second may have begun
        // since the creation time was set.
        EXPECT_TRUE(std::regex_match(server.endConnectionTexts()[1], std::regex("q12r10c2g5000s600t(90|91)\\+1")))
            << server.endConnectionTexts()[1];
    }
}

} // namespace
