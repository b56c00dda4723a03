#pragma once
// UTM on WGS84 in the descriptor's zone and hemisphere. Projected to
// geodetic goes through the precomputed inverse table and falls back to PROJ
// outside it; geodetic to projected goes through PROJ. A descriptor whose
// zone is not 1 to 60 (a damaged header) gives an invalid transform.

#include "engine/geo/CoordinateTransform.h"

class UTMCoordinateTransform : public CoordinateTransform {
public:
    explicit UTMCoordinateTransform(const trProjection& projection);

    bool isValid() const override;

    bool projectedToGeodetic(const Vector2d& projected, GeodCoordd& out) const override;
    bool projectedToGeodetic(const Vector2f& projected, GeodCoordf& out) const override;
    bool geodeticToProjected(const GeodCoordd& geodetic, Vector2d& out) const override;
    bool geodeticToProjected(const GeodCoordf& geodetic, Vector2f& out) const override;

private:
    int m_zone;
    bool m_southern;
};
