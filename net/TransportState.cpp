#include "net/TransportState.h"

#include <cstring>

namespace voskletNet {

ReceiveState::ReceiveState()
    : window(SharedByteBufferRef::create(kBufferSize))
    , identifier(SharedByteBufferRef::create(0))
    , payload(SharedByteBufferRef::create(0))
{
}

void ReceiveState::compact()
{
    if (position == 0)
        return;
    std::memmove(window.data(), window.data() + position, fill - position);
    fill -= position;
    position = 0;
}

bool ReceiveState::append(const void* data, std::uint32_t count)
{
    if (count > kBufferSize - fill)
        compact();
    if (count > kBufferSize - fill)
        return false;
    if (count)
        std::memcpy(window.data() + fill, data, count);
    fill += count;
    return true;
}

void ReceiveState::resetPacket()
{
    state = StartOfPacket;
    needed = kPacketStartNeeded;
    header = PacketHeader();
    // The identifier's bytes are copied out of it with every packet: its
    // buffer serves the next one. The payload went with its packet; the
    // next one's buffer is made at the size its first bytes need.
    if (identifier && identifier->referenceCount() == 1)
        identifier.resize(0);
    else
        identifier = SharedByteBufferRef::create(0);
    payload.reset();
    payloadReceived = 0;
}

} // namespace voskletNet
