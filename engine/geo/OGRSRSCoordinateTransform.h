#pragma once
// Any projection that GDAL/OGR can express (in practice transverse
// Mercator): converts through the descriptor's pair of OGR coordinate
// transformations. Valid only when both exist.

#include "engine/geo/CoordinateTransform.h"

#include <memory>

class OGRCoordinateTransformation;

class OGRSRSCoordinateTransform : public CoordinateTransform {
public:
    explicit OGRSRSCoordinateTransform(const trProjection& projection);
    ~OGRSRSCoordinateTransform() override;

    bool isValid() const override;
    bool projectedToGeodetic(const Vector2d& projected, GeodCoordd& out) const override;
    bool projectedToGeodetic(const Vector2f& projected, GeodCoordf& out) const override;
    bool geodeticToProjected(const GeodCoordd& geodetic, Vector2d& out) const override;
    bool geodeticToProjected(const GeodCoordf& geodetic, Vector2f& out) const override;

private:
    std::shared_ptr<OGRCoordinateTransformation> m_forward; // WGS84 (lon, lat) -> projection
    std::shared_ptr<OGRCoordinateTransformation> m_inverse;
};
