#pragma once
// An off-screen GL surface of the window system with a context of its own
// that shares textures and display lists with the context current at its
// creation. On X11 this is a GLX pbuffer; the X headers stay in the source.
// Threads: GUI/GL thread only.

#include <memory>
#include <string>

class PbufferSurface {
public:
    struct Request {
        int width = 0;
        int height = 0;
        int colourBits[4] = { 8, 8, 8, 8 };
        bool floatColour = false;
        int depthBits = 0;
        int stencilBits = 0;
        bool doubleBuffer = false;
        int auxBuffers = 0;
        // Share textures and display lists with the current context.
        bool shareLists = true;
    };

    // True where the window system offers pbuffers at all (GLX 1.3 on the
    // current context's display).
    static bool available();
    // True where it offers pbuffers with float colour components.
    static bool floatAvailable();

    // A surface for the request, or null with the reason in why. Needs a
    // current context, whose display and lists it shares.
    static std::unique_ptr<PbufferSurface> create(const Request& request, std::string& why);

    ~PbufferSurface();
    PbufferSurface(const PbufferSurface&) = delete;
    PbufferSurface& operator=(const PbufferSurface&) = delete;

    int width() const { return m_width; }
    int height() const { return m_height; }
    // The bits the chosen configuration has: red, green, blue, alpha, depth,
    // stencil.
    const int* bits() const { return m_bits; }

    // Makes the surface's context current, remembering what was current
    // before unless a context to return to is already remembered (handed
    // over by another surface).
    bool makeCurrent(std::string& why);
    // Makes the remembered context current again.
    bool restore(std::string& why);
    // Hands the remembered context over to another surface.
    void handSavedTo(PbufferSurface& other);

private:
    PbufferSurface() = default;
    struct Native;
    std::unique_ptr<Native> m_native;
    int m_width = 0;
    int m_height = 0;
    int m_bits[6] = { 0, 0, 0, 0, 0, 0 };
};
