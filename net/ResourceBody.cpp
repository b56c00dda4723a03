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

SharedByteBufferRef decodeResourceBody(const ReceivedResource& resource, const ResourceBodySettings& settings)
{
    SharedByteBufferRef body;
    try {
        body = resource.data.slice(resource.dataOffset, 0);
    } catch (const std::bad_alloc&) {
        throw ConnectionError("resource body could not be copied", ConnectionError::MalformedData);
    }
    if (body.size())
        iniCipherTable.pair1.decode(body.data(), body.size(), settings.keyWord);
    std::string error;
    bool inflated = false;
    try {
        inflated = body.inflateIfCompressed(settings.inflateLimit, error);
    } catch (const std::bad_alloc&) {
        error = "no memory for the inflated body";
    }
    if (!inflated)
        throw ConnectionError("resource " + resource.type + "/" + resource.identifier + ": " + error,
            ConnectionError::MalformedData);
    return body;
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
