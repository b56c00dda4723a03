#pragma once
// The surface of a terrain that has no texture channel: every cell in one
// plain colour, texturing off. It needs no extension and no channel, so a
// dataset of geometry alone is still drawn.
//
// GL thread only.

#include "engine/lod/TerrainSurface.h"

class PlainColourShader : public TerrainSurfaceShader {
public:
    PlainColourShader(float red, float green, float blue);
    // Always supported.
    bool checkSupport() const override { return true; }

    float colour[3];

protected:
    // Texturing off on units 1 and 0 (unit 0 left selected), the colour set.
    bool apply() override;
    bool restore() override { return true; }
};

class PlainTerrainSurface : public TerrainSurface {
public:
    // A light grey by default.
    explicit PlainTerrainSurface(float red = 0.72f, float green = 0.72f, float blue = 0.70f);
    ~PlainTerrainSurface() override;

    unsigned channelCount() const override { return 0; }
    // Sets the colour again on every call, also when already current: other
    // drawing between two cells may have changed it.
    void activate() override;

    const float* colour() const { return m_plainShader.colour; }

private:
    PlainColourShader m_plainShader;
};
