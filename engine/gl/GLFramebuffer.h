#pragma once
// A render target over a frame-buffer object: up to four colour textures
// attached at once, a depth texture or renderbuffer, a stencil renderbuffer.
// Attachments, draw buffers and the depth-test switch change only when they
// differ from the active ones, since picking binds and releases the target
// every time it runs.
// Threads: GUI/GL thread only.

#include "engine/gl/GLMultiRenderTarget.h"

#include <memory>
#include <vector>

class GLFramebuffer : public GLMultiRenderTarget {
public:
    GLFramebuffer();
    ~GLFramebuffer() override;

    bool Allocate(int bufferCount, int width, int height, const GLColorFormat& colour, bool rectangle,
        const GLDepthFormat& depth, const GLStencilFormat& stencil, bool mipmapped) override;
    void Destroy() override;
    bool Bind() override;
    bool Release() override;
    bool DrawBuffers(int count, const int* indices, int level) override;
    bool AttachDepth() override;
    bool DetachDepth() override;
    bool IsComplete() override;
    unsigned SelectBuffer(int index, int level) override;
    GLTexture2D* GetTexture(int index) override;
    GLTexture2D* GetDepthTexture() override;

    unsigned framebufferName() const { return m_framebuffer; }
    static GLFramebuffer* currentFramebuffer();

private:
    unsigned m_framebuffer = 0;
    std::vector<std::unique_ptr<GLTexture2D>> m_colourTextures;
    std::unique_ptr<GLTexture2D> m_depthTexture;
    unsigned m_depthRenderbuffer = 0;
    unsigned m_stencilRenderbuffer = 0;
    bool m_packedDepthStencil = false;
    int m_currentLevel = 0;
};
