/*
 * Turns a requested data type and component count into GL enums, picks a render-target class from
 * the driver's extensions, and holds the state handling that the target classes share. Format
 * objects are built first and handed to Allocate on the target that Create returns. A derived Bind
 * ends in finishBind, which calls back into the virtual DrawBuffers, GetTexture and IsComplete, so
 * the derived class must be ready for drawing by then. One process-wide pointer records the
 * current target; finishBind sets it, and the destructor clears it if it still points at the dying
 * object.
 */
#include "engine/gl/GLMultiRenderTarget.h"

#include "engine/gl/GLExtensionQuery.h"
#include "engine/gl/GLFramebuffer.h"
#include "engine/gl/GLPBuffer.h"
#include "engine/gl/GLTexture.h"

#include <GL/glew.h>

#include <cstdio>

namespace {

GLMultiRenderTarget* g_currentTarget = nullptr;

// Stops at the first extension found, so the names are alternatives and the order does not affect
// the result.
bool hasAny(std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (glHasExtension(name))
            return true;
    return false;
}

} // namespace

// --- colour, depth and stencil formats -------------------------------------

GLColorFormat::GLColorFormat(int dataType, int components, bool asRenderTarget, bool allowNVFloat)
    : m_components(components)
{
    static const char* const reporter = "GLColorFormat";
    // An invalid count is only reported and construction goes on. With 5 components the column
    // below becomes 4, the constructor returns early and internalFormat stays 0, which probeBits
    // answers with false.
    if (components < 1 || components > 4)
        std::fputs("GLColorFormat: invalid number of components, must be 1 to 4\n", stderr);

    // The range test relies on the three float types being consecutive in DataType, values 3 to 5.
    const bool floatType = dataType >= HalfFloatIn16 && dataType <= FloatIn32;
    isFloat = floatType;

    switch (components) {
    case 1: pixelFormat = asRenderTarget ? GL_RED : GL_LUMINANCE; break;
    case 2: pixelFormat = GL_LUMINANCE_ALPHA; break;
    case 3: pixelFormat = floatType ? GL_RGB : GL_BGR; break;
    case 4: pixelFormat = floatType ? GL_RGBA : GL_BGRA; break;
    default: break;
    }

    if (dataType == SignedByte && !glHasExtension("GL_NV_texture_shader"))
        reportMissingGLExtension(reporter, "GL_NV_texture_shader");
    if (dataType == HalfFloatIn16 && !hasAny({ "GL_NV_half_float", "GL_ARB_half_float_pixel" }))
        reportMissingGLExtension(reporter, "GL_NV_half_float' or 'GL_ARB_half_float_pixel");

    bool nvFloat = false;
    if (floatType) {
        usesARBFloat = asRenderTarget
            ? hasAny({ "GL_ARB_color_buffer_float", "WGL_ARB_pixel_format_float", "WGL_ATI_pixel_format_float" })
            : hasAny({ "GL_ARB_texture_float", "GL_ATI_texture_float" });
        const bool nvFloatBuffer = glHasExtension("GL_NV_float_buffer");
        if (allowNVFloat) {
            if (!usesARBFloat && !nvFloatBuffer)
                reportMissingGLExtension(reporter,
                    asRenderTarget
                        ? "GL_ARB_color_buffer_float' or 'WGL_{ARB|ATI}_pixel_format_float' or 'GL_NV_float_buffer"
                        : "GL_{ARB|ATI}_texture_float' or 'GL_NV_float_buffer");
            // For render targets of one or two components the NV formats win even when the ARB
            // ones exist, provided the caller allows them. A single FloatIn32 component then
            // becomes GL_FLOAT_R32_NV instead of a three-component GL_RGB32F_ARB.
            if (asRenderTarget && components < 3 && nvFloatBuffer)
                usesARBFloat = false;
            nvFloat = !usesARBFloat;
        } else if (!usesARBFloat) {
            reportMissingGLExtension(reporter,
                asRenderTarget ? "GL_ARB_color_buffer_float' or 'WGL_{ARB|ATI}_pixel_format_float"
                               : "GL_{ARB|ATI}_texture_float");
        }
    }

    // One or two components are stored as RGB or RGBA in a render target.
    int c = components;
    if (asRenderTarget && c < 3)
        c += 2;
    // The tables are indexed by stored components minus one. One component in a render target is
    // widened to 3, giving column 2 and GL_RGB8 for unsigned bytes; two become 4, giving column 3
    // and GL_RGBA8. A plain texture keeps its luminance formats.
    const int column = c - 1;
    if (column < 0 || column > 3)
        return;

    static const unsigned unsignedByte[4] = { GL_LUMINANCE8, GL_LUMINANCE8_ALPHA8, GL_RGB8, GL_RGBA8 };
    static const unsigned signedByte[4]
        = { GL_SIGNED_LUMINANCE8_NV, GL_SIGNED_LUMINANCE8_ALPHA8_NV, GL_SIGNED_RGB8_NV, GL_SIGNED_RGBA8_NV };
    static const unsigned unsignedShort[4] = { GL_LUMINANCE16, GL_LUMINANCE16_ALPHA16, GL_RGB16, GL_RGBA16 };
    static const unsigned float16[4]
        = { GL_LUMINANCE16F_ARB, GL_LUMINANCE_ALPHA16F_ARB, GL_RGB16F_ARB, GL_RGBA16F_ARB };
    static const unsigned float32[4]
        = { GL_LUMINANCE32F_ARB, GL_LUMINANCE_ALPHA32F_ARB, GL_RGB32F_ARB, GL_RGBA32F_ARB };

    switch (dataType) {
    case UnsignedByte:
        internalFormat = unsignedByte[column];
        pixelDataType = GL_UNSIGNED_BYTE;
        break;
    case SignedByte:
        internalFormat = signedByte[column];
        pixelDataType = GL_BYTE;
        break;
    case UnsignedShort:
        internalFormat = unsignedShort[column];
        pixelDataType = GL_UNSIGNED_SHORT;
        break;
    case HalfFloatIn16:
    case FloatIn16:
        // The NV choice tests the requested components, not the widened count: one gets the
        // single-channel format, and any other count gets RGBA.
        if (nvFloat)
            internalFormat = components == 1 ? GL_FLOAT_R16_NV : GL_FLOAT_RGBA16_NV;
        else
            internalFormat = float16[column];
        // Both 16-bit types share the same storage format; they differ only in the type of the
        // pixel data supplied from memory.
        pixelDataType = dataType == HalfFloatIn16 ? GL_HALF_FLOAT_ARB : GL_FLOAT;
        break;
    case FloatIn32:
        if (nvFloat)
            internalFormat = components == 1 ? GL_FLOAT_R32_NV : GL_FLOAT_RGBA32_NV;
        else
            internalFormat = float32[column];
        pixelDataType = GL_FLOAT;
        break;
    default: break;
    }
}

bool GLColorFormat::probeBits(int width, int height, bool rectangle, int bits[4]) const
{
    bits[0] = bits[1] = bits[2] = bits[3] = 0;
    if (internalFormat == 0)
        return false;
    // A proxy target lets the driver work out the format without allocating an image. If it
    // refuses the format or size, the queried sizes come back as 0 and the method still returns
    // true.
    GLenum proxy = GL_PROXY_TEXTURE_2D;
    if (rectangle) {
        if (!hasAny({ "GL_ARB_texture_rectangle", "GL_EXT_texture_rectangle", "GL_NV_texture_rectangle" })) {
            reportMissingGLExtension("GLColorFormat", "GL_{ARB|EXT|NV}_texture_rectangle");
            return false;
        }
        proxy = GL_PROXY_TEXTURE_RECTANGLE_ARB;
    }
    glTexImage2D(proxy, 0, static_cast<GLint>(internalFormat), width, height, 0, pixelFormat,
        pixelDataType ? pixelDataType : GL_UNSIGNED_BYTE, nullptr);
    GLint size[4] = { 0, 0, 0, 0 };
    glGetTexLevelParameteriv(proxy, 0, GL_TEXTURE_RED_SIZE, &size[0]);
    glGetTexLevelParameteriv(proxy, 0, GL_TEXTURE_GREEN_SIZE, &size[1]);
    glGetTexLevelParameteriv(proxy, 0, GL_TEXTURE_BLUE_SIZE, &size[2]);
    glGetTexLevelParameteriv(proxy, 0, GL_TEXTURE_ALPHA_SIZE, &size[3]);
    // Luminance is reported in the red slot, with green and blue forced to 0. A two-component
    // render target is really stored as RGBA8, so its luminance size is 0 and the red size is
    // kept: 8, 0, 0, 8 where the driver grants 8 bits each.
    if (pixelFormat == GL_LUMINANCE || pixelFormat == GL_LUMINANCE_ALPHA) {
        GLint luminance = 0;
        glGetTexLevelParameteriv(proxy, 0, GL_TEXTURE_LUMINANCE_SIZE, &luminance);
        size[0] = luminance ? luminance : size[0];
        size[1] = size[2] = 0;
    }
    for (int i = 0; i < 4; ++i)
        bits[i] = size[i];
    return true;
}

// The format is unsized, so the 16 bits are a request value and not what the driver must deliver.
GLDepthFormat::GLDepthFormat(bool withDepth)
    : internalFormat(withDepth ? GL_DEPTH_COMPONENT : 0)
    , bits(withDepth ? 16 : 0)
{
}

// The constructor never sets the packed format, so this is true only after a caller has assigned
// internalFormat.
bool GLDepthFormat::packedDepthStencil() const { return internalFormat == GL_DEPTH24_STENCIL8_EXT; }

GLStencilFormat::GLStencilFormat(int stencilBits)
    : bits(stencilBits)
{
    // The request is rounded up to the next format: 5 bits select GL_STENCIL_INDEX8_EXT. The bits
    // field keeps the requested 5.
    if (stencilBits <= 0)
        internalFormat = 0;
    else if (stencilBits == 1)
        internalFormat = GL_STENCIL_INDEX1_EXT;
    else if (stencilBits <= 4)
        internalFormat = GL_STENCIL_INDEX4_EXT;
    else if (stencilBits <= 8)
        internalFormat = GL_STENCIL_INDEX8_EXT;
    else
        internalFormat = GL_STENCIL_INDEX16_EXT;
}

// --- the render-target interface --------------------------------------------

GLMultiRenderTarget* GLMultiRenderTarget::Create(int bufferCount)
{
    // Frame-buffer objects are preferred whatever the buffer count; the count matters only for the
    // pbuffer fallback. The caller owns the returned object.
    if (glHasExtension("GL_EXT_framebuffer_object"))
        return new GLFramebuffer();
    if (glHasExtension("WGL_ARB_pbuffer")) {
        if (bufferCount <= GLPBuffer::MaxBuffers)
            return new GLPBuffer();
        reportMissingGLExtension("GLMultiRenderTarget", "GL_EXT_framebuffer_object");
        return nullptr;
    }
    // From seven buffers on, a pbuffer would not help, so the message names only the frame-buffer
    // extension.
    reportMissingGLExtension("GLMultiRenderTarget",
        bufferCount < 7 ? "GL_EXT_framebuffer_object' or 'WGL_ARB_pbuffer" : "GL_EXT_framebuffer_object");
    return nullptr;
}

GLMultiRenderTarget* GLMultiRenderTarget::current() { return g_currentTarget; }

void GLMultiRenderTarget::setCurrent(GLMultiRenderTarget* target) { g_currentTarget = target; }

GLMultiRenderTarget::GLMultiRenderTarget() = default;

GLMultiRenderTarget::~GLMultiRenderTarget()
{
    if (g_currentTarget == this)
        g_currentTarget = nullptr;
}

// Touches fields only and makes no GL call, so a target must leave the current context before it
// is reset. Setting m_firstUse again makes the next allocation go through the first-use clearing.
void GLMultiRenderTarget::resetFields()
{
    m_bufferCount = m_width = m_height = 0;
    for (int& b : m_colourBits)
        b = 0;
    m_depthBits = m_stencilBits = 0;
    m_activeCount = 0;
    for (int i = 0; i < MaxActiveBuffers; ++i) {
        // No valid index or level is -1, so an empty slot cannot match a real selection.
        m_activeBuffers[i] = -1;
        m_activeLevels[i] = -1;
        m_drawBuffers[i] = 0;
    }
    m_depthTest = m_rectangle = m_mipmapped = false;
    m_firstUse = true;
}

void GLMultiRenderTarget::Destroy() { resetFields(); }

bool GLMultiRenderTarget::AttachDepth()
{
    // The flag stands for the GL state, which saves a GL call when nothing changes. Code that
    // switches GL_DEPTH_TEST directly would put the two out of step.
    if (!m_depthTest) {
        glEnable(GL_DEPTH_TEST);
        m_depthTest = true;
    }
    return true;
}

bool GLMultiRenderTarget::DetachDepth()
{
    if (m_depthTest) {
        glDisable(GL_DEPTH_TEST);
        m_depthTest = false;
    }
    return true;
}

bool GLMultiRenderTarget::IsComplete() { return true; }

unsigned GLMultiRenderTarget::SelectBuffer(int index, int level)
{
    // DrawBuffers fills m_drawBuffers, so entry 0 is read only after the call.
    DrawBuffers(1, &index, level);
    return m_drawBuffers[0];
}

void GLMultiRenderTarget::finishBind()
{
    if (!m_mipmapped)
        glViewport(0, 0, m_width, m_height);
    // Runs once per allocation, so later binds keep what was drawn. Buffers are selected and
    // cleared one at a time, and one whose texture is already written is left alone.
    if (m_firstUse) {
        glClearColor(0, 0, 0, 0);
        for (int i = 0; i < m_bufferCount; ++i) {
            DrawBuffers(1, &i, 0);
            GLTexture2D* texture = GetTexture(i);
            if (IsComplete() && texture && !texture->written()) {
                GLbitfield mask = GL_COLOR_BUFFER_BIT;
                if (m_depthBits > 0)
                    mask |= GL_DEPTH_BUFFER_BIT;
                if (m_stencilBits > 0)
                    mask |= GL_STENCIL_BUFFER_BIT;
                glClear(mask);
            }
            if (m_mipmapped && texture && glHasExtension("GL_EXT_framebuffer_object")) {
                glBindTexture(texture->target(), texture->name());
                glGenerateMipmapEXT(texture->target());
            }
        }
        // The loop leaves its last buffer selected; this drops it, so that the caller starts with
        // none.
        DrawBuffers(0, nullptr, 0);
        m_firstUse = false;
    }
    setCurrent(this);
}

bool GLMultiRenderTarget::drawSeveralBuffers(int count) const
{
    if (!glHasExtension("GL_ARB_draw_buffers") && !glHasExtension("GL_ATI_draw_buffers")) {
        reportMissingGLExtension("GLRenderTarget", "GL_{ARB|ATI}_draw_buffers");
        return false;
    }
    // Reads the first count entries of m_drawBuffers, so the caller must have filled them
    // beforehand.
    glDrawBuffersARB(count, m_drawBuffers);
    return true;
}
