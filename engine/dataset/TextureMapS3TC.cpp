/*
 * Hands block-compressed pictures to OpenGL without decoding them. The byte count passed to GL is
 * computed by blockBytes from the code and the picture size, not from the buffer, whose real
 * length is not known here. The mipmapped class keeps its levels in its own list, leaves the base
 * class's data pointer null and sends its levels through the same uploadLevel.
 */
#include "engine/dataset/TextureMapS3TC.h"

#include <GL/glew.h>

#include <cstdlib>
#include <limits>

TextureMapS3TC::TextureMapS3TC(int code, unsigned width, unsigned height, void* data, int ownership)
    : TextureMap(ownership)
    , m_code(code)
    , m_width(width)
    , m_height(height)
    , m_data(data)
{
}

TextureMapS3TC::~TextureMapS3TC()
{
    if (ownership() & OwnsData)
        std::free(m_data);
}

unsigned TextureMapS3TC::blockSize(int code)
{
    switch (code) {
    case 5:
    case 7:
        return 8;
    case 8:
    case 9:
        return 16;
    default:
        return 0;
    }
}

unsigned TextureMapS3TC::glFormat(int code)
{
    switch (code) {
    case 5:
    case 7:
        return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
    case 8:
        return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
    case 9:
        return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
    default:
        return 0;
    }
}

// Partial blocks count as whole ones: a 5 x 5 picture with code 7 takes 2 x 2 blocks of 8 bytes,
// 32 in all.
std::uint64_t TextureMapS3TC::blockBytes(int code, std::uint64_t width, std::uint64_t height)
{
    // Each factor is below 2^31; their product times 16 can pass 2^64 and
    // saturates instead of wrapping.
    const std::uint64_t blocks = ((width + 3) / 4) * ((height + 3) / 4);
    const unsigned size = blockSize(code);
    if (size != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / size)
        return std::numeric_limits<std::uint64_t>::max();
    return blocks * size;
}

std::size_t TextureMapS3TC::byteSize() const
{
    return std::size_t(blockBytes(m_code, m_width, m_height));
}

bool TextureMapS3TC::uploadLevel(int level, unsigned width, unsigned height, const void* data)
{
    const std::uint64_t size = blockBytes(m_code, width, height);
    const GLint max = std::numeric_limits<GLint>::max();
    // Size 0 means an unknown code or an empty picture. The limits are checked before the casts
    // below because GLsizei is signed and could turn negative.
    if (!data || size == 0 || size > std::uint64_t(max) || width > unsigned(max) || height > unsigned(max))
        return false;
    glCompressedTexImage2D(
        GL_TEXTURE_2D, level, glFormat(m_code), GLsizei(width), GLsizei(height), 0, GLsizei(size), data);
    return true;
}

bool TextureMapS3TC::upload()
{
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    return uploadLevel(0, m_width, m_height, m_data);
}

bool TextureMapS3TC::releaseData()
{
    std::free(m_data);
    // The null pointer makes the destructor's later free a no-op and a further upload answer
    // false.
    m_data = nullptr;
    return true;
}

MipMapTextureMapS3TC::MipMapTextureMapS3TC(
    int code, unsigned width, unsigned height, std::vector<void*> levels, int ownership)
    : TextureMapS3TC(code, width, height, nullptr, ownership)
    , m_levels(std::move(levels))
{
}

MipMapTextureMapS3TC::~MipMapTextureMapS3TC()
{
    if (ownership() & OwnsData)
        freeLevels();
}

void MipMapTextureMapS3TC::freeLevels()
{
    for (void* level : m_levels)
        std::free(level);
    m_levels.clear();
}

bool MipMapTextureMapS3TC::upload()
{
    bool ok = !m_levels.empty();
    // Stopping at 32 keeps the shifts defined for a 32-bit unsigned.
    for (std::size_t i = 0; i < m_levels.size() && i < 32; ++i) {
        const unsigned w = m_width >> i, h = m_height >> i;
        // The call stands left of && so that later levels are still sent after one fails. An 8 x 2
        // picture shifts to 2 x 0 at level 2, which is raised to 2 x 1.
        ok = uploadLevel(int(i), w ? w : 1, h ? h : 1, m_levels[i]) && ok;
    }
    return ok;
}

unsigned MipMapTextureMapS3TC::bind()
{
    return bindMipmapped();
}

bool MipMapTextureMapS3TC::releaseData()
{
    freeLevels();
    return TextureMapS3TC::releaseData();
}

std::size_t MipMapTextureMapS3TC::byteSize() const
{
    // A full chain adds 1/4 + 1/16 + ... of the base level, about a third; the list itself is not
    // consulted.
    return TextureMapS3TC::byteSize() * 4 / 3;
}
