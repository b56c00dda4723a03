/*
 * Builds ICMP echo requests and takes replies apart, both with the same checksum function and the
 * same fixed data byte. A true result from readEchoReply means only that the datagram could be
 * read as an echo reply; whether checksum and data are right is left to two flags in the reply,
 * and matching identifier and sequence to a request is left to the caller.
 */
#include "terrain/network/EchoReply.h"

namespace sys {

namespace {

constexpr std::size_t kIcmpHeaderSize = 8;
constexpr std::size_t kMinimumIpHeaderSize = 20;

std::uint16_t readBigEndian16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

} // namespace

std::uint16_t internetChecksum(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < size; i += 2)
        sum += readBigEndian16(data + i);
    // An odd last byte counts as the high half of a word whose low half is zero.
    if (i < size)
        sum += static_cast<std::uint32_t>(data[i]) << 8;
    // Carries are folded back until none is left: 0x2FFFE becomes 0x10000 and then 1, so one pass
    // would not do.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

std::vector<std::uint8_t> makeEchoRequest(std::uint16_t identifier, std::uint16_t sequence)
{
    std::vector<std::uint8_t> message(kIcmpHeaderSize + kEchoDataSize, kEchoDataByte);
    message[0] = 8;
    message[1] = 0;
    // Bytes 2 and 3 have to be zero while the checksum is computed over the whole message.
    message[2] = 0;
    message[3] = 0;
    message[4] = static_cast<std::uint8_t>(identifier >> 8);
    message[5] = static_cast<std::uint8_t>(identifier & 0xFF);
    message[6] = static_cast<std::uint8_t>(sequence >> 8);
    message[7] = static_cast<std::uint8_t>(sequence & 0xFF);
    const std::uint16_t checksum = internetChecksum(message.data(), message.size());
    message[2] = static_cast<std::uint8_t>(checksum >> 8);
    message[3] = static_cast<std::uint8_t>(checksum & 0xFF);
    return message;
}

bool readEchoReply(const std::uint8_t* data, std::size_t size, EchoReply& reply, std::string& error)
{
    reply = EchoReply();
    if (!data || size == 0) {
        error = "empty datagram";
        return false;
    }
    // A raw socket's datagram starts with the IPv4 header (version 4 in the
    // high nibble, which no ICMP type of a reply has).
    if ((data[0] >> 4) == 4) {
        // The low nibble counts 32-bit words: 0x45 gives 5 * 4 = 20 bytes.
        const std::size_t headerSize = static_cast<std::size_t>(data[0] & 0x0F) * 4;
        if (headerSize < kMinimumIpHeaderSize) {
            error = "IPv4 header length below 20 bytes";
            return false;
        }
        if (headerSize > size) {
            error = "IPv4 header longer than the datagram";
            return false;
        }
        // The two length tests above make sure that byte 9, the protocol number, can be read.
        if (data[9] != 1) {
            error = "not an ICMP datagram";
            return false;
        }
        data += headerSize;
        size -= headerSize;
    }
    if (size < kIcmpHeaderSize) {
        error = "ICMP message shorter than its header";
        return false;
    }
    reply.type = data[0];
    reply.code = data[1];
    reply.identifier = readBigEndian16(data + 4);
    reply.sequence = readBigEndian16(data + 6);
    if (reply.type != 0 || reply.code != 0) {
        error = "ICMP type " + std::to_string(reply.type) + " code " + std::to_string(reply.code) + " is no echo reply";
        return false;
    }
    // Summing a message together with its correct checksum gives 0xFFFF, whose complement is 0.
    reply.checksumOk = internetChecksum(data, size) == 0;
    const std::size_t dataSize = size - kIcmpHeaderSize;
    reply.dataMatches = dataSize == kEchoDataSize;
    for (std::size_t i = 0; reply.dataMatches && i < dataSize; ++i)
        reply.dataMatches = data[kIcmpHeaderSize + i] == kEchoDataByte;
    error.clear();
    return true;
}

} // namespace sys
