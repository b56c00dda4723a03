#pragma once
// The ICMP echo messages of the ping check: the request it sends and the
// reader of what comes back. The reader takes the bytes of one datagram as
// an ICMP datagram socket delivers them (the ICMP message alone) or as a raw
// socket does (an IPv4 header first) and never reads past them.
//
// No Qt, no state: usable from any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sys {

// The data of every request: 64 bytes of 0xAA.
constexpr std::size_t kEchoDataSize = 64;
constexpr std::uint8_t kEchoDataByte = 0xAA;

struct EchoReply {
    std::uint8_t type = 0;
    std::uint8_t code = 0;
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
    // The ICMP checksum over the message adds up.
    bool checksumOk = false;
    // The data is the request's: kEchoDataSize bytes of kEchoDataByte.
    bool dataMatches = false;
};

// The request: type 8, code 0, the identifier and sequence (network order),
// the data, the checksum filled in.
std::vector<std::uint8_t> makeEchoRequest(std::uint16_t identifier, std::uint16_t sequence);

// The Internet checksum (ones' complement sum of 16-bit words).
std::uint16_t internetChecksum(const std::uint8_t* data, std::size_t size);

// Reads one received datagram. False, with the reason, when it is not an
// echo reply (type 0, code 0) or too short to be one; true otherwise, with
// the reply's fields.
bool readEchoReply(const std::uint8_t* data, std::size_t size, EchoReply& reply, std::string& error);

} // namespace sys
