#include "engine/gl/GLExtensionQuery.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstring>

namespace {

std::function<bool(const char*)>& overrideSlot()
{
    static std::function<bool(const char*)> slot;
    return slot;
}

bool driverHasExtension(const char* name)
{
    if (!name || std::strncmp(name, "WGL_", 4) == 0)
        return false;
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
