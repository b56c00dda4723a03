/*
 * Manages the life of one GL texture name, while derived classes supply the pixels through upload.
 * A name of 0 means no texture exists, and it makes either bind form go through createTexture.
 * That method binds the new name first, because upload and the parameter calls act on whatever
 * texture is bound. Wrap flags can be set earlier; they are stored and applied at creation.
 */
#include "engine/gl/TextureMap.h"

#include <GL/gl.h>
#include <GL/glext.h>

namespace {

float g_textureMaxAnisotropy = 8.0f;

GLint wrapMode(bool repeat)
{
    return repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
}

} // namespace

TextureMap::TextureMap(int ownership)
    : m_ownership(ownership)
{
}

TextureMap::~TextureMap()
{
    // By now the derived part is already destroyed, so an override of deleteTexture could not run;
    // the qualified call says so openly.
    if (m_ownership & OwnsTexture)
        TextureMap::deleteTexture();
}

unsigned TextureMap::bind()
{
    return bindPlain();
}

bool TextureMap::deleteTexture()
{
    if (m_textureName == 0)
        return false;
    const GLuint name = m_textureName;
    glDeleteTextures(1, &name);
    m_textureName = 0;
    return true;
}

bool TextureMap::releaseData()
{
    return true;
}

void TextureMap::setWrap(bool repeatS, bool repeatT)
{
    m_repeatS = repeatS;
    m_repeatT = repeatT;
    if (m_textureName == 0)
        return;
    glBindTexture(GL_TEXTURE_2D, m_textureName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapMode(m_repeatS));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapMode(m_repeatT));
}

unsigned TextureMap::bindPlain()
{
    if (m_textureName == 0)
        return createTexture(false);
    glBindTexture(GL_TEXTURE_2D, m_textureName);
    if (m_needsUpload) {
        upload();
        // Cleared whatever upload returned, so pixels that cannot be sent are not tried again at
        // each bind.
        m_needsUpload = false;
    }
    return m_textureName;
}

unsigned TextureMap::bindMipmapped()
{
    if (m_textureName == 0)
        return createTexture(true);
    glBindTexture(GL_TEXTURE_2D, m_textureName);
    return m_textureName;
}

void TextureMap::setMaxAnisotropy(float anisotropy)
{
    // Values below 1 become 1, the lowest the GL extension accepts; NaN fails the comparison and
    // becomes 1 too.
    g_textureMaxAnisotropy = anisotropy >= 1.0f ? anisotropy : 1.0f;
}

float TextureMap::maxAnisotropy()
{
    return g_textureMaxAnisotropy;
}

unsigned TextureMap::createTexture(bool mipmapped)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    // Without a name m_textureName stays 0, so the next bind tries again.
    if (name == 0)
        return 0;
    m_textureName = name;
    glBindTexture(GL_TEXTURE_2D, name);
    if (!mipmapped)
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    upload();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // GL's initial minifying filter expects mipmaps; a texture with a single level would be
    // incomplete and not sample properly, hence GL_LINEAR for the plain form.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, g_textureMaxAnisotropy);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapMode(m_repeatS));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapMode(m_repeatT));
    if (!mipmapped)
        m_needsUpload = false;
    return name;
}
