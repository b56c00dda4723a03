#pragma once
// Texture maps from files.
//
// Compressed-texture files (extensions "S3T", "CTX", "DX1", "DX3", "DX5",
// compared without regard to case) are little-endian: u32 width, u32 height
// (pixels), then the S3TC blocks of level 0, ((width + 3) / 4) blocks per
// row, ((height + 3) / 4) rows. "S3T" and "CTX" hold DXT1 blocks (code 5),
// "DX1" DXT1 (7), "DX3" DXT3 (8), "DX5" DXT5 (9). There is no magic number
// and no level count; bytes after the blocks are kept but not used.
//
// Both loaders need no GL and may run on any thread; they log nothing.

#include <cstdint>
#include <memory>
#include <string>

class TextureMap;
class TextureMapImage;

// A compressed-texture file becomes a TextureMapS3TC (ownership | OwnsData);
// any other file is decoded by the tile image codec (format detected from
// the file name) into a TextureMapImage of the image as decoded, top row
// first (ownership | OwnsData). Null when the file cannot be opened or
// decoded, and for a compressed-texture file under 8 bytes or shorter than
// its declared blocks, or with a width or height of 0.
std::unique_ptr<TextureMap> loadTextureMap(const std::string& path, int ownership);

// The image file decoded, converted to PIXEL_I888 and flipped vertically
// (bottom row first, as GL texture coordinates expect), owning image and
// texture. Null when the file cannot be decoded.
std::unique_ptr<TextureMapImage> loadTextureMapImage(const std::string& path);

// The image file as the tile image codec decodes it (format from the file
// name), in the given pixel type, top row first, owning image and texture.
// For PIXEL_I8888 a picture without alpha becomes opaque (alpha 255). Null
// when the codec does not know the file's format or cannot decode it, or
// for an unknown pixel type. ownership: TextureMap's flags (3 = pixels and
// texture owned; the pixels are always owned).
std::unique_ptr<TextureMapImage> loadTextureMapImage(const std::string& path, uint32_t pixelType, int ownership = 3);

// ImageLoader::loadTextureMapImage with the texture ownership of the
// caller's choice (TextureMap's flags; the pixels are always owned): the
// image located in the image folders, decoded to red, green, blue, alpha
// (opaque where the picture has no alpha), top row first. Null when it is
// not found or not decodable.
std::unique_ptr<TextureMapImage> loadLocatedTextureMapImage(const std::string& name, int ownership);
