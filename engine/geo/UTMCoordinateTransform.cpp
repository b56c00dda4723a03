/*
 * Converts UTM coordinates of one zone and hemisphere, taken from the descriptor at construction.
 * The way to geodetic tries the shared inverse table first and calls PROJ only when the lookup
 * declines; the way back has no table.
 */
#include "engine/geo/UTMCoordinateTransform.h"

#include "engine/geo/UTMInverseTable.h"

UTMCoordinateTransform::UTMCoordinateTransform(const trProjection& projection)
    : CoordinateTransform(projection)
    , m_zone(projection.parameters.utm.zone)
    , m_southern(projection.parameters.utm.southern != 0)
{
}

bool UTMCoordinateTransform::isValid() const
{
    return m_zone >= 1 && m_zone <= 60;
}

bool UTMCoordinateTransform::projectedToGeodetic(const Vector2d& projected, GeodCoordd& out) const
{
    if (UTMInverseTable::instance().lookup(projected.x, projected.y, m_zone, m_southern, out))
        return true;
    return utmToLatLon(projected.x, projected.y, m_zone, m_southern, out);
}

bool UTMCoordinateTransform::projectedToGeodetic(const Vector2f& projected, GeodCoordf& out) const
{
    if (UTMInverseTable::instance().lookup(projected.x, projected.y, m_zone, m_southern, out))
        return true;
    return utmToLatLon(projected.x, projected.y, m_zone, m_southern, out);
}

// The hemisphere stays that of the descriptor, whatever the sign of the latitude: a point just
// south of the equator gets a small negative northing in a northern zone.
bool UTMCoordinateTransform::geodeticToProjected(const GeodCoordd& geodetic, Vector2d& out) const
{
    return latLonToUtmInZone(geodetic.lat, geodetic.lon, m_zone, m_southern, out);
}

bool UTMCoordinateTransform::geodeticToProjected(const GeodCoordf& geodetic, Vector2f& out) const
{
    return latLonToUtmInZone(geodetic.lat, geodetic.lon, m_zone, m_southern, out);
}
