/*
 * Quaternion arithmetic for photograph orientations, and the up and right vectors derived from it.
 * setOrientation rotates the unit axes through rotate, which in turn uses the product, so it needs
 * a unit quaternion such as fromAxisAngle returns.
 */
#include "engine/imagery/Photograph.h"

#include <cmath>

namespace photo {

Quaternion Quaternion::fromAxisAngle(const Vector3d& axis, double degrees)
{
    const Vector3d a = axis.normalized();
    // Half the angle in radians, as quaternions need: 90 degrees gives 0.785.
    const double half = degrees * M_PI / 360.0;
    const double s = std::sin(half);
    return Quaternion(std::cos(half), s * a.x, s * a.y, s * a.z).normalized();
}

// Not commutative: in a * b, b rotates first.
Quaternion Quaternion::operator*(const Quaternion& o) const
{
    return { w * o.w - x * o.x - y * o.y - z * o.z, w * o.x + x * o.w + y * o.z - z * o.y,
        w * o.y - x * o.z + y * o.w + z * o.x, w * o.z + x * o.y - y * o.x + z * o.w };
}

Quaternion Quaternion::normalized() const
{
    const double n = std::sqrt(w * w + x * x + y * y + z * z);
    // Written as a negation so that NaN also ends here.
    if (!(n > 0.0) || !std::isfinite(n))
        return Quaternion();
    return { w / n, x / n, y / n, z / n };
}

Vector3d Quaternion::rotate(const Vector3d& v) const
{
    // The conjugate is the inverse only at length 1; length 2 would scale v by 4.
    const Quaternion r = *this * Quaternion(0.0, v.x, v.y, v.z) * conjugate();
    return { r.x, r.y, r.z };
}

void Photograph::setOrientation(const Quaternion& rotation)
{
    orientation = rotation;
    up = rotation.rotate({ 0, 1, 0 });
    right = rotation.rotate({ 1, 0, 0 });
}

} // namespace photo
