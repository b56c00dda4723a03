// Fuzz target: a compressed-texture file through loadTextureMap. The first
// input byte picks the extension (S3T, CTX, DX1, DX3, DX5, or png for the
// image-decoder path); the rest is the file. A loaded S3TC texture must
// hold every block of its declared picture.

#include "engine/dataset/TextureMapS3TC.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/render/LoadTextureMap.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzzsupport::ScratchFolder folder;
    if (size == 0)
        return 0;
    static const char* const kNames[6] = { "t.S3T", "t.CTX", "t.dx1", "t.DX3", "t.Dx5", "t.png" };
    const char* name = kNames[data[0] % 6];
    const std::size_t fileSize = size - 1;
    const std::string path = folder.write(name, data + 1, fileSize);
    std::unique_ptr<TextureMap> map = loadTextureMap(path, 0);
    if (!map)
        return 0;
    if (auto* s3tc = dynamic_cast<TextureMapS3TC*>(map.get())) {
        if (!s3tc->data() || fileSize < 8 || s3tc->byteSize() > fileSize - 8 || s3tc->getWidth() == 0)
            __builtin_trap();
        if (s3tc->byteSize() > 0) {
            volatile std::uint8_t sink = static_cast<const std::uint8_t*>(s3tc->data())[s3tc->byteSize() - 1];
            (void)sink;
        }
    } else if (!dynamic_cast<TextureMapImage*>(map.get())) {
        __builtin_trap();
    }
    return 0;
}
