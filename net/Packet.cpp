/*
 * Converts between packets and their bytes on the wire: a header with two lengths, the packet
 * identifier, then the payload. The header is checked against size limits both when it is read and
 * when a request is appended directly. Payload fields go through a reader and a writer that each
 * keep a position in a shared buffer, with numbers in big-endian order and strings preceded by a
 * 32-bit length. The make functions build on the writer, and readHeader takes the same fields
 * apart in the same order: type, identifier, value, then the body.
 */
#include "net/Packet.h"

#include "foundation/Log.h"
#include "net/ConnectionError.h"

#include <cstring>
#include <initializer_list>

namespace voskletNet {

namespace {

// The bytes 00 00 01 02 give 258. Each byte is widened to unsigned before its shift, as shifting a
// promoted signed int by 24 could reach the sign bit.
std::uint32_t readBigEndian(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

void writeBigEndian(std::uint8_t* p, std::uint32_t value)
{
    p[0] = std::uint8_t(value >> 24);
    p[1] = std::uint8_t(value >> 16);
    p[2] = std::uint8_t(value >> 8);
    p[3] = std::uint8_t(value);
}

} // namespace

// ---- header ----

bool PacketHeader::fromPacket(const ResourcePacket& packet)
{
    const std::uint64_t payload = packet.payloadLength();
    const std::uint64_t id = packet.identifier().size();
    // Lengths beyond 32 bits are held at the largest value, which the
    // limits refuse.
    packetLength = payload > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(payload);
    idLength = id > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(id);
    filled = true;
    // Cleared because isValid returns at once when it is set, which would let the new lengths pass
    // unchecked.
    valid = false;
    return isValid();
}

// Too few bytes throw, while lengths beyond the limits only return false, so the caller has two
// failures to handle. Bytes after the header are not looked at.
bool PacketHeader::decode(const std::uint8_t* bytes, std::size_t count)
{
    if (count < kSize)
        throw ConnectionError("short message while trying to decode PacketHeader", ConnectionError::MalformedData);
    packetLength = readBigEndian(bytes);
    idLength = readBigEndian(bytes + 4);
    filled = true;
    valid = false;
    return isValid();
}

// Only a good result is remembered; a bad header is checked, and logged, again on each call. The
// limits themselves are already refused, and both lengths are tested so that each bad one gets its
// own warning.
bool PacketHeader::isValid()
{
    if (valid)
        return true;
    valid = true;
    if (idLength >= kMaxIdLength) {
        valid = false;
        logging::warning(logging::Important) << "header.id_length == " << idLength;
    }
    if (packetLength >= kMaxPacketLength) {
        valid = false;
        logging::warning(logging::Important) << "header.packet_length == " << packetLength;
    }
    return valid;
}

void PacketHeader::encode(std::uint8_t out[kSize]) const
{
    writeBigEndian(out, packetLength);
    writeBigEndian(out + 4, idLength);
}

// ---- packet ----

std::uint64_t ResourcePacket::payloadLength() const
{
    std::uint64_t length = 0;
    for (const SharedByteBufferRef& chunk : m_chunks)
        length += chunk.size();
    return length;
}

bool ResourcePacket::isResource() const
{
    return m_identifier == "res" && !m_chunks.empty();
}

// Fields are read from the first chunk only, and out is filled after all of them were read, so a
// failure leaves it unchanged.
bool ResourcePacket::readHeader(ReceivedResource& out) const
{
    if (!isResource())
        return false;
    PacketReader reader(m_chunks[0]);
    std::string type;
    std::string identifier;
    std::uint32_t value = 0;
    if (!reader.readString(type) || !reader.readString(identifier) || !reader.readU32(value)) {
        logging::warning(logging::Normal) << "Resource header could not be read.";
        return false;
    }
    out.type = std::move(type);
    out.identifier = std::move(identifier);
    out.value = value;
    out.data = m_chunks[0];
    // The body starts right after the fields: a type of 1 byte and an identifier of 2 take (4 + 1)
    // + (4 + 2) + 4 = 15 bytes. The data is the whole chunk, so readers must apply this offset.
    out.dataOffset = reader.position();
    return true;
}

std::string ResourcePacket::wireBytes() const
{
    PacketHeader header;
    header.fromPacket(*this);
    std::uint8_t head[PacketHeader::kSize];
    header.encode(head);
    std::string bytes(reinterpret_cast<const char*>(head), sizeof head);
    bytes += m_identifier;
    for (const SharedByteBufferRef& chunk : m_chunks)
        bytes.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return bytes;
}

// ---- fields ----

bool PacketReader::readU32(std::uint32_t& value)
{
    const std::uint32_t size = m_buffer.size();
    // The size is tested first because size - 4 would wrap below 4. In a buffer of 10 bytes, 6 is
    // the last position that can be read.
    if (size < 4 || m_position > size - 4)
        return false;
    value = readBigEndian(m_buffer.data() + m_position);
    m_position += 4;
    return true;
}

bool PacketReader::readI32(std::int32_t& value)
{
    std::uint32_t raw = 0;
    if (!readU32(raw))
        return false;
    value = static_cast<std::int32_t>(raw);
    return true;
}

bool PacketReader::readString(std::string& value)
{
    const std::uint32_t start = m_position;
    std::uint32_t length = 0;
    if (m_position >= m_buffer.size() || !readU32(length))
        return false;
    if (length > m_buffer.size() - m_position) {
        // Steps back over the length, so a failed read leaves the position where it was.
        m_position = start;
        return false;
    }
    value.assign(reinterpret_cast<const char*>(m_buffer.data()) + m_position, length);
    m_position += length;
    return true;
}

// Writes over what is there and grows the buffer only when the four bytes do not fit, so a buffer
// made at full size is not resized.
void PacketWriter::writeU32(std::uint32_t value)
{
    if (m_buffer.size() < std::uint64_t(m_position) + 4)
        m_buffer.resize(m_position + 4);
    writeBigEndian(m_buffer.data() + m_position, value);
    m_position += 4;
}

void PacketWriter::writeBytes(const void* data, std::uint32_t count)
{
    if (count == 0)
        return;
    // Checked in 64 bits before the 32-bit sums below, which would otherwise wrap and make the
    // buffer too small for the copy.
    if (std::uint64_t(m_position) + count > 0xFFFFFFFFull)
        throw std::length_error("PacketWriter: payload beyond 4 GiB");
    if (m_buffer.size() < m_position + count)
        m_buffer.resize(m_position + count);
    std::memcpy(m_buffer.data() + m_position, data, count);
    m_position += count;
}

void PacketWriter::writeString(const std::string& value)
{
    // The 4 leaves room for the length field in front of the text.
    if (value.size() > 0xFFFFFFFFull - 4)
        throw std::length_error("PacketWriter: string beyond 4 GiB");
    writeU32(std::uint32_t(value.size()));
    writeBytes(value.data(), std::uint32_t(value.size()));
}

// ---- packet kinds ----

namespace {

// The bytes of the strings as fields plus `more`; 0 (the writer grows the
// buffer and refuses what is too long) beyond what a buffer holds.
std::uint32_t fieldsSize(std::initializer_list<const std::string*> strings, std::uint64_t more)
{
    std::uint64_t size = more;
    for (const std::string* text : strings)
        size += 4 + std::uint64_t(text->size());
    return size > 0xFFFFFFFFull ? 0 : std::uint32_t(size);
}

} // namespace

ResourcePacket makeResourceRequest(const std::string& type, const std::string& identifier)
{
    ResourcePacket packet("res_req");
    // Made at its full size at once: the writer fills it without growing it.
    SharedByteBufferRef payload = SharedByteBufferRef::create(fieldsSize({ &type, &identifier }, 0));
    PacketWriter writer(payload);
    writer.writeString(type);
    writer.writeString(identifier);
    packet.addChunk(payload);
    return packet;
}

// Appends the same bytes that wireBytes gives for makeResourceRequest, without building a packet,
// so several requests can be gathered in one string. The two must be changed together. On false
// nothing was appended.
bool appendResourceRequestWire(const std::string& type, const std::string& identifier, std::string& out)
{
    static const std::string kIdentifier = "res_req";
    PacketHeader header;
    // The 8 stands for the two 4-byte string lengths: a type of 12 bytes and an identifier of 10
    // make a payload of 30.
    const std::uint64_t payload = 8ull + type.size() + identifier.size();
    header.packetLength = payload > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(payload);
    header.idLength = std::uint32_t(kIdentifier.size());
    header.filled = true;
    if (!header.isValid())
        return false;
    std::uint8_t bytes[PacketHeader::kSize];
    header.encode(bytes);
    out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
    out += kIdentifier;
    for (const std::string* field : { &type, &identifier }) {
        // The header's array is reused for each length, as its content is already in out.
        writeBigEndian(bytes, std::uint32_t(field->size()));
        out.append(reinterpret_cast<const char*>(bytes), 4);
        out += *field;
    }
    return true;
}

ResourcePacket makeEndConnection(const std::string& statistics)
{
    ResourcePacket packet("end_connection");
    SharedByteBufferRef payload = SharedByteBufferRef::create(fieldsSize({ &statistics }, 0));
    PacketWriter writer(payload);
    writer.writeString(statistics);
    packet.addChunk(payload);
    return packet;
}

ResourcePacket makeResourceAnswer(
    const std::string& type, const std::string& identifier, std::uint32_t value, const std::string& body)
{
    ResourcePacket packet("res");
    // The extra 4 is the value field; the body has no length of its own and runs to the end of the
    // payload.
    SharedByteBufferRef payload = SharedByteBufferRef::create(fieldsSize({ &type, &identifier }, 4 + body.size()));
    PacketWriter writer(payload);
    writer.writeString(type);
    writer.writeString(identifier);
    writer.writeU32(value);
    writer.writeBytes(body.data(), std::uint32_t(body.size()));
    packet.addChunk(payload);
    return packet;
}

} // namespace voskletNet
