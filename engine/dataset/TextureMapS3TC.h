#pragma once
// Block-compressed (S3TC/DXT) texture maps: TextureMapS3TC holds the blocks
// of one level, MipMapTextureMapS3TC a list of levels (level 0 first).
//
// Compression codes are the tile image codec's format codes: 5 "S3TC" and
// 7 "DXT1" (8-byte blocks, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT), 8 "DXT3" and
// 9 "DXT5" (16-byte blocks, DXT3/DXT5). Other codes have format 0, size 0
// and upload nothing.
//
// Block data comes from the C allocator; with OwnsData the texture map frees
// it. The producer makes sure a level holds its blocks (blockBytes()): the
// upload reads that many bytes.
// Thread rules as for TextureMap.

#include "engine/gl/TextureMap.h"

#include <cstdint>
#include <vector>

class TextureMapS3TC : public TextureMap {
public:
    TextureMapS3TC(int code, unsigned width, unsigned height, void* data, int ownership);
    ~TextureMapS3TC() override;

    // Block size of a compression code (8 or 16), 0 for another code.
    static unsigned blockSize(int code);
    // GL internal format of a code, 0 for another code.
    static unsigned glFormat(int code);
    // ((width + 3) / 4) x ((height + 3) / 4) x block size, in 64 bits (the
    // largest value when it does not fit); 0 for an unknown code.
    static std::uint64_t blockBytes(int code, std::uint64_t width, std::uint64_t height);

    bool upload() override;
    // Frees the block data; the texture keeps working.
    bool releaseData() override;
    unsigned getWidth() override { return m_width; }
    unsigned getHeight() override { return m_height; }
    unsigned getFormat() override { return glFormat(m_code); }
    int getInternalFormat() override { return int(glFormat(m_code)); }
    std::size_t byteSize() const override;

    int code() const { return m_code; }
    const void* data() const { return m_data; }

protected:
    // glCompressedTexImage2D of one level; false when the size does not fit GL.
    bool uploadLevel(int level, unsigned width, unsigned height, const void* data);

    int m_code;
    unsigned m_width;
    unsigned m_height;
    void* m_data;
};

class MipMapTextureMapS3TC : public TextureMapS3TC {
public:
    // levels[i] holds the blocks of level i, (width >> i) x (height >> i)
    // pixels with each side at least 1.
    MipMapTextureMapS3TC(int code, unsigned width, unsigned height, std::vector<void*> levels, int ownership);
    ~MipMapTextureMapS3TC() override;

    // Every level in turn; an empty list uploads nothing.
    bool upload() override;
    unsigned bind() override;
    // Frees every level and empties the list.
    bool releaseData() override;
    // Four thirds of the base level's bytes.
    std::size_t byteSize() const override;

    const std::vector<void*>& levels() const { return m_levels; }

private:
    void freeLevels();

    std::vector<void*> m_levels;
};
