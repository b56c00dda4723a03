#pragma once
// RenderSpace: a coordinate transform together with the conversions into the
// engine's render space, the earth-centred cartesian space of the
// transform's datum. One per georeference factory (shared with its copies)
// or per shape renderer; not copyable, it owns its transform.

#include "foundation/GeodCoord.h"
#include "foundation/Vector.h"

#include <cstdint>
#include <memory>

class CoordinateTransform;
struct trProjection;

class RenderSpace {
public:
    enum Kind : std::uint8_t { EarthCentredCartesian = 0 };

    // Longitudes are scaled at the reference latitude (degrees).
    RenderSpace(const trProjection& projection, double referenceLatitude);
    // The reference latitude is that of the projected reference point (0 when
    // it cannot be converted).
    RenderSpace(const trProjection& projection, const Vector2d& referencePoint);
    ~RenderSpace();
    RenderSpace(const RenderSpace&) = delete;
    RenderSpace& operator=(const RenderSpace&) = delete;

    std::uint8_t kind() const { return m_kind; }
    const CoordinateTransform& transform() const { return *m_transform; }
    double metresPerDegreeLatitude() const { return m_metresPerDegreeLatitude; }
    double metresPerDegreeLongitude() const { return m_metresPerDegreeLongitude; }

    Vector3f fromCartesian(const Vector3f& point) const { return point; }
    Vector3d fromCartesian(const Vector3d& point) const { return point; }
    Vector3d fromGeodetic(double latitude, double longitude, double height) const;
    // (0, 0, 0) with a logged error when the conversion fails.
    Vector3d fromProjected(const Vector2d& projected, double height) const;
    // The height-0 point minus the origin; (0, 0, 0) with a logged error on failure.
    Vector3d fromProjectedLocal(const Vector2d& projected, const Vector3d& origin) const;
    // (x, y) in metres along the degrees (longitude, latitude), z the height.
    Vector3d fromScaledGeographic(const Vector3d& point) const;

private:
    void setReferenceLatitude(double latitude);

    std::uint8_t m_kind = EarthCentredCartesian;
    std::unique_ptr<CoordinateTransform> m_transform;
    double m_metresPerDegreeLatitude = 0.0;
    double m_metresPerDegreeLongitude = 0.0;
};
