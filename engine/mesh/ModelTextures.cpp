/*
 * Turns the texture names of a model into paths and picture files into textures, with null for a
 * picture that cannot be decoded or converted.
 */
#include "engine/mesh/ModelTextures.h"

#include "engine/gl/TextureMapImage.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"
#include "terrain-support/PixelStorage.h"

namespace modeltextures {

std::string completePath(const std::string& folder, std::string name)
{
    for (char& c : name)
        if (c == '\\')
            c = '/';
    // Tested after the backslashes are replaced, so "\a.png" counts as absolute. The folder must
    // bring its own "/": "m/" and "t\a.png" give "m/t/a.png".
    if (name.empty() || name[0] == '/')
        return name;
    return folder + name;
}

std::unique_ptr<TextureMap> load(const std::string& path)
{
    std::unique_ptr<ImageBuffer> decoded = ImageCodec::decodeFile(path, -1);
    if (!decoded || decoded->empty())
        return nullptr;
    // Grey and RGBA pictures alike through RGBA, then without alpha.
    std::unique_ptr<ImageBuffer> image = decoded->toRGBA8888();
    if (!image || image->convertTo(PIXEL_I888).pixelType() != PIXEL_I888)
        return nullptr;
    image->flipVertical();
    return std::make_unique<TextureMapImage>(image.release(), TextureMap::OwnsData | TextureMap::OwnsTexture);
}

} // namespace modeltextures
