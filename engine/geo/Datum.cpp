/*
 * Converts positions between degrees plus height and earth-centred Cartesian metres, and derives
 * local direction vectors from those conversions. Each conversion branches on the kind: a sphere
 * uses closed trigonometric forms, while WGS84 and Ellipsoid share one pair of formulas fed by
 * semiMajorAxis and semiMinorAxis. The way back from an ellipsoid goes through an iterative solver
 * that works in double for both precisions. Up, south and west are computed directly, and north
 * and east are their negatives. Apart from the default datum, built once, there is no shared
 * state.
 */
#include "engine/geo/Datum.h"
#include "foundation/Angles.h"

#include <cmath>

namespace {

// Also the radius of the default sphere, so that sphere and the WGS84 ellipsoid coincide at the
// equator.
constexpr double wgs84SemiMajorAxis = 6378137.0;
constexpr double wgs84InverseFlattening = 298.257223563;
using angles::degToRad;
using angles::radToDeg;

// Only declared: the double and float specialisations below are the usable ones, each with a
// threshold that fits its precision.
template <typename T> Vector3<T> normalise(const Vector3<T>& v);

template <> Vector3d normalise(const Vector3d& v)
{
    const double len = v.length();
    // A vector this short (2^-52, the double epsilon) has no dependable direction, so the result
    // is the zero vector instead of a division by almost nothing. Callers can therefore receive a
    // vector that is not of unit length.
    return len <= std::ldexp(1.0, -52) ? Vector3d() : v / len;
}

template <> Vector3f normalise(const Vector3f& v)
{
    const float len = v.length();
    return len <= std::ldexp(1.0f, -23) ? Vector3f() : v / len;
}

// The kind is a plain integer stored in files, so it can hold values outside the enum; the
// direction methods use this check to answer those with a zero vector.
bool knownKind(std::uint32_t kind)
{
    return kind == Datum::Sphere || kind == Datum::WGS84 || kind == Datum::Ellipsoid;
}

// Exact inversion of the ellipsoidal formula of geodeticToCartesian:
// Bowring's parametric-latitude iteration, which gains about three orders of
// magnitude per step; four steps reach the limits of double precision for
// any point from the earth's centre to well beyond the orbit of the moon.
void ellipsoidToGeodetic(double a, double b, const Vector3d& p, double& latitude, double& longitude, double& height)
{
    const double x = p.x, y = p.y, z = p.z;
    const double r = std::hypot(x, y);
    longitude = std::atan2(y, x) * radToDeg;
    // Written as a negation so that a NaN axis is caught along with zero and negative ones. The
    // longitude above is already valid, as it does not depend on the axes.
    if (!(a > 0.0)) {
        latitude = 0.0;
        height = 0.0;
        return;
    }
    // Without a usable minor axis the body becomes a sphere: e2 and ep2 are then 0 and the
    // iteration gives atan2(z, r) at once. It also keeps b out of the divisor of ep2 as a zero.
    if (b <= 0.0)
        b = a;
    const double e2 = 1.0 - (b * b) / (a * a); // first eccentricity squared
    const double ep2 = (a * a) / (b * b) - 1.0; // second eccentricity squared
    // The limit scales with the body: about 6 mm for a = 6378137. The centre itself gets latitude
    // 0 and height -b.
    if (r < 1e-9 * a) {
        // On the polar axis: the latitude is +-90 (0 at the centre).
        latitude = z > 0.0 ? 90.0 : (z < 0.0 ? -90.0 : 0.0);
        height = std::fabs(z) - b;
        return;
    }
    // First guess of the parametric latitude, exact for a point on the surface, where tan(beta) =
    // a*z / (b*r).
    double beta = std::atan2(a * z, b * r);
    double phi = 0.0;
    for (int i = 0; i < 4; ++i) {
        const double sb = std::sin(beta), cb = std::cos(beta);
        phi = std::atan2(z + ep2 * b * sb * sb * sb, r - e2 * a * cb * cb * cb);
        // Turns the geodetic latitude back into the parametric one, tan(beta) = (b/a) * tan(phi),
        // for the next round. The atan2 form avoids dividing by a cosine that vanishes near the
        // poles.
        beta = std::atan2(b * std::sin(phi), a * std::cos(phi));
    }
    const double sinPhi = std::sin(phi), cosPhi = std::cos(phi);
    // Distance from the surface to the polar axis along the surface normal: a at the equator,
    // a*a/b at the poles.
    const double n = a / std::sqrt(1.0 - e2 * sinPhi * sinPhi);
    // Both formulas give the same height; dividing by the larger of cosine and sine keeps rounding
    // errors small, as r/cosPhi breaks down towards the poles and z/sinPhi towards the equator.
    // For the point (a + 100, 0, 0), phi is 0 and n is a, so the first branch gives 100.
    if (std::fabs(cosPhi) > std::fabs(sinPhi))
        height = r / cosPhi - n;
    else
        height = z / sinPhi - n * (1.0 - e2);
    latitude = phi * radToDeg;
}

} // namespace

Datum Datum::sphere(double radius)
{
    Datum d;
    d.kind = Sphere;
    d.a = radius;
    d.inverseFlattening = 0.0;
    return d;
}

Datum Datum::wgs84()
{
    Datum d;
    d.kind = WGS84;
    // WGS84 takes its axes from the constants above, so code that needs its size must call
    // semiMajorAxis() and not read a, which is 0 here.
    d.a = 0.0;
    d.inverseFlattening = 0.0;
    return d;
}

Datum Datum::ellipsoid(double semiMajorAxis, double inverseFlattening)
{
    Datum d;
    d.kind = Ellipsoid;
    d.a = semiMajorAxis;
    d.inverseFlattening = inverseFlattening;
    return d;
}

const Datum& Datum::defaultDatum()
{
    static const Datum datum = sphere(wgs84SemiMajorAxis);
    return datum;
}

double Datum::semiMajorAxis() const
{
    switch (kind) {
    case Sphere:
    case Ellipsoid:
        return a;
    case WGS84:
        return wgs84SemiMajorAxis;
    default:
        return 0.0;
    }
}

double Datum::semiMinorAxis() const
{
    switch (kind) {
    case Sphere:
        return a;
    case WGS84:
        // Gives about 6356752.314 m, some 21.4 km less than the equatorial radius.
        return wgs84SemiMajorAxis * (1.0 - 1.0 / wgs84InverseFlattening);
    case Ellipsoid:
        // The test also prevents a division by zero for a record whose inverse flattening is 0.
        return inverseFlattening > 0.0 ? a * (1.0 - 1.0 / inverseFlattening) : a;
    default:
        return 0.0;
    }
}

void Datum::geodeticToCartesian(double latitude, double longitude, double height, Vector3d& out) const
{
    const double phi = latitude * degToRad, lambda = longitude * degToRad;
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const double cosLambda = std::cos(lambda), sinLambda = std::sin(lambda);
    if (kind == Sphere) {
        const double r = a + height;
        out = { r * cosPhi * cosLambda, r * cosPhi * sinLambda, r * sinPhi };
    } else if (kind == WGS84 || kind == Ellipsoid) {
        const double sa = semiMajorAxis(), sb = semiMinorAxis();
        // The same normal length as in ellipsoidToGeodetic, written with both axes. At the pole it
        // is a*a/b, and the factor b*b/(a*a) in the z term turns that into b, so a pole at height
        // 10 gets z = b + 10.
        const double n = sa * sa / std::sqrt(sa * sa * cosPhi * cosPhi + sb * sb * sinPhi * sinPhi);
        out = { (n + height) * cosPhi * cosLambda, (n + height) * cosPhi * sinLambda,
            ((sb * sb) / (sa * sa) * n + height) * sinPhi };
    }
}

// Computes in float throughout. Near the earth's surface neighbouring float values lie 0.5 m
// apart, so use the double overload where finer positions matter.
void Datum::geodeticToCartesian(float latitude, float longitude, float height, Vector3f& out) const
{
    const float degToRadF = static_cast<float>(degToRad);
    const float phi = latitude * degToRadF, lambda = longitude * degToRadF;
    const float cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const float cosLambda = std::cos(lambda), sinLambda = std::sin(lambda);
    if (kind == Sphere) {
        const float r = static_cast<float>(a) + height;
        out = { r * cosPhi * cosLambda, r * cosPhi * sinLambda, r * sinPhi };
    } else if (kind == WGS84 || kind == Ellipsoid) {
        const float sa = static_cast<float>(semiMajorAxis()), sb = static_cast<float>(semiMinorAxis());
        const float n = sa * sa / std::sqrt(sa * sa * cosPhi * cosPhi + sb * sb * sinPhi * sinPhi);
        out = { (n + height) * cosPhi * cosLambda, (n + height) * cosPhi * sinLambda,
            ((sb * sb) / (sa * sa) * n + height) * sinPhi };
    }
}

Vector3d Datum::toCartesian(const GeodCoordd& position, double height) const
{
    Vector3d out;
    geodeticToCartesian(position.lat, position.lon, height, out);
    return out;
}

Vector3f Datum::toCartesian(const GeodCoordf& position, float height) const
{
    Vector3f out;
    geodeticToCartesian(position.lat, position.lon, height, out);
    return out;
}

bool Datum::cartesianToGeodetic(const Vector3d& point, double& latitude, double& longitude, double& height) const
{
    if (kind == Sphere) {
        const double r = point.length();
        longitude = std::atan2(point.y, point.x) * radToDeg;
        // At the centre z/r would be 0/0; the guard gives latitude 0 there, and the height becomes
        // -a. On the default sphere the point (0, 0, 6378237) gives latitude 90, longitude 0 and
        // height 100.
        latitude = r > 0.0 ? std::asin(point.z / r) * radToDeg : 0.0;
        height = r - a;
        return true;
    }
    if (kind == WGS84 || kind == Ellipsoid) {
        ellipsoidToGeodetic(semiMajorAxis(), semiMinorAxis(), point, latitude, longitude, height);
        return true;
    }
    latitude = 0.0;
    longitude = 0.0;
    return false;
}

bool Datum::cartesianToGeodetic(const Vector3f& point, float& latitude, float& longitude, float& height) const
{
    if (kind == Sphere) {
        const float r = std::sqrt(point.x * point.x + point.y * point.y + point.z * point.z);
        const float radToDegF = static_cast<float>(radToDeg);
        longitude = std::atan2(point.y, point.x) * radToDegF;
        latitude = r > 0.0f ? std::asin(point.z / r) * radToDegF : 0.0f;
        height = r - static_cast<float>(a);
        return true;
    }
    if (kind == WGS84 || kind == Ellipsoid) {
        // The solver exists in double only, so the point is widened and the results are narrowed.
        // The sphere branch above stays in float, and its height carries the coarse float steps of
        // r.
        double lat = 0.0, lon = 0.0, h = 0.0;
        ellipsoidToGeodetic(semiMajorAxis(), semiMinorAxis(), Vector3d(point), lat, lon, h);
        latitude = static_cast<float>(lat);
        longitude = static_cast<float>(lon);
        height = static_cast<float>(h);
        return true;
    }
    latitude = 0.0f;
    longitude = 0.0f;
    return false;
}

GeodCoordd Datum::toGeodetic(const Vector3d& point) const
{
    double lat = 0.0, lon = 0.0, h = 0.0;
    // The answer can be ignored because an unknown kind still sets both angles to 0; the height is
    // computed and dropped.
    cartesianToGeodetic(point, lat, lon, h);
    return { lat, lon };
}

GeodCoordf Datum::toGeodetic(const Vector3f& point) const
{
    float lat = 0.0f, lon = 0.0f, h = 0.0f;
    cartesianToGeodetic(point, lat, lon, h);
    return { lat, lon };
}

Vector3d Datum::upVector(double latitude, double longitude) const
{
    if (!knownKind(kind))
        return Vector3d();
    Vector3d p;
    geodeticToCartesian(latitude, longitude, 0.0, p);
    // The surface point seen from the earth's centre is itself the up direction, so it only needs
    // scaling to length 1. This relies on a radius other than 0: a sphere with a = 0 gives the
    // zero vector.
    return normalise(p);
}

Vector3f Datum::upVector(float latitude, float longitude) const
{
    if (!knownKind(kind))
        return Vector3f();
    Vector3f p;
    geodeticToCartesian(latitude, longitude, 0.0f, p);
    return normalise(p);
}

Vector3d Datum::southVector(double latitude, double longitude) const
{
    if (kind == Sphere) {
        const double phi = latitude * degToRad, lambda = longitude * degToRad;
        // The derivative of the sphere position by latitude, negated. It has length 1 already and
        // does not depend on the radius; at latitude 0, longitude 0 it is (0, 0, -1).
        return { std::sin(phi) * std::cos(lambda), std::sin(phi) * std::sin(lambda), -std::cos(phi) };
    }
    if (!knownKind(kind))
        return Vector3d();
    Vector3d here, south;
    geodeticToCartesian(latitude, longitude, 0.0, here);
    // The step is about 1.1 km long on an earth-sized body, so the chord dips below the tangent by
    // only about 0.005 degrees. At the south pole the latitude becomes -90.01, which the
    // trigonometric functions carry over the pole without a special case.
    geodeticToCartesian(latitude - 0.01, longitude, 0.0, south);
    return normalise(south - here);
}

Vector3f Datum::southVector(float latitude, float longitude) const
{
    if (kind == Sphere) {
        const float phi = latitude * static_cast<float>(degToRad), lambda = longitude * static_cast<float>(degToRad);
        return { std::sin(phi) * std::cos(lambda), std::sin(phi) * std::sin(lambda), -std::cos(phi) };
    }
    if (!knownKind(kind))
        return Vector3f();
    Vector3f here, south;
    geodeticToCartesian(latitude, longitude, 0.0f, here);
    // The step must stay large against the 0.5 m spacing of earth-sized float coordinates; a much
    // shorter one would make the direction mostly rounding noise.
    geodeticToCartesian(latitude - 0.01f, longitude, 0.0f, south);
    return normalise(south - here);
}

Vector3d Datum::northVector(double latitude, double longitude) const
{
    // Not a separate step to the north, so north and south are exact opposites on an ellipsoid
    // too.
    return -southVector(latitude, longitude);
}

Vector3d Datum::westVector(double latitude, double longitude) const
{
    if (kind == Sphere) {
        const double lambda = longitude * degToRad;
        // Independent of the latitude, so a sphere has a west direction even at its poles, chosen
        // by the longitude. At longitude 0 it is (0, -1, 0).
        return { std::sin(lambda), -std::cos(lambda), 0.0 };
    }
    if (!knownKind(kind))
        return Vector3d();
    Vector3d here, west;
    geodeticToCartesian(latitude, longitude, 0.0, here);
    // The length of this step shrinks with the cosine of the latitude: about 1113 m at the
    // equator, roughly half of that at 60 degrees.
    geodeticToCartesian(latitude, longitude - 0.01, 0.0, west);
    return normalise(west - here);
}

Vector3f Datum::westVector(float latitude, float longitude) const
{
    if (kind == Sphere) {
        const float lambda = longitude * static_cast<float>(degToRad);
        return { std::sin(lambda), -std::cos(lambda), 0.0f };
    }
    if (!knownKind(kind))
        return Vector3f();
    Vector3f here, west;
    geodeticToCartesian(latitude, longitude, 0.0f, here);
    geodeticToCartesian(latitude, longitude - 0.01f, 0.0f, west);
    return normalise(west - here);
}

Vector3d Datum::eastVector(double latitude, double longitude) const
{
    return -westVector(latitude, longitude);
}

Vector3f Datum::eastVector(float latitude, float longitude) const
{
    return -westVector(latitude, longitude);
}
