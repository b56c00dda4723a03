// The receive state machine fed by a scripted transport: each receive hook
// call hands over the next scripted piece.

#include "net/ConnectionData.h"
#include "net/ConnectionError.h"
#include "net/HttpCodec.h"
#include "net/SendReceiveThread.h"
#include "tests/CapturedLog.h"
#include "tools/mapserver/MapServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using namespace voskletNet;

// Feeds the receive state machine from strings instead of a network and checks which packets it
// queues, what it holds meanwhile and which errors it raises. A test fills pieces, calls
// receiveStep, which reaches the script through the overridden receive hook, then empties the
// receive queue with drain. The client tests build their streams with answer or by hand, while the
// last test plays the server and also reads what sendStep put into sent. ScriptedTransport keeps a
// reference to the script's state only through its own members, so each case starts with a fresh
// one.
class ScriptedTransport : public SendReceiveThread {
public:
    explicit ScriptedTransport(ConnectionData& data)
        : SendReceiveThread(-1, data)
    {
    }
    // Each entry is the most one receive call hands over, so the cuts between entries are the cuts
    // the state machine sees. A test's loop ends when this is empty.
    std::deque<std::string> pieces;
    std::string sent;

    // Opens the protected receive state for reading, so tests can check payloadReceived, buffer
    // capacity and unread bytes between steps.
    const ReceiveState& state() const { return m_receive; }

protected:
    // Copies at most one piece to buffer + position and moves position on. True means the
    // requested length is reached; false means a short read, as when a 333-byte piece meets a
    // larger request. With an empty script position stays put, which stands for a connection with
    // nothing to read at the moment.
    bool receive(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& position) override
    {
        if (pieces.empty() || position >= length)
            return position >= length;
        std::string& piece = pieces.front();
        // A piece larger than the room left is split: only what fits is copied, and the rest stays
        // at the front for the next call.
        const std::uint32_t n = std::uint32_t(std::min<std::size_t>(piece.size(), length - position));
        std::memcpy(buffer + position, piece.data(), n);
        position += n;
        piece.erase(0, n);
        // A used-up piece has to go at once, because the tests take an empty deque to mean that
        // everything was delivered.
        if (piece.empty())
            pieces.pop_front();
        return position == length;
    }
    // Takes everything from position to length in one call, so a send never stays half done and
    // sent holds the exact bytes in order.
    bool send(const std::uint8_t* data, std::uint32_t length, std::uint32_t& position) override
    {
        sent.append(reinterpret_cast<const char*>(data) + position, length - position);
        position = length;
        return true;
    }
};

// Connection data for the client role over HTTP. Tests declare it before the transport that
// receives it by reference, so it is destroyed after the transport.
struct HttpClientSide {
    ClientConnectionData data;
    HttpClientSide()
    {
        data.setServerName("127.0.0.1");
        data.setHttp(true);
    }
};

// One complete HTTP response around a resource answer of type "t" and id "i". Results can be
// joined to form a stream of back-to-back answers.
std::string answer(const std::string& body)
{
    return MapServer::responseBytes(makeResourceAnswer("t", "i", 0, body).wireBytes());
}

// Empties the receive queue in arrival order. The budget goes back to 0 after each packet, so what
// one pop leaves in it has no effect on the next.
std::vector<ResourcePacket> drain(SendReceiveThread& transport)
{
    std::vector<ResourcePacket> packets;
    ResourcePacket packet;
    float budget = 0.0f;
    while (transport.receiveQueue().pop(packet, budget)) {
        packets.push_back(packet);
        budget = 0.0f;
    }
    return packets;
}

// Both answers arrive in a single piece and a single step must queue both: the bytes behind the
// first packet have to be parsed without another read.
TEST(ReceiveState, TwoPacketsInOneReadAreBothQueued)
{
    HttpClientSide client;
    ScriptedTransport transport(client.data);
    transport.pieces.push_back(answer("first") + answer("second"));
    EXPECT_TRUE(transport.receiveStep());
    const std::vector<ResourcePacket> packets = drain(transport);
    ASSERT_EQ(packets.size(), 2u);
    ReceivedResource resource;
    ASSERT_TRUE(packets[1].readHeader(resource));
    EXPECT_EQ(resource.data.toString(resource.dataOffset), "second");
}

TEST(ReceiveState, PacketOverManyReadsIsJoined)
{
    HttpClientSide client;
    ScriptedTransport transport(client.data);
    // The factor 7 is odd, so the pattern runs through all 256 byte values, zeros and line ends
    // included, before it repeats. Since 333 is no multiple of 256, a lost or doubled piece would
    // shift the pattern and show.
    std::string body(20000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = char(i * 7);
    const std::string bytes = answer(body);
    for (std::size_t at = 0; at < bytes.size(); at += 333)
        transport.pieces.push_back(bytes.substr(at, 333));
    std::vector<int> kinds;
    transport.setProgressCallback([&](int kind, std::uint32_t, std::uint32_t) { kinds.push_back(kind); });
    int steps = 0;
    // The step limit turns a stalled state machine into a failed check instead of an endless loop.
    while (!transport.pieces.empty() && steps < 1000) {
        transport.receiveStep();
        ++steps;
    }
    const std::vector<ResourcePacket> packets = drain(transport);
    ASSERT_EQ(packets.size(), 1u);
    ReceivedResource resource;
    ASSERT_TRUE(packets[0].readHeader(resource));
    EXPECT_EQ(resource.data.toString(resource.dataOffset), body);
    // The stream is cut into more than 60 pieces, so kind 2 must be reported repeatedly while they
    // arrive; kind 3 must come once, as the last report.
    EXPECT_GT(std::count(kinds.begin(), kinds.end(), 2), 10);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 3), 1);
    EXPECT_EQ(kinds.back(), 3);
    EXPECT_EQ(client.data.bytesReceived.load(), 0u); // the scripted hook counts nothing
}

// A run of answers of a few KiB each, as a batch of cell answers arrives:
// the window fills to its end and keeps the start of the next answer (a
// response header or a packet header cut anywhere) when it reads again.
TEST(ReceiveState, RunOfAnswersAcrossWholeWindowsArrivesIntact)
{
    std::vector<std::string> bodies;
    std::string stream;
    for (int i = 0; i < 120; ++i) {
        // Sizes vary between 3000 and 7999 bytes, so that answers end at changing places in the
        // window: 3000 for i = 0, 3977 for i = 1, and 3862 for i = 6, where 5862 wraps to 862.
        std::string body(std::size_t(3000 + (i * 977) % 5000), '\0');
        // Adding i gives each body a different first byte, so swapped or repeated answers cannot
        // pass as equal.
        for (std::size_t b = 0; b < body.size(); ++b)
            body[b] = char(b * 13 + std::size_t(i));
        stream += answer(body);
        bodies.push_back(std::move(body));
    }
    // Reads of a whole window, of odd sizes and of single small pieces.
    for (const std::size_t piece : { std::size_t(ReceiveState::kBufferSize), std::size_t(4103), std::size_t(977) }) {
        SCOPED_TRACE(piece);
        HttpClientSide client;
        ScriptedTransport transport(client.data);
        for (std::size_t at = 0; at < stream.size(); at += piece)
            transport.pieces.push_back(stream.substr(at, piece));
        int steps = 0;
        while (!transport.pieces.empty() && steps < 10000) {
            transport.receiveStep();
            ++steps;
        }
        // The script is empty now, so this step can only finish what is already in the window.
        transport.receiveStep();
        const std::vector<ResourcePacket> packets = drain(transport);
        ASSERT_EQ(packets.size(), bodies.size());
        for (std::size_t i = 0; i < packets.size(); ++i) {
            ReceivedResource resource;
            ASSERT_TRUE(packets[i].readHeader(resource)) << i;
            EXPECT_EQ(resource.data.toString(resource.dataOffset), bodies[i]) << i;
        }
        // After the last answer no byte may be left over; a remainder would mean the packet bounds
        // were misjudged.
        EXPECT_EQ(transport.state().unreadCount(), 0u);
    }
}

// With a payload length of 0 the packet is complete as soon as its header is, and must not wait
// for bytes that do not follow.
TEST(ReceiveState, EmptyPayloadIsQueued)
{
    HttpClientSide client;
    ScriptedTransport transport(client.data);
    const ResourcePacket empty("x");
    transport.pieces.push_back(MapServer::responseBytes(empty.wireBytes()));
    EXPECT_TRUE(transport.receiveStep());
    const std::vector<ResourcePacket> packets = drain(transport);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].identifier(), "x");
    EXPECT_EQ(packets[0].payloadLength(), 0u);
}

TEST(ReceiveState, AnnouncedPayloadReservesNothingUntilItArrives)
{
    HttpClientSide client;
    ScriptedTransport transport(client.data);
    // A header announcing 100 MiB, followed by 10 bytes of it.
    std::string wire("\x06\x40\x00\x00\x00\x00\x00\x01r", 9);
    // The nine bytes of wire are the payload length 0x06400000 (104857600, which is 100 MiB), the
    // identifier length 1 and the identifier "r". The explicit count 9 is needed because the zero
    // bytes would otherwise end the string early.
    const std::string bytes = "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n\r\n" + wire + "0123456789";
    transport.pieces.push_back(bytes);
    EXPECT_TRUE(transport.receiveStep()); // every byte taken, the packet still open
    EXPECT_EQ(transport.state().payloadReceived, 10u);
    // The buffer must follow the 10 bytes that arrived, not the announced length.
    EXPECT_LE(transport.state().payload.capacity(), 4096u);
    EXPECT_TRUE(drain(transport).empty());
}

// A large payload is read straight into its own buffer once part of it has
// arrived: it comes out whole in any cut of the stream, and its buffer
// holds at most twice what arrived, whatever the header announces.
TEST(ReceiveState, ALargePayloadIsHeldAtMostTwiceWhatArrived)
{
    std::string body(3u << 20, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = char((i * 13) % 251);
    // The small second answer shows that reading into the payload's own buffer stops exactly at
    // its end: with 1 MiB pieces the last one holds the tail of the first body and all of "after".
    const std::string whole = answer(body) + answer("after");
    for (const std::size_t piece : { std::size_t(1000), std::size_t(70000), std::size_t(1u << 20) }) {
        SCOPED_TRACE(piece);
        HttpClientSide client;
        ScriptedTransport transport(client.data);
        for (std::size_t at = 0; at < whole.size(); at += piece)
            transport.pieces.push_back(whole.substr(at, piece));
        for (int step = 0; step < 100000 && !transport.pieces.empty(); ++step) {
            transport.receiveStep();
            const ReceiveState& state = transport.state();
            if (state.state == ReceiveState::Payload) {
                // Checked after each step while the payload is open: with 1 MiB received at most 2
                // MiB may be reserved. The floor of 65536 allows for a first buffer before much
                // has arrived.
                ASSERT_LE(state.payload.capacity(), std::max<std::uint32_t>(2 * state.payloadReceived, 65536));
            }
        }
        transport.receiveStep();
        const std::vector<ResourcePacket> packets = drain(transport);
        ASSERT_EQ(packets.size(), 2u);
        ReceivedResource resource;
        ASSERT_TRUE(packets[0].readHeader(resource));
        // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both 3 MiB strings on a
        // mismatch.
        EXPECT_TRUE(resource.data.toString(resource.dataOffset) == body);
        // The data spans the whole payload, including the fields in front of dataOffset, so its
        // size is the payload length and not the body's.
        EXPECT_EQ(resource.data.size(), packets[0].payloadLength());
        ASSERT_TRUE(packets[1].readHeader(resource));
        EXPECT_EQ(resource.data.toString(resource.dataOffset), "after");
    }
    // 100 MiB announced, 1 MiB sent.
    HttpClientSide client;
    ScriptedTransport transport(client.data);
    std::string wire("\x06\x40\x00\x00\x00\x00\x00\x01r", 9);
    transport.pieces.push_back("HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n\r\n" + wire);
    for (int i = 0; i < 16; ++i)
        transport.pieces.push_back(std::string(65536, 'x'));
    for (int step = 0; step < 100 && !transport.pieces.empty(); ++step)
        transport.receiveStep();
    // 16 pieces of 65536 bytes make 1 MiB, so the buffer may reach 2 MiB although 100 MiB were
    // announced.
    EXPECT_EQ(transport.state().payloadReceived, 1u << 20);
    EXPECT_LE(transport.state().payload.capacity(), 2u << 20);
    EXPECT_TRUE(drain(transport).empty());
}

// Each case must end in a ConnectionError with its own code. In the first, 1100 bytes follow the
// header, enough for the 1024-byte identifier, so the length itself is what gets refused and not a
// lack of data.
TEST(ReceiveState, InvalidHeadersEndTheConnection)
{
    struct Case {
        std::string bytes;
        int code;
    };
    const std::string ok = "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n\r\n";
    const Case cases[] = {
        { ok + std::string("\x00\x00\x00\x00\x00\x00\x04\x00", 8) + std::string(1100, 'x'), 0 }, // id 1024
        { ok + std::string("\x08\x00\x00\x00\x00\x00\x00\x01r", 9), 256 }, // 128 MiB: malformed, told as too large
        { "HTTP/1.1 404 Not Found\r\n\r\n", 10 },
        { "HTTP/1.1 200 OK\r\nX: " + std::string(3000, 'x'), 12 }, // never fits the window
    };
    for (const Case& c : cases) {
        HttpClientSide client;
        ScriptedTransport transport(client.data);
        transport.pieces.push_back(c.bytes);
        testsupport::CapturedLog log(0);
        try {
            // The error may need more than one step to appear. The failure below is reached only
            // if none of the ten steps throws.
            for (int i = 0; i < 10; ++i)
                transport.receiveStep();
            ADD_FAILURE() << "no error";
        } catch (const ConnectionError& e) {
            EXPECT_EQ(e.code(), c.code) << e.what();
        }
    }
}

TEST(ReceiveState, ServerRoleReadsRequestsBackToBack)
{
    ClientConnectionData client;
    client.setServerName("h");
    client.setCollection("c");
    client.setLanguage("l");
    client.setStateless(true);
    client.setHttp(true);
    std::string requests;
    for (const char* id : { "one", "two", "three" }) {
        // A new SendState for each request, so nothing of the previous one carries over into the
        // next text.
        SendState send;
        send.current = makeResourceRequest("cell_request", id);
        client.httpCodec()->buildRequest(send);
        requests += send.httpText;
    }
    // Left without any settings: the stateless flag and the collection checked below can only come
    // from the requests read.
    ServerConnectionData server;
    ScriptedTransport transport(server);
    for (std::size_t at = 0; at < requests.size(); at += 50)
        transport.pieces.push_back(requests.substr(at, 50));
    for (int i = 0; i < 100 && !transport.pieces.empty(); ++i)
        transport.receiveStep();
    transport.receiveStep();
    const std::vector<ResourcePacket> packets = drain(transport);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_TRUE(server.stateless());
    EXPECT_EQ(server.collection(), "c");
    // The third packet is read, as it depends on both earlier requests having ended at the right
    // byte. Type and id are read in the order they were written.
    PacketReader reader(packets[2].chunk(0));
    std::string type, id;
    ASSERT_TRUE(reader.readString(type) && reader.readString(id));
    EXPECT_EQ(id, "three");

    // Its answer: the response header and the packet.
    transport.queuePacket(makeResourceAnswer("cell_request", "three", 1, "b"));
    EXPECT_TRUE(transport.sendStep());
    EXPECT_EQ(transport.sent.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    // The packet's wire bytes must follow the blank line directly and unchanged.
    EXPECT_NE(transport.sent.find("\r\n\r\n" + makeResourceAnswer("cell_request", "three", 1, "b").wireBytes()),
        std::string::npos);
}

} // namespace
