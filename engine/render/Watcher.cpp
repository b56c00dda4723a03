/*
 * Stores an observer's placement and viewing parameters, and flags when a new position or far
 * distance makes its earlier result stale.
 */
#include "engine/render/Watcher.h"

#include <cmath>

namespace {

// a and b are equal, or differ by at most 1e-5 relative to a.
bool nearlyEqual(double a, double b)
{
    if (a == b)
        return true;
    double tolerance = 1e-5 * (std::fabs(a) + 1.0);
    // An infinite a would give an infinite tolerance and match any finite b.
    if (!(tolerance > 0.0) || !std::isfinite(tolerance))
        tolerance = 1e-5;
    return std::fabs(a - b) <= tolerance;
}

} // namespace

Watcher::Watcher() = default;

Watcher::~Watcher() = default;

void Watcher::setEnabled(bool enabled)
{
    m_enabled = enabled;
}

bool Watcher::setPosition(double x, double y, double z)
{
    const Vector3d position(x, y, z);
    // The comparison is with the stored position, so small moves add up until one is stored. A
    // move of 0.003 squares to 0.000009 and is ignored; 0.004 gives 0.000016 and is stored.
    if (nearlyEqual((position - m_position).lengthSquared(), 0.0))
        return true;
    m_position = position;
    m_dirty = true;
    return false;
}

void Watcher::setFarDistance(float distance)
{
    if (distance == m_farDistance)
        return;
    m_farDistance = distance;
    m_dirty = true;
}

void Watcher::setHeading(float degrees)
{
    m_heading = degrees;
}

void Watcher::setFieldOfView(float horizontalDegrees, float verticalDegrees)
{
    m_fieldOfView[0] = horizontalDegrees;
    m_fieldOfView[1] = verticalDegrees;
}

void Watcher::setColour(float red, float green, float blue, float alpha)
{
    m_colour = Vector4f(red, green, blue, alpha);
}
