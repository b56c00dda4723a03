// Fuzz targets of the network client's readers of outside bytes, one per
// VELMAROK_FUZZ_NET value:
//   1 packet header and "res" record (net_packet)
//   2 resource body decoding: decipher and inflate (net_body)
//   3 the client's check of an HTTP response header (net_http_response)
//   4 the server's parse of a request and its User-Agent (net_http_request)

#include "net/ConnectionData.h"
#include "net/ConnectionError.h"
#include "net/HttpCodec.h"
#include "net/Packet.h"
#include "net/ResourceBody.h"
#include "net/TransportState.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace voskletNet;

namespace {

[[maybe_unused]] void packetRecord(const std::uint8_t* data, std::size_t size)
{
    PacketHeader header;
    try {
        header.decode(data, size);
    } catch (const ConnectionError&) {
    }
    if (size > 8)
        header.isValid();
    ResourcePacket packet("res");
    packet.addChunk(SharedByteBufferRef::copyOf(data, std::uint32_t(size)));
    ReceivedResource resource;
    if (packet.readHeader(resource) && resource.dataOffset > resource.data.size())
        __builtin_trap();
    PacketReader reader(packet.chunk(0));
    std::string text;
    std::uint32_t value = 0;
    while (reader.readString(text) || reader.readU32(value)) {
    }
}

[[maybe_unused]] void body(const std::uint8_t* data, std::size_t size)
{
    static const bool installed = (ensureResourceCipher(), true);
    (void)installed;
    ReceivedResource resource;
    resource.data = SharedByteBufferRef::copyOf(data, std::uint32_t(size));
    resource.dataOffset = size > 0 ? data[0] % 4 : 0;
    if (resource.dataOffset > size)
        resource.dataOffset = std::uint32_t(size);
    ResourceBodySettings settings { 0x6A09E667u, 1u << 20 };
    try {
        const SharedByteBufferRef decoded = decodeResourceBody(resource, settings);
        if (decoded.size() > settings.inflateLimit && decoded.size() > size)
            __builtin_trap();
    } catch (const ConnectionError&) {
    }
}

[[maybe_unused]] void responseHeader(const std::uint8_t* data, std::size_t size)
{
    ClientConnectionData connection;
    connection.setHttp(true);
    ReceiveState state;
    if (!state.append(data, std::uint32_t(size < ReceiveState::kWindowSize ? size : ReceiveState::kWindowSize)))
        return;
    try {
        if (connection.httpCodec()->parseResponseHeader(state) && state.position > state.fill)
            __builtin_trap();
    } catch (const ConnectionError&) {
    }
}

[[maybe_unused]] void request(const std::uint8_t* data, std::size_t size)
{
    ServerConnectionData connection;
    ReceiveState state;
    if (!state.append(data, std::uint32_t(size < ReceiveState::kWindowSize ? size : ReceiveState::kWindowSize)))
        return;
    if (size)
        HttpCodec::recognisePeer(connection, data[0]);
    connection.setHttp(true);
    try {
        if (connection.httpCodec()->parseRequest(state)) {
            if (state.fill > ReceiveState::kWindowSize
                || std::uint64_t(state.header.idLength) + state.header.packetLength > state.fill)
                __builtin_trap();
        }
    } catch (const ConnectionError&) {
    }
    try {
        connection.parseUserAgent(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const ConnectionError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20))
        return 0;
#if VELMAROK_FUZZ_NET == 1
    packetRecord(data, size);
#elif VELMAROK_FUZZ_NET == 2
    body(data, size);
#elif VELMAROK_FUZZ_NET == 3
    responseHeader(data, size);
#else
    request(data, size);
#endif
    return 0;
}
