#pragma once
// Small vector helpers the navigation modes share.

#include "foundation/Vector.h"
#include "foundation/Angles.h"

#include <cmath>

namespace navmath {

using angles::kPi;
constexpr double kDegree = angles::degToRad;

// -1, 0 or 1 after the sign of x.
inline double sign(double x)
{
    return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0);
}

// v rotated by angle (radians, counter-clockwise) about the unit axis, as the
// unit quaternion (cos(angle/2), sin(angle/2) axis) turns it.
inline Vector3d rotate(const Vector3d& v, const Vector3d& axis, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    return v * c + axis.cross(v) * s + axis * (axis.dot(v) * (1.0 - c));
}

// The unit vector, or fallback when v has no usable length.
inline Vector3d unit(const Vector3d& v, const Vector3d& fallback)
{
    const double length = v.length();
    if (!(length > 1e-12) || !std::isfinite(length))
        return fallback;
    return v / length;
}

// True when all three components are finite.
inline bool isFinite(const Vector3d& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace navmath
