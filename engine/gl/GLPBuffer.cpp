#include "engine/gl/GLPBuffer.h"

#include "engine/gl/GLExtensionQuery.h"
#include "engine/gl/GLTexture.h"

#include <GL/glew.h>

#include <cstdio>

namespace {

GLPBuffer* g_currentPBuffer = nullptr;

} // namespace

GLPBuffer::GLPBuffer(bool notLargest, bool shareDisplayLists)
    : m_notLargest(notLargest)
    , m_shareDisplayLists(shareDisplayLists)
{
}

GLPBuffer::~GLPBuffer() { Destroy(); }

GLPBuffer* GLPBuffer::currentPBuffer() { return g_currentPBuffer; }

unsigned GLPBuffer::drawBufferOf(int index)
{
    switch (index) {
    case 0: return GL_FRONT_LEFT;
    case 1: return GL_BACK_LEFT;
    case 2: return GL_AUX0;
    case 3: return GL_AUX1;
    case 4: return GL_AUX2;
    case 5: return GL_AUX3;
    default: return 0;
    }
}

GLPBuffer::AttributeList GLPBuffer::pixelFormatAttributes(int bufferCount, const int colourBits[4], bool floatColour,
    int depthBits, int stencilBits, bool depthTexture)
{
    AttributeList list = {
        { Attribute::RedBits, colourBits[0] },
        { Attribute::GreenBits, colourBits[1] },
        { Attribute::BlueBits, colourBits[2] },
        { Attribute::AlphaBits, colourBits[3] },
    };
    if (floatColour)
        list.emplace_back(Attribute::FloatPixels, 1);
    list.emplace_back(Attribute::DepthBits, depthBits);
    list.emplace_back(Attribute::StencilBits, stencilBits);
    list.emplace_back(Attribute::DrawToPbuffer, 1);
    if (bufferCount > 0)
        list.emplace_back(Attribute::BindToTexture, 1);
    if (depthTexture)
        list.emplace_back(Attribute::BindDepthToTexture, 1);
    list.emplace_back(Attribute::Stereo, 0);
    list.emplace_back(Attribute::DoubleBuffer, bufferCount > 1 ? 1 : 0);
    if (bufferCount >= 3)
        list.emplace_back(Attribute::AuxBuffers, bufferCount - 2);
    return list;
}

bool GLPBuffer::Allocate(int bufferCount, int, int, const GLColorFormat& colour, bool rectangle,
    const GLDepthFormat& depth, const GLStencilFormat&, bool)
{
    static const char* const reporter = "GLPBuffer";
    if (!glHasExtension("WGL_ARB_pbuffer")) {
        reportMissingGLExtension(reporter, "WGL_ARB_pbuffer");
        return false;
    }
    if (!glHasExtension("WGL_ARB_pixel_format")) {
        reportMissingGLExtension(reporter, "WGL_ARB_pixel_format");
        return false;
    }
    if (bufferCount > 0 && !glHasExtension("WGL_ARB_render_texture")) {
        reportMissingGLExtension(reporter, "WGL_ARB_render_texture");
        return false;
    }
    const bool depthTexture = depth.internalFormat && depth.asTexture;
    if (depthTexture && !glHasExtension("WGL_NV_render_depth_texture")) {
        reportMissingGLExtension(reporter, "WGL_NV_render_depth_texture");
        return false;
    }
    if (rectangle && (bufferCount > 0 || depthTexture) && !glHasExtension("WGL_NV_render_texture_rectangle")) {
        reportMissingGLExtension(reporter, "WGL_NV_render_texture_rectangle");
        return false;
    }
    if (colour.isFloat) {
        if (!rectangle && !glHasExtension("WGL_ARB_pixel_format_float")
            && !glHasExtension("WGL_ATI_pixel_format_float")) {
            reportMissingGLExtension(reporter, "WGL_{ARB|ATI}_pixel_format_float");
            return false;
        }
        if (rectangle && !glHasExtension("WGL_NV_float_buffer")) {
            reportMissingGLExtension(reporter, "WGL_NV_float_buffer");
            return false;
        }
    }
    if (bufferCount >= 7) {
        std::fputs("GLPBuffer: too many buffers (max. 6)\n", stderr);
        return false;
    }
    Destroy();
    // Everything the driver claims is there, but this window system has no
    // pbuffers that render into textures.
    std::fputs("GLPBuffer::Allocate() - pbuffers that render to textures are not available on this platform\n",
        stderr);
    return false;
}

void GLPBuffer::Destroy()
{
    Release();
    m_allocated = false;
    resetFields();
}

bool GLPBuffer::Bind()
{
    if (g_currentPBuffer == this)
        return true;
    if (!m_allocated) {
        std::fputs("GLPBuffer::Bind(): the pbuffer was not allocated!\n", stderr);
        return false;
    }
    return false;
}

bool GLPBuffer::Release()
{
    if (g_currentPBuffer != this)
        return false;
    g_currentPBuffer = nullptr;
    setCurrent(nullptr);
    return true;
}

bool GLPBuffer::DrawBuffers(int count, const int* indices, int)
{
    if (count > m_bufferCount || count < 0 || count > MaxActiveBuffers)
        return false;
    for (int i = 0; i < count; ++i)
        m_drawBuffers[i] = drawBufferOf(indices[i]);
    m_activeCount = count;
    return true;
}

GLTexture2D* GLPBuffer::GetTexture(int) { return nullptr; }
GLTexture2D* GLPBuffer::GetDepthTexture() { return nullptr; }
