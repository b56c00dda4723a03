/*
 * Feeds the pixels of an ImageBuffer to the bound GL texture, as one level or as a mipmap chain.
 * All methods read through m_image; m_shared, when set, only keeps that same buffer alive. The
 * pixel type decides both GL formats, and a format of 0 stops an upload before any GL call.
 */
#include "engine/gl/TextureMapImage.h"

#include "terrain-support/ImageBuffer.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

TextureMapImage::TextureMapImage(ImageBuffer* image, int ownership)
    : TextureMap(ownership)
    , m_image(image)
{
}

// OwnsData is masked out because the shared pointer frees the buffer; the destructor's delete
// would free it twice. Members are initialised in declaration order, so m_image must be declared
// before m_shared, or get() would run after the move.
TextureMapImage::TextureMapImage(std::shared_ptr<ImageBuffer> image, int ownership)
    : TextureMap(ownership & ~int(OwnsData))
    , m_image(image.get())
    , m_shared(std::move(image))
{
}

TextureMapImage::~TextureMapImage()
{
    if (ownership() & OwnsData)
        delete m_image;
}

void TextureMapImage::setUnpackState()
{
    // Unpack settings belong to the GL context, not to the texture, so values left by other code
    // would shift or skip pixels here.
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    // Rows have no padding: with the default alignment of 4 an RGB row whose
    // length is not a multiple of 4 would be read past its end.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

bool TextureMapImage::upload()
{
    const unsigned format = getFormat();
    if (!m_image || !m_image->data() || format == 0)
        return false;
    setUnpackState();
    glTexImage2D(GL_TEXTURE_2D, 0, getInternalFormat(), GLsizei(m_image->width()), GLsizei(m_image->height()), 0,
        format, GL_UNSIGNED_BYTE, m_image->data());
    return true;
}

bool TextureMapImage::releaseData()
{
    if (!m_shared)
        delete m_image;
    m_shared.reset();
    // With a null image the size and format getters return 0, upload returns false and the
    // destructor's delete does nothing.
    m_image = nullptr;
    return true;
}

unsigned TextureMapImage::getWidth()
{
    return m_image ? m_image->width() : 0;
}

unsigned TextureMapImage::getHeight()
{
    return m_image ? m_image->height() : 0;
}

unsigned TextureMapImage::getFormat()
{
    // ~0u stands for a missing image and falls to the default case.
    switch (m_image ? m_image->pixelType() : ~0u) {
    case PIXEL_8:
        return GL_LUMINANCE;
    case PIXEL_I888:
        return GL_RGB;
    case PIXEL_I8888:
        return GL_RGBA;
    default:
        return 0;
    }
}

int TextureMapImage::getInternalFormat()
{
    // These are the old GL component counts, which let the driver choose the bit depth of the
    // stored texture.
    switch (m_image ? m_image->pixelType() : ~0u) {
    case PIXEL_8:
        return 1;
    case PIXEL_I888:
        return 3;
    case PIXEL_I8888:
        return 4;
    default:
        return 0;
    }
}

std::size_t TextureMapImage::byteSize() const
{
    return m_image ? m_image->byteCount() : 0;
}

bool MipMapTextureMapImage::upload()
{
    const unsigned format = getFormat();
    if (!m_image || !m_image->data() || format == 0)
        return false;
    setUnpackState();
    // GLU returns 0 on success. It also rescales images whose sides are not powers of two, which
    // glTexImage2D does not do.
    return gluBuild2DMipmaps(GL_TEXTURE_2D, getInternalFormat(), GLint(m_image->width()), GLint(m_image->height()),
               format, GL_UNSIGNED_BYTE, m_image->data())
        == 0;
}

unsigned MipMapTextureMapImage::bind()
{
    // This form does not look at needsUpload(), so changed pixels reach GL only after
    // deleteTexture and another bind.
    return bindMipmapped();
}

std::size_t MipMapTextureMapImage::byteSize() const
{
    // Each level has a quarter of the pixels of the one before, adding about a third: 262144 bytes
    // become 349525. Multiplying first keeps the integer division from losing more than a fraction
    // of a byte.
    return TextureMapImage::byteSize() * 4 / 3;
}
