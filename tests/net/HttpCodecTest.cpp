/*
 * Builds HTTP requests and answers with HttpCodec and checks their text, then feeds such text,
 * whole, cut or spoiled, back through the parser. Outgoing text is made in a SendState from its
 * current packet, and incoming bytes go into a ReceiveState, whose unread part shows what the
 * codec consumed. The connection data object supplies names, flags and version, hands out the
 * codec once HTTP is switched on, and takes up what parsing learns about the peer. Client and
 * server objects meet only through these byte strings, with no socket between them. Failures
 * arrive as ConnectionError, so many cases compare just its numeric code.
 */
#include "net/ConnectionData.h"
#include "net/ConnectionError.h"
#include "net/HttpCodec.h"
#include "net/Packet.h"
#include "net/TransportState.h"
#include "tests/CapturedLog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace voskletNet;

struct Client {
    ClientConnectionData data;
    Client()
    {
        data.setServerName("S");
        data.setCollection("C");
        data.setLanguage("L");
        data.setStateless(true);
        data.setHttp(true);
    }
    HttpCodec& codec() { return *data.httpCodec(); }
};

// Runs the action and turns a thrown ConnectionError into its code. An action that throws nothing
// yields -1000, which equals none of the expected codes, so a missing error fails the comparison.
// Exceptions of other types pass through and fail the test by themselves.
int codeOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ConnectionError& e) {
        return e.code();
    }
    return -1000;
}

// The wire form of this request has 40 bytes; two plus signs make it 42, which is 14 groups of
// three bytes and hence 56 base64 characters. The padding is added before encoding, so the text
// needs no '=' at its end.
TEST(HttpTunnel, KeepAliveRequest)
{
    Client client;
    SendState send;
    send.current = makeResourceRequest("keep-alive", "message");
    client.codec().buildRequest(send);
    const std::string base64 = HttpCodec::encodeBase64(send.current.wireBytes() + "++");
    ASSERT_EQ(base64.size(), 56u);
    EXPECT_EQ(base64.find('='), std::string::npos);
    EXPECT_EQ(send.httpText,
        "GET http://S/C/L/" + base64 + " HTTP/1.1\r\nHost: S\r\n"
        "User-Agent: voskletClient1.1.1.0(stateless HTTP)\r\n\r\n");
}

// The packet header takes 8 bytes, so the first case is 8 + 1 + 16 = 25 bytes and needs two plus
// signs to reach 27, the next multiple of three. A length that is already a multiple gets none.
TEST(HttpTunnel, PaddingMakesWholeBase64Groups)
{
    // Wire lengths 25, 26, 27: an identifier of one byte and 16, 17, 18
    // payload bytes.
    const std::pair<std::uint32_t, std::size_t> cases[] = { { 16, 2 }, { 17, 1 }, { 18, 0 } };
    for (const auto& [payload, pluses] : cases) {
        ResourcePacket packet("x");
        packet.addChunk(SharedByteBufferRef::copyOf(std::string(payload, 'p').data(), payload));
        const std::string wire = packet.wireBytes();
        const std::string padded = HttpCodec::padded(wire);
        EXPECT_EQ(padded, wire + std::string(pluses, '+'));
        const std::string text = HttpCodec::encodeBase64(padded);
        // Four characters for each three bytes, without remainder: 27 padded bytes give 36
        // characters, and 36 * 3 equals 27 * 4.
        EXPECT_EQ(text.size() * 3, padded.size() * 4);
        // Decoding gives back the padded bytes, not the wire bytes: the plus signs are still
        // there, and it takes the lengths in the packet header to tell where the packet ends.
        EXPECT_EQ(HttpCodec::decodeBase64(text), padded);
    }
}

// One codec follows the data it belongs to: the flag is changed after the codec was first used,
// and the next User-Agent must already show the new value.
TEST(HttpTunnel, UserAgentForms)
{
    ClientConnectionData data;
    data.setHttp(true);
    EXPECT_EQ(data.httpCodec()->userAgent(), "voskletClient1.1.1.0(stateful HTTP)");
    data.setStateless(true);
    EXPECT_EQ(data.httpCodec()->userAgent(), "voskletClient1.1.1.0(stateless HTTP)");
    // A stateful target names only the server.
    data.setStateless(false);
    data.setServerName("host");
    const std::string target = data.httpCodec()->requestTarget(makeResourceRequest("a", "b"));
    // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
    // base64 text behind it is left open here.
    EXPECT_EQ(target.rfind("http://host/", 0), 0u);
}

// A receive state holding the given bytes.
ReceiveState holding(const std::string& bytes)
{
    ReceiveState state;
    // The bytes must fit into the receive window; a text that is too long is reported here and not
    // as a puzzling parse result later.
    EXPECT_TRUE(state.append(bytes.data(), std::uint32_t(bytes.size())));
    return state;
}

// Accepted headers are judged by what they leave in the connection data, refused ones by their
// code. The flags of the refused rows are not compared.
TEST(HttpTunnel, ResponseCheck)
{
    const std::string keepAlive = "Connection: keep-alive\r\n";
    struct Case {
        std::string header;
        int code; // 0: accepted
        bool http11;
        bool closes;
    };
    // Acceptance needs the status 200 with exactly the reason OK: "200 Okay" ends with 12, like a
    // 503. The statuses 400, 404 and 504 have codes of their own, and a first line that is not
    // HTTP gives 8. An answer without a keep-alive line counts as one after which the server
    // closes, even under HTTP/1.1.
    const Case cases[] = {
        { "HTTP/1.1 200 OK\r\n" + keepAlive + "\r\n", 0, true, false },
        { "HTTP/1.0 200 OK\r\n" + keepAlive + "\r\n", 0, false, false },
        { "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n", 0, true, true },
        { "HTTP/1.1 200 Okay\r\n\r\n", 12, true, false },
        { "HTTP/1.1 503 Service Unavailable\r\n\r\n", 12, true, false },
        { "HTTP/1.1 404 Not Found\r\n\r\n", 10, true, false },
        { "HTTP/1.1 504 Gateway Timeout\r\n\r\n", 11, true, false },
        { "HTTP/1.1 400 Bad Request\r\n\r\n", 9, true, false },
        { "HTTX/1.1 200 OK\r\n\r\n", 8, true, false },
        { "\r\n\r\n", 8, true, false },
    };
    for (const Case& c : cases) {
        Client client;
        // BODY stands for the packet bytes that arrive in the same read as the header. Parsing
        // must stop right behind the blank line and leave them unread.
        ReceiveState state = holding(c.header + "BODY");
        testsupport::CapturedLog log(0);
        if (c.code == 0) {
            EXPECT_TRUE(client.codec().parseResponseHeader(state)) << c.header;
            EXPECT_EQ(state.unread(), "BODY");
            EXPECT_EQ(client.data.serverSpeaksHttp11.load(), c.http11) << c.header;
            EXPECT_EQ(client.data.serverClosesConnection.load(), c.closes) << c.header;
        } else {
            EXPECT_EQ(codeOf([&] { client.codec().parseResponseHeader(state); }), c.code) << c.header;
        }
    }
}

// Whatever a peer sends reaches the log in its printable form: a terminal
// escape in an answer or a request would act on the screen of whoever
// follows the log.
TEST(HttpTunnel, PeerBytesReachTheLogOnlyInPrintableForm)
{
    const std::string escape = "\x1b[2J\x1b]0;owned\x07\x9b\xff";
    // Tells whether a log text holds a byte outside printable ASCII. The newline is allowed,
    // because the log itself ends its lines with it; 0x7f and everything above count as control
    // bytes, which covers the 0x9b and 0xff of the escape string.
    auto controlIn = [](const std::string& log) {
        for (const unsigned char c : log)
            if ((c < 0x20 && c != '\n') || c >= 0x7f)
                return true;
        return false;
    };
    const std::string answers[] = {
        escape + "HTTP/1.1 200 OK\r\n\r\n",
        "HTTP/1.1 404 " + escape + "\r\n\r\n",
        "HTTP/1.1 504 Gateway Timeout\r\nX: " + escape + "\r\n\r\n",
        "HTTP/1.1 200 OK\r\nX: " + escape, // incomplete
    };
    for (const std::string& answer : answers) {
        Client client;
        ReceiveState state = holding(answer);
        testsupport::CapturedLog log(10);
        // Some of these answers are refused by an exception and the incomplete one is not, so the
        // outcome is ignored here. What counts is the text logged on the way, which must exist and
        // be printable.
        try {
            client.codec().parseResponseHeader(state);
        } catch (const ConnectionError&) {
        }
        const std::string text = log.take();
        EXPECT_FALSE(text.empty()) << answer;
        EXPECT_FALSE(controlIn(text)) << text;
    }
    const std::string requests[] = {
        "GET /" + escape + "\r\n\r\n",
        "GET " + escape + " HTTP/1.1\r\n\r\n",
    };
    for (const std::string& request : requests) {
        ServerConnectionData server;
        server.setHttp(true);
        ReceiveState state = holding(request);
        testsupport::CapturedLog log(10);
        EXPECT_EQ(codeOf([&] { server.httpCodec()->parseRequest(state); }), 256);
        const std::string text = log.take();
        EXPECT_FALSE(text.empty()) << request;
        EXPECT_FALSE(controlIn(text)) << text;
    }
}

// An incomplete header is no error: the parser returns false, consumes nothing and raises the
// number of bytes it needs to one more than it has, here 20 + 1 = 21. The caller reads on and
// parses again from the start of the header.
TEST(HttpTunnel, HeaderInTwoReadsAsksOneByteMore)
{
    Client client;
    const std::string header = "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n\r\n";
    ReceiveState state = holding(header.substr(0, 20));
    {
        testsupport::CapturedLog log(10);
        EXPECT_FALSE(client.codec().parseResponseHeader(state));
        EXPECT_NE(log.take().find("incomplete HTTP header"), std::string::npos);
    }
    EXPECT_EQ(state.needed, 21u);
    // The position must stay at 0, otherwise the second attempt would begin in the middle of the
    // status line.
    EXPECT_EQ(state.position, 0u);
    state.append(header.data() + 20, std::uint32_t(header.size() - 20));
    EXPECT_TRUE(client.codec().parseResponseHeader(state));
    EXPECT_EQ(state.unreadCount(), 0u);
}

// With the window full and no blank line in it, asking for one more byte could never be met. The
// parser therefore has to raise an error in the very case where it otherwise returns false.
TEST(HttpTunnel, HeaderBeyondTheWindowFailsAtOnce)
{
    Client client;
    // The text before the filler has 20 characters, so the filler of kWindowSize - 20 fills the
    // window to its last byte. Changing the prefix means changing the 20 as well.
    ReceiveState state = holding("HTTP/1.1 200 OK\r\nX: " + std::string(ReceiveState::kWindowSize - 20, 'x'));
    ASSERT_EQ(state.fill, ReceiveState::kWindowSize);
    EXPECT_EQ(codeOf([&] { client.codec().parseResponseHeader(state); }), 12);
}

// Takes the client's request text to a server object and checks that both ends agree on the packet
// and the mode. The slashes in the base64 text matter because the target is itself divided by
// slashes: cutting at the last one would lose the front of the packet.
TEST(HttpTunnel, ClientRequestParsesBackOnTheServer)
{
    for (const bool stateless : { true, false }) {
        // Payloads whose base64 text holds '/' characters as well.
        for (const std::string& identifier : { std::string("message"), std::string("\xff\xff\xfe\xfc", 4) }) {
            ClientConnectionData client;
            client.setServerName("127.0.0.1");
            client.setCollection("alps");
            client.setLanguage("EN");
            client.setStateless(stateless);
            client.setHttp(true);
            SendState send;
            send.current = makeResourceRequest("cell_request", identifier);
            client.httpCodec()->buildRequest(send);

            ServerConnectionData server;
            // The first byte alone, the G of GET, makes the server switch to HTTP. This has to
            // come before httpCodec() is used, since nothing else here switches it on.
            HttpCodec::recognisePeer(server, std::uint8_t(send.httpText[0]));
            ASSERT_TRUE(server.http());
            ReceiveState state = holding(send.httpText + "NEXT");
            ASSERT_TRUE(server.httpCodec()->parseRequest(state));
            EXPECT_EQ(server.stateless(), stateless);
            EXPECT_EQ(server.version(), 0x01010100u);
            if (stateless) {
                EXPECT_EQ(server.collection(), "alps");
                EXPECT_EQ(server.language(), "EN");
            }
            EXPECT_EQ(state.header.idLength, 7u);
            EXPECT_EQ(state.header.packetLength, send.current.payloadLength());
            // After parsing, the unread bytes are the decoded packet without its 8 header bytes,
            // which went into state.header. The base64 padding is gone, and the start of a
            // following request stays untouched behind the packet.
            EXPECT_EQ(std::string(state.unread()), "res_req" + send.current.chunk(0).toString() + "NEXT");
        }
    }
}

TEST(HttpTunnel, ServerRefusesMalformedRequests)
{
    ClientConnectionData client;
    client.setServerName("h");
    client.setHttp(true);
    SendState send;
    send.current = makeResourceRequest("a", "b");
    client.httpCodec()->buildRequest(send);
    const std::string good = send.httpText;
    const std::size_t agentAt = good.find("voskletClient");
    const std::string target = "http://h/" + HttpCodec::encodeBase64(HttpCodec::padded(send.current.wireBytes()));

    // The first rows spoil the request line or the target: a wrong method, no version, no packet,
    // a base64 length that is no multiple of four, a character outside the alphabet. The cut row
    // announces 17 bytes of identifier and payload while one follows. The later rows keep the
    // client's own request line and spoil the User-Agent, and the last claims to be stateless
    // although its target lacks collection and language.
    const std::string requests[] = {
        "POST / HTTP/1.1\r\n\r\n",
        "GET /abcd\r\n\r\n",
        "GET http://h HTTP/1.1\r\n\r\n",
        "GET /abc HTTP/1.1\r\n\r\n",
        "GET /ab!d HTTP/1.1\r\n\r\n",
        "GET /AAAAAAAA HTTP/1.1\r\n\r\n", // a header of 6 bytes
        "GET /" + HttpCodec::encodeBase64(std::string("\0\0\0\x10\0\0\0\x01r", 9)) + " HTTP/1.1\r\n\r\n", // cut
        good.substr(0, agentAt) + "voskletClient1.1.1.256(stateful HTTP)\r\n\r\n",
        good.substr(0, agentAt) + "otherClient1.1.1.0(stateful HTTP)\r\n\r\n",
        good.substr(0, agentAt) + "voskletClient1.1.1.0(stately HTTP)\r\n\r\n",
        good.substr(0, agentAt) + "voskletClient1.1.1.0(stateful\r\n\r\n",
        good.substr(0, agentAt) + "voskletClient1.1.1.0(stateful binary)\r\n\r\n",
        good.substr(0, agentAt) + "voskletClient1.1.1(stateful HTTP)\r\n\r\n",
        "GET " + target + " HTTP/1.1\r\nUser-Agent: voskletClient1.1.1.0(stateless HTTP)\r\n\r\n",
    };
    for (const std::string& request : requests) {
        ServerConnectionData server;
        server.setHttp(true);
        ReceiveState state = holding(request);
        testsupport::CapturedLog log(0);
        EXPECT_EQ(codeOf([&] { server.httpCodec()->parseRequest(state); }), 256) << request;
    }
    // The fourth number 256: the message names it.
    ServerConnectionData server;
    // Each version number must fit into one byte, so 255 is the largest. The parser is called
    // directly here because the message, and not just the code, is compared.
    try {
        server.parseUserAgent("voskletClient1.1.1.256(stateful HTTP)");
        FAIL();
    } catch (const ConnectionError& e) {
        EXPECT_EQ(e.code(), 256);
        EXPECT_STREQ(e.what(), "Version number not encoded as expected: voskletClient1.1.1.256(stateful HTTP)");
    }
}

TEST(HttpTunnel, ResponseHeaderOfTheServer)
{
    ServerConnectionData server;
    server.setHttp(true);
    SendState send;
    send.current = makeResourceAnswer("t", "i", 0, "body");
    ASSERT_TRUE(send.header.fromPacket(send.current));
    server.httpCodec()->buildResponseHeader(send);
    // The Date line changes with the clock, so the header is compared in two pieces, up to the
    // date and from its GMT on.
    EXPECT_EQ(send.httpText.rfind("HTTP/1.1 200 OK\r\nServer: voskletHTTPServer/0.1.0.0 (Unix)\r\n"
                                  "Content-Type: application/octet-stream\r\nDate: ",
                  0),
        0u);
    // Content-Length counts the whole wire form of the packet, with its header and identifier, and
    // not merely the four bytes of the body text.
    EXPECT_NE(send.httpText.find(" GMT\r\nConnection: keep-alive\r\nCache-Control: no-cache,no-store\r\n"
                                 "Content-Length: "
            + std::to_string(send.current.wireBytes().size()) + "\r\n\r\n"),
        std::string::npos);

    // What the client makes of it, in both of the server's other styles.
    server.responseStyle = { false, false };
    server.httpCodec()->buildResponseHeader(send);
    Client client;
    ReceiveState state = holding(send.httpText);
    EXPECT_TRUE(client.codec().parseResponseHeader(state));
    EXPECT_FALSE(client.data.serverSpeaksHttp11);
    EXPECT_TRUE(client.data.serverClosesConnection);
}

// The request as a proxy forwards it: the server's port in the target and
// in Host wherever it is not 80, and the proxy's credentials when the proxy
// has them (only through a proxy, never to the server itself).
TEST(HttpTunnel, RequestsNameTheServersPortAndCarryTheProxysCredentials)
{
    struct Case {
        int port;
        std::string proxy;
        std::string credentials;
        std::string authority;
        std::string authorization; // the header's line, empty: none
    };
    // The ports 0 and 80 are left out of the authority, others are appended. The last row has
    // credentials but no proxy and must therefore produce no authorization line.
    const Case cases[] = {
        { 0, "", "", "127.0.0.1", "" },
        { 80, "", "", "127.0.0.1", "" },
        { 8080, "", "", "127.0.0.1:8080", "" },
        { 41234, "127.0.0.1", "", "127.0.0.1:41234", "" },
        { 41234, "127.0.0.1", "skier:geheim", "127.0.0.1:41234",
            "Proxy-Authorization: Basic " + HttpCodec::encodeBase64("skier:geheim") + "\r\n" },
        { 80, "proxy.local", "skier:geheim", "127.0.0.1",
            "Proxy-Authorization: Basic " + HttpCodec::encodeBase64("skier:geheim") + "\r\n" },
        { 41234, "", "skier:geheim", "127.0.0.1:41234", "" },
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.port) + " via '" + c.proxy + "'";
        Client client;
        client.data.setServerName("127.0.0.1");
        client.data.setServerPort(c.port);
        client.data.proxyHost = c.proxy;
        client.data.proxyPort = c.proxy.empty() ? 0 : 3128;
        client.data.proxyCredentials = c.credentials;
        SendState send;
        send.current = makeResourceRequest("cell_request", "1 2 3 geometry");
        client.codec().buildRequest(send);
        const std::string& text = send.httpText;
        // The path follows the authority directly in the compared prefix, so a superfluous ":80"
        // would fail here, as it would before the line end in the Host check.
        EXPECT_EQ(text.rfind("GET http://" + c.authority + "/C/L/", 0), 0u) << what << ": " << text;
        EXPECT_NE(text.find("\r\nHost: " + c.authority + "\r\n"), std::string::npos) << what << ": " << text;
        if (c.authorization.empty())
            EXPECT_EQ(text.find("Proxy-Authorization"), std::string::npos) << what << ": " << text;
        else
            EXPECT_NE(text.find("\r\n" + c.authorization), std::string::npos) << what << ": " << text;
        // The blank line must close the header whether or not the optional authorization line was
        // written.
        EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n") << what;

        // The map server takes it as its own request.
        ServerConnectionData server;
        HttpCodec::recognisePeer(server, std::uint8_t(text[0]));
        ReceiveState state = holding(text);
        ASSERT_TRUE(server.httpCodec()->parseRequest(state)) << what;
        EXPECT_EQ(server.collection(), "C") << what;
        EXPECT_EQ(state.header.idLength, 7u) << what;
    }
}

// A connection's codec keeps the parts of its texts that repeat: each text
// must still be the one its packet and the connection data as they stand
// make.
TEST(HttpTunnel, TextsOfOneConnectionFollowEachPacketAndTheDataAsTheyChange)
{
    Client client;
    // Puts the text together from the codec's single parts. The port is never set in this test, so
    // the Host line is the bare server name.
    const auto expected = [&](const ResourcePacket& packet) {
        return "GET " + client.codec().requestTarget(packet) + " HTTP/1.1\r\nHost: " + client.data.serverName()
            + "\r\nUser-Agent: " + client.codec().userAgent() + "\r\n\r\n";
    };
    // The changes add up, since all act on the same client: the last round has the new name, the
    // stateful mode and the new version together. The empty first one covers the data as
    // constructed.
    const std::function<void()> changes[] = {
        [] {},
        [&] { client.data.setServerName("other.example"); },
        [&] { client.data.setStateless(false); },
        [&] { client.data.setVersion(0x02030405u); },
    };
    SendState send;
    for (const auto& change : changes) {
        change();
        for (const std::string& identifier : { std::string("1 2 3 geometry"), std::string("12 345 9 geometry") }) {
            send.current = makeResourceRequest("cell_request", identifier);
            client.codec().buildRequest(send);
            EXPECT_EQ(send.httpText, expected(send.current));
            // The word in front shows that appendRequest adds to the text it is given and does not
            // replace it.
            std::string appended = "before";
            client.codec().appendRequest(send.current, appended);
            EXPECT_EQ(appended, "before" + expected(send.current));
        }
        // Written out without the packet (as a requesting thread does): the
        // same bytes, for each length of padding.
        const HttpCodec::RequestParts parts = client.codec().requestParts();
        for (const std::string& identifier : { std::string(), std::string("1"), std::string("12"),
                 std::string("3 4 5 geometry"), std::string(700, 'i') }) {
            const ResourcePacket packet = makeResourceRequest("cell_request", identifier);
            std::string wire;
            ASSERT_TRUE(appendResourceRequestWire("cell_request", identifier, wire));
            EXPECT_EQ(wire, packet.wireBytes());
            std::string written = "before";
            HttpCodec::appendRequestText(parts, wire, written);
            EXPECT_EQ(written, "before" + expected(packet)) << identifier.size();
        }
    }

    // The server: requests one after the other on one connection, the
    // User-Agent read once; one that changes it to a wrong one is refused.
    Client stateless;
    ServerConnectionData server;
    server.setHttp(true);
    std::string good;
    for (const std::string& identifier : { std::string("a"), std::string("a longer identifier") }) {
        send.current = makeResourceRequest("cell_request", identifier);
        stateless.codec().buildRequest(send);
        good = send.httpText;
        ReceiveState state = holding(good);
        ASSERT_TRUE(server.httpCodec()->parseRequest(state));
        EXPECT_EQ(std::string(state.unread()), "res_req" + send.current.chunk(0).toString());
    }
    const std::size_t agentAt = good.find("voskletClient");
    ReceiveState state = holding(good.substr(0, agentAt) + "voskletClient1.1.1.256(stateless HTTP)\r\n\r\n");
    testsupport::CapturedLog log(0);
    EXPECT_EQ(codeOf([&] { server.httpCodec()->parseRequest(state); }), 256);
    // The refused User-Agent must not remain as the remembered one: the same server object has to
    // accept the good request again.
    state = holding(good);
    EXPECT_TRUE(server.httpCodec()->parseRequest(state));

    // Answers of different lengths in a row, then in the other style.
    for (const bool keepAlive : { true, false }) {
        server.responseStyle = { true, keepAlive };
        // The lengths go up and then down, so that digits left over from a longer Content-Length
        // would show.
        for (const std::string& body : { std::string(5, 'b'), std::string(123456, 'b'), std::string() }) {
            send.current = makeResourceAnswer("t", "i", 0, body);
            ASSERT_TRUE(send.header.fromPacket(send.current));
            server.httpCodec()->buildResponseHeader(send);
            const std::string end = std::string(keepAlive ? "keep-alive" : "close")
                + "\r\nCache-Control: no-cache,no-store\r\nContent-Length: "
                + std::to_string(send.current.wireBytes().size()) + "\r\n\r\n";
            // Without this check a text shorter than the expected end would make the subtraction
            // below wrap around, and substr would throw.
            ASSERT_GE(send.httpText.size(), end.size());
            EXPECT_EQ(send.httpText.substr(send.httpText.size() - end.size()), end);
        }
    }
}

} // namespace
