#pragma once
// The render target for drivers without frame-buffer objects: a pbuffer
// with a context of its own (sharing textures with the window's) whose
// colour buffers (front, back and up to four auxiliary buffers) and depth
// buffer stand for textures. The window system here has pbuffers but cannot
// bind their buffers as textures: a buffer released for rendering is drawn
// in the pbuffer and copied into its texture when it is bound back (on
// Release, or when DrawBuffers leaves it out), so callers see the textures
// hold what was drawn once the pbuffer is released.
// Threads: GUI/GL thread only; nothing else may draw between Bind and
// Release (the thread's current context is the pbuffer's).

#include "engine/gl/GLMultiRenderTarget.h"

#include <memory>
#include <utility>
#include <vector>

class PbufferSurface;

class GLPBuffer : public GLMultiRenderTarget {
public:
    static constexpr int MaxBuffers = 6;

    // What the pbuffer asks of the window system, in request order.
    enum class Attribute {
        RedBits,
        GreenBits,
        BlueBits,
        AlphaBits,
        FloatPixels,   // float colour components
        DepthBits,
        StencilBits,
        DrawToPbuffer,
        BindToTexture, // colour buffers bind to textures
        BindDepthToTexture,
        Stereo,
        DoubleBuffer,
        AuxBuffers,
    };
    using AttributeList = std::vector<std::pair<Attribute, int>>;

    explicit GLPBuffer(bool notLargest = true, bool shareDisplayLists = true);
    ~GLPBuffer() override;

    bool Allocate(int bufferCount, int width, int height, const GLColorFormat& colour, bool rectangle,
        const GLDepthFormat& depth, const GLStencilFormat& stencil, bool mipmapped) override;
    void Destroy() override;
    bool Bind() override;
    bool Release() override;
    bool DrawBuffers(int count, const int* indices, int level) override;
    bool AttachDepth() override;
    bool DetachDepth() override;
    unsigned SelectBuffer(int index, int level) override;
    GLTexture2D* GetTexture(int index) override;
    GLTexture2D* GetDepthTexture() override;

    // The pixel-format request for n colour buffers with the given bits
    // (red, green, blue, alpha), depth and stencil.
    static AttributeList pixelFormatAttributes(int bufferCount, const int colourBits[4], bool floatColour,
        int depthBits, int stencilBits, bool depthTexture);
    // The GL draw buffer of buffer index 0-5 (front, back, auxiliary 0-3);
    // 0 for other indices.
    static unsigned drawBufferOf(int index);

    static GLPBuffer* currentPBuffer();

private:
    // Buffers in the mask that are released for rendering now are copied
    // into their textures, the others released; the mask becomes the set
    // released for rendering.
    bool attachBuffersToColour(unsigned requested);
    void copyDepthToTexture();

    bool m_notLargest;
    bool m_shareDisplayLists;
    std::unique_ptr<PbufferSurface> m_surface;
    std::vector<std::unique_ptr<GLTexture2D>> m_colourTextures;
    std::unique_ptr<GLTexture2D> m_depthTexture;
    unsigned m_released = 0; // bit i: buffer i is released for rendering
};
