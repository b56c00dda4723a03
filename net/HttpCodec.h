#pragma once
// Packets carried in HTTP. The client sends every packet as one GET request
// whose target holds the packet's wire bytes in base64 (padded with '+' to
// a multiple of 3 bytes, so that no '=' is needed); the server answers with
// an HTTP response header followed by the packet in its binary wire form.
//
// Client role: the request text and the check of the answer's header, which
// sets the connection data's HTTP/1.1 and closes-connection flags. Server
// role (the map server of tools/mapserver): the parse of a request back into
// its packet, the User-Agent check and the response header.
//
// The codec belongs to its connection data (created by setHttp(true)) and
// runs on that connection's transport thread: the parts of its texts that
// stay the same from packet to packet (the request's start and its header
// lines, the response header up to its length) are made once and kept, and
// a request is decoded through a buffer the codec keeps.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace voskletNet {

class ConnectionData;
class ResourcePacket;
struct PacketHeader;
struct ReceiveState;
struct SendState;

class HttpCodec {
public:
    explicit HttpCodec(ConnectionData& data);

    // The request target of a packet: prefix + "/" + base64 of the padded
    // wire bytes; the prefix is "http://SERVER/COLLECTION/LANGUAGE" in the
    // stateless form, "http://SERVER" otherwise.
    std::string requestTarget(const ResourcePacket& packet) const;
    // "voskletClient1.1.1.0(stateless HTTP)" and its other forms.
    std::string userAgent() const;
    // The complete request for the send state's current packet into its
    // HTTP text.
    void buildRequest(SendState& state) const;
    // The same request text appended to out.
    void appendRequest(const ResourcePacket& packet, std::string& out) const;
    // The parts of a request that stay the same from packet to packet:
    // what comes before the packet's base64 and what follows it. Made
    // afresh from the connection data on every call, so that a thread
    // other than the transport's can write requests out.
    struct RequestParts {
        std::string head;
        std::string tail;
    };
    RequestParts requestParts() const;
    // The request carrying a packet of those wire bytes appended to out
    // (wire is padded in place).
    static void appendRequestText(const RequestParts& parts, std::string& wire, std::string& out);
    // Checks the answer's header in the receive window: false when it is not
    // complete yet (needed is raised to the unread count + 1), true when it
    // was consumed. Any other answer throws ConnectionError (8 to 12), as
    // does a header that cannot fit the receive window (12).
    bool parseResponseHeader(ReceiveState& state);

    // Server role.
    // The response header for the send state's current packet (its header
    // must be filled), in the style of the server's connection data.
    void buildResponseHeader(SendState& state) const;
    // The response header of a packet with that header appended to out.
    void appendResponseHeader(const PacketHeader& header, std::string& out) const;
    // Parses a request in the receive window: false when incomplete; true
    // when the packet's header is in state.header and its identifier and
    // payload bytes start at the window's position (the bytes after the
    // request follow them). Malformed requests throw ConnectionError (256).
    bool parseRequest(ReceiveState& state);
    // At the start of a connection: a first byte other than 0 means an HTTP
    // peer (the http flag goes on); 0 a binary one (flag off, version 0).
    static void recognisePeer(ConnectionData& data, std::uint8_t firstByte);

    // Base64 with the standard alphabet and no line breaks; decode throws
    // ConnectionError (256) for a text that is not base64.
    static std::string encodeBase64(const std::string& bytes);
    static std::string decodeBase64(const std::string& text);
    // The same into bytes (resized to the decoded length).
    static void decodeBase64Into(std::string_view text, std::string& bytes);
    // The wire bytes padded with '+' to a multiple of 3.
    static std::string padded(std::string bytes);
    // Base64 of bytes (a multiple of 3 of them) appended to out.
    static void appendBase64(const char* bytes, std::size_t count, std::string& out);

private:
    // The request's fixed parts for the connection data as it stands: what
    // comes before the packet's base64 and what follows it.
    struct RequestFrame {
        bool http = false;
        bool stateless = false;
        std::uint32_t version = 0;
        std::string serverName;
        int serverPort = 0;
        std::string proxyHost;
        std::string proxyCredentials;
        std::string collection;
        std::string language;
        RequestParts parts;
        bool made = false;
    };
    // The response header up to the length's digits, for one second.
    struct ResponseFrame {
        bool http11 = false;
        bool keepAlive = false;
        std::time_t second = -1;
        std::string text;
    };
    const RequestFrame& requestFrame() const;

    ConnectionData& m_data;
    mutable RequestFrame m_requestFrame;
    mutable ResponseFrame m_responseFrame;
    // A request's wire bytes, padded (client) or decoded (server).
    mutable std::string m_scratch;
    // The last User-Agent that was accepted, with the form it was accepted in.
    std::string m_acceptedAgent;
    bool m_acceptedStateless = false;
};

} // namespace voskletNet
