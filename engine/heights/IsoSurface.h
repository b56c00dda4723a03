#pragma once
// IsoSurface: a height surface that answers heights at geodetic positions.
// The engine's interpolating rasters and multi-resolution surfaces derive
// from it; navigation, tools and the camera-position loader read heights
// through it.
//
// A position is latitude then longitude in degrees as two floats; heights
// are floats in metres.

#include "foundation/GeodCoord.h"

class IsoSurface {
public:
    virtual ~IsoSurface();
    // Writes the height at position into height and returns true when the
    // surface could give one. mode is handed on unchanged to the
    // implementation (the engine's rasters: low byte 0 bilinear, 1 bicubic;
    // bit 0x10000 treats no-data samples as a miss).
    virtual bool getHeight(const GeodCoordf& position, int mode, float& height) const = 0;
    // Whether the surface has data at position.
    virtual bool contains(const GeodCoordf& position) const = 0;

    // The height, or negative infinity when getHeight fails.
    float heightAt(const GeodCoordf& position, int mode) const;
};
