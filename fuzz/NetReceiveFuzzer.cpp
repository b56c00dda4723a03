// Fuzz target: the transport's receive state machine in both roles (the
// first input byte picks the role), fed the rest of the input cut into two
// reads at every position (at 64 positions for longer inputs). Errors must
// be connection errors; queued packets must match their headers.

#include "net/ConnectionData.h"
#include "net/ConnectionError.h"
#include "net/SendReceiveThread.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace voskletNet;

namespace {

class Feeder : public SendReceiveThread {
public:
    Feeder(ConnectionData& data, const std::uint8_t* bytes, std::size_t size, std::size_t cut)
        : SendReceiveThread(-1, data)
        , m_bytes(bytes)
        , m_size(size)
        , m_cut(cut)
    {
    }
    bool exhausted() const { return m_at >= m_size; }

protected:
    bool receive(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& position) override
    {
        if (position >= length)
            return true;
        const std::size_t end = m_at < m_cut ? m_cut : m_size;
        std::size_t n = end - m_at;
        if (n > length - position)
            n = length - position;
        if (n)
            std::memcpy(buffer + position, m_bytes + m_at, n);
        m_at += n;
        position += std::uint32_t(n);
        return position == length;
    }
    bool send(const std::uint8_t*, std::uint32_t length, std::uint32_t& position) override
    {
        position = length;
        return true;
    }

private:
    const std::uint8_t* m_bytes;
    std::size_t m_size;
    std::size_t m_cut;
    std::size_t m_at = 0;
};

void feed(bool server, const std::uint8_t* data, std::size_t size, std::size_t cut)
{
    ClientConnectionData client;
    client.setHttp(true);
    ServerConnectionData serverData;
    ConnectionData& connection = server ? static_cast<ConnectionData&>(serverData) : client;
    Feeder feeder(connection, data, size, cut);
    try {
        // Every step that does not end for want of bytes takes at least one
        // byte: size + 2 steps reach the end.
        for (std::size_t step = 0; step < size + 2; ++step) {
            const bool consumed = feeder.receiveStep();
            if (feeder.exhausted() && consumed)
                break;
        }
    } catch (const ConnectionError&) {
    }
    ResourcePacket packet;
    float budget = 0.0f;
    while (feeder.receiveQueue().pop(packet, budget)) {
        if (packet.chunkCount() != 1 || packet.identifier().size() >= 1024)
            __builtin_trap();
        budget = 0.0f;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    const bool server = data[0] & 1;
    ++data;
    --size;
    const std::size_t step = size <= 64 ? 1 : size / 64;
    for (std::size_t cut = 0; cut <= size; cut += step)
        feed(server, data, size, cut);
    return 0;
}
