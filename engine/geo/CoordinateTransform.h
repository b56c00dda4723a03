#pragma once
// CoordinateTransform: moves points between the projected coordinates of a
// descriptor, geodetic coordinates and the earth-centred cartesian space.
//
// Geodetic values are (latitude, longitude) in degrees; projected values are
// (x, y) = (easting, northing), for geographic systems (longitude, latitude).
// The cartesian conversions use the datum of the transform's own copy of the
// descriptor. Conversions report failure by their result and never throw.
//
// The base class converts nothing (every conversion fails); derived classes
// supply the four projected/geodetic conversions and share the cartesian and
// local ones built on them. A transform is immutable after construction and
// is used by one thread at a time.

#include "engine/geo/trProjection.h"
#include "foundation/GeodCoord.h"
#include "foundation/Vector.h"

class CoordinateTransform {
public:
    explicit CoordinateTransform(const trProjection& projection);
    virtual ~CoordinateTransform();
    CoordinateTransform(const CoordinateTransform&) = delete;
    CoordinateTransform& operator=(const CoordinateTransform&) = delete;

    virtual bool isValid() const;

    virtual bool projectedToGeodetic(const Vector2d& projected, GeodCoordd& out) const;
    virtual bool projectedToGeodetic(const Vector2f& projected, GeodCoordf& out) const;
    virtual bool geodeticToProjected(const GeodCoordd& geodetic, Vector2d& out) const;
    virtual bool geodeticToProjected(const GeodCoordf& geodetic, Vector2f& out) const;

    // The cartesian point of the projected position at the height. With
    // rounding each coordinate becomes the nearest multiple of 10,000 m.
    virtual bool projectedToCartesian(const Vector2d& projected, double height, bool round, Vector3d& out) const;
    virtual bool projectedToCartesian(const Vector2f& projected, float height, bool round, Vector3f& out) const;
    // The cartesian point of the projected position at height 0 minus the
    // origin, computed in double.
    virtual bool projectedToLocal(const Vector2d& projected, const Vector3d& origin, Vector3d& out) const;
    virtual bool projectedToLocal(const Vector2d& projected, const Vector3d& origin, Vector3f& out) const;

    // Cartesian point to projected (x, y) and the height above the datum.
    bool cartesianToProjected(const Vector3d& cartesian, Vector2d& out, double& height) const;
    bool cartesianToProjected(const Vector3f& cartesian, Vector2f& out, float& height) const;

    const trProjection& projection() const { return m_projection; }
    const Datum& datum() const { return m_projection.datum; }

private:
    trProjection m_projection;
};
