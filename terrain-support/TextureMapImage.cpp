/*
 * Pairs an image with an OpenGL texture: bind() creates the texture on first use and uploads
 * pixels only while the modified flag is set, and the destructor releases what the flags assign to
 * it.
 */
#include "terrain-support/TextureMapImage.h"

#include "terrain-support/ImageBuffer.h"

#include <GL/gl.h>

TextureMapImage::TextureMapImage(ImageBuffer* image, unsigned flags)
    : m_image(image)
    , m_flags(flags)
{
}

// m_image is declared before m_shared, so get() runs before the move empties the pointer. Masking
// out OwnsImage prevents a second delete beside m_shared's.
TextureMapImage::TextureMapImage(std::shared_ptr<ImageBuffer> image, unsigned flags)
    : m_image(image.get())
    , m_shared(std::move(image))
    , m_flags(flags & ~unsigned(OwnsImage))
{
}

TextureMapImage::~TextureMapImage()
{
    if ((m_flags & DeletesTexture) && m_texture != 0) {
        const GLuint name = m_texture;
        glDeleteTextures(1, &name);
    }
    if (m_flags & OwnsImage)
        delete m_image;
}

bool TextureMapImage::bind()
{
    if (!m_image || m_image->empty())
        return false;
    GLenum format = 0;
    switch (m_image->pixelFormat()) {
    case 0:
        format = GL_LUMINANCE;
        break;
    case 2:
        format = GL_RGB;
        break;
    case 3:
        format = GL_RGBA;
        break;
    default:
        return false;
    }
    if (m_texture == 0) {
        GLuint name = 0;
        glGenTextures(1, &name);
        if (name == 0)
            return false;
        m_texture = name;
        m_modified = true;
    }
    glBindTexture(GL_TEXTURE_2D, m_texture);
    if (m_modified) {
        // Rows carry no padding: an RGB row 5 pixels wide takes 15 bytes, where the default
        // alignment of 4 would step 16.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // The default minifying filter needs mipmaps, but only level 0 is uploaded.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), GLsizei(m_image->width()), GLsizei(m_image->height()), 0, format,
            GL_UNSIGNED_BYTE, m_image->data());
        m_modified = false;
    }
    return true;
}
