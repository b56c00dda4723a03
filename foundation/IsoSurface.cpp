/*
 * Samples height surfaces through their virtual sample(), turning a failed sample into negative
 * infinity.
 */
#include "foundation/IsoSurface.h"

#include <limits>

IsoSurface::~IsoSurface() = default;

float IsoSurface::heightAt(const Vector3d* position, int option) const
{
    float value = 0.0f;
    if (!sample(position, option, value))
        return -std::numeric_limits<float>::infinity();
    return value;
}
