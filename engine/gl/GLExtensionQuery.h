#pragma once
// Which OpenGL (and window-system) extensions the current context offers.
// The answer comes from the driver's extension list; tests may replace the
// query to play a driver that lacks (or has) a capability. The pbuffer
// target's window-system extensions (names starting "WGL_") are answered by
// what this window system offers in their place (GLX pbuffers).
// GUI/GL thread only: the answer belongs to the current context.

#include <functional>

// True when the current context has the extension.
bool glHasExtension(const char* name);

// Replaces the query until the returned guard goes; the previous query comes
// back with it. For tests.
class GLExtensionOverride {
public:
    explicit GLExtensionOverride(std::function<bool(const char*)> query);
    ~GLExtensionOverride();
    GLExtensionOverride(const GLExtensionOverride&) = delete;
    GLExtensionOverride& operator=(const GLExtensionOverride&) = delete;

private:
    std::function<bool(const char*)> m_previous;
};

// Prints "<reporter>: OpenGL extension '<extension>' is required" on the
// standard error stream (which the log redirects into the error log).
void reportMissingGLExtension(const char* reporter, const char* extension);
