#pragma once
// Off-screen rendering into textures: a render target of up to four colour
// buffers (frame-buffer object) or six (pbuffer), each backed by a texture,
// with optional depth and stencil buffers in a chosen pixel format.
//
// GLColorFormat, GLDepthFormat and GLStencilFormat describe the buffers;
// GLMultiRenderTarget is the interface, made by Create(), which picks a
// frame-buffer object when the driver has them and a pbuffer otherwise.
// A missing capability is a line on the standard error stream and a false or
// null result; nothing throws.
//
// Use: Allocate once, then per use Bind, DrawBuffers or SelectBuffer,
// AttachDepth, draw, read or use the textures, Release. Only one target is
// current at a time; binding one releases the current one.
//
// Threads: GUI/GL thread only, with the window's GL context current; the
// process-wide "current target" assumes a single GL thread.

class GLTexture2D;

// GL enums are kept as unsigned ints here so that this header stays free of
// the GL headers.
class GLColorFormat {
public:
    enum DataType {
        UnsignedByte = 0,
        SignedByte = 1,
        UnsignedShort = 2,
        HalfFloatIn16 = 3, // half-float data in a 16-bit float texture
        FloatIn16 = 4,     // float data in a 16-bit float texture
        FloatIn32 = 5,     // float data in a 32-bit float texture
    };

    // Reports what the driver lacks for the format on the standard error
    // stream; the format is built in any case.
    GLColorFormat(int dataType, int components, bool asRenderTarget, bool allowNVFloat);

    unsigned internalFormat = 0;
    unsigned pixelFormat = 0;
    unsigned pixelDataType = 0;
    bool isFloat = false;
    bool usesARBFloat = false; // ARB/ATI float formats rather than NV ones

    int components() const { return m_components; }

    // The component sizes the driver gives this format at the given size,
    // from a proxy texture: red, green, blue, alpha bits (0 where the format
    // has no such component). False when the probe cannot run.
    bool probeBits(int width, int height, bool rectangle, int bits[4]) const;

private:
    int m_components = 0;
};

class GLDepthFormat {
public:
    explicit GLDepthFormat(bool withDepth);

    unsigned internalFormat = 0;
    int bits = 0;
    bool asTexture = false; // a depth texture instead of a depth buffer

    bool packedDepthStencil() const;
};

class GLStencilFormat {
public:
    explicit GLStencilFormat(int bits);

    unsigned internalFormat = 0;
    int bits = 0;
};

class GLMultiRenderTarget {
public:
    static constexpr int MaxActiveBuffers = 4;

    // A new, unallocated target for the given number of colour buffers, or
    // null (with a message) when the driver has neither frame-buffer objects
    // nor pbuffers.
    static GLMultiRenderTarget* Create(int bufferCount);
    // The target that rendering goes to now, null for the window.
    static GLMultiRenderTarget* current();

    GLMultiRenderTarget();
    virtual ~GLMultiRenderTarget();
    GLMultiRenderTarget(const GLMultiRenderTarget&) = delete;
    GLMultiRenderTarget& operator=(const GLMultiRenderTarget&) = delete;

    virtual bool Allocate(int bufferCount, int width, int height, const GLColorFormat& colour, bool rectangle,
        const GLDepthFormat& depth, const GLStencilFormat& stencil, bool mipmapped)
        = 0;
    // Releases everything and resets the fields.
    virtual void Destroy();
    // Makes the target the rendering destination. No colour buffer is
    // selected afterwards until DrawBuffers or SelectBuffer.
    virtual bool Bind() = 0;
    // Returns rendering to the previous destination.
    virtual bool Release() = 0;
    virtual bool DrawBuffers(int count, const int* indices, int level) = 0;
    virtual bool AttachDepth();
    virtual bool DetachDepth();
    virtual bool IsComplete();
    // Selects one buffer alone and returns its GL draw-buffer enum.
    virtual unsigned SelectBuffer(int index, int level);
    virtual GLTexture2D* GetTexture(int index) = 0;
    virtual GLTexture2D* GetDepthTexture() = 0;

    int bufferCount() const { return m_bufferCount; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int redBits() const { return m_colourBits[0]; }
    int greenBits() const { return m_colourBits[1]; }
    int blueBits() const { return m_colourBits[2]; }
    int alphaBits() const { return m_colourBits[3]; }
    int depthBits() const { return m_depthBits; }
    int stencilBits() const { return m_stencilBits; }
    int activeBufferCount() const { return m_activeCount; }
    bool depthTestOn() const { return m_depthTest; }
    bool rectangle() const { return m_rectangle; }
    bool mipmapped() const { return m_mipmapped; }
    bool firstUsePending() const { return m_firstUse; }

protected:
    // Several draw buffers at once (the first count of m_drawBuffers), where
    // the context offers multiple draw buffers; false, with the missing
    // extension reported, where it does not.
    bool drawSeveralBuffers(int count) const;
    // What every Bind ends with: the viewport, clearing unwritten buffers on
    // first use, and becoming the current target.
    void finishBind();
    void resetFields();
    static void setCurrent(GLMultiRenderTarget* target);

    int m_bufferCount = 0;
    int m_width = 0;
    int m_height = 0;
    int m_colourBits[4] = { 0, 0, 0, 0 };
    int m_depthBits = 0;
    int m_stencilBits = 0;
    int m_activeCount = 0;
    int m_activeBuffers[MaxActiveBuffers] = { -1, -1, -1, -1 };
    int m_activeLevels[MaxActiveBuffers] = { -1, -1, -1, -1 };
    unsigned m_drawBuffers[MaxActiveBuffers] = { 0, 0, 0, 0 };
    bool m_depthTest = false;
    bool m_rectangle = false;
    bool m_mipmapped = false;
    bool m_firstUse = true;
};
