#pragma once
// Packets: what the client and the map server exchange. A packet is an
// identifier text naming its kind and a payload of bytes; on the wire it is
// an 8-byte header (payload length, identifier length, both big-endian
// u32), the identifier and the payload, packets following each other with
// no separator.
//
// Packet kinds: "res_req" (client: string type, string identifier), "res"
// (server: string type, string identifier, u32 value, then the body to the
// end), "end_connection" (client: one string of statistics). A string on
// the wire is a u32 length and that many raw bytes.
//
// Payloads are shared buffers: passing a packet on never copies its bytes.

#include "terrain-support/SharedByteBuffer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace voskletNet {

class ResourcePacket;
struct ReceivedResource;

// The fixed part of a packet on the wire, with its validity limits.
struct PacketHeader {
    static constexpr std::uint32_t kSize = 8;
    static constexpr std::uint32_t kMaxIdLength = 0x400; // exclusive
    static constexpr std::uint32_t kMaxPacketLength = 0x8000000; // 128 MiB, exclusive

    std::uint32_t packetLength = 0;
    std::uint32_t idLength = 0;
    bool filled = false;
    bool valid = false;

    // Takes the lengths of a packet; answers isValid().
    bool fromPacket(const ResourcePacket& packet);
    // Reads the two fields from the first 8 bytes; answers isValid().
    // Fewer than 8 bytes: ConnectionError "short message while trying to
    // decode PacketHeader" (256).
    bool decode(const std::uint8_t* bytes, std::size_t count);
    // Checks the limits once (a valid header is not tested again); an
    // invalid field writes its warning (level 1) on every check.
    bool isValid();
    // The 8 wire bytes.
    void encode(std::uint8_t out[kSize]) const;
};

class ResourcePacket {
public:
    ResourcePacket() = default;
    explicit ResourcePacket(std::string identifier)
        : m_identifier(std::move(identifier))
    {
    }

    const std::string& identifier() const { return m_identifier; }
    void setIdentifier(const std::string& identifier) { m_identifier = identifier; }

    // Appends a reference to the buffer (shared, not copied).
    void addChunk(const SharedByteBufferRef& chunk) { m_chunks.push_back(chunk); }
    const SharedByteBufferRef& chunk(std::size_t i) const { return m_chunks[i]; }
    std::size_t chunkCount() const { return m_chunks.size(); }
    std::uint64_t payloadLength() const;

    // The identifier is exactly "res" and there is a chunk.
    bool isResource() const;
    // Reads type, identifier and value of a "res" packet's first chunk;
    // false (with a level-10 warning for a damaged one) when it is none.
    bool readHeader(ReceivedResource& out) const;

    // Header, identifier and payload as they travel.
    std::string wireBytes() const;

private:
    std::string m_identifier;
    std::vector<SharedByteBufferRef> m_chunks;
};

// A decoded "res" packet. data is the packet's chunk (shared); the body
// starts at dataOffset.
struct ReceivedResource {
    std::string type;
    std::string identifier;
    std::uint32_t value = 0;
    SharedByteBufferRef data;
    std::uint32_t dataOffset = 0;
};

// Reads payload fields; a failed read leaves the position where it was.
class PacketReader {
public:
    explicit PacketReader(const SharedByteBufferRef& buffer)
        : m_buffer(buffer)
    {
    }
    bool readU32(std::uint32_t& value);
    bool readI32(std::int32_t& value);
    bool readString(std::string& value);
    std::uint32_t position() const { return m_position; }

private:
    SharedByteBufferRef m_buffer;
    std::uint32_t m_position = 0;
};

// Writes payload fields, growing the buffer as needed.
class PacketWriter {
public:
    explicit PacketWriter(SharedByteBufferRef& buffer)
        : m_buffer(buffer)
    {
    }
    void writeU32(std::uint32_t value);
    void writeString(const std::string& value);
    void writeBytes(const void* data, std::uint32_t count);
    std::uint32_t position() const { return m_position; }

private:
    SharedByteBufferRef& m_buffer;
    std::uint32_t m_position = 0;
};

// "res_req" for one resource: payload = type, identifier as strings.
ResourcePacket makeResourceRequest(const std::string& type, const std::string& identifier);
// The wire bytes of that packet (header, identifier, payload) appended to
// out, without making the packet; false (out unchanged) when its header
// would be refused.
bool appendResourceRequestWire(const std::string& type, const std::string& identifier, std::string& out);
// "end_connection" with the statistics text.
ResourcePacket makeEndConnection(const std::string& statistics);
// "res" as the map server sends it: type, identifier, value, body.
ResourcePacket makeResourceAnswer(
    const std::string& type, const std::string& identifier, std::uint32_t value, const std::string& body);

} // namespace voskletNet
