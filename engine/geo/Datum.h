#pragma once
// Datum: the earth model of a projection descriptor and of the render space.
//
// Cartesian space is right-handed, centred at the earth's centre, in metres:
// x towards latitude 0 / longitude 0, y towards latitude 0 / longitude 90 east,
// z towards the north pole. Geodetic positions are (latitude, longitude) in
// degrees with the height in metres as a separate value.
//
// The record is stored in files inside the projection descriptor: 20 bytes,
// packed, little-endian.
//
// The engine draws on a sphere (defaultDatum(): radius 6378137 m); the
// ellipsoid kinds serve descriptors imported from spatial references.

#include "foundation/GeodCoord.h"
#include "foundation/Vector.h"

#include <cstdint>

#pragma pack(push, 1)
struct Datum {
    enum Kind : std::uint32_t { Sphere = 0, WGS84 = 1, Ellipsoid = 2 };

    std::uint32_t kind = Sphere;
    // Sphere radius (Sphere) or semi-major axis (Ellipsoid), metres; unused for WGS84.
    double a = 0.0;
    // 1/f of an Ellipsoid; 0 or less makes it a sphere of radius a.
    double inverseFlattening = 0.0;

    static Datum sphere(double radius);
    static Datum wgs84();
    static Datum ellipsoid(double semiMajorAxis, double inverseFlattening);
    // The process-wide sphere of radius 6378137 m, built on first use.
    static const Datum& defaultDatum();

    // Sphere and Ellipsoid give a, WGS84 6378137; an unknown kind 0.
    double semiMajorAxis() const;
    // a * (1 - 1/invf); a for a sphere; an unknown kind 0.
    double semiMinorAxis() const;

    // An unknown kind leaves out untouched.
    void geodeticToCartesian(double latitude, double longitude, double height, Vector3d& out) const;
    void geodeticToCartesian(float latitude, float longitude, float height, Vector3f& out) const;
    // The same; an unknown kind gives (0, 0, 0).
    Vector3d toCartesian(const GeodCoordd& position, double height = 0.0) const;
    Vector3f toCartesian(const GeodCoordf& position, float height = 0.0f) const;

    // Latitude, longitude (degrees) and height above the datum's surface.
    // Ellipsoids are inverted exactly (to well below a millimetre). An
    // unknown kind gives latitude and longitude 0, leaves the height
    // untouched and answers false.
    bool cartesianToGeodetic(const Vector3d& point, double& latitude, double& longitude, double& height) const;
    bool cartesianToGeodetic(const Vector3f& point, float& latitude, float& longitude, float& height) const;
    GeodCoordd toGeodetic(const Vector3d& point) const;
    GeodCoordf toGeodetic(const Vector3f& point) const;

    // Unit vectors at the surface point (latitude, longitude). On an
    // ellipsoid "up" is the geocentric direction and south/west are taken
    // over a 0.01 degree step along the surface.
    Vector3d upVector(double latitude, double longitude) const;
    Vector3f upVector(float latitude, float longitude) const;
    Vector3d northVector(double latitude, double longitude) const;
    Vector3d southVector(double latitude, double longitude) const;
    Vector3f southVector(float latitude, float longitude) const;
    Vector3d eastVector(double latitude, double longitude) const;
    Vector3f eastVector(float latitude, float longitude) const;
    Vector3d westVector(double latitude, double longitude) const;
    Vector3f westVector(float latitude, float longitude) const;
};
#pragma pack(pop)

static_assert(sizeof(Datum) == 20, "Datum is stored as 20 packed bytes");
