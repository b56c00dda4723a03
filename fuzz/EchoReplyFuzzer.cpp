// Fuzz target: the ping check's reader of received echo datagrams (ICMP
// alone or after an IPv4 header).

#include "terrain/network/EchoReply.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sys::EchoReply reply;
    std::string error;
    std::size_t checksum = 0;
    if (sys::readEchoReply(data, size, reply, error))
        checksum += reply.sequence + reply.identifier + (reply.dataMatches ? 1u : 0u) + (reply.checksumOk ? 2u : 0u);
    else
        checksum += error.size();
    volatile std::size_t sink = checksum;
    (void)sink;
    return 0;
}
