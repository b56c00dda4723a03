/*
 * Holds the shared texture blend state and the GLSL switch, and derives from the blend value what
 * to draw.
 */
#include "engine/render/TextureBlendSettings.h"

namespace {
bool glslSupported = false;
}

TextureBlendSettings& TextureBlendSettings::instance()
{
    static TextureBlendSettings settings;
    return settings;
}

bool TextureBlendSettings::isSingleChannel() const
{
    return blendValue <= 0.01f || blendValue >= 0.99f;
}

float TextureBlendSettings::blendFactor() const
{
    // Both ends give 0, so singleChannelName must tell them apart: 0.995 selects channelB.
    return isSingleChannel() ? 0.0f : blendValue;
}

const std::string& TextureBlendSettings::singleChannelName() const
{
    return blendValue < 0.5f ? channelA : channelB;
}

void setGLSLSupported(bool supported)
{
    glslSupported = supported;
}

bool isGLSLSupported()
{
    return glslSupported;
}
