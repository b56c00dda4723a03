#pragma once
// IsoSurface: a height surface that can be sampled at a position (the
// interpolating and multi-resolution surfaces of the engine derive from it).

#include "foundation/Vector.h"

class IsoSurface {
public:
    virtual ~IsoSurface();
    // Writes the surface value at position into value and returns true when
    // the surface could sample it. option is passed on to the implementation.
    virtual bool sample(const Vector3d* position, int option, float& value) const = 0;
    // Whether the surface has data at position.
    virtual bool covers(const Vector3d* position) const = 0;

    // The sampled value, or negative infinity when sampling fails.
    float heightAt(const Vector3d* position, int option) const;
};
