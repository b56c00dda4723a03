/*
 * Folds getHeight's success flag into one float; whatever a failed call wrote is dropped.
 */
#include "engine/heights/IsoSurface.h"

#include <limits>

IsoSurface::~IsoSurface() = default;

float IsoSurface::heightAt(const GeodCoordf& position, int mode) const
{
    float value = 0.0f;
    if (!getHeight(position, mode, value))
        return -std::numeric_limits<float>::infinity();
    return value;
}
