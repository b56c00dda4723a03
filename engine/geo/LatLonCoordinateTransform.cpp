/*
 * Converts by swapping the two components: projected x is the longitude and y the latitude, while
 * a geodetic coordinate is built latitude first.
 */
#include "engine/geo/LatLonCoordinateTransform.h"

LatLonCoordinateTransform::LatLonCoordinateTransform(const trProjection& projection)
    : CoordinateTransform(projection)
{
}

// No range is checked and no value wrapped, so the conversion cannot fail: a projected (8.5, 47.0)
// gives latitude 47.0 and longitude 8.5.
bool LatLonCoordinateTransform::projectedToGeodetic(const Vector2d& projected, GeodCoordd& out) const
{
    out = { projected.y, projected.x };
    return true;
}

bool LatLonCoordinateTransform::projectedToGeodetic(const Vector2f& projected, GeodCoordf& out) const
{
    out = { projected.y, projected.x };
    return true;
}

bool LatLonCoordinateTransform::geodeticToProjected(const GeodCoordd& geodetic, Vector2d& out) const
{
    out = { geodetic.lon, geodetic.lat };
    return true;
}

bool LatLonCoordinateTransform::geodeticToProjected(const GeodCoordf& geodetic, Vector2f& out) const
{
    out = { geodetic.lon, geodetic.lat };
    return true;
}
