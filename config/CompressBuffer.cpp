/*
 * Packs and unpacks whole buffers with Qt's qCompress and qUncompress and hands the results out as
 * malloc memory. In both entry points count carries the input size in and the output size out, and
 * both finish in copyOut. Unpacking first runs the stream through zlib into a scratch buffer, so a
 * false length word is rejected before Qt sizes its output by it.
 */
#include "config/CompressBuffer.h"

#include <QByteArray>

#include <zlib.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

unsigned char* copyOut(const QByteArray& bytes, std::size_t& count)
{
    // Cleared first, so that empty bytes and a failed malloc both return null together with count
    // 0.
    count = 0;
    if (bytes.isEmpty())
        return nullptr;
    auto* out = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(bytes.size())));
    if (!out)
        return nullptr;
    std::memcpy(out, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    count = static_cast<std::size_t>(bytes.size());
    return out;
}

// Inflates the zlib stream after the length word into a small scratch
// buffer, counting bytes: true when the stream ends cleanly at exactly the
// declared length.
bool inflatesToDeclaredLength(const unsigned char* data, std::size_t count, std::uint64_t declared)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit(&stream) != Z_OK)
        return false;
    // The first four bytes are the length word, not zlib data. The caller must pass a count above
    // 4, or the subtraction below wraps.
    stream.next_in = const_cast<Bytef*>(data + 4);
    stream.avail_in = static_cast<uInt>(count - 4);
    unsigned char scratch[16384];
    std::uint64_t total = 0;
    int rc = Z_OK;
    for (;;) {
        stream.next_out = scratch;
        stream.avail_out = sizeof scratch;
        rc = inflate(&stream, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        total += sizeof scratch - stream.avail_out;
        // Stopping once total passes declared bounds the work: a stream that declares 10 bytes but
        // holds gigabytes ends after the first 16384-byte round.
        if (total > declared || rc == Z_STREAM_END)
            break;
        if (stream.avail_in == 0 && stream.avail_out != 0)
            break; // truncated: no more input, no more output
    }
    inflateEnd(&stream);
    return rc == Z_STREAM_END && total == declared;
}

} // namespace

unsigned char* compressBuffer(const unsigned char* data, std::size_t& count)
{
    if (count > static_cast<std::size_t>(INT_MAX) || (!data && count > 0)) {
        count = 0;
        return nullptr;
    }
    QByteArray compressed = qCompress(data, static_cast<int>(count), 9);
    return copyOut(compressed, count);
}

unsigned char* uncompressBuffer(const unsigned char* data, std::size_t& count)
{
    // Saved before count is cleared, so each rejection below already returns count 0.
    std::size_t size = count;
    count = 0;
    if (!data || size <= 4 || size > static_cast<std::size_t>(INT_MAX))
        return nullptr;
    // Big-endian: the bytes 00 01 00 00 declare 65536.
    std::uint64_t declared = (std::uint64_t(data[0]) << 24) | (std::uint64_t(data[1]) << 16)
        | (std::uint64_t(data[2]) << 8) | std::uint64_t(data[3]);
    if (declared == 0 || declared > kMaxUncompressedBytes)
        return nullptr;
    if (!inflatesToDeclaredLength(data, size, declared))
        return nullptr;
    QByteArray uncompressed = qUncompress(data, static_cast<int>(size));
    return copyOut(uncompressed, count);
}
