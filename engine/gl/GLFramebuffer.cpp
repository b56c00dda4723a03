/*
 * Renders off screen into a set of equally sized colour textures with optional depth and stencil
 * storage. Allocate creates the storage, Bind redirects rendering to it, DrawBuffers or
 * SelectBuffer then picks the textures that receive colour, and Release puts back the earlier
 * target. The file-wide variables remember the bound object and the state from before it, so
 * objects can be bound one after another without a Release in between. All calls need the owning
 * GL context current.
 */
#include "engine/gl/GLFramebuffer.h"

#include "engine/gl/GLExtensionQuery.h"
#include "engine/gl/GLTexture.h"

#include <GL/glew.h>

#include <cstdio>

namespace {

// Null means rendering goes to the target outside this class, and the saved values below are then
// stale until the next Bind refreshes them.
GLFramebuffer* g_currentFramebuffer = nullptr;
// Where rendering went before the first frame-buffer object became current:
// the window's viewport and the frame buffer bound then (0 for a window;
// another one when the whole view itself renders off screen).
GLint g_savedViewport[4] = { 0, 0, 0, 0 };
GLint g_savedFramebuffer = 0;

bool hasFloatRenderTargets()
{
    return glHasExtension("GL_ARB_color_buffer_float") || glHasExtension("WGL_ARB_pixel_format_float")
        || glHasExtension("WGL_ATI_pixel_format_float");
}

bool hasFloatTextures() { return glHasExtension("GL_ARB_texture_float") || glHasExtension("GL_ATI_texture_float"); }

} // namespace

GLFramebuffer::GLFramebuffer() = default;

GLFramebuffer::~GLFramebuffer() { Destroy(); }

GLFramebuffer* GLFramebuffer::currentFramebuffer() { return g_currentFramebuffer; }

bool GLFramebuffer::Allocate(int bufferCount, int width, int height, const GLColorFormat& colour, bool rectangle,
    const GLDepthFormat& depth, const GLStencilFormat& stencil, bool mipmapped)
{
    if (!glHasExtension("GL_EXT_framebuffer_object")) {
        reportMissingGLExtension("GLFramebuffer", "GL_EXT_framebuffer_object");
        return false;
    }
    if (colour.isFloat) {
        if (!hasFloatRenderTargets()) {
            reportMissingGLExtension(
                "GLFramebuffer", "GL_ARB_color_buffer_float' or 'WGL_{ARB|ATI}_pixel_format_float");
            return false;
        }
        if (!hasFloatTextures()) {
            reportMissingGLExtension("GLFramebuffer", "GL_{ARB|ATI}_texture_float");
            return false;
        }
    }
    // Zero colour buffers are accepted, which permits a depth-only target; a zero width or height
    // is not.
    if (bufferCount < 0 || width <= 0 || height <= 0) {
        std::fputs("GLFramebuffer: the buffer count and size must be positive\n", stderr);
        return false;
    }

    // Every check above returns before this point, so a refused request leaves the earlier buffers
    // usable. From here on they are gone.
    Destroy();
    // Set after Destroy, which clears this flag.
    m_packedDepthStencil = depth.packedDepthStencil();
    GLuint name = 0;
    glGenFramebuffersEXT(1, &name);
    m_framebuffer = name;

    for (int i = 0; i < bufferCount; ++i) {
        m_colourTextures.push_back(std::make_unique<GLTexture2D>(rectangle));
        if (!m_colourTextures.back()->Create(width, height, colour, mipmapped))
            return false;
    }
    if (depth.internalFormat) {
        if (depth.asTexture) {
            m_depthTexture = std::make_unique<GLTexture2D>(rectangle);
            if (!m_depthTexture->Create(width, height, depth, false))
                return false;
        } else {
            // Only the storage is made here; attaching needs the framebuffer bound, so Bind does
            // that.
            GLuint renderbuffer = 0;
            glGenRenderbuffersEXT(1, &renderbuffer);
            m_depthRenderbuffer = renderbuffer;
            glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderbuffer);
            glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, depth.internalFormat, width, height);
        }
    }
    if (stencil.internalFormat) {
        GLuint renderbuffer = 0;
        glGenRenderbuffersEXT(1, &renderbuffer);
        m_stencilRenderbuffer = renderbuffer;
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderbuffer);
        glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, stencil.internalFormat, width, height);
    }
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);

    colour.probeBits(width, height, rectangle, m_colourBits);
    m_bufferCount = bufferCount;
    m_rectangle = rectangle;
    m_depthBits = depth.bits;
    m_stencilBits = stencil.bits;
    m_mipmapped = mipmapped;
    m_width = width;
    m_height = height;
    return true;
}

bool GLFramebuffer::Bind()
{
    // Another kind of render target may have become current since, so both records must name this
    // object before the bind can be skipped.
    if (g_currentFramebuffer == this && current() == this)
        return true;
    if (!m_framebuffer)
        return false;
    GLFramebuffer* previous = g_currentFramebuffer;
    // Saved only when coming from outside. With a window viewport of 800x600, binding A and then B
    // keeps 800x600, and releasing B returns to the window rather than to A. Another kind of
    // target is released first, so that its own state is not what gets saved.
    if (!previous) {
        if (GLMultiRenderTarget* other = current())
            other->Release();
        glGetIntegerv(GL_VIEWPORT, g_savedViewport);
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &g_savedFramebuffer);
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_framebuffer);
    // The depth test is context state, not part of the framebuffer object, so a direct switch has
    // to bring it in line with what this object last chose.
    if (previous && previous->m_depthTest != m_depthTest) {
        if (m_depthTest)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
    }
    if (m_firstUse) {
        if (m_depthRenderbuffer) {
            glFramebufferRenderbufferEXT(
                GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, m_depthRenderbuffer);
            if (m_packedDepthStencil)
                glFramebufferRenderbufferEXT(
                    GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, m_depthRenderbuffer);
        }
        if (m_stencilRenderbuffer)
            glFramebufferRenderbufferEXT(
                GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, m_stencilRenderbuffer);
    }
    // -1 equals no real level, so the first DrawBuffers on a mipmapped object sets the viewport
    // even for level 0. Without mipmaps, level 0 counts as already current.
    m_currentLevel = m_mipmapped ? -1 : 0;
    g_currentFramebuffer = this;
    finishBind();
    return true;
}

bool GLFramebuffer::DrawBuffers(int count, const int* indices, int level)
{
    if (count > m_bufferCount || count > MaxActiveBuffers || count < 0) {
        std::fputs("GLFramebuffer: too many buffers to attach (duplicate attachments are not allowed)\n", stderr);
        return false;
    }
    // All indices are checked before any attachment changes, so a refused call leaves the previous
    // selection whole.
    for (int i = 0; i < count; ++i) {
        if (indices[i] < 0 || indices[i] >= m_bufferCount) {
            std::fprintf(stderr, "GLFramebuffer: no colour buffer %d\n", indices[i]);
            return false;
        }
    }
    // Each level halves the size: a 512x256 buffer at level 2 gets a 128x64 viewport.
    if (level != m_currentLevel) {
        const int w = m_width > 1 ? m_width : 1;
        const int h = m_height > 1 ? m_height : 1;
        glViewport(0, 0, w >> level, h >> level);
    }
    for (int i = 0; i < count; ++i) {
        // Attachment points that already hold the right texture and level are left alone: going
        // from buffers 0, 1 to 0, 2 at one level reattaches only the second point.
        if (m_activeBuffers[i] == indices[i] && m_activeLevels[i] == level)
            continue;
        GLTexture2D* texture = m_colourTextures[static_cast<std::size_t>(indices[i])].get();
        glFramebufferTexture2DEXT(
            GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + i, texture->target(), texture->name(), level);
        m_activeBuffers[i] = indices[i];
        m_activeLevels[i] = level;
        m_drawBuffers[i] = GL_COLOR_ATTACHMENT0_EXT + i;
    }
    // Going from three buffers to one clears points 1 and 2. Attaching renderbuffer 0 detaches
    // whatever is there, a texture included.
    for (int i = count; i < m_activeCount; ++i) {
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT + i, GL_RENDERBUFFER_EXT, 0);
        m_activeBuffers[i] = -1;
        m_activeLevels[i] = -1;
        m_drawBuffers[i] = 0;
    }
    m_currentLevel = level;
    // Buffers always fill the points from 0 upwards, so the GL draw-buffer setting depends on the
    // count alone, not on which textures are attached.
    if (count == m_activeCount)
        return true;
    m_activeCount = count;
    if (count == 1) {
        glDrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    } else if (count == 0) {
        glDrawBuffer(GL_NONE);
    } else {
        return drawSeveralBuffers(count);
    }
    return true;
}

unsigned GLFramebuffer::SelectBuffer(int index, int level)
{
    // A single buffer always sits at the first attachment point, whatever its index, hence the
    // constant result.
    if (!(m_activeCount == 1 && m_activeBuffers[0] == index && m_activeLevels[0] == level))
        DrawBuffers(1, &index, level);
    return GL_COLOR_ATTACHMENT0_EXT;
}

bool GLFramebuffer::AttachDepth()
{
    // The flag makes repeated calls cheap. Only a depth texture is attached here; a depth
    // renderbuffer was attached in Bind and just needs the test switched on.
    if (!m_depthTest) {
        if (m_depthTexture) {
            glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, m_depthTexture->target(),
                m_depthTexture->name(), 0);
            if (m_packedDepthStencil)
                glFramebufferRenderbufferEXT(
                    GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, m_depthRenderbuffer);
        }
        glEnable(GL_DEPTH_TEST);
        m_depthTest = true;
    }
    return true;
}

bool GLFramebuffer::DetachDepth()
{
    // Taking the texture off lets it be sampled while colour is still drawn to this framebuffer. A
    // depth renderbuffer stays attached and merely goes unused.
    if (m_depthTest) {
        if (m_depthTexture)
            glFramebufferTexture2DEXT(
                GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, m_depthTexture->target(), 0, 0);
        glDisable(GL_DEPTH_TEST);
        m_depthTest = false;
    }
    return true;
}

bool GLFramebuffer::IsComplete()
{
    const GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    switch (status) {
    case GL_FRAMEBUFFER_COMPLETE_EXT:
    // Colour textures are attached only by DrawBuffers, so a freshly bound object may have no
    // attachment yet; that is not treated as an error. The check covers whichever framebuffer is
    // bound, so Bind comes first.
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT:
        return true;
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT:
        std::fputs("GLFramebuffer: given buffer formats are no valid render target formats (did you specify "
                   "'asRenderTarget'?)\n",
            stderr);
        return false;
    case GL_FRAMEBUFFER_UNSUPPORTED_EXT:
        std::fputs("GLFramebuffer: given buffer formats are not supported by OpenGL driver\n", stderr);
        return false;
    default:
        std::fprintf(stderr, "GLFramebuffer: framebuffer validation failed (status = 0x%x)\n", status);
        return false;
    }
}

bool GLFramebuffer::Release()
{
    // Only the bound object may restore the saved state; otherwise it would pull rendering away
    // from another one.
    if (g_currentFramebuffer != this)
        return false;
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(g_savedFramebuffer));
    glViewport(g_savedViewport[0], g_savedViewport[1], g_savedViewport[2], g_savedViewport[3]);
    g_currentFramebuffer = nullptr;
    setCurrent(nullptr);
    return true;
}

void GLFramebuffer::Destroy()
{
    // Leaves the framebuffer before its parts are deleted, and does nothing when another object is
    // bound.
    Release();
    m_colourTextures.clear();
    m_depthTexture.reset();
    if (m_depthRenderbuffer) {
        GLuint name = m_depthRenderbuffer;
        glDeleteRenderbuffersEXT(1, &name);
    }
    if (m_stencilRenderbuffer) {
        GLuint name = m_stencilRenderbuffer;
        glDeleteRenderbuffersEXT(1, &name);
    }
    if (m_framebuffer) {
        GLuint name = m_framebuffer;
        glDeleteFramebuffersEXT(1, &name);
    }
    // Zeroed names make a second Destroy harmless, as when the destructor follows an explicit
    // call, and make Bind fail until the next Allocate.
    m_depthRenderbuffer = m_stencilRenderbuffer = m_framebuffer = 0;
    m_packedDepthStencil = false;
    m_currentLevel = 0;
    resetFields();
}

GLTexture2D* GLFramebuffer::GetTexture(int index)
{
    if (index < 0 || index >= static_cast<int>(m_colourTextures.size()))
        return nullptr;
    return m_colourTextures[static_cast<std::size_t>(index)].get();
}

// Null when depth is absent or kept in a renderbuffer.
GLTexture2D* GLFramebuffer::GetDepthTexture() { return m_depthTexture.get(); }
