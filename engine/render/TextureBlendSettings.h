#pragma once
// The texture cross-fade the user set: the blend value (0 shows channel A,
// 1 channel B) and the two channel names the terrain surfaces draw, plus
// the process-wide switch that says whether the GLSL terrain surfaces are
// in use. The engine widget writes them; the surfaces read them whenever
// they are activated. Values within 0.01 of either end count as one channel,
// which saves the second texture lookup.
//
// GUI thread only.

#include <string>

class TextureBlendSettings {
public:
    static TextureBlendSettings& instance();

    // blendValue <= 0.01 or >= 0.99 (single precision).
    bool isSingleChannel() const;
    // 0 when single-channel, else blendValue.
    float blendFactor() const;
    // channelA below 0.5, else channelB.
    const std::string& singleChannelName() const;

    float blendValue = 0.0f;
    std::string channelA = "texturemap";
    std::string channelB = "texturemap2";
};

void setGLSLSupported(bool supported);
bool isGLSLSupported();
