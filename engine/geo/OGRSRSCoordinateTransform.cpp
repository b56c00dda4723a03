/*
 * Converts through two OGR transformations fetched once at construction, one per direction. The
 * double overloads do the work; the float ones widen, call them and narrow the result. Each
 * conversion tests only its own transformation, so one direction can work while isValid() is
 * false.
 */
#include "engine/geo/OGRSRSCoordinateTransform.h"

#include <ogr_spatialref.h>

OGRSRSCoordinateTransform::OGRSRSCoordinateTransform(const trProjection& projection)
    : CoordinateTransform(projection)
{
    const trProjection::Transformations transformations = projection.makeTransformations();
    m_forward = transformations.forward;
    m_inverse = transformations.inverse;
}

OGRSRSCoordinateTransform::~OGRSRSCoordinateTransform() = default;

bool OGRSRSCoordinateTransform::isValid() const
{
    return m_forward && m_inverse;
}

bool OGRSRSCoordinateTransform::projectedToGeodetic(const Vector2d& projected, GeodCoordd& out) const
{
    if (!m_inverse)
        return false;
    // Transform overwrites its arguments, so it works on copies. The inverse gives x as longitude
    // and y as latitude, hence the swapped order in the result. On failure out keeps its old
    // value.
    double x = projected.x, y = projected.y;
    if (!m_inverse->Transform(1, &x, &y))
        return false;
    out = { y, x };
    return true;
}

bool OGRSRSCoordinateTransform::projectedToGeodetic(const Vector2f& projected, GeodCoordf& out) const
{
    GeodCoordd g;
    if (!projectedToGeodetic(Vector2d(projected), g))
        return false;
    out = { static_cast<float>(g.lat), static_cast<float>(g.lon) };
    return true;
}

bool OGRSRSCoordinateTransform::geodeticToProjected(const GeodCoordd& geodetic, Vector2d& out) const
{
    if (!m_forward)
        return false;
    double x = geodetic.lon, y = geodetic.lat;
    if (!m_forward->Transform(1, &x, &y))
        return false;
    out = { x, y };
    return true;
}

bool OGRSRSCoordinateTransform::geodeticToProjected(const GeodCoordf& geodetic, Vector2f& out) const
{
    Vector2d p;
    if (!geodeticToProjected(GeodCoordd(geodetic.lat, geodetic.lon), p))
        return false;
    out = Vector2f(p);
    return true;
}
