/*
 * Turns projected, geodetic and scaled coordinates into earth-centred cartesian ones through the
 * transform made by the factory. Both constructors create that transform first, since the degree
 * scales are computed from its datum's semi-major axis. Of the conversions, only
 * fromScaledGeographic uses those scales.
 */
#include "engine/geo/RenderSpace.h"
#include "foundation/Angles.h"

#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/CoordinateTransformFactory.h"
#include "foundation/Log.h"

#include <cmath>

namespace {
using angles::degToRad;
}

RenderSpace::RenderSpace(const trProjection& projection, double referenceLatitude)
    : m_transform(CoordinateTransformFactory::instance().create(projection))
{
    setReferenceLatitude(referenceLatitude);
}

RenderSpace::RenderSpace(const trProjection& projection, const Vector2d& referencePoint)
    : m_transform(CoordinateTransformFactory::instance().create(projection))
{
    GeodCoordd g;
    setReferenceLatitude(m_transform->projectedToGeodetic(referencePoint, g) ? g.lat : 0.0);
}

RenderSpace::~RenderSpace() = default;

void RenderSpace::setReferenceLatitude(double latitude)
{
    const double a = m_transform->datum().semiMajorAxis();
    // One degree of arc on a circle of radius a: for 6378137 m this is about 111319.5 m. A degree
    // of longitude shrinks with the cosine of the latitude, to about 55659.7 m at 60 degrees.
    m_metresPerDegreeLatitude = a * degToRad;
    m_metresPerDegreeLongitude = std::cos(latitude * degToRad) * a * degToRad;
}

Vector3d RenderSpace::fromGeodetic(double latitude, double longitude, double height) const
{
    Vector3d out;
    m_transform->datum().geodeticToCartesian(latitude, longitude, height, out);
    return out;
}

Vector3d RenderSpace::fromProjected(const Vector2d& projected, double height) const
{
    Vector3d out;
    if (!m_transform->projectedToCartesian(projected, height, false, out)) {
        logging::error() << "coordinate transformation from projected to cartesian space failed";
        return Vector3d();
    }
    return out;
}

Vector3d RenderSpace::fromProjectedLocal(const Vector2d& projected, const Vector3d& origin) const
{
    Vector3d out;
    if (!m_transform->projectedToLocal(projected, origin, out)) {
        logging::error() << "coordinate transformation from projected to local cartesian space failed";
        return Vector3d();
    }
    return out;
}

Vector3d RenderSpace::fromScaledGeographic(const Vector3d& point) const
{
    // Undoes the scaling: at a reference latitude of 60 degrees, x = 55659.7 is about 1 degree of
    // longitude. The longitude scale is that of the reference latitude, whatever the latitude of
    // the point.
    return fromGeodetic(point.y / m_metresPerDegreeLatitude, point.x / m_metresPerDegreeLongitude, point.z);
}
