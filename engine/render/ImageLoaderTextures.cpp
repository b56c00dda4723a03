// The image loader's texture images: the engine owns the texture classes,
// the lookup and the decoding stay the loader's.

#include "engine/gl/TextureMapImage.h"
#include "engine/render/LoadTextureMap.h"
#include "foundation/ImageLoader.h"
#include "foundation/Log.h"
#include "terrain-support/ImageBuffer.h"

#include <QImage>

#include <cstdlib>
#include <cstring>
#include <memory>

TextureMapImage* ImageLoader::loadTextureMapImage(const std::string& name)
{
    return loadLocatedTextureMapImage(name, TextureMap::OwnsData | TextureMap::OwnsTexture).release();
}

std::unique_ptr<TextureMapImage> loadLocatedTextureMapImage(const std::string& name, int ownership)
{
    try {
        const std::string path = ImageLoader::locateImage(name);
        if (path.empty())
            return nullptr;
        // The engine's own decoders first.
        if (std::unique_ptr<TextureMapImage> texture = ::loadTextureMapImage(path, PIXEL_I8888, ownership))
            return texture;
        // Then the toolkit, which also reads the program's enciphered
        // pictures.
        const QImage decoded = ImageLoader::loadImage(name);
        if (decoded.isNull())
            return nullptr;
        // Four bytes per pixel in the order red, green, blue, alpha on every
        // byte order (32-bit ARGB with red and blue swapped).
        const QImage rgba = decoded.convertToFormat(QImage::Format_RGBA8888);
        if (rgba.isNull())
            return nullptr;
        const uint32_t width = uint32_t(rgba.width()), height = uint32_t(rgba.height());
        const std::size_t rowBytes = std::size_t(width) * 4;
        auto* pixels = static_cast<unsigned char*>(std::malloc(rowBytes * height));
        if (!pixels)
            return nullptr;
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(pixels + y * rowBytes, rgba.constScanLine(int(y)), rowBytes);
        auto image = std::make_unique<ImageBuffer>();
        if (!image->create(width, height, PIXEL_I8888, pixels))
            return nullptr; // create() freed the block
        return std::make_unique<TextureMapImage>(image.release(), ownership | TextureMap::OwnsData);
    } catch (...) {
        logging::error() << "ImageLoader::loadTextureMapImage(): cannot load " << name;
        return nullptr;
    }
}
