#pragma once
// The fixed-function cross-fade of two texture channels: units 0 and 1 hold
// the two textures, and unit 1 combines them with a constant factor f as
// tex0 x f + tex1 x (1 - f) per colour channel (GL_INTERPOLATE).
//
// GL thread only.

#include "engine/lod/TerrainSurface.h"

class BlendShader : public TerrainSurfaceShader {
public:
    explicit BlendShader(float factor);
    // GL_ARB_texture_env_combine.
    bool checkSupport() const override;

    // The weight of unit 0's texture.
    float blendFactor;

protected:
    bool apply() override;
    bool restore() override;
};

class BlendedTerrainSurface : public TerrainSurface {
public:
    BlendedTerrainSurface(const std::string& first, const std::string& second, float blendFactor);
    ~BlendedTerrainSurface() override;

    unsigned channelCount() const override { return 2; }
    std::string channelName(unsigned index) const override;
    // Replace a name when it differs; the caller marks the surface changed.
    void setFirstChannelName(const std::string& name);
    void setSecondChannelName(const std::string& name);

    BlendShader* blendShader() const { return static_cast<BlendShader*>(m_shader); }

private:
    std::string m_first;
    std::string m_second;
};
