#include "net/ResourceBody.h"

#include "config/IniCipherTable.h"
#include "config/NetworkSettings.h"
#include "net/ConnectionError.h"
#include "net/Packet.h"

#include <zlib.h>

#include <cstring>
#include <new>

namespace voskletNet {

ResourceBodySettings ResourceBodySettings::fromConfiguration()
{
    ResourceBodySettings settings;
    settings.keyWord = networkResourceKeyWordKey.get();
    settings.inflateLimit = std::uint64_t(networkInflateLimitKey.get()) << 20;
    return settings;
}

void ensureResourceCipher()
{
    if (!iniCiphersInstalled())
        installIniCiphers();
}

namespace {

// A zlib inflater kept for the thread's bodies: reset before each, ended
// with the thread.
class ThreadInflater {
public:
    ThreadInflater() { m_ready = inflateInit(&m_stream) == Z_OK; }
    ~ThreadInflater()
    {
        if (m_ready)
            inflateEnd(&m_stream);
    }
    ThreadInflater(const ThreadInflater&) = delete;
    ThreadInflater& operator=(const ThreadInflater&) = delete;
    // The inflater, reset; null when zlib could not set it up.
    z_stream* stream()
    {
        if (!m_ready || inflateReset(&m_stream) != Z_OK)
            return nullptr;
        return &m_stream;
    }

private:
    z_stream m_stream {};
    bool m_ready = false;
};

// A compressed body names its inflated length after the mark: inflated in
// one step into a buffer of that length. False, with the body unchanged,
// when it is not compressed, its length is beyond the limit or the stream
// does not end exactly there (the general inflation then decides).
bool inflateDeclared(SharedByteBufferRef& body, std::uint64_t limit)
{
    if (body.size() <= 8 || std::memcmp(body.data(), SharedByteBufferRef::kCompressedMagic, 4) != 0)
        return false;
    const std::uint8_t* head = body.data();
    const std::uint32_t declared = std::uint32_t(head[4]) | std::uint32_t(head[5]) << 8 | std::uint32_t(head[6]) << 16
        | std::uint32_t(head[7]) << 24;
    // zlib's deflate turns at most 1032 bytes into one: a length the
    // stream cannot reach is not worth a buffer (a peer may name any).
    constexpr std::uint64_t kMostInflatedPerByte = 1032;
    if (declared == 0 || declared > limit || declared > (std::uint64_t(body.size()) - 8) * kMostInflatedPerByte + 64)
        return false;
    SharedByteBufferRef result = SharedByteBufferRef::create(declared);
    // One inflater per thread, reset for each body: setting one up costs
    // two allocations of its window and state.
    thread_local ThreadInflater inflater;
    z_stream* stream = inflater.stream();
    if (!stream)
        return false;
    stream->next_in = body.data() + 8;
    stream->avail_in = body.size() - 8;
    stream->next_out = result.data();
    stream->avail_out = declared;
    const int status = inflate(stream, Z_FINISH);
    const bool exact = status == Z_STREAM_END && stream->avail_out == 0;
    if (!exact)
        return false;
    body = std::move(result);
    return true;
}

// Inflates a deciphered body that carries the compressed mark; ConnectionError
// 256 when it does not inflate.
void inflateDeciphered(SharedByteBufferRef& body, const std::string& type, const std::string& identifier,
    const ResourceBodySettings& settings);

} // namespace

SharedByteBufferRef decodeResourceBody(const ReceivedResource& resource, const ResourceBodySettings& settings)
{
    SharedByteBufferRef body;
    try {
        body = resource.data.slice(resource.dataOffset, 0);
    } catch (const std::bad_alloc&) {
        throw ConnectionError("resource body could not be copied", ConnectionError::MalformedData);
    }
    decodeResourceBodyInPlace(body, resource.type, resource.identifier, settings);
    return body;
}

void decodeResourceBodyInPlace(SharedByteBufferRef& body, const std::string& type, const std::string& identifier,
    const ResourceBodySettings& settings)
{
    if (body.size())
        iniCipherTable.pair1.decode(body.data(), body.size(), settings.keyWord);
    inflateDeciphered(body, type, identifier, settings);
}

namespace {

void inflateDeciphered(SharedByteBufferRef& body, const std::string& type, const std::string& identifier,
    const ResourceBodySettings& settings)
{
    std::string error;
    bool inflated = false;
    try {
        inflated = inflateDeclared(body, settings.inflateLimit) || body.inflateIfCompressed(settings.inflateLimit, error);
    } catch (const std::bad_alloc&) {
        error = "no memory for the inflated body";
    }
    if (!inflated)
        throw ConnectionError("resource " + type + "/" + identifier + ": " + error, ConnectionError::MalformedData);
}

} // namespace

SharedByteBufferRef decodeResourceBodyWhereItLies(
    const ReceivedResource& resource, const ResourceBodySettings& settings, std::uint32_t& offset)
{
    const SharedByteBufferRef& data = resource.data;
    if (resource.dataOffset >= data.size()) {
        offset = data.size();
        return data;
    }
    const std::uint32_t size = data.size() - resource.dataOffset;
    std::uint8_t* body = data.data() + resource.dataOffset;
    iniCipherTable.pair1.decode(body, size, settings.keyWord);
    if (size <= 8 || std::memcmp(body, SharedByteBufferRef::kCompressedMagic, 4) != 0) {
        offset = resource.dataOffset;
        return data;
    }
    // Compressed: inflated from its deciphered bytes into a buffer of its own.
    offset = 0;
    SharedByteBufferRef inflated;
    try {
        inflated = data.slice(resource.dataOffset, 0);
    } catch (const std::bad_alloc&) {
        throw ConnectionError("resource body could not be copied", ConnectionError::MalformedData);
    }
    inflateDeciphered(inflated, resource.type, resource.identifier, settings);
    return inflated;
}

std::string encodeResourceBody(const std::string& body, bool compress, std::uint32_t keyWord)
{
    std::string bytes;
    if (compress) {
        uLongf bound = compressBound(uLong(body.size()));
        bytes.resize(8 + bound);
        std::memcpy(&bytes[0], SharedByteBufferRef::kCompressedMagic, 4);
        const std::uint32_t length = std::uint32_t(body.size());
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = char(length >> (8 * i));
        if (compress2(reinterpret_cast<Bytef*>(&bytes[8]), &bound, reinterpret_cast<const Bytef*>(body.data()),
                uLong(body.size()), Z_BEST_SPEED)
            != Z_OK)
            throw std::runtime_error("encodeResourceBody: compression failed");
        bytes.resize(8 + bound);
    } else {
        bytes = body;
    }
    if (!bytes.empty())
        iniCipherTable.pair1.encode(reinterpret_cast<unsigned char*>(&bytes[0]), bytes.size(), keyWord);
    return bytes;
}

} // namespace voskletNet
