/*
 * Renders into a window-system pbuffer and copies its colour buffers, and optionally its depth
 * buffer, into textures. Allocate turns the formats into a surface request and creates textures of
 * the size the surface really got. Bind switches to the surface's context, DrawBuffers chooses
 * where drawing goes, and Release copies what is outstanding before returning to the saved
 * context. The m_released bit set links these steps: it holds the buffers drawn into but not yet
 * copied. Copies read the current context, so they must come before any context switch.
 */
#include "engine/gl/GLPBuffer.h"

#include "engine/gl/GLExtensionQuery.h"
#include "engine/gl/GLTexture.h"
#include "engine/gl/PbufferSurface.h"

#include <GL/glew.h>

#include <cstdio>

namespace {

// Kept beside the base class's current target because a pbuffer has its own context: it tells the
// methods whether GL calls would reach this surface. It is null while the window or another kind
// of target is current.
GLPBuffer* g_currentPBuffer = nullptr;

void reportStep(const char* step, const std::string& why)
{
    std::fprintf(stderr, "%s - %s\n", step, why.empty() ? "no specific error" : why.c_str());
}

} // namespace

GLPBuffer::GLPBuffer(bool notLargest, bool shareDisplayLists)
    : m_notLargest(notLargest)
    , m_shareDisplayLists(shareDisplayLists)
{
}

// Destroy leaves the context first if this pbuffer is current, so deleting a bound target also
// returns rendering to the saved context.
GLPBuffer::~GLPBuffer() { Destroy(); }

GLPBuffer* GLPBuffer::currentPBuffer() { return g_currentPBuffer; }

// The order must agree with pixelFormatAttributes, which asks for a back buffer from two colour
// buffers on and for auxiliary ones from three on. Index 4, for instance, is GL_AUX2 and exists
// only with at least five buffers, which request three auxiliaries.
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
    // Front and back hold the first two colour buffers, so four buffers need a double-buffered
    // format plus 4 - 2 = 2 auxiliaries.
    if (bufferCount >= 3)
        list.emplace_back(Attribute::AuxBuffers, bufferCount - 2);
    return list;
}

// Every check up to Destroy leaves an existing allocation untouched when it fails. After that
// point the old contents are gone, and a failure leaves the target empty.
bool GLPBuffer::Allocate(int bufferCount, int width, int height, const GLColorFormat& colour, bool rectangle,
    const GLDepthFormat& depth, const GLStencilFormat& stencil, bool mipmapped)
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
    // A depth texture needs both a depth format and the asTexture switch; otherwise depth lives
    // only in the pbuffer and GetDepthTexture gives null.
    const bool depthTexture = depth.internalFormat && depth.asTexture;
    if (depthTexture && !glHasExtension("WGL_NV_render_depth_texture")) {
        reportMissingGLExtension(reporter, "WGL_NV_render_depth_texture");
        return false;
    }
    if (rectangle && (bufferCount > 0 || depthTexture) && !glHasExtension("WGL_NV_render_texture_rectangle")) {
        reportMissingGLExtension(reporter, "WGL_NV_render_texture_rectangle");
        return false;
    }
    // The extension needed for float colour depends on the texture shape: rectangles go through
    // the NV float buffer, and other textures through the ARB or ATI pixel format.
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
    if (bufferCount < 0 || width <= 0 || height <= 0) {
        std::fputs("GLPBuffer: the buffer count and size must be positive\n", stderr);
        return false;
    }
    Destroy();

    int bits[4] = { 8, 8, 8, 8 };
    // The probed component sizes become the colour bits requested from the window system, so the
    // pbuffer resembles the texture format it is copied into.
    colour.probeBits(width, height, rectangle, bits);
    PbufferSurface::Request request;
    request.width = width;
    request.height = height;
    request.shareLists = m_shareDisplayLists;
    // The window system is asked for exactly what the attribute list says;
    // texture binding is done by copying on release, so its entries need no
    // counterpart here.
    for (const auto& [attribute, value] : pixelFormatAttributes(bufferCount, bits, colour.isFloat,
             depth.internalFormat ? depth.bits : 0, stencil.bits, depthTexture)) {
        switch (attribute) {
        case Attribute::RedBits: request.colourBits[0] = value; break;
        case Attribute::GreenBits: request.colourBits[1] = value; break;
        case Attribute::BlueBits: request.colourBits[2] = value; break;
        case Attribute::AlphaBits: request.colourBits[3] = value; break;
        case Attribute::FloatPixels: request.floatColour = value != 0; break;
        case Attribute::DepthBits: request.depthBits = value; break;
        case Attribute::StencilBits: request.stencilBits = value; break;
        case Attribute::DoubleBuffer: request.doubleBuffer = value != 0; break;
        case Attribute::AuxBuffers: request.auxBuffers = value; break;
        case Attribute::DrawToPbuffer:
        case Attribute::BindToTexture:
        case Attribute::BindDepthToTexture:
        case Attribute::Stereo: break;
        }
    }
    std::string why;
    m_surface = PbufferSurface::create(request, why);
    if (!m_surface) {
        std::fprintf(stderr, "GLPBuffer::Allocate() creation error: %s\n", why.c_str());
        return false;
    }
    // The real size and bits, as the window system gave them.
    m_width = m_surface->width();
    m_height = m_surface->height();
    // The surface lists its bits as red, green, blue, alpha, depth, stencil, hence indices 4 and 5
    // below.
    for (int i = 0; i < 4; ++i)
        m_colourBits[i] = m_surface->bits()[i];
    m_depthBits = m_surface->bits()[4];
    m_stencilBits = m_surface->bits()[5];
    for (int i = 0; i < bufferCount; ++i) {
        m_colourTextures.push_back(std::make_unique<GLTexture2D>(rectangle));
        // The textures take the surface's real size, not the requested one, because the later
        // copies cover m_width by m_height and a smaller texture would make them fail.
        if (!m_colourTextures.back()->Create(m_width, m_height, colour, mipmapped)) {
            reportStep("GLPBuffer::Allocate()", "no texture for a colour buffer");
            Destroy();
            return false;
        }
    }
    if (depthTexture) {
        m_depthTexture = std::make_unique<GLTexture2D>(rectangle);
        if (!m_depthTexture->Create(m_width, m_height, depth, false)) {
            reportStep("GLPBuffer::Allocate()", "no texture for the depth buffer");
            Destroy();
            return false;
        }
    }
    m_bufferCount = bufferCount;
    m_rectangle = rectangle;
    m_mipmapped = mipmapped;
    return true;
}

void GLPBuffer::Destroy()
{
    // Must come first: releasing a bound pbuffer still copies from the surface into the textures,
    // using the size fields that resetFields sets to 0. If it is not bound, the call does nothing.
    Release();
    m_colourTextures.clear();
    m_depthTexture.reset();
    m_surface.reset();
    m_released = 0;
    resetFields();
}

// Takes the new set of drawn buffers as a bit mask and copies those that drop out of it. With
// m_released at binary 011 and a request of 010, done is 001 and only buffer 0 is copied. A
// request of 0 flushes everything. The pbuffer's context must be current.
bool GLPBuffer::attachBuffersToColour(unsigned requested)
{
    // What was drawn into a buffer that stops being drawn into goes to its
    // texture now.
    const unsigned done = m_released & ~requested;
    if (done) {
        // The read buffer is redirected for each copy and put back afterwards, so the caller's own
        // reads are unaffected.
        GLint previousRead = 0;
        glGetIntegerv(GL_READ_BUFFER, &previousRead);
        for (int i = 0; i < m_bufferCount; ++i) {
            if (!(done & (1u << i)))
                continue;
            GLTexture2D* texture = m_colourTextures[static_cast<std::size_t>(i)].get();
            glReadBuffer(drawBufferOf(i));
            glBindTexture(texture->target(), texture->name());
            glCopyTexSubImage2D(texture->target(), 0, 0, 0, 0, 0, m_width, m_height);
            // The copy fills level 0 only; the smaller levels are rebuilt from it here, or they
            // would still show the older image.
            if (m_mipmapped && glHasExtension("GL_EXT_framebuffer_object"))
                glGenerateMipmapEXT(texture->target());
        }
        glReadBuffer(static_cast<GLenum>(previousRead));
        // Leaves no texture bound instead of restoring the earlier one, so callers must bind their
        // own again.
        glBindTexture(m_rectangle ? GL_TEXTURE_RECTANGLE_ARB : GL_TEXTURE_2D, 0);
        if (glGetError() != GL_NO_ERROR) {
            reportStep("GLPBuffer::AttachBuffersToColor()", "copying a buffer into its texture failed");
            // The set moves on even after a failure, so the same copy is not tried again at the
            // next switch.
            m_released = requested;
            return false;
        }
    }
    m_released = requested;
    return true;
}

void GLPBuffer::copyDepthToTexture()
{
    // The depth-test flag doubles as the sign that there is depth worth keeping, so with the test
    // off the texture keeps its earlier contents.
    if (!m_depthTexture || !m_depthTest)
        return;
    glBindTexture(m_depthTexture->target(), m_depthTexture->name());
    glCopyTexSubImage2D(m_depthTexture->target(), 0, 0, 0, 0, 0, m_width, m_height);
    glBindTexture(m_depthTexture->target(), 0);
}

bool GLPBuffer::Bind()
{
    if (g_currentPBuffer == this)
        return true;
    if (!m_surface) {
        std::fputs("GLPBuffer::Bind(): the pbuffer was not allocated!\n", stderr);
        return false;
    }
    std::string why;
    if (GLPBuffer* previous = g_currentPBuffer) {
        // Straight from one pbuffer to the next: the first one's buffers go
        // to their textures, and the window's context stays the one to
        // return to.
        previous->attachBuffersToColour(0);
        previous->copyDepthToTexture();
        previous->m_surface->handSavedTo(*m_surface);
        g_currentPBuffer = nullptr;
        setCurrent(nullptr);
    } else if (GLMultiRenderTarget* other = current()) {
        // Another kind of target is released while its own context is still current, before the
        // switch below.
        other->Release();
    }
    if (!m_surface->makeCurrent(why)) {
        reportStep("GLPBuffer::Bind()", why);
        return false;
    }
    // Has to be set before finishBind, whose DrawBuffers calls reach GL only when this pbuffer is
    // the current one.
    g_currentPBuffer = this;
    // The depth test is state of each GL context, so the flag is applied to the one just entered.
    if (m_depthTest)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    // A count of 0 matches the GL_NONE set below. With the old count left in place, asking for the
    // same buffers as before would look unchanged and drawing would go nowhere.
    m_activeCount = 0;
    m_released = 0;
    glDrawBuffer(GL_NONE);
    finishBind();
    return true;
}

bool GLPBuffer::Release()
{
    if (g_currentPBuffer != this)
        return false;
    // Both copies read the pbuffer, so they must precede restore, which leaves its context.
    attachBuffersToColour(0);
    copyDepthToTexture();
    std::string why;
    // Cleared before restore, so neither pointer names this target even when restore fails.
    g_currentPBuffer = nullptr;
    setCurrent(nullptr);
    m_activeCount = 0;
    if (!m_surface->restore(why)) {
        reportStep("GLPBuffer::Release()", why);
        return false;
    }
    return true;
}

bool GLPBuffer::AttachDepth()
{
    if (!m_depthTest) {
        glEnable(GL_DEPTH_TEST);
        m_depthTest = true;
    }
    return true;
}

bool GLPBuffer::DetachDepth()
{
    if (m_depthTest) {
        // The copy looks at m_depthTest, so it has to run before the flag is cleared or it would
        // do nothing.
        copyDepthToTexture();
        glDisable(GL_DEPTH_TEST);
        m_depthTest = false;
    }
    return true;
}

bool GLPBuffer::DrawBuffers(int count, const int* indices, int level)
{
    // At most four buffers can be drawn at once, although a pbuffer may hold six; the others are
    // reached by later calls.
    if (count > m_bufferCount || count < 0 || count > MaxActiveBuffers)
        return false;
    unsigned requested = 0;
    for (int i = 0; i < count; ++i) {
        if (indices[i] < 0 || indices[i] >= m_bufferCount) {
            std::fprintf(stderr, "GLPBuffer: no colour buffer %d\n", indices[i]);
            return false;
        }
        // Indices 0 and 3 give 1 | 8 = 9. The mask ignores order, which is why the comparison
        // below uses the index list.
        requested |= 1u << indices[i];
    }
    bool unchanged = count == m_activeCount;
    // Order counts, since a position in the list decides which shader output goes where. Going
    // from {0, 1} to {1, 0} is a change, yet copies nothing because the mask stays 3.
    for (int i = 0; unchanged && i < count; ++i)
        unchanged = m_activeBuffers[i] == indices[i] && m_activeLevels[i] == level;
    if (unchanged)
        return true;
    if (g_currentPBuffer == this && !attachBuffersToColour(requested))
        return false;
    for (int i = 0; i < MaxActiveBuffers; ++i) {
        m_activeBuffers[i] = i < count ? indices[i] : -1;
        m_activeLevels[i] = i < count ? level : -1;
        m_drawBuffers[i] = i < count ? drawBufferOf(indices[i]) : 0;
    }
    m_activeCount = count;
    // Another context is current here, so only the fields are updated.
    if (g_currentPBuffer != this)
        return true;
    if (count == 0) {
        glDrawBuffer(GL_NONE);
    } else if (count == 1) {
        // A single buffer uses plain glDrawBuffer, so it works without the multiple-draw-buffers
        // extension.
        glDrawBuffer(m_drawBuffers[0]);
    } else {
        return drawSeveralBuffers(count);
    }
    return true;
}

unsigned GLPBuffer::SelectBuffer(int index, int level)
{
    // Returns early when the buffer is already the only one drawn into, so no copy is made and
    // drawing simply continues. The range test comes before the shift, which would be undefined
    // for a negative index.
    if (g_currentPBuffer == this && index >= 0 && index < m_bufferCount && (m_released & (1u << index))
        && m_activeCount == 1 && m_activeBuffers[0] == index)
        return drawBufferOf(index);
    DrawBuffers(1, &index, level);
    return m_drawBuffers[0];
}

// The target keeps ownership, and the pointer dies with Destroy or a new Allocate. While a buffer
// is being drawn into, its texture still holds the previous copy; select another buffer or release
// the target to bring it up to date.
GLTexture2D* GLPBuffer::GetTexture(int index)
{
    if (index < 0 || index >= static_cast<int>(m_colourTextures.size()))
        return nullptr;
    return m_colourTextures[static_cast<std::size_t>(index)].get();
}

GLTexture2D* GLPBuffer::GetDepthTexture() { return m_depthTexture.get(); }
