/*
 * Serves coordinates that are already angles: the overrides exchange the order of the two numbers,
 * in double or in single precision, and no PROJ or OGR call is involved.
 */
#pragma once
// Projected coordinates are (longitude, latitude) in degrees: geographic and
// composed descriptors.

#include "engine/geo/CoordinateTransform.h"

class LatLonCoordinateTransform : public CoordinateTransform {
public:
    explicit LatLonCoordinateTransform(const trProjection& projection);

    bool projectedToGeodetic(const Vector2d& projected, GeodCoordd& out) const override;
    bool projectedToGeodetic(const Vector2f& projected, GeodCoordf& out) const override;
    bool geodeticToProjected(const GeodCoordd& geodetic, Vector2d& out) const override;
    bool geodeticToProjected(const GeodCoordf& geodetic, Vector2f& out) const override;
};
