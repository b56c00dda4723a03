#pragma once
// Fixed-function surfaces of one texture channel: SingleTexturedTerrainSurface
// shows the channel's texture as it is (unit 0, GL_REPLACE);
// MaskedTexturedTerrainSurface cuts it out by the mask texture in unit 1
// (the mask's alpha, alpha test > 0.01). Each owns its shader.
//
// GL thread only.

#include "engine/lod/TerrainSurface.h"

class MaskTexture;

class SingleTextureShader : public TerrainSurfaceShader {
public:
    SingleTextureShader();
    // GL_ARB_multitexture.
    bool checkSupport() const override;

protected:
    // Unit 0: texturing on, GL_REPLACE; unit 1: texturing off (and left
    // selected).
    bool apply() override;
    bool restore() override;
};

class MaskedTextureShader : public TerrainSurfaceShader {
public:
    MaskedTextureShader();
    // GL_ARB_multitexture.
    bool checkSupport() const override;

    // Set by the surface's creator; not owned.
    MaskTexture* mask = nullptr;
    // The configured mask colour (red, green, blue, alpha; 0-1). The
    // fixed-function path discards what the mask hides, so it is kept for
    // the surfaces that paint it.
    float color[4] = { 1.0f, 1.0f, 1.0f, 1.0f };

protected:
    // Alpha test on (> 0.01), blending off; unit 1: the mask, GL_MODULATE;
    // unit 0: GL_REPLACE. False when the mask cannot be bound or a GL error
    // is pending.
    bool apply() override;
    // Unit 1 texturing off, unit 0 selected; the alpha test stays on.
    bool restore() override;
};

class SingleTexturedTerrainSurface : public TerrainSurface {
public:
    explicit SingleTexturedTerrainSurface(const std::string& channel);
    ~SingleTexturedTerrainSurface() override;

    unsigned channelCount() const override { return 1; }
    std::string channelName(unsigned index) const override;
    // A different name replaces the current one and marks the surface changed.
    void setChannelName(const std::string& name);

protected:
    // For derived surfaces that bring their own shader.
    SingleTexturedTerrainSurface(const std::string& channel, TerrainSurfaceShader* shader);

private:
    std::string m_channel;
};

class MaskedTexturedTerrainSurface : public SingleTexturedTerrainSurface {
public:
    MaskedTexturedTerrainSurface(const std::string& channel, MaskTexture* mask);
    MaskedTextureShader* maskedShader() const { return static_cast<MaskedTextureShader*>(m_shader); }
};
