/*
 * Creates a GLX pbuffer with its own context and switches GL between it and whatever was current
 * before. create() takes the display, and on request the shared lists, from the current context,
 * so one must be current when it is called. makeCurrent() remembers the previous context once and
 * restore() goes back to it; handSavedTo() passes that memory on when one surface takes over from
 * another. Failures are reported as a null or false result with a reason in why.
 */
#include "engine/gl/PbufferSurface.h"

#include <GL/glew.h>
// glew.h stands in for gl.h; glx.h brings the X11 headers, kept to this file.
#include <GL/glx.h>

#include <cstring>

// The pbuffer and context belong to the surface and are destroyed with it. The saved handles are
// only borrowed, and mean something only while saved is true.
struct PbufferSurface::Native {
    Display* display = nullptr;
    GLXPbuffer pbuffer = 0;
    GLXContext context = nullptr;
    // What was current before makeCurrent.
    bool saved = false;
    Display* savedDisplay = nullptr;
    GLXDrawable savedDraw = 0;
    GLXDrawable savedRead = 0;
    GLXContext savedContext = nullptr;
};

namespace {

// Versions 1.3 and 2.0 pass, 1.2 does not. A null display gives false without a GLX call.
bool glx13(Display* display)
{
    int major = 0, minor = 0;
    return display && glXQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 3));
}

// Matches whole names in the space-separated list. A plain substring search would find
// "GLX_ARB_fbconfig" inside "GLX_ARB_fbconfig_float"; the characters before and after the match
// rule that out.
bool glxExtension(Display* display, const char* name)
{
    const char* list = display ? glXQueryExtensionsString(display, DefaultScreen(display)) : nullptr;
    if (!list)
        return false;
    const std::size_t length = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length)
        if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0'))
            return true;
    return false;
}

} // namespace

bool PbufferSurface::available() { return glx13(glXGetCurrentDisplay()); }

bool PbufferSurface::floatAvailable()
{
    Display* display = glXGetCurrentDisplay();
    return glx13(display) && glxExtension(display, "GLX_ARB_fbconfig_float");
}

std::unique_ptr<PbufferSurface> PbufferSurface::create(const Request& request, std::string& why)
{
    Display* display = glXGetCurrentDisplay();
    GLXContext shared = glXGetCurrentContext();
    if (!display || !shared) {
        why = "no current GL context";
        return nullptr;
    }
    if (!glx13(display)) {
        why = "the X server's GLX has no pbuffers (version 1.3 needed)";
        return nullptr;
    }
    // The sizes are minimums, so the chosen configuration may have more bits than asked for.
    const int attributes[] = {
        GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT,
        GLX_RENDER_TYPE, request.floatColour ? GLX_RGBA_FLOAT_BIT_ARB : GLX_RGBA_BIT,
        GLX_RED_SIZE, request.colourBits[0],
        GLX_GREEN_SIZE, request.colourBits[1],
        GLX_BLUE_SIZE, request.colourBits[2],
        GLX_ALPHA_SIZE, request.colourBits[3],
        GLX_DEPTH_SIZE, request.depthBits,
        GLX_STENCIL_SIZE, request.stencilBits,
        GLX_STEREO, False,
        GLX_DOUBLEBUFFER, request.doubleBuffer ? True : False,
        GLX_AUX_BUFFERS, request.auxBuffers,
        None,
    };
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
    if (!configs || count < 1) {
        if (configs)
            XFree(configs);
        why = "Couldn't find a suitable pixel format.";
        return nullptr;
    }
    // XFree releases only the array; the configuration handle copied from it stays usable.
    const GLXFBConfig config = configs[0];
    XFree(configs);

    // From here on an early return destroys the half-built surface, and the destructor releases
    // just the handles that were made.
    std::unique_ptr<PbufferSurface> surface(new PbufferSurface);
    surface->m_native = std::make_unique<Native>();
    Native& n = *surface->m_native;
    n.display = display;
    // With GLX_LARGEST_PBUFFER off, a pbuffer that does not fit fails instead of coming out
    // smaller. Preserved contents keep the pixels when the server runs short of memory.
    const int pbufferAttributes[] = {
        GLX_PBUFFER_WIDTH, request.width,
        GLX_PBUFFER_HEIGHT, request.height,
        GLX_PRESERVED_CONTENTS, True,
        GLX_LARGEST_PBUFFER, False,
        None,
    };
    n.pbuffer = glXCreatePbuffer(display, config, pbufferAttributes);
    if (!n.pbuffer) {
        why = "the pbuffer could not be created";
        return nullptr;
    }
    // Directness follows the current context, because GLX can share lists only between contexts in
    // the same address space, both direct or both indirect.
    n.context = glXCreateNewContext(display, config, request.floatColour ? GLX_RGBA_FLOAT_TYPE_ARB : GLX_RGBA_TYPE,
        request.shareLists ? shared : nullptr, glXIsDirect(display, shared));
    if (!n.context) {
        why = "no context for the pbuffer";
        return nullptr;
    }
    // Zeroed before each query, so that a query that sets nothing falls back to the requested
    // size.
    unsigned value = 0;
    glXQueryDrawable(display, n.pbuffer, GLX_WIDTH, &value);
    surface->m_width = value ? static_cast<int>(value) : request.width;
    value = 0;
    glXQueryDrawable(display, n.pbuffer, GLX_HEIGHT, &value);
    surface->m_height = value ? static_cast<int>(value) : request.height;
    const int queried[6] = { GLX_RED_SIZE, GLX_GREEN_SIZE, GLX_BLUE_SIZE, GLX_ALPHA_SIZE, GLX_DEPTH_SIZE,
        GLX_STENCIL_SIZE };
    const int asked[6] = { request.colourBits[0], request.colourBits[1], request.colourBits[2],
        request.colourBits[3], request.depthBits, request.stencilBits };
    for (int i = 0; i < 6; ++i) {
        int bits = 0;
        surface->m_bits[i] = glXGetFBConfigAttrib(display, config, queried[i], &bits) == Success ? bits : asked[i];
    }
    return surface;
}

PbufferSurface::~PbufferSurface()
{
    if (!m_native)
        return;
    Native& n = *m_native;
    // Leaves the context before destroying it, since GLX puts off destroying a context that is
    // still current. A failed restore has nobody to report to here, so its reason is dropped.
    if (n.context && glXGetCurrentContext() == n.context) {
        std::string why;
        restore(why);
    }
    if (n.context)
        glXDestroyContext(n.display, n.context);
    if (n.pbuffer)
        glXDestroyPbuffer(n.display, n.pbuffer);
}

bool PbufferSurface::makeCurrent(std::string& why)
{
    Native& n = *m_native;
    // Skipped when a context is already remembered, so repeated calls do not replace the window's
    // context with a pbuffer's.
    if (!n.saved) {
        n.savedDisplay = glXGetCurrentDisplay();
        n.savedDraw = glXGetCurrentDrawable();
        n.savedRead = glXGetCurrentReadDrawable();
        n.savedContext = glXGetCurrentContext();
        if (!n.savedContext) {
            why = "no current context to return to";
            return false;
        }
        n.saved = true;
    }
    if (!glXMakeContextCurrent(n.display, n.pbuffer, n.pbuffer, n.context)) {
        why = "the pbuffer's context could not be made current";
        return false;
    }
    return true;
}

// Lets a new surface return to the window rather than to this surface. If A remembered window W,
// A.handSavedTo(B) followed by B.makeCurrent and B.restore ends at W. Whatever B had remembered is
// overwritten, and A can no longer restore.
void PbufferSurface::handSavedTo(PbufferSurface& other)
{
    Native& from = *m_native;
    Native& to = *other.m_native;
    to.saved = from.saved;
    to.savedDisplay = from.savedDisplay;
    to.savedDraw = from.savedDraw;
    to.savedRead = from.savedRead;
    to.savedContext = from.savedContext;
    from.saved = false;
}

bool PbufferSurface::restore(std::string& why)
{
    Native& n = *m_native;
    if (!n.saved) {
        why = "nothing to return to";
        return false;
    }
    // Cleared before the switch, so each remembered context is used for one attempt, and the next
    // makeCurrent records afresh.
    n.saved = false;
    if (!glXMakeContextCurrent(n.savedDisplay, n.savedDraw, n.savedRead, n.savedContext)) {
        why = "the window's context could not be made current again";
        return false;
    }
    return true;
}
