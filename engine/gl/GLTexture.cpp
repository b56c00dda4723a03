/*
 * Creates, fills and binds the GL textures used for drawing and as render target buffers. Create
 * calls Allocate for the GL name and sampling state, then defines the storage; the uploads write
 * into that storage and so need it to exist. m_name is the shared sign of life: while it is 0,
 * uploads are refused and Bind touches no GL state. Allocate, Create and the uploads leave the
 * texture bound on the active unit.
 */
#include "engine/gl/GLTexture.h"

#include "engine/gl/GLExtensionQuery.h"
#include "engine/gl/GLMultiRenderTarget.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>

namespace {

// A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is 64. The
// first test keeps out 0 and negative sizes.
bool isPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

bool hasRectangleTextures()
{
    return glHasExtension("GL_ARB_texture_rectangle") || glHasExtension("GL_EXT_texture_rectangle")
        || glHasExtension("GL_NV_texture_rectangle");
}

} // namespace

GLTexture::~GLTexture() = default;

void GLTexture::Destroy()
{
    if (m_name) {
        GLuint name = m_name;
        glDeleteTextures(1, &name);
    }
    // Clearing the name makes a second call harmless, such as an explicit Destroy followed by the
    // destructor. The size is left as it was.
    m_name = 0;
    m_written = false;
    m_mipmapped = false;
}

bool GLTexture::Bind(int unit, unsigned expectedTarget)
{
    if (expectedTarget != 0 && expectedTarget != m_target) {
        std::fputs("GLTexture: target (resp. sampler type) mismatch\n", stderr);
        return false;
    }
    // Remembered so that Unbind can disable the target on the same unit.
    m_unit = unit;
    if (m_name) {
        glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glEnable(m_target);
        glBindTexture(m_target, m_name);
    }
    return true;
}

void GLTexture::Unbind()
{
    glActiveTextureARB(GL_TEXTURE0_ARB + m_unit);
    glDisable(m_target);
}

int GLTexture::GetDepth(int) const { return 1; }

GLTexture2D::GLTexture2D(bool rectangle)
{
    m_target = rectangle ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D;
}

// The base destructor frees nothing, so the GL texture has to be released here.
GLTexture2D::~GLTexture2D() { Destroy(); }

bool GLTexture2D::Allocate(int width, int height, bool mipmapped)
{
    const bool rectangle = m_target == GL_TEXTURE_RECTANGLE_ARB;
    if (rectangle && !hasRectangleTextures()) {
        reportMissingGLExtension("GLTexture2D", "GL_{ARB|EXT|NV}_texture_rectangle");
        return false;
    }
    if (!rectangle && (!isPowerOfTwo(width) || !isPowerOfTwo(height))
        && !glHasExtension("GL_ARB_texture_non_power_of_two")) {
        reportMissingGLExtension("GLTexture2D", "GL_ARB_texture_non_power_of_two");
        return false;
    }
    if (rectangle && mipmapped) {
        std::fputs("GLTexture2D: rectangle textures cannot have mipmaps\n", stderr);
        return false;
    }
    // The checks above leave an existing texture untouched; from here on the old one is given up.
    m_width = width;
    m_height = height;
    Destroy();
    if (!glHasExtension("GL_ARB_multitexture")) {
        reportMissingGLExtension("GLTexture", "GL_ARB_multitexture");
        return false;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    m_name = name;
    // Has to come after Destroy, which resets the flag.
    m_mipmapped = mipmapped;
    glBindTexture(m_target, m_name);
    glTexParameteri(m_target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(m_target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // GL's default minifying filter for 2-D textures expects mipmaps, and a texture with level 0
    // alone would be incomplete under it.
    glTexParameteri(m_target, GL_TEXTURE_MIN_FILTER, mipmapped ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameteri(m_target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return true;
}

bool GLTexture2D::Create(int width, int height, const GLColorFormat& format, bool mipmapped)
{
    if (!Allocate(width, height, mipmapped))
        return false;
    // The null data pointer reserves storage with undefined contents, yet GL still demands a valid
    // type, hence the stand-by for a format that has none. m_written stays false until an upload.
    glTexImage2D(m_target, 0, static_cast<GLint>(format.internalFormat), width, height, 0, format.pixelFormat,
        format.pixelDataType ? format.pixelDataType : GL_UNSIGNED_BYTE, nullptr);
    if (mipmapped && glHasExtension("GL_EXT_framebuffer_object"))
        glGenerateMipmapEXT(m_target);
    return true;
}

bool GLTexture2D::Create(int width, int height, const GLDepthFormat& format, bool mipmapped)
{
    if (!Allocate(width, height, mipmapped))
        return false;
    // A packed depth-stencil internal format is accepted only with the matching packed pixel
    // format and type, even though no data is passed.
    glTexImage2D(m_target, 0, static_cast<GLint>(format.internalFormat), width, height, 0,
        format.packedDepthStencil() ? GL_DEPTH_STENCIL_EXT : GL_DEPTH_COMPONENT,
        format.packedDepthStencil() ? GL_UNSIGNED_INT_24_8_EXT : GL_UNSIGNED_INT, nullptr);
    if (mipmapped && glHasExtension("GL_EXT_framebuffer_object"))
        glGenerateMipmapEXT(m_target);
    return true;
}

// Each level halves the size, rounding down but not below 1: a width of 20 gives 10, 5, 2, 1 and
// then stays 1.
int GLTexture2D::GetWidth(int level) const { return std::max(m_width >> level, 1); }
int GLTexture2D::GetHeight(int level) const { return std::max(m_height >> level, 1); }

bool GLTexture2D::Upload(const GLColorFormat& format, const void* data, int level)
{
    if (!m_name)
        return false;
    glBindTexture(m_target, m_name);
    glTexSubImage2D(m_target, level, 0, 0, GetWidth(level), GetHeight(level), format.pixelFormat,
        format.pixelDataType, data);
    m_written = true;
    return true;
}

bool GLTexture2D::UploadRegion(
    const GLColorFormat& format, const void* data, int level, int x, int y, int width, int height, bool tightlyPacked)
{
    if (!m_name)
        return false;
    glBindTexture(m_target, m_name);
    const int levelWidth = GetWidth(level);
    // A stride matters only when there is a second row to find and the rows differ in length. For
    // a 64 by 16 region of a 256 wide level, GL reads 64 pixels and then skips 192 to reach the
    // next row.
    const bool rowLength = !tightlyPacked && height > 1 && width != levelWidth;
    if (rowLength)
        glPixelStorei(GL_UNPACK_ROW_LENGTH, levelWidth);
    glTexSubImage2D(m_target, level, x, y, width, height, format.pixelFormat, format.pixelDataType, data);
    // The row length is context state, not texture state; left set, it would skew later uploads of
    // other textures.
    if (rowLength)
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    m_written = true;
    return true;
}
