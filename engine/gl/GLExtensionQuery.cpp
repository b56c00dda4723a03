#include "engine/gl/GLExtensionQuery.h"

#include "engine/gl/PbufferSurface.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::function<bool(const char*)>& overrideSlot()
{
    static std::function<bool(const char*)> slot;
    return slot;
}

bool driverHasExtension(const char* name);

// The window-system extensions the pbuffer target asks for, answered by what
// this window system offers in their place: pbuffers with a pixel-format
// choice, render-to-texture by copying (so depth and rectangle textures as
// far as the driver has them), float pbuffers where the server has them.
bool windowSystemHasExtension(const char* name)
{
    const std::string wanted = name;
    if (wanted == "WGL_ARB_pbuffer" || wanted == "WGL_ARB_pixel_format" || wanted == "WGL_ARB_render_texture")
        return PbufferSurface::available();
    if (wanted == "WGL_NV_render_depth_texture")
        return PbufferSurface::available() && driverHasExtension("GL_ARB_depth_texture");
    if (wanted == "WGL_NV_render_texture_rectangle")
        return PbufferSurface::available()
            && (driverHasExtension("GL_ARB_texture_rectangle") || driverHasExtension("GL_NV_texture_rectangle")
                || driverHasExtension("GL_EXT_texture_rectangle"));
    if (wanted == "WGL_ARB_pixel_format_float" || wanted == "WGL_ATI_pixel_format_float"
        || wanted == "WGL_NV_float_buffer")
        return PbufferSurface::floatAvailable();
    return false;
}

bool driverHasExtension(const char* name)
{
    if (!name)
        return false;
    if (std::strncmp(name, "WGL_", 4) == 0)
        return windowSystemHasExtension(name);
    // glewIsSupported only knows what GLEW was built with; the driver's own
    // list is the truth. Compatibility contexts still answer GL_EXTENSIONS.
    const auto* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!list)
        return false;
    const std::size_t length = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
        const bool startsWord = p == list || p[-1] == ' ';
        const bool endsWord = p[length] == ' ' || p[length] == '\0';
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

} // namespace

bool glHasExtension(const char* name)
{
    if (const auto& query = overrideSlot())
        return query(name);
    return driverHasExtension(name);
}

GLExtensionOverride::GLExtensionOverride(std::function<bool(const char*)> query)
    : m_previous(std::move(overrideSlot()))
{
    overrideSlot() = std::move(query);
}

GLExtensionOverride::~GLExtensionOverride()
{
    overrideSlot() = std::move(m_previous);
}

void reportMissingGLExtension(const char* reporter, const char* extension)
{
    std::fprintf(stderr, "%s: OpenGL extension '%s' is required\n", reporter, extension);
}
