// The earth model: axes, geodetic <-> cartesian on the sphere and on
// ellipsoids (checked against PROJ's cct), direction vectors.
#include "engine/geo/Datum.h"
#include "tests/engine/ProjCommandLine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// These tests run points through Datum's conversions and direction vectors and compare the results
// with cct's output, with values worked out by hand, or with the point they started from. The
// table rows hold longitude first, the order cct reads and writes, while Datum takes latitude
// first, so the loops pass g[1] before g[0]. Forward results are checked first, then the inverse,
// then the cases that convert nothing. The heights run from below the surface to 10 km, and two
// points lie close to the poles.
const testsupport::Rows geodeticPoints = {
    // longitude, latitude, height
    { 11.4, 47.26, 574.0 }, // Innsbruck
    { 7.6586, 45.9763, 4478.0 }, // Matterhorn
    { 6.8652, 45.8326, 4808.0 }, // Mont Blanc
    { 3.0, 0.0, 0.0 },
    { 15.0, -33.9, 12.0 },
    { -70.0, -89.5, 2800.0 },
    { 179.9, 89.99, -50.0 },
    { -0.5, 60.0, 10000.0 },
};

// The ASSERT leaves only this helper, not the calling test, so a short row is reported without
// being indexed and the caller's loop carries on.
void expectNear(const Vector3d& actual, const std::vector<double>& expected, double tolerance)
{
    ASSERT_GE(expected.size(), 3u);
    EXPECT_NEAR(actual.x, expected[0], tolerance);
    EXPECT_NEAR(actual.y, expected[1], tolerance);
    EXPECT_NEAR(actual.z, expected[2], tolerance);
}

} // namespace

TEST(Datum, AxesOfEachKind)
{
    EXPECT_DOUBLE_EQ(Datum::wgs84().semiMajorAxis(), 6378137.0);
    EXPECT_DOUBLE_EQ(Datum::wgs84().semiMinorAxis(), 6378137.0 * (1.0 - 1.0 / 298.257223563));
    // An inverse flattening of zero or less means no flattening: the minor axis equals the major
    // one, and 1/0 is never used.
    EXPECT_DOUBLE_EQ(Datum::ellipsoid(6377397.155, 0.0).semiMinorAxis(), 6377397.155);
    EXPECT_DOUBLE_EQ(Datum::ellipsoid(6377397.155, -1.0).semiMinorAxis(), 6377397.155);
    EXPECT_DOUBLE_EQ(Datum::ellipsoid(6377397.155, 299.1528128).semiMinorAxis(),
        6377397.155 * (1.0 - 1.0 / 299.1528128));
    EXPECT_DOUBLE_EQ(Datum::sphere(6371000.0).semiMinorAxis(), 6371000.0);
    Datum unknown;
    // A kind outside the known ones yields 0 for both axes, even though a is set to 5.
    unknown.kind = 7;
    unknown.a = 5.0;
    EXPECT_EQ(unknown.semiMajorAxis(), 0.0);
    EXPECT_EQ(unknown.semiMinorAxis(), 0.0);

    const Datum& d = Datum::defaultDatum();
    // The unary plus hands EXPECT_EQ a temporary value instead of a reference to the member.
    EXPECT_EQ(+d.kind, Datum::Sphere);
    EXPECT_EQ(+d.a, 6378137.0);
    EXPECT_EQ(+d.inverseFlattening, 0.0);
    // Comparing addresses shows that repeated calls return one shared object, not equal copies.
    EXPECT_EQ(&d, &Datum::defaultDatum());
}

TEST(Datum, GeodeticToCartesianAgreesWithProj)
{
    struct Case {
        Datum datum;
        std::string operation;
    };
    const Case cases[] = {
        { Datum::sphere(6378137.0), "+proj=cart +R=6378137" },
        { Datum::wgs84(), "+proj=cart +ellps=WGS84" },
        { Datum::ellipsoid(6377397.155, 299.1528128), "+proj=cart +a=6377397.155 +rf=299.1528128" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        const testsupport::Rows expected = testsupport::cct(c.operation, geodeticPoints);
        ASSERT_EQ(expected.size(), geodeticPoints.size());
        for (std::size_t i = 0; i < geodeticPoints.size(); ++i) {
            const std::vector<double>& g = geodeticPoints[i];
            Vector3d p;
            c.datum.geodeticToCartesian(g[1], g[0], g[2], p);
            expectNear(p, expected[i], 1e-6);
            expectNear(c.datum.toCartesian(GeodCoordd(g[1], g[0]), g[2]), expected[i], 1e-6);
            // The float form within single precision of the earth's radius.
            Vector3f pf;
            c.datum.geodeticToCartesian(float(g[1]), float(g[0]), float(g[2]), pf);
            // Floats near 6.4 million are 0.5 m apart, so 4 m leaves room for a few rounding
            // steps.
            expectNear(Vector3d(pf), expected[i], 4.0);
        }
    }
}

// The way back on an ellipsoid is exact, not latitude and longitude 0.
TEST(Datum, CartesianToGeodeticAgreesWithProjOnEveryKind)
{
    struct Case {
        Datum datum;
        std::string operation;
    };
    const Case cases[] = {
        { Datum::sphere(6378137.0), "+proj=cart +R=6378137" },
        { Datum::wgs84(), "+proj=cart +ellps=WGS84" },
        { Datum::ellipsoid(6377397.155, 299.1528128), "+proj=cart +a=6377397.155 +rf=299.1528128" },
        { Datum::ellipsoid(6378000.0, 0.0), "+proj=cart +R=6378000" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        // The cartesian input comes from Datum itself, so cct and cartesianToGeodetic invert
        // exactly the same numbers.
        testsupport::Rows cartesian;
        for (const std::vector<double>& g : geodeticPoints) {
            Vector3d p;
            c.datum.geodeticToCartesian(g[1], g[0], g[2], p);
            cartesian.push_back({ p.x, p.y, p.z });
        }
        // The last argument runs the operation backwards: cartesian in; longitude, latitude,
        // height out.
        const testsupport::Rows expected = testsupport::cct(c.operation, cartesian, true);
        ASSERT_EQ(expected.size(), cartesian.size());
        for (std::size_t i = 0; i < cartesian.size(); ++i) {
            SCOPED_TRACE(i);
            double lat = 0.0, lon = 0.0, h = 0.0;
            ASSERT_TRUE(c.datum.cartesianToGeodetic(Vector3d(cartesian[i][0], cartesian[i][1], cartesian[i][2]), lat,
                lon, h));
            ASSERT_GE(expected[i].size(), 3u);
            // 1e-9 degrees is about 0.1 mm on the ground, in line with the 1e-4 m allowed for the
            // height.
            EXPECT_NEAR(lon, expected[i][0], 1e-9);
            EXPECT_NEAR(lat, expected[i][1], 1e-9);
            EXPECT_NEAR(h, expected[i][2], 1e-4);
            // Comparing with the starting table closes the round trip; agreement with cct alone
            // would not show an error made on the way out.
            EXPECT_NEAR(lat, geodeticPoints[i][1], 1e-9);
            EXPECT_NEAR(h, geodeticPoints[i][2], 1e-4);
        }

        // Far above and deep inside the earth PROJ's one-step inverse is only
        // approximate (decimetres at 25,000 km); there the answer must lead
        // back to the same point through PROJ's forward conversion.
        const testsupport::Rows farPoints = { { 1.0e7, -2.0e6, 3.0e7 }, { 1000.0, 2000.0, -3000.0 },
            { -4.0e6, 3.0e6, -1.0e5 }, { 0.0, 0.0, 7.0e6 } };
        testsupport::Rows answers;
        for (const std::vector<double>& p : farPoints) {
            double lat = 0.0, lon = 0.0, h = 0.0;
            ASSERT_TRUE(c.datum.cartesianToGeodetic(Vector3d(p[0], p[1], p[2]), lat, lon, h));
            answers.push_back({ lon, lat, h });
        }
        const testsupport::Rows back = testsupport::cct(c.operation, answers);
        ASSERT_EQ(back.size(), farPoints.size());
        // The comparison is made in cartesian space because the last point lies on the polar axis,
        // where any longitude describes the same place.
        for (std::size_t i = 0; i < farPoints.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_GE(back[i].size(), 3u);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(back[i][k], farPoints[i][k], 1e-5);
        }
    }
}

TEST(Datum, RoundTripOnTheSphereInBothPrecisions)
{
    const Datum& d = Datum::defaultDatum();
    Vector3d p;
    d.geodeticToCartesian(47.26, 11.4, 574.0, p);
    double lat = 0, lon = 0, h = 0;
    ASSERT_TRUE(d.cartesianToGeodetic(p, lat, lon, h));
    EXPECT_NEAR(lat, 47.26, 1e-12);
    EXPECT_NEAR(lon, 11.4, 1e-12);
    EXPECT_NEAR(h, 574.0, 1e-6);
    const GeodCoordd g = d.toGeodetic(p);
    EXPECT_NEAR(g.lat, 47.26, 1e-12);

    Vector3f pf;
    d.geodeticToCartesian(47.26f, 11.4f, 574.0f, pf);
    float latf = 0, lonf = 0, hf = 0;
    ASSERT_TRUE(d.cartesianToGeodetic(pf, latf, lonf, hf));
    // Floats near 47 are about 4e-6 degrees apart. The height is a small remainder of earth-sized
    // numbers with 0.5 m steps, hence the much wider 2 m.
    EXPECT_NEAR(latf, 47.26f, 1e-4f);
    EXPECT_NEAR(lonf, 11.4f, 1e-4f);
    EXPECT_NEAR(hf, 574.0f, 2.0f);
    // The centre of the earth has no direction: latitude 0, no NaN.
    ASSERT_TRUE(d.cartesianToGeodetic(Vector3d(), lat, lon, h));
    EXPECT_EQ(lat, 0.0);
    // Height is the distance from the centre less the radius: 0 - 6378137.
    EXPECT_EQ(h, -6378137.0);
}

TEST(Datum, UnknownKindConvertsNothing)
{
    Datum unknown;
    unknown.kind = 9;
    unknown.a = 6378137.0;
    // The outputs start with recognisable values, so that an untouched one can be told from one
    // that was written.
    Vector3d p(1, 2, 3);
    unknown.geodeticToCartesian(10.0, 20.0, 0.0, p);
    EXPECT_EQ(p, Vector3d(1, 2, 3));
    double lat = 5, lon = 5, h = 42;
    EXPECT_FALSE(unknown.cartesianToGeodetic(Vector3d(6378137.0, 0, 0), lat, lon, h));
    // On failure latitude and longitude are cleared but the height keeps its old 42, so a caller
    // must test the return value before using any of the three.
    EXPECT_EQ(lat, 0.0);
    EXPECT_EQ(lon, 0.0);
    EXPECT_EQ(h, 42.0);
}

TEST(Datum, DirectionVectors)
{
    const Datum& sphere = Datum::defaultDatum();
    // At latitude 0, longitude 0 the point lies on the x axis, which makes east +y and north +z;
    // west and south are their exact negatives.
    EXPECT_EQ(sphere.southVector(0.0, 0.0), Vector3d(0, 0, -1));
    EXPECT_EQ(sphere.westVector(0.0, 0.0), Vector3d(0, -1, 0));
    EXPECT_EQ(sphere.eastVector(0.0, 0.0), Vector3d(0, 1, 0));
    EXPECT_EQ(sphere.northVector(0.0, 0.0), Vector3d(0, 0, 1));
    const Vector3d up = sphere.upVector(0.0, 90.0);
    // The cosine of 90 degrees in radians does not round to exactly 0 in double precision, so this
    // needs a tolerance.
    EXPECT_NEAR(up.x, 0.0, 1e-15);
    EXPECT_NEAR(up.y, 1.0, 1e-15);
    EXPECT_NEAR(sphere.upVector(0.0f, 0.0f).x, 1.0f, 1e-7f);
    EXPECT_NEAR(sphere.westVector(0.0f, 0.0f).y, -1.0f, 1e-7f);

    // On every kind the frame at an alpine point is orthonormal and
    // right-handed (east x north = up, up geocentric on the ellipsoid).
    for (const Datum& d : { Datum::defaultDatum(), Datum::wgs84() }) {
        const Vector3d e = d.eastVector(47.0, 11.0), n = d.northVector(47.0, 11.0), u = d.upVector(47.0, 11.0);
        EXPECT_NEAR(e.length(), 1.0, 1e-12);
        EXPECT_NEAR(n.length(), 1.0, 1e-12);
        EXPECT_NEAR(e.dot(n), 0.0, 1e-4);
        // A left-handed frame would give about -1 here. The limit is below 1 because a geocentric
        // up leans from an ellipsoid's surface normal by up to about 0.2 degrees.
        EXPECT_GT(e.cross(n).dot(u), 0.99);
        const Vector3f ef = d.eastVector(47.0f, 11.0f);
        EXPECT_NEAR(ef.x, e.x, 1e-3);
        EXPECT_NEAR(d.southVector(47.0f, 11.0f).z, -n.z, 1e-3);
    }
}
