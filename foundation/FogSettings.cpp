/*
 * Keeps the fog state in one process-wide object, where the sight distance sets the density and an
 * effect number picks a colour and switches fog on or off.
 */
#include "foundation/FogSettings.h"

namespace {

struct FogPreset {
    float red, green, blue;
};

// Colours of the presets 1 to 3: blue haze, white mist, dust.
constexpr FogPreset kPresets[3] = {
    { 0.7f, 0.75f, 0.9f },
    { 0.9f, 0.9f, 0.92f },
    { 0.75f, 0.6f, 0.4f },
};

} // namespace

FogSettings& FogSettings::instance()
{
    static FogSettings settings;
    return settings;
}

void FogSettings::init()
{
    maxSightDistance = 1000000.0f;
    enabled = false;
    effect = 0;
}

void FogSettings::setSightDistance(float distance)
{
    maxSightDistance = distance;
    // Density falls as distance grows: 2000 gives 4 / 2000 = 0.002. Zero or a negative distance
    // gives 0 and avoids the division.
    density = distance > 0.0f ? 4.0f / distance : 0.0f;
}

void FogSettings::setEffect(int newEffect)
{
    effect = newEffect;
    if (newEffect == 0) {
        enabled = false;
    } else if (newEffect >= 1 && newEffect <= 3) {
        // Effects count from 1 and the table from 0, so effect 2 reads kPresets[1].
        const FogPreset& preset = kPresets[newEffect - 1];
        colour[0] = preset.red;
        colour[1] = preset.green;
        colour[2] = preset.blue;
        enabled = true;
    }
}
