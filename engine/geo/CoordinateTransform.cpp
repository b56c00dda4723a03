/*
 * Builds the cartesian and local conversions out of two steps: projected to geodetic, which
 * derived classes override, and geodetic to cartesian, which the datum does. The local variants go
 * through the virtual projectedToCartesian, so an override of that reaches them too. On failure
 * the forward conversions here leave their output untouched.
 */
#include "engine/geo/CoordinateTransform.h"

#include <cmath>

namespace {

// Halves go up: 15,000 gives 20,000 and -15,000 gives -10,000.
template <typename T> T roundTo10km(T v)
{
    return std::floor(v / T(10000) + T(0.5)) * T(10000);
}

// The geodetic position of the projected one, then its cartesian position
// at the height, in double or in float; false when the projection fails.
template <typename Geodetic, typename Projected, typename T, typename Cartesian>
bool projectedToCartesianIn(
    const CoordinateTransform& transform, const Projected& projected, T height, bool round, Cartesian& out)
{
    // The geodetic type is named by the caller and selects the double or float overload of
    // projectedToGeodetic.
    Geodetic g;
    if (!transform.projectedToGeodetic(projected, g))
        return false;
    transform.datum().geodeticToCartesian(g.lat, g.lon, height, out);
    if (round)
        out = { roundTo10km(out.x), roundTo10km(out.y), roundTo10km(out.z) };
    return true;
}

} // namespace

CoordinateTransform::CoordinateTransform(const trProjection& projection)
    : m_projection(projection)
{
}

CoordinateTransform::~CoordinateTransform() = default;

// True here does not mean that points can be converted: the four base conversions below still
// fail.
bool CoordinateTransform::isValid() const
{
    return true;
}

bool CoordinateTransform::projectedToGeodetic(const Vector2d&, GeodCoordd&) const
{
    return false;
}

bool CoordinateTransform::projectedToGeodetic(const Vector2f&, GeodCoordf&) const
{
    return false;
}

bool CoordinateTransform::geodeticToProjected(const GeodCoordd&, Vector2d&) const
{
    return false;
}

bool CoordinateTransform::geodeticToProjected(const GeodCoordf&, Vector2f&) const
{
    return false;
}

bool CoordinateTransform::projectedToCartesian(
    const Vector2d& projected, double height, bool round, Vector3d& out) const
{
    return projectedToCartesianIn<GeodCoordd>(*this, projected, height, round, out);
}

bool CoordinateTransform::projectedToCartesian(const Vector2f& projected, float height, bool round, Vector3f& out) const
{
    return projectedToCartesianIn<GeodCoordf>(*this, projected, height, round, out);
}

bool CoordinateTransform::projectedToLocal(const Vector2d& projected, const Vector3d& origin, Vector3d& out) const
{
    Vector3d p;
    if (!projectedToCartesian(projected, 0.0, false, p))
        return false;
    out = p - origin;
    return true;
}

bool CoordinateTransform::projectedToLocal(const Vector2d& projected, const Vector3d& origin, Vector3f& out) const
{
    Vector3d p;
    if (!projectedToCartesian(projected, 0.0, false, p))
        return false;
    // Subtracts in double and narrows afterwards. Near the earth's surface coordinates reach about
    // 6.4 million metres, where neighbouring floats lie half a metre apart; the offset from a
    // nearby origin is small enough to keep fine detail.
    out = Vector3f(p - origin);
    return true;
}

bool CoordinateTransform::cartesianToProjected(const Vector3d& cartesian, Vector2d& out, double& height) const
{
    GeodCoordd g;
    // The height comes from this step, before the projection is tried, so it may already have
    // changed when the result is false.
    datum().cartesianToGeodetic(cartesian, g.lat, g.lon, height);
    return geodeticToProjected(g, out);
}

bool CoordinateTransform::cartesianToProjected(const Vector3f& cartesian, Vector2f& out, float& height) const
{
    GeodCoordf g;
    datum().cartesianToGeodetic(cartesian, g.lat, g.lon, height);
    return geodeticToProjected(g, out);
}
