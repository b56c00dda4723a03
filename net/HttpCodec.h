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
// runs on that connection's transport thread.

#include <cstdint>
#include <string>

namespace voskletNet {

class ConnectionData;
class ResourcePacket;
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
    // Checks the answer's header in the receive window: false when it is not
    // complete yet (needed is raised to the unread count + 1), true when it
    // was consumed. Any other answer throws ConnectionError (8 to 12), as
    // does a header that cannot fit the receive window (12).
    bool parseResponseHeader(ReceiveState& state);

    // Server role.
    // The response header for the send state's current packet (its header
    // must be filled), in the style of the server's connection data.
    void buildResponseHeader(SendState& state) const;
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
    // The wire bytes padded with '+' to a multiple of 3.
    static std::string padded(std::string bytes);

private:
    ConnectionData& m_data;
};

} // namespace voskletNet
