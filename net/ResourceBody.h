#pragma once
// The body of a received resource as handlers see it, and the form the map
// server gives it: the server compresses a body (optionally) and then
// enciphers it with the first cipher pair and the resource key word; the
// client deciphers a copy and inflates it when it carries the compressed
// mark.
//
// Runs on the thread that consumes the resource (the dispatch thread, a
// waiting request, the map server's connection thread).

#include "terrain-support/SharedByteBuffer.h"

#include <cstdint>
#include <string>

namespace voskletNet {

struct ReceivedResource;

struct ResourceBodySettings {
    std::uint32_t keyWord = 0;
    // Largest inflated size in bytes.
    std::uint64_t inflateLimit = 128ull << 20;

    // NETWORK/RESOURCE_KEY_WORD and NETWORK/RESOURCE_INFLATE_LIMIT_IN_MB.
    static ResourceBodySettings fromConfiguration();
};

// Installs the process's cipher routines when start-up has not done so yet.
// Call on the thread that sets up a connection, before its threads start.
void ensureResourceCipher();

// A copy of the body from dataOffset on, deciphered and inflated when
// compressed. A body that does not inflate (damaged, or beyond the limit)
// throws ConnectionError with code 256; nothing else escapes.
SharedByteBufferRef decodeResourceBody(const ReceivedResource& resource, const ResourceBodySettings& settings);
// The same decode done on body itself, for a buffer that nothing else holds
// (a body read from the disk cache): no copy. type and identifier name the
// resource in the error; on an error body is left deciphered.
void decodeResourceBodyInPlace(SharedByteBufferRef& body, const std::string& type, const std::string& identifier,
    const ResourceBodySettings& settings);

// The same decode where the body lies, for a resource whose data nothing
// else reads meanwhile (a packet just received): the body is deciphered in
// resource.data itself, which is returned with offset set to the body's
// start; only a compressed body is inflated into a new buffer (offset 0).
// Errors as decodeResourceBody.
SharedByteBufferRef decodeResourceBodyWhereItLies(
    const ReceivedResource& resource, const ResourceBodySettings& settings, std::uint32_t& offset);

// The server's side: the body compressed (when compress is set: the mark,
// the uncompressed length as 4 little-endian bytes, one zlib stream) and
// enciphered.
std::string encodeResourceBody(const std::string& body, bool compress, std::uint32_t keyWord);

} // namespace voskletNet
