/*
 * Turns an image file into a texture map without touching GL. The file extension picks the path in
 * loadTextureMap: compressed blocks are read as they stand behind an 8-byte header, while other
 * files go through ImageCodec. The loadTextureMapImage overloads always decode and then convert to
 * a pixel type. Failures come back as null, and on success the pixel memory passes to the map,
 * which always gets the OwnsData flag.
 */
#include "engine/render/LoadTextureMap.h"

#include "engine/dataset/TextureMapS3TC.h"
#include "engine/gl/TextureMapImage.h"
#include "foundation/STLInputStream.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"

#include <cstdint>
#include <cstdlib>
#include <strings.h>

namespace {

// The compression code of a compressed-texture file name, 0 for another file.
int compressedTextureCode(const std::string& path)
{
    // Only the text after the last dot counts; a path without a dot gives an empty extension and
    // so 0.
    const std::string::size_type dot = path.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    const char* e = extension.c_str();
    if (strcasecmp(e, "S3T") == 0 || strcasecmp(e, "CTX") == 0)
        return 5;
    if (strcasecmp(e, "DX1") == 0)
        return 7;
    if (strcasecmp(e, "DX3") == 0)
        return 8;
    if (strcasecmp(e, "DX5") == 0)
        return 9;
    return 0;
}

// Assembling the value byte by byte makes it independent of host byte order and alignment: 00 01
// 00 00 reads as 256. The casts come before the shifts so that a high top byte does not overflow a
// signed int.
uint32_t getU32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

std::unique_ptr<TextureMap> loadCompressedTexture(const std::string& path, int code, int ownership)
{
    streams::FileInputStream in(path);
    if (!in.isOpen())
        return nullptr;
    const streams::Stream::Position size = in.size();
    uint8_t header[8];
    // The size test must precede the subtraction below, which would wrap for a file under 8 bytes.
    if (size == streams::Stream::npos || size < 8 || in.read(header, 8) != 8)
        return nullptr;
    // A 256 x 256 DXT1 level has 64 x 64 blocks of 8 bytes, so the file needs at least 32768 bytes
    // after the header.
    const uint32_t width = getU32(header), height = getU32(header + 4);
    const uint64_t dataBytes = size - 8;
    // The upload reads the whole level: a file shorter than its blocks is
    // refused before anything is allocated.
    if (width == 0 || height == 0 || dataBytes < TextureMapS3TC::blockBytes(code, width, height)
        || dataBytes > uint64_t(SIZE_MAX))
        return nullptr;
    void* data = std::malloc(size_t(dataBytes));
    if (!data)
        return nullptr;
    // Until the map takes the buffer, a failure has to free it here.
    if (in.read(data, size_t(dataBytes)) != dataBytes) {
        std::free(data);
        return nullptr;
    }
    in.close();
    return std::make_unique<TextureMapS3TC>(code, width, height, data, ownership | TextureMap::OwnsData);
}

} // namespace

std::unique_ptr<TextureMap> loadTextureMap(const std::string& path, int ownership)
{
    if (const int code = compressedTextureCode(path))
        return loadCompressedTexture(path, code, ownership);
    std::unique_ptr<ImageBuffer> image = ImageCodec::decodeFile(path, -1);
    if (!image)
        return nullptr;
    return std::make_unique<TextureMapImage>(image.release(), ownership | TextureMap::OwnsData);
}

std::unique_ptr<TextureMapImage> loadTextureMapImage(const std::string& path)
{
    std::unique_ptr<ImageBuffer> image = ImageCodec::decodeFile(path, -1);
    if (!image || image->empty())
        return nullptr;
    // Through RGBA so that a grey picture stays grey (a direct conversion
    // would put the grey into the red channel alone).
    image = image->toRGBA8888();
    // Success is judged by the pixel type after the conversion, so a picture that could not be
    // converted gives null instead of a map in another format.
    if (!image || image->convertTo(PIXEL_I888).pixelType() != PIXEL_I888)
        return nullptr;
    image->flipVertical();
    return std::make_unique<TextureMapImage>(image.release(), TextureMap::OwnsData | TextureMap::OwnsTexture);
}

std::unique_ptr<TextureMapImage> loadTextureMapImage(const std::string& path, uint32_t pixelType, int ownership)
{
    // Checked first, so that an unknown type is refused without reading the file.
    if (!ImageBuffer::validType(pixelType))
        return nullptr;
    std::unique_ptr<ImageBuffer> image = ImageCodec::decodeFile(path, -1);
    if (!image || image->empty())
        return nullptr;
    if (pixelType == PIXEL_I8888) {
        // convertTo would leave alpha 0 where the picture has none.
        image = image->toRGBA8888();
        if (!image)
            return nullptr;
    } else if (image->convertTo(pixelType).pixelType() != pixelType) {
        return nullptr;
    }
    return std::make_unique<TextureMapImage>(image.release(), ownership | TextureMap::OwnsData);
}
