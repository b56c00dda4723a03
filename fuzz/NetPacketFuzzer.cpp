// Fuzz targets of the network client's readers of outside bytes, one per
// VELMAROK_FUZZ_NET value:
//   1 packet header and "res" record (net_packet)
//   2 resource body decoding: decipher and inflate (net_body)
//   3 the client's check of an HTTP response header (net_http_response)
//   4 the server's parse of a request and its User-Agent (net_http_request)
//   5 the channel list and the request texts (net_channel_list)
//   6 the persistent resource list, network and file forms (net_persistent_list)
//   7 the persistent configuration ".conf" (net_conf)
//   8 the server's note record (net_note)
//   9 masked resource keys and (type, name) pairs (net_masked_key)

#include "net/ChannelNames.h"
#include "net/ConnectionData.h"
#include "net/ConnectionError.h"
#include "net/HttpCodec.h"
#include "net/Packet.h"
#include "net/PersistentConfiguration.h"
#include "net/PersistentResourceList.h"
#include "net/ResourceIdentifier.h"
#include "net/ResourceBody.h"
#include "net/TransportState.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

using namespace voskletNet;

namespace {

// A build calls just one of these readers, hence the maybe_unused marks. Here the same bytes are
// read three ways, and a ConnectionError from the header is an accepted refusal.
[[maybe_unused]] void packetRecord(const std::uint8_t* data, std::size_t size)
{
    PacketHeader header;
    try {
        header.decode(data, size);
    } catch (const ConnectionError&) {
    }
    // This runs even after decode has thrown, so the check also meets a header that was refused.
    if (size > 8)
        header.isValid();
    ResourcePacket packet("res");
    packet.addChunk(SharedByteBufferRef::copyOf(data, std::uint32_t(size)));
    ReceivedResource resource;
    // An offset equal to the size is allowed and means an empty body; one beyond it would start
    // the body outside the buffer.
    if (packet.readHeader(resource) && resource.dataOffset > resource.data.size())
        __builtin_trap();
    PacketReader reader(packet.chunk(0));
    std::string text;
    std::uint32_t value = 0;
    // A number is tried only where no string can be read. The loop ends when both refuse, so a
    // read that succeeded without moving on would show up as a time-out.
    while (reader.readString(text) || reader.readU32(value)) {
    }
}

[[maybe_unused]] void body(const std::uint8_t* data, std::size_t size)
{
    // The comma expression installs the cipher once per process, ahead of the first decoding.
    static const bool installed = (ensureResourceCipher(), true);
    (void)installed;
    ReceivedResource resource;
    resource.data = SharedByteBufferRef::copyOf(data, std::uint32_t(size));
    // The first byte picks an offset of 0 to 3 and also remains part of the data. A first byte of
    // 7 gives 3, which a two-byte input cuts to 2.
    resource.dataOffset = size > 0 ? data[0] % 4 : 0;
    if (resource.dataOffset > size)
        resource.dataOffset = std::uint32_t(size);
    ResourceBodySettings settings { 0x6A09E667u, 1u << 20 };
    try {
        const SharedByteBufferRef decoded = decodeResourceBody(resource, settings);
        // Passing the limit counts as a fault only if the result is also larger than the input, so
        // a body handed through at its own length does not trap.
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
    // A longer input is cut to the window, so its beginning is still parsed.
    if (!state.append(data, std::uint32_t(size < ReceiveState::kWindowSize ? size : ReceiveState::kWindowSize)))
        return;
    try {
        // The position may reach the fill level but not pass it, as the bytes after it were never
        // received.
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
    // An empty input has no first byte to judge by. This comes before setHttp, which then selects
    // HTTP whatever that byte was.
    if (size)
        HttpCodec::recognisePeer(connection, data[0]);
    connection.setHttp(true);
    try {
        if (connection.httpCodec()->parseRequest(state)) {
            // The sum is taken in 64 bits: in 32 bits, 0xFFFFFFFF + 2 would wrap to 1 and pass the
            // comparison.
            if (state.fill > ReceiveState::kWindowSize
                || std::uint64_t(state.header.idLength) + state.header.packetLength > state.fill)
                __builtin_trap();
        }
    } catch (const ConnectionError&) {
    }
    // A try block of its own lets the User-Agent parse run even when the request was refused. It
    // takes the whole input, not just the window's share.
    try {
        connection.parseUserAgent(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const ConnectionError&) {
    }
}

[[maybe_unused]] void channelList(const std::uint8_t* data, std::size_t size)
{
    const SharedByteBufferRef body = SharedByteBufferRef::copyOf(data, std::uint32_t(size));
    ChannelList list;
    if (list.fromNetwork(body) && list.count() > ChannelList::kMaxChannels)
        __builtin_trap();
    std::string header;
    // The result is not looked at; the call only has to return.
    acceptChannelHeader(body, header);
    const std::string text(reinterpret_cast<const char*>(data), size);
    CellRequest cell;
    if (decodeCellRequest(text, cell)) {
        CellRequest again;
        // What was decoded must survive encoding and a second decoding. The requests are compared,
        // not the texts, so a text may differ from its encoded form.
        if (!decodeCellRequest(encodeCellRequest(cell), again) || !(again == cell))
            __builtin_trap();
    }
    ShapeTocDataRequest shape;
    if (decodeShapeTocDataRequest(text, shape)) {
        ShapeTocDataRequest again;
        if (!decodeShapeTocDataRequest(encodeShapeTocDataRequest(shape), again) || !(again == shape))
            __builtin_trap();
    }
}

[[maybe_unused]] void persistentList(const std::uint8_t* data, std::size_t size)
{
    PersistentResourceList list;
    // Either answer is accepted here; the checks below concern the file form.
    list.fromNetwork(SharedByteBufferRef::copyOf(data, std::uint32_t(size)));
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        list.fromBinary(in);
        std::stringstream out;
        list.toBinary(out);
        PersistentResourceList again;
        again.fromBinary(out);
        // Only the number of entries is compared after the round trip, not their contents. A
        // runtime_error is an accepted refusal.
        if (again.count() != list.count())
            __builtin_trap();
    } catch (const std::runtime_error&) {
    }
}

[[maybe_unused]] void configuration(const std::uint8_t* data, std::size_t size)
{
    // This must stand before the configuration is constructed. The bad state lasts, so everything
    // later sent to std::cout is dropped too.
    static const bool quiet = (std::cout.setstate(std::ios::badbit), true); // the constructor's message line
    (void)quiet;
    PersistentConfiguration conf;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    conf.load(in);
    PersistentResourceList list;
    // The list is filled with names from the configuration itself, so that the filter has entries
    // related to its own rules.
    for (const std::string& name : conf.otherPlatforms())
        list.addEntry(name, 0, 0);
    std::set<std::string> optional;
    conf.filter(list, optional);
    // The count is read after filtering, so this covers just the entries that were kept, and none
    // of them may be excluded.
    for (std::size_t i = 0; i < list.count(); ++i)
        if (conf.isExcluded(list.name(i)))
            __builtin_trap();
}

// The second argument of decode is 0 to 7, taken from the first byte, which also stays in the
// data. No exception is caught here, so one that escapes decode ends the run as a finding.
[[maybe_unused]] void note(const std::uint8_t* data, std::size_t size)
{
    NoteFromServer note;
    const SharedByteBufferRef bytes = SharedByteBufferRef::copyOf(data, std::uint32_t(size));
    NoteFromServer::decode(bytes, size ? data[0] % 8 : 0, note);
}

[[maybe_unused]] void maskedKey(const std::uint8_t* data, std::size_t size)
{
    // The masked form gets exactly eight bytes. A key that is read must come back from writing and
    // reading with the same number and name.
    if (size >= 8) {
        std::istringstream in(std::string(reinterpret_cast<const char*>(data), 8));
        ResourceIdentifier id;
        try {
            id.readMasked(in);
            std::stringstream out;
            id.writeMasked(out);
            ResourceIdentifier again;
            again.readMasked(out);
            if (again.getIdentifier() != id.getIdentifier() || again.name() != id.name())
                __builtin_trap();
        } catch (const std::exception&) {
        }
    }
    // The rest as "type\nname".
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t split = text.find('\n');
    // The text is the whole input, the eight bytes above included. Without a newline all of it
    // becomes the type and the name is empty; newlines after the first belong to the name.
    const ResourceIdentifier id(text.substr(0, split), split == std::string::npos ? "" : text.substr(split + 1));
    if (!id.isNull()) {
        std::string type, name;
        // The 64-bit identifier is handed over as its low half, then its high half; swapping them
        // would break the comparison below.
        ResourceIdentifier::identifierToString(
            std::uint32_t(id.getIdentifier()), std::uint32_t(id.getIdentifier() >> 32), type, name);
        if (type != id.type() || ResourceIdentifier(type, name).getIdentifier() != id.getIdentifier())
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The cap of 1 MiB also keeps the casts of size to 32 bits exact in the readers.
    if (size > (1u << 20))
        return 0;
#if VELMAROK_FUZZ_NET == 1
    packetRecord(data, size);
#elif VELMAROK_FUZZ_NET == 2
    body(data, size);
#elif VELMAROK_FUZZ_NET == 3
    responseHeader(data, size);
#elif VELMAROK_FUZZ_NET == 5
    channelList(data, size);
#elif VELMAROK_FUZZ_NET == 6
    persistentList(data, size);
#elif VELMAROK_FUZZ_NET == 7
    configuration(data, size);
#elif VELMAROK_FUZZ_NET == 8
    note(data, size);
#elif VELMAROK_FUZZ_NET == 9
    maskedKey(data, size);
#else
    // Value 4 has no branch of its own and arrives here, as does a value not listed above.
    request(data, size);
#endif
    return 0;
}
