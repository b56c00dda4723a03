/*
 * Translates between packets and HTTP/1.x text for both ends of a connection. A client's packet is
 * serialised, filled up to a multiple of three bytes, base64-encoded and sent as the path of a GET
 * request; the server side cuts that path out, decodes it and puts the packet's body back into the
 * receive window. For responses only the header text is built or checked here. The parsers return
 * false while the header's end has not arrived and throw ConnectionError for what they refuse.
 * Even const methods change the shared scratch string and the cached frames, so one codec must not
 * serve two threads at once.
 */
#include "net/HttpCodec.h"

#include "foundation/Log.h"
#include "foundation/PrintableBytes.h"
#include "net/ConnectionData.h"
#include "net/ConnectionError.h"
#include "net/Packet.h"
#include "net/TransportState.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

namespace voskletNet {

namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";

[[noreturn]] void malformed(const std::string& message)
{
    throw ConnectionError(message, ConnectionError::MalformedData);
}

// Asks for one byte more than is there, since the length of a header is unknown until its end is
// found. With the window already full that sum exceeds kWindowSize and the wait could not end, so
// the caller's failure code is thrown instead.
void incompleteHeader(ReceiveState& state, int failureCode)
{
    logging::warning(logging::Normal)
        << "incomplete HTTP header as such packets are usually small this should rarely happen. partial message: "
        << logging::printable(state.unread());
    state.needed = state.unreadCount() + 1;
    if (state.needed > ReceiveState::kWindowSize)
        throw ConnectionError("HTTP header does not fit the receive window of "
                + std::to_string(ReceiveState::kWindowSize) + " bytes",
            failureCode);
}

// The stateless form's collection and language, or nothing.
struct TargetPath {
    bool stateless = false;
    std::string collection;
    std::string language;
    std::string base64;
};

// The packet's wire length named by the header at the start of decoded
// bytes, when decoded holds exactly that many bytes plus the padding.
bool consistentPacket(const std::string& base64)
{
    // Twelve characters decode to 9 bytes, the smallest multiple of three that holds the 8 bytes
    // of a packet header. This also turns away an empty text.
    if (base64.size() % 4 != 0 || base64.size() < 12)
        return false;
    // A text that does not decode only means that the target was split in the wrong place, so the
    // exception becomes a plain no and the connection lives on.
    try {
        const std::string bytes = HttpCodec::decodeBase64(base64);
        PacketHeader header;
        header.decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        const std::uint64_t wire = 8ull + header.idLength + header.packetLength;
        // Padding adds at most two bytes: a packet of 10 bytes arrives as 12, and 12 is below 13.
        // A decoded length of 15 would not fit it.
        return wire <= bytes.size() && bytes.size() < wire + 3;
    } catch (const ConnectionError&) {
        return false;
    }
}

// Cuts at the second and third slash only, because the base64 behind them may hold slashes of its
// own. "/a/en/QUJD" has them at 2 and 5 and gives "a", "en" and "QUJD". The caller has checked the
// leading slash; out is left untouched when the result is false.
bool splitStateless(const std::string& path, TargetPath& out)
{
    // "/COLLECTION/LANGUAGE/BASE64"
    const std::size_t second = path.find('/', 1);
    if (second == std::string::npos)
        return false;
    const std::size_t third = path.find('/', second + 1);
    if (third == std::string::npos)
        return false;
    out.stateless = true;
    out.collection = path.substr(1, second - 1);
    out.language = path.substr(second + 1, third - second - 1);
    out.base64 = path.substr(third + 1);
    return true;
}

std::string dateText(std::time_t second)
{
    // Fixed English names keep the Date header independent of the process's locale, which strftime
    // would follow.
    static const char* const days[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    static const char* const months[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    std::tm utc {};
    gmtime_r(&second, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday % 7], utc.tm_mday,
        months[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

} // namespace

HttpCodec::HttpCodec(ConnectionData& data)
    : m_data(data)
{
}

// Fills up to a multiple of three so that the base64 needs no '=': 10 bytes become 12 and then 16
// characters. The receiver takes the true length from the packet header and ignores the added
// bytes.
std::string HttpCodec::padded(std::string bytes)
{
    const std::size_t rest = bytes.size() % 3;
    if (rest)
        bytes.append(3 - rest, '+');
    return bytes;
}

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

// Encodes whole groups of three only; one or two bytes left at the end are dropped, so callers pad
// first or encode the rest themselves. "ABC" is the group 0x414243, whose four 6-bit parts 16, 20,
// 9 and 3 give "QUJD".
void HttpCodec::appendBase64(const char* bytes, std::size_t count, std::string& out)
{
    const std::size_t groups = count / 3;
    const std::size_t at = out.size();
    out.resize(at + groups * 4);
    // With no groups and an empty string this is the address of the terminator, which is allowed,
    // and nothing is written through it.
    char* o = &out[at];
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    for (std::size_t g = 0; g < groups; ++g, in += 3, o += 4) {
        const std::uint32_t group = std::uint32_t(in[0]) << 16 | std::uint32_t(in[1]) << 8 | in[2];
        o[0] = kBase64Alphabet[group >> 18];
        o[1] = kBase64Alphabet[(group >> 12) & 63];
        o[2] = kBase64Alphabet[(group >> 6) & 63];
        o[3] = kBase64Alphabet[group & 63];
    }
}

std::string HttpCodec::encodeBase64(const std::string& bytes)
{
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    const std::size_t whole = bytes.size() / 3 * 3;
    appendBase64(bytes.data(), whole, text);
    // The last group of a length that is no multiple of 3 (not sent here).
    if (whole < bytes.size()) {
        // Proxy credentials are encoded without padding and can end here. One byte left, "A",
        // gives "QQ=="; two, "AB", give "QUI=".
        const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
        const std::size_t i = whole;
        const bool two = i + 1 < bytes.size();
        const std::uint32_t group = std::uint32_t(in[i]) << 16 | (two ? std::uint32_t(in[i + 1]) << 8 : 0u);
        text += kBase64Alphabet[group >> 18];
        text += kBase64Alphabet[(group >> 12) & 63];
        text += two ? kBase64Alphabet[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

// The result has three bytes for every four characters, even where '=' stands: "QQ==" gives 'A'
// and two zero bytes. Callers must therefore know the real length from elsewhere, here from the
// packet header. The output is resized before it is filled, so text must not be a view into bytes,
// and after an exception bytes holds a partial result.
void HttpCodec::decodeBase64Into(std::string_view text, std::string& bytes)
{
    // The standard alphabet; '=' stands for zero bits.
    static const signed char values[128] = {
        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, //
        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, //
        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 62, -1, -1, -1, 63, //
        52, 53, 54, 55, 56, 57, 58, 59, 60, 61, -1, -1, -1, 0, -1, -1, //
        -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, //
        15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, -1, -1, -1, -1, -1, //
        -1, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, //
        41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, -1, -1, -1, -1, -1, //
    };
    if (text.size() % 4 != 0)
        malformed("query is not a correct base64 string (length%4)");
    bytes.resize(text.size() / 4 * 3);
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0, o = 0; i < text.size(); i += 4, o += 3) {
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const unsigned char c = in[i + k];
            // The table covers ASCII only; the test keeps bytes from 128 up from indexing past its
            // end.
            const int value = c < 128 ? values[c] : -1;
            if (value < 0)
                malformed("query is not a correct base64 string (invalid character)");
            group = group << 6 | std::uint32_t(value);
        }
        // The conversion to char keeps the low 8 bits, so the 24-bit group needs no masking.
        bytes[o] = char(group >> 16);
        bytes[o + 1] = char(group >> 8);
        bytes[o + 2] = char(group);
    }
}

std::string HttpCodec::decodeBase64(const std::string& text)
{
    std::string bytes;
    decodeBase64Into(text, bytes);
    return bytes;
}

namespace {

// The server as a request names it: its port only where it is not 80, as
// a proxy that forwards the request expects it.
std::string authority(const ConnectionData& data)
{
    // A port of zero or below counts as not set and is left out like 80.
    const int port = data.serverPort();
    if (port > 0 && port != 80)
        return data.serverName() + ":" + std::to_string(port);
    return data.serverName();
}

// Null in the server role; callers then go on as if no proxy were configured.
const ClientConnectionData* clientData(const ConnectionData& data)
{
    return data.isServer() ? nullptr : dynamic_cast<const ClientConnectionData*>(&data);
}

} // namespace

// Gives the target of one request on its own. requestParts builds the same prefix for
// appendRequest, so the two must change together. Without HTTP the target is just the slash and
// the base64.
std::string HttpCodec::requestTarget(const ResourcePacket& packet) const
{
    std::string prefix;
    if (m_data.http()) {
        prefix = "http://" + authority(m_data);
        if (m_data.stateless())
            prefix += "/" + m_data.collection() + "/" + m_data.language();
    }
    return prefix + "/" + encodeBase64(padded(packet.wireBytes()));
}

std::string HttpCodec::userAgent() const
{
    const std::uint32_t v = m_data.version();
    std::string text = "voskletClient" + std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) + "."
        + std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
    text += m_data.stateless() ? "(stateless" : "(stateful";
    text += m_data.http() ? " HTTP)" : " binary)";
    return text;
}

// Builds all of a request that does not depend on the packet, which is what lets requestFrame keep
// it from one request to the next.
HttpCodec::RequestParts HttpCodec::requestParts() const
{
    // "GET " + the target's prefix + "/", the base64, then the rest.
    RequestParts parts;
    parts.head = "GET ";
    if (m_data.http()) {
        parts.head += "http://" + authority(m_data);
        if (m_data.stateless())
            parts.head += "/" + m_data.collection() + "/" + m_data.language();
    }
    parts.head += "/";
    parts.tail = " HTTP/1.1\r\nHost: " + authority(m_data) + "\r\nUser-Agent: " + userAgent() + "\r\n";
    // Through a proxy that asks for credentials: the proxy's, as the
    // downloaders send them.
    if (const ClientConnectionData* client = clientData(m_data))
        if (!client->proxyHost.empty() && !client->proxyCredentials.empty())
            parts.tail += "Proxy-Authorization: Basic " + encodeBase64(client->proxyCredentials) + "\r\n";
    parts.tail += "\r\n";
    return parts;
}

// Returns the kept request text as long as every value it was built from is unchanged. Whatever
// requestParts comes to read must also be stored and compared here, or requests would go out with
// outdated text. The reference points into the codec, and a later call may rewrite what it refers
// to.
const HttpCodec::RequestFrame& HttpCodec::requestFrame() const
{
    RequestFrame& f = m_requestFrame;
    const ClientConnectionData* client = clientData(m_data);
    // Gives the references below something lasting to bind to when there is no client data,
    // without copying strings on each call.
    static const std::string none;
    const std::string& proxyHost = client ? client->proxyHost : none;
    const std::string& proxyCredentials = client ? client->proxyCredentials : none;
    // made covers the first call, when the other fields could match by chance although no text has
    // been built.
    if (f.made && f.http == m_data.http() && f.stateless == m_data.stateless() && f.version == m_data.version()
        && f.serverName == m_data.serverName() && f.serverPort == m_data.serverPort() && f.proxyHost == proxyHost
        && f.proxyCredentials == proxyCredentials && f.collection == m_data.collection()
        && f.language == m_data.language())
        return f;
    f.http = m_data.http();
    f.stateless = m_data.stateless();
    f.version = m_data.version();
    f.serverName = m_data.serverName();
    f.serverPort = m_data.serverPort();
    f.proxyHost = proxyHost;
    f.proxyCredentials = proxyCredentials;
    f.collection = m_data.collection();
    f.language = m_data.language();
    f.parts = requestParts();
    f.made = true;
    return f;
}

// Appends to out, so several requests can be gathered in one buffer. The scratch string is also
// used by parseRequest, and nothing may be kept in it between calls.
void HttpCodec::appendRequest(const ResourcePacket& packet, std::string& out) const
{
    // The wire bytes, padded, gathered where no allocation is needed once
    // the first requests have been made.
    std::string& wire = m_scratch;
    wire.clear();
    PacketHeader header;
    header.fromPacket(packet);
    std::uint8_t head[PacketHeader::kSize];
    header.encode(head);
    // The order matters to the receiver: parseRequest reads the header first and takes the
    // identifier and the chunks as one run of idLength + packetLength bytes behind it.
    wire.append(reinterpret_cast<const char*>(head), sizeof head);
    wire += packet.identifier();
    for (std::size_t i = 0; i < packet.chunkCount(); ++i)
        wire.append(reinterpret_cast<const char*>(packet.chunk(i).data()), packet.chunk(i).size());
    appendRequestText(requestFrame().parts, wire, out);
}

// Pads wire in place, so the caller's string may grow by up to two bytes. The padding has to come
// before the encoding, since appendBase64 would drop an incomplete last group.
void HttpCodec::appendRequestText(const RequestParts& parts, std::string& wire, std::string& out)
{
    if (const std::size_t rest = wire.size() % 3)
        wire.append(3 - rest, '+');
    out.reserve(out.size() + parts.head.size() + wire.size() / 3 * 4 + parts.tail.size());
    out += parts.head;
    appendBase64(wire.data(), wire.size(), out);
    out += parts.tail;
}

void HttpCodec::buildRequest(SendState& state) const
{
    // Clearing first makes the text hold this one request, as appendRequest only adds.
    state.httpText.clear();
    appendRequest(state.current, state.httpText);
}

// Accepts nothing but a 200 answer and leaves the position at the first byte of the body. False
// means that more bytes are needed; an exception leaves the position where it was. Content-Length
// is not looked at. The server is taken to close the connection unless the header holds exactly
// "Connection: keep-alive", whichever HTTP version it names.
bool HttpCodec::parseResponseHeader(ReceiveState& state)
{
    const std::string_view bytes = state.unread();
    // Another service's answer is told at its first bytes, not after the
    // wait for a header end that never comes.
    constexpr std::string_view kStart = "HTTP/";
    // Compares only as much as has arrived: "HT" matches so far and leads to a wait, while "SSH"
    // fails at once. No bytes at all also count as a match.
    const std::size_t first = std::min(bytes.size(), kStart.size());
    if (bytes.substr(0, first) != kStart.substr(0, first)) {
        logging::error() << "invalid header in what should be a HTTP message: "
                         << logging::printable(bytes.substr(0, 16));
        throw ConnectionError("message did not start with HTTP", ConnectionError::NotHttp);
    }
    const std::size_t end = bytes.find(kHeaderEnd);
    if (end == std::string_view::npos) {
        incompleteHeader(state, ConnectionError::UnexpectedHttpResponse);
        return false;
    }
    const std::string_view header = bytes.substr(0, end + kHeaderEnd.size());
    if (header.substr(0, 8) == "HTTP/1.0") {
        m_data.serverSpeaksHttp11 = false;
    } else if (header.substr(0, 8) == "HTTP/1.1") {
        m_data.serverSpeaksHttp11 = true;
    } else {
        logging::error() << "invalid header in what should be a HTTP message: " << logging::printable(bytes.substr(0, 16));
        throw ConnectionError("message did not start with HTTP", ConnectionError::NotHttp);
    }
    // The version test above has shown that 8 characters are there, so these substr calls cannot
    // start past the end.
    const std::string_view status = header.substr(8, 4);
    if (status == " 400") {
        logging::error() << "Invalid request, maybe wrong or unavailable server";
        throw ConnectionError("Invalid request", ConnectionError::InvalidRequest);
    }
    if (status == " 404") {
        logging::error() << "Unavailable resource. Server returned 404 " << logging::printable(bytes.substr(0, 16));
        throw ConnectionError("resource not available", ConnectionError::ResourceNotAvailable);
    }
    if (status == " 504") {
        logging::error() << "Bad Gateway. Server returned 504 " << logging::printable(header);
        throw ConnectionError("504 Bad Gateway", ConnectionError::BadGateway);
    }
    // The '\r' is part of the comparison, so the reason phrase must be exactly "OK".
    if (header.substr(8, 8) != " 200 OK\r") {
        // The status, when it is one (three digits), names the answer.
        std::string code;
        // Stops at the first character that is not a digit: " 503 Service" yields 503 for the
        // message, while " 5x3" yields one digit and the message without a status.
        for (std::size_t i = 9; i < 12 && i < header.size() && header[i] >= '0' && header[i] <= '9'; ++i)
            code += header[i];
        logging::error() << "non-conforming HTTP-response: " << logging::printable(header.substr(0, 40));
        throw ConnectionError(code.size() == 3 && header[8] == ' ' ? "unexpected HTTP response: status " + code
                                                                   : std::string("unexpected HTTP response"),
            ConnectionError::UnexpectedHttpResponse);
    }
    // Only the header counts: a body may hold any bytes.
    m_data.serverClosesConnection = header.find("Connection: keep-alive") == std::string_view::npos;
    // The header includes its blank line, so the next unread byte belongs to the body.
    state.position += std::uint32_t(header.size());
    return true;
}

// ---- server role ----

void HttpCodec::recognisePeer(ConnectionData& data, std::uint8_t firstByte)
{
    // Request text starts with a letter, the G of "GET ", so a zero byte marks the binary
    // protocol. Only in that case is the version reset; an HTTP peer's is left as it is.
    if (firstByte != 0) {
        data.setHttp(true);
    } else {
        data.setHttp(false);
        data.setVersion(0);
    }
}

// Appends the header for a packet whose body follows separately. All but the length comes from a
// text kept in the codec and rebuilt when the clock's second or the style changes. A connection
// that is not a server's gets the default style.
void HttpCodec::appendResponseHeader(const PacketHeader& header, std::string& out) const
{
    // The 8 bytes of the packet header count as well: an idLength of 20 and a packetLength of 100
    // give "Content-Length: 128". Starting from 8ull makes the sum 64 bits wide, so it does not
    // wrap at 32.
    const std::uint64_t length = 8ull + header.idLength + header.packetLength;
    HttpResponseStyle style;
    if (const auto* server = dynamic_cast<const ServerConnectionData*>(&m_data))
        style = server->responseStyle;
    // Everything before the length stays the same for a second.
    ResponseFrame& f = m_responseFrame;
    const std::time_t second = std::time(nullptr);
    // Anything else that comes to shape the kept text has to join this test, or an old text would
    // be sent until the second changes.
    if (f.second != second || f.http11 != style.http11 || f.keepAlive != style.keepAlive) {
        std::string& text = f.text;
        text.clear();
        text += style.http11 ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.0 200 OK\r\n";
        text += "Server: voskletHTTPServer/0.1.0.0 (Unix)\r\n";
        text += "Content-Type: application/octet-stream\r\n";
        text += "Date: ";
        text += dateText(second);
        text += "\r\n";
        if (style.keepAlive)
            text += "Connection: keep-alive\r\n";
        else
            text += "Connection: close\r\n";
        text += "Cache-Control: no-cache,no-store\r\n";
        text += "Content-Length: ";
        f.second = second;
        f.http11 = style.http11;
        f.keepAlive = style.keepAlive;
    }
    // The largest 64-bit number has 20 digits, so to_chars always has room and its error code
    // needs no look.
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, length);
    out.reserve(out.size() + f.text.size() + std::size_t(end.ptr - digits) + 4);
    out += f.text;
    out.append(digits, end.ptr);
    out += "\r\n\r\n";
}

// state.header must be filled in before, because the Content-Length is computed from its two
// lengths.
void HttpCodec::buildResponseHeader(SendState& state) const
{
    state.httpText.clear();
    appendResponseHeader(state.header, state.httpText);
}

// Cuts the target out of the request, settles its form, decodes it and writes the packet's body
// over the tail of the request text. On true, state.header holds the packet's header and the
// position stands at its body, with any next request right behind. Every refusal is thrown before
// the window, the position or state.header change, though the connection may by then have taken
// over the collection, the language and the User-Agent.
bool HttpCodec::parseRequest(ReceiveState& state)
{
    const std::string_view bytes = state.unread();
    const std::size_t end = bytes.find(kHeaderEnd);
    if (end == std::string_view::npos) {
        incompleteHeader(state, ConnectionError::MalformedData);
        return false;
    }
    // The request's text stays in the window while it is read.
    const std::string_view text = bytes.substr(0, end + kHeaderEnd.size());
    if (text.substr(0, 4) != "GET ") {
        logging::error() << "ReceiveState::HTTPRequest unexpected";
        malformed("Request did not start with \"GET \"");
    }
    const std::size_t version = text.find(" HTTP/1.", 4);
    if (version == std::string_view::npos) {
        logging::error() << "ReceiveState::HTTPRequest expected end-of-line not found (string follows)\n"
                         << logging::printable(text);
        malformed("expected HTTP version string HTTP/1.[01] not found");
    }
    // In "GET /QUJD HTTP/1.1" the version is found at 9, so the target is the 5 characters from 4
    // on.
    std::string_view target = text.substr(4, version - 4);
    // The form sent by our own HTTP clients names the server first; only the path counts here. If
    // no slash follows the name, the target becomes empty and the next check refuses it.
    if (target.substr(0, 7) == "http://") {
        const std::size_t slash = target.find('/', 7);
        target = slash == std::string_view::npos ? std::string_view() : target.substr(slash);
    }
    if (target.empty() || target[0] != '/') {
        logging::error() << "ReceiveState::HTTPRequest expected start of request char '/' not found (string follows)\n"
                         << logging::printable(text);
        malformed("Required slash not found in GET query");
    }

    std::string_view agent;
    bool hasAgent = false;
    const std::size_t agentAt = text.find("\r\nUser-Agent: ");
    if (agentAt != std::string_view::npos) {
        // 14 is the length of the searched text with its line break. The header ends in an empty
        // line, so the search for the end of this line always succeeds.
        const std::size_t from = agentAt + 14;
        agent = text.substr(from, text.find("\r\n", from) - from);
        hasAgent = true;
    }

    // Which form the target has: base64 text may itself hold '/', so the
    // User-Agent decides, or else which split gives a whole packet.
    bool stateless;
    // The tests go from the strongest sign to the weakest: what the client says of itself, what
    // the connection has already settled, then the slashes. A single slash leaves no room for a
    // collection and a language.
    if (hasAgent && agent.find("(stateless") != std::string_view::npos)
        stateless = true;
    else if (hasAgent && agent.find("(stateful") != std::string_view::npos)
        stateless = false;
    else if (m_data.stateless())
        stateless = true;
    else if (std::count(target.begin(), target.end(), '/') == 1)
        stateless = false;
    else {
        TargetPath path;
        // Two slashes are too few for the prefix, so the second is part of the base64. With three
        // or more, only a trial decoding can tell a prefix from base64 that happens to hold
        // slashes.
        stateless = std::count(target.begin(), target.end(), '/') >= 3 && splitStateless(std::string(target), path)
            && consistentPacket(path.base64);
    }
    std::string_view base64;
    if (stateless) {
        // "/COLLECTION/LANGUAGE/BASE64"
        const std::size_t second = target.find('/', 1);
        // A missing second slash makes third npos too, so the one test below covers both.
        const std::size_t third = second == std::string_view::npos ? second : target.find('/', second + 1);
        if (third == std::string_view::npos)
            malformed("parsing HTTP command: invalid number of slashes prefixed to the query");
        const std::string_view collection = target.substr(1, second - 1);
        const std::string_view language = target.substr(second + 1, third - second - 1);
        // Set once per connection (a change refuses the request).
        if (!m_data.stateless() || m_data.collection() != collection || m_data.language() != language) {
            m_data.setCollection(std::string(collection));
            m_data.setLanguage(std::string(language));
            m_data.setStateless(true);
        }
        base64 = target.substr(third + 1);
    } else {
        base64 = target.substr(1);
    }
    // decodeBase64Into checks the length again, but here a bad target is refused before its
    // User-Agent is parsed.
    if (base64.size() % 4 != 0) {
        logging::error() << "ReceiveState::HTTPRequest base64string not a multiple of 4 Bytes";
        malformed("query is not a correct base64 string (length%4)");
    }
    // A connection sends the same User-Agent with every request: it is read
    // again only when it (or the form it is checked against) changes.
    if (hasAgent && (agent != m_acceptedAgent || m_acceptedStateless != m_data.stateless())) {
        // Forgotten before the parse, so that a User-Agent whose parsing throws is not left marked
        // as accepted. The view into the window is still intact here, as the body is written over
        // it only at the end.
        m_acceptedAgent.clear();
        m_data.parseUserAgent(std::string(agent));
        m_acceptedAgent.assign(agent.data(), agent.size());
        m_acceptedStateless = m_data.stateless();
    }

    std::string& decoded = m_scratch;
    decodeBase64Into(base64, decoded);
    PacketHeader header;
    if (!header.decode(reinterpret_cast<const std::uint8_t*>(decoded.data()), decoded.size())) {
        logging::error() << "Invalid packet header received.";
        malformed("Invalid packet base header!");
    }
    // Widened before the addition, so that two large lengths cannot wrap to a small sum and pass
    // the checks below.
    const std::uint64_t body = std::uint64_t(header.idLength) + header.packetLength;
    // Longer is allowed: the sender's padding follows the packet and is ignored.
    if (8 + body > decoded.size())
        malformed("query is shorter than the packet it announces");
    // The packet's bytes take the place of the request's end, right before
    // what follows it: the requests behind it in the window stay where they
    // are (base64 is longer than the bytes it holds).
    if (body > text.size())
        malformed("request does not fit the receive window");
    // For a request text of 100 bytes at position 0 and a body of 10, the body goes to bytes 90 to
    // 99 and the next request still starts at 100. The check above keeps the difference from going
    // negative.
    const std::uint32_t at = state.position + std::uint32_t(text.size() - body);
    // An empty body needs no copy; the position then simply moves past the request.
    if (body)
        std::memcpy(state.window.data() + at, decoded.data() + 8, std::size_t(body));
    // Set last, when nothing more can throw.
    state.position = at;
    state.header = header;
    return true;
}

} // namespace voskletNet
