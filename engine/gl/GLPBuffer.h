#pragma once
// The render target for drivers without frame-buffer objects: a pbuffer
// whose colour buffers (front, back and up to four auxiliary buffers) are
// bound to textures. This platform's drivers all have frame-buffer objects,
// and its window system has no pbuffers that render to textures: the class
// checks what it would need, says what is missing, and fails; what it would
// ask the window system for (pixel-format and pbuffer attributes) is still
// worked out, so that a port to a window system with such pbuffers only adds
// the calls.
// Threads: GUI/GL thread only.

#include "engine/gl/GLMultiRenderTarget.h"

#include <utility>
#include <vector>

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
    bool m_notLargest;
    bool m_shareDisplayLists;
    bool m_allocated = false;
};
