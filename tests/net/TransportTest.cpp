// The client's transport against the project's own map server on a free
// port of 127.0.0.1.

#include "net/ConnectionData.h"
#include "net/ConnectionError.h"
#include "net/HttpCodec.h"
#include "net/NetBase.h"
#include "net/TransportState.h"
#include "tools/mapserver/MapServer.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <string>

namespace {

using namespace voskletNet;

// Generous waits: they bound a broken test, never a passing one.
constexpr float kWait = 20.0f;

class Transport : public testing::Test {
protected:
    // Each test starts its own server, because the options are fixed when the server is built. The
    // connection data is filled in before the transport opens.
    void startServer(MapServer::Options options = MapServer::Options())
    {
        server = std::make_unique<MapServer>(std::string(), options);
        ASSERT_TRUE(server->start(0));
        data.setServerName("127.0.0.1");
        data.setCollection("default_collection");
        data.setLanguage("DE");
        data.setStateless(true);
        data.setHttp(true);
        // Port 0 lets the system choose, so port() is asked only after start() has succeeded.
        ASSERT_TRUE(client.openTransport("127.0.0.1", server->port()));
    }

    // The answer to one request, read back.
    ReceivedResource exchange(const std::string& type, const std::string& identifier)
    {
        // Takes the next packet that arrives as the answer, so no other request may be outstanding
        // when this is called.
        client.sendResourceRequest(type, identifier);
        ResourcePacket packet;
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and so fit only
        // void functions.
        EXPECT_TRUE(client.waitForPacket(packet, kWait));
        ReceivedResource resource;
        EXPECT_TRUE(packet.readHeader(resource));
        return resource;
    }

    // Declared first because the client is built on it. The members end in reverse order: server,
    // client, then this data.
    ClientConnectionData data;
    NetBase client { data };
    std::unique_ptr<MapServer> server;
};

TEST_F(Transport, KeepAliveIsAnswered)
{
    startServer();
    const ReceivedResource resource = exchange("keep-alive", "message");
    EXPECT_EQ(resource.type, "keep-alive");
    EXPECT_EQ(resource.identifier, "message");
    // The answer carries a header but no body, and decoding an empty body has to work.
    EXPECT_EQ(client.decodeResourceBody(resource).size(), 0u);
    EXPECT_GT(data.bytesSent.load(), 100u);
    EXPECT_GT(data.bytesReceived.load(), 100u);
    // The number in each line is the connection. The log also fixes the order: connected, request
    // read, answer sent.
    EXPECT_EQ(server->logLines(),
        (std::vector<std::string> { "connected 1", "request 1 keep-alive/message", "answered 1 keep-alive/message" }));
}

TEST_F(Transport, AnswersComeBackDecoded)
{
    MapServer::Options options;
    startServer(options);
    // Far more than a short answer, so the body has to survive encoding and decoding at this
    // length too.
    const std::string cell(150000, 'c');
    server->setAnswer("cell_request", "3 4 5 geometry", cell, 9, true);
    server->setAnswer("cell_request", "0 0 0 texturemap", "plain bytes", 2, false);
    std::vector<int> kinds;
    client.transport()->setProgressCallback([&](int kind, std::uint32_t, std::uint32_t) { kinds.push_back(kind); });
    ReceivedResource resource = exchange("cell_request", "3 4 5 geometry");
    EXPECT_EQ(resource.value, 9u);
    EXPECT_EQ(client.decodeResourceBody(resource).toString(), cell);
    resource = exchange("cell_request", "0 0 0 texturemap");
    EXPECT_EQ(client.decodeResourceBody(resource).toString(), "plain bytes");
    // Kind 3 is reported once for each finished answer, so two exchanges give two.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 3), 2);
}

TEST_F(Transport, TwoPacketsInOneWriteAndALargeOneInMany)
{
    startServer();
    const std::string first = MapServer::responseBytes(makeResourceAnswer("t", "1", 0, "").wireBytes());
    const std::string second = MapServer::responseBytes(ResourcePacket("empty").wireBytes());
    // One request is answered with two complete responses in a single write, so the client must
    // keep what follows the first packet and read the second from it.
    server->setRawAnswer("t", "pair", first + second);
    std::string big(300000, '\0');
    // A period of 251 does not line up with blocks whose size is a power of two, so a lost or
    // swapped block changes the content.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = char(i % 251);
    server->setAnswer("t", "big", big);

    client.sendResourceRequest("t", "pair");
    ResourcePacket a;
    ResourcePacket b;
    ASSERT_TRUE(client.waitForPacket(a, kWait));
    // No second request was sent: this packet comes from the bytes that arrived together with the
    // first.
    ASSERT_TRUE(client.waitForPacket(b, kWait));
    EXPECT_EQ(a.identifier(), "res");
    EXPECT_EQ(b.identifier(), "empty");
    EXPECT_EQ(b.payloadLength(), 0u);

    std::vector<int> kinds;
    // Set only after the pair has arrived, so the counts below belong to the large answer alone.
    client.transport()->setProgressCallback([&](int kind, std::uint32_t, std::uint32_t) { kinds.push_back(kind); });
    const ReceivedResource resource = exchange("t", "big");
    EXPECT_EQ(client.decodeResourceBody(resource).toString(), big);
    // Kind 2 comes while data arrives. More than two of them show that the 300000 bytes came in
    // several pieces, while kind 3 still comes once.
    EXPECT_GT(std::count(kinds.begin(), kinds.end(), 2), 2);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 3), 1);
}

// Requests queued faster than they go out leave together, and the answers
// queued behind each other on the server come back together: every one
// arrives, in order and whole, also where a large answer stands between
// small ones.
TEST_F(Transport, ManyRequestsInARowAreAnsweredInOrder)
{
    MapServer::Options options;
    options.holdAnswers = true;
    startServer(options);
    constexpr int kCount = 300;
    std::map<int, std::string> bodies;
    for (int i = 0; i < kCount; ++i) {
        // Six answers are large, at i = 7, 57, 107, 157, 207 and 257 with 100007 to 100257 bytes.
        // The others have 0 to 12 bytes, and i = 0 has an empty body.
        const std::size_t size = i % 50 == 7 ? 100000 + std::size_t(i) : std::size_t(i % 13);
        std::string body(size, '\0');
        // The content depends on i, so an answer that lands in its neighbour's place is noticed by
        // its bytes too.
        for (std::size_t b = 0; b < size; ++b)
            body[b] = char((b * 31 + std::size_t(i)) % 251);
        bodies[i] = body;
        server->setAnswer("t", std::to_string(i), body, std::uint32_t(i), i % 2 == 0);
    }
    for (int i = 0; i < kCount; ++i)
        ASSERT_TRUE(client.sendResourceRequest("t", std::to_string(i)));
    ASSERT_TRUE(client.flushTransport(kWait));
    // At least one request has reached the server before the answers are let go; the others may
    // still be on their way.
    ASSERT_TRUE(server->waitForRequests(1, kWait));
    server->releaseAnswers();
    std::deque<ResourcePacket> packets;
    // One call can bring several packets, which are added to the deque, so the loop goes by the
    // total and not by the number of calls.
    while (packets.size() < std::size_t(kCount))
        ASSERT_TRUE(client.waitForPackets(packets, kWait)) << packets.size() << " answers arrived";
    ASSERT_EQ(packets.size(), std::size_t(kCount));
    // Place i in the deque must hold answer i: identifier, value and body are checked against it.
    for (int i = 0; i < kCount; ++i) {
        ReceivedResource resource;
        ASSERT_TRUE(packets[std::size_t(i)].readHeader(resource));
        EXPECT_EQ(resource.identifier, std::to_string(i));
        EXPECT_EQ(resource.value, std::uint32_t(i));
        EXPECT_EQ(client.decodeResourceBody(resource).toString(), bodies[i]) << i;
    }
}

// Requests written out on the requesting thread travel in blocks of their
// own between packets queued one by one: every answer comes back, in the
// order of the queue, whatever the blocks' sizes.
TEST_F(Transport, RequestsWrittenTogetherKeepTheirPlaceAmongPackets)
{
    MapServer::Options options;
    options.holdAnswers = true;
    startServer(options);
    std::vector<std::string> order;
    std::vector<std::string> together;
    for (int i = 0; i < 3000; ++i) {
        const std::string name = std::to_string(i);
        server->setAnswer("t", name, std::string(std::size_t(i % 7), 'b'), std::uint32_t(i), false);
        // At i = 999 the block holds the names 0 to 998 and goes out first, then 999 follows as a
        // packet of its own. This happens three times, so blocks and single packets alternate.
        if (i % 1000 == 999) {
            ASSERT_TRUE(client.queueResourceRequests("t", together));
            ASSERT_TRUE(client.sendResourceRequest("t", name));
            // Emptied after use, or the next block would ask for the same names again.
            together.clear();
        } else {
            together.push_back(name);
        }
        order.push_back(name);
    }
    ASSERT_TRUE(client.flushTransport(kWait));
    ASSERT_TRUE(server->waitForRequests(1, kWait));
    server->releaseAnswers();
    std::deque<ResourcePacket> packets;
    while (packets.size() < order.size())
        ASSERT_TRUE(client.waitForPackets(packets, kWait)) << packets.size() << " answers arrived";
    ASSERT_EQ(packets.size(), order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        ReceivedResource resource;
        ASSERT_TRUE(packets[i].readHeader(resource));
        // ASSERT stops at the first answer out of place; one shift would otherwise report
        // thousands of failures.
        ASSERT_EQ(resource.identifier, order[i]);
        EXPECT_EQ(client.decodeResourceBody(resource).toString(), std::string(i % 7, 'b'));
    }
}

TEST_F(Transport, SilentServerTimesOut)
{
    MapServer::Options options;
    options.silent = true;
    startServer(options);
    // Much shorter than kWait, so it is the client's own time-out that ends the wait and not the
    // 20 seconds given to waitForPacket().
    client.setTimeout(0.3f);
    client.sendResourceRequest("keep-alive", "message");
    ResourcePacket packet;
    try {
        client.waitForPacket(packet, kWait);
        FAIL() << "no time-out";
    } catch (const ConnectionError& e) {
        EXPECT_EQ(e.code(), 200);
        EXPECT_STREQ(e.what(), "Timeout occurred");
    }
    // The error stays for every later caller.
    EXPECT_THROW(client.sendResourceRequest("keep-alive", "message"), ConnectionError);
}

TEST_F(Transport, StoppedThreadRefusesWork)
{
    startServer();
    // A full exchange first, so the errors below come from the stop and not from a transport that
    // had not worked yet.
    exchange("keep-alive", "message");
    client.transport()->stop();
    // The second round shows that the refusal lasts and is not used up by the first caller.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            client.sendResourceRequest("keep-alive", "message");
            FAIL();
        } catch (const ConnectionError& e) {
            EXPECT_EQ(e.code(), 100);
            EXPECT_STREQ(e.what(), "Thread not running anymore.");
        }
    }
    // Without any transport.
    ClientConnectionData other;
    // No transport was opened on this one. The code is again 100, but the text differs from that
    // of a stopped thread.
    NetBase unconnected(other);
    ResourcePacket packet;
    try {
        unconnected.waitForPacket(packet, 1.0f);
        FAIL();
    } catch (const ConnectionError& e) {
        EXPECT_EQ(e.code(), 100);
        EXPECT_STREQ(e.what(), "Send/Receive thread not running.");
    }
}

TEST_F(Transport, Http10ServerGetsOneRequestAtATime)
{
    MapServer::Options options;
    options.http10 = true;
    startServer(options);
    exchange("keep-alive", "message"); // the client learns the server's version
    // Learned from the first answer. From then on the client sends one request and waits for its
    // answer before the next.
    EXPECT_FALSE(data.serverSpeaksHttp11);
    // While the answer to a is held, b must not leave.
    server->holdAnswers();
    client.sendResourceRequest("t", "a");
    client.sendResourceRequest("t", "b");
    // The server's count includes the keep-alive, so 2 means the keep-alive and a. Waiting for 3
    // would time out while the answer to a is held.
    ASSERT_TRUE(server->waitForRequests(2, kWait));
    server->releaseAnswers();
    ResourcePacket packet;
    ASSERT_TRUE(client.waitForPacket(packet, kWait));
    ASSERT_TRUE(client.waitForPacket(packet, kWait));
    const std::vector<std::string> lines = server->logLines();
    // Gives the line's position, or the number of lines if it is missing.
    const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    // A missing line for b would sit behind everything and pass the comparison below, so its
    // presence is checked first.
    ASSERT_LT(at("request 1 t/b"), std::ptrdiff_t(lines.size()));
    EXPECT_GT(at("request 1 t/b"), at("answered 1 t/a"));
}

// Requests written out together while the client still took the server
// for one that takes many go one at a time once it knows better.
TEST_F(Transport, RequestsWrittenTogetherWaitForTheirTurnAtAnHttp10Server)
{
    MapServer::Options options;
    options.http10 = true;
    startServer(options);
    exchange("keep-alive", "message");
    // Held only after the first exchange, which needs its answer to teach the client the version.
    server->holdAnswers();
    client.sendResourceRequest("t", "a");
    ASSERT_TRUE(server->waitForRequests(2, kWait));
    // The transport is done with a (the server may read it before the
    // client's thread has counted it as sent): only b and c are told below.
    ASSERT_TRUE(client.flushTransport(kWait));
    // The answer to a is held: the client may not send; it believes (as
    // before its first answer) that the server takes many.
    data.serverSpeaksHttp11 = true;
    ASSERT_TRUE(client.queueResourceRequests("t", { "b", "c" }));
    // Each request is told as it leaves on its own.
    std::atomic<int> told { 0 };
    // Set after a has been counted as sent, so b and c alone are told and the count ends at 2.
    client.transport()->setSentCallback([&] { ++told; });
    server->releaseAnswers();
    ResourcePacket packet;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(client.waitForPacket(packet, kWait)) << i;
    // The answer to a corrected the belief set above, before b and c went out.
    EXPECT_FALSE(data.serverSpeaksHttp11);
    EXPECT_EQ(told.load(), 2);
    const std::vector<std::string> lines = server->logLines();
    const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    ASSERT_LT(at("request 1 t/c"), std::ptrdiff_t(lines.size()));
    // The full order is a answered, b requested, b answered, c requested, so the block was taken
    // apart into single requests.
    EXPECT_GT(at("request 1 t/b"), at("answered 1 t/a"));
    EXPECT_GT(at("request 1 t/c"), at("answered 1 t/b"));
    EXPECT_TRUE(client.flushTransport(kWait));
}

TEST_F(Transport, WithoutKeepAliveEveryAnswerHasItsConnection)
{
    MapServer::Options options;
    options.keepAlive = false;
    startServer(options);
    // The server closes after each answer, so the client has to open a new connection for each
    // round without being told to.
    for (int i = 0; i < 3; ++i)
        exchange("keep-alive", "message");
    // The client has noticed the closing and must not put a second request on a connection that is
    // about to end.
    EXPECT_TRUE(data.serverClosesConnection);
    // Two more queued at once: still one per connection.
    client.sendResourceRequest("t", "x");
    client.sendResourceRequest("t", "y");
    ResourcePacket packet;
    ASSERT_TRUE(client.waitForPacket(packet, kWait));
    ASSERT_TRUE(client.waitForPacket(packet, kWait));
    std::map<int, int> requestsPerConnection;
    for (const MapServer::Event& event : server->events())
        if (event.kind == MapServer::Event::Request)
            ++requestsPerConnection[event.connection];
    // Three exchanges and the two requests queued together: five requests on five connections.
    EXPECT_EQ(requestsPerConnection.size(), 5u);
    for (const auto& entry : requestsPerConnection)
        EXPECT_EQ(entry.second, 1) << "connection " << entry.first;
}

TEST_F(Transport, ErrorStatusReachesTheCaller)
{
    MapServer::Options options;
    options.errorStatus = 503;
    startServer(options);
    client.sendResourceRequest("keep-alive", "message");
    ResourcePacket packet;
    try {
        client.waitForPacket(packet, kWait);
        FAIL();
    } catch (const ConnectionError& e) {
        // The HTTP status 503 itself is not the code; the caller gets the client's own number 12.
        EXPECT_EQ(e.code(), 12);
    }
}

// The write callback for libcurl. The data has no terminator, so the length is passed to append(),
// and the return value must equal the bytes offered or libcurl ends the transfer with an error.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

TEST_F(Transport, PlainHttpClientGetsAResource)
{
    // The client's keep-alive GET, sent by libcurl's own HTTP client: an
    // independent check of both roles.
    startServer();
    SendState send;
    send.current = makeResourceRequest("keep-alive", "message");
    // The client's codec builds the request target, so the server sees the same request as from
    // the real transport.
    const std::string target = data.httpCodec()->requestTarget(send.current);
    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    std::string body;
    const std::string url = "http://127.0.0.1:" + std::to_string(server->port()) + "/";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Sent as it stands in place of the URL's path; the URL above supplies only the host and port.
    curl_easy_setopt(curl, CURLOPT_REQUEST_TARGET, target.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, data.httpCodec()->userAgent().c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
    // Keeps libcurl from using signals for its time-outs, which matters in a process with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
    // Has to be a long, because libcurl writes the response code through a pointer to long.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    EXPECT_EQ(status, 200);
    PacketHeader header;
    ASSERT_TRUE(header.decode(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    // The body is 8 bytes of header, then the identifier, then the payload, with nothing left
    // over.
    ASSERT_EQ(body.size(), 8u + header.idLength + header.packetLength);
    ResourcePacket packet(body.substr(8, header.idLength));
    // The payload starts after the 8 header bytes and the identifier; both lengths come from the
    // decoded header.
    packet.addChunk(SharedByteBufferRef::copyOf(body.data() + 8 + header.idLength, header.packetLength));
    ReceivedResource resource;
    ASSERT_TRUE(packet.readHeader(resource));
    EXPECT_EQ(resource.type, "keep-alive");
    EXPECT_EQ(resource.identifier, "message");
}

TEST(PlainTransport, ResetByThePeerIsCode14)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    // The port stays 0 from the initialiser, so bind() picks a free one.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    // Reads the chosen port back into address, which the connect below then uses.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
    // The listening socket's backlog completes the connection, so connect() returns before
    // accept() is called and one thread can play both sides.
    ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    ::close(listener);

    ServerConnectionData data;
    SendReceiveThread transport(accepted, data);
    // The transport is running before the peer resets, so the error comes up in its thread and has
    // to be carried over to the waiting caller.
    ASSERT_TRUE(transport.start());
    // A close with a zero linger time resets the connection.
    const linger abort { 1, 0 };
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(peer);
    ResourcePacket packet;
    try {
        transport.waitForPacket(packet, kWait);
        FAIL() << "no error";
    } catch (const ConnectionError& e) {
        // A reset has its own code, 14, different from the 200 of a time-out and the 100 of a
        // stopped thread.
        EXPECT_EQ(e.code(), 14) << e.what();
        EXPECT_STREQ(e.what(), "ERR_UNKNOWN");
    }
}

} // namespace
