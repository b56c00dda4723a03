// Coordinate transforms and the render space: the kind-to-class table, the
// conversions of each class against cs2cs/cct, the shared cartesian and
// local conversions and the render-space failure path.
#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/CoordinateTransformFactory.h"
#include "engine/geo/LatLonCoordinateTransform.h"
#include "engine/geo/OGRSRSCoordinateTransform.h"
#include "engine/geo/RenderSpace.h"
#include "engine/geo/UTMCoordinateTransform.h"
#include "engine/geo/UTMInverseTable.h"
#include "foundation/Log.h"
#include "tests/engine/ProjCommandLine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The datum is left to the caller because it decides the body on which cartesian positions are
// computed, a sphere or the WGS84 ellipsoid; the tests rely on both.
trProjection utmProjection(int zone, bool southern, const Datum& datum)
{
    trProjection p;
    p.kind = trProjection::UTM;
    p.parameters.utm.zone = zone;
    p.parameters.utm.southern = southern ? 1 : 0;
    p.datum = datum;
    return p;
}

// Sets no projection parameters, so it suits kinds that need none and kinds that are meant to
// fail.
trProjection kindOnly(std::uint32_t kind)
{
    trProjection p;
    p.kind = kind;
    p.datum = Datum::defaultDatum();
    return p;
}

// Austria's M31 grid on WGS84: transverse Mercator that is no UTM zone.
trProjection m31()
{
    trProjection p;
    p.kind = trProjection::TransverseMercator;
    // In order: latitude of origin, central meridian (13 degrees 20 minutes), scale, false easting
    // and false northing. The PROJ string in the cs2cs test repeats these values, so the two must
    // be changed together.
    p.parameters.tm = { 0.0, 13.0 + 1.0 / 3.0, 1.0, 450000.0, -5000000.0 };
    p.datum = Datum::defaultDatum();
    return p;
}

// Switches logging on for the lifetime of the object. The destructor sets the level to 0 even when
// an ASSERT leaves the test early; it does not restore whatever level was set before.
struct LogLevels {
    LogLevels() { logging::setLevels(1); }
    ~LogLevels() { logging::setLevels(0); }
};

} // namespace

TEST(CoordinateTransformFactory, CreatesTheClassOfEachKind)
{
    CoordinateTransformFactory& f = CoordinateTransformFactory::instance();
    EXPECT_EQ(&f, &CoordinateTransformFactory::instance());
    const auto none = f.create(kindOnly(trProjection::None));
    // typeid demands exactly the base class. A dynamic_cast would also accept the derived ones and
    // prove nothing here.
    EXPECT_EQ(typeid(*none), typeid(CoordinateTransform));
    EXPECT_TRUE(none->isValid());
    // The created transform is a temporary that dies at the end of the statement, so the cast
    // pointer may be tested for null but not kept.
    EXPECT_TRUE(dynamic_cast<LatLonCoordinateTransform*>(f.create(kindOnly(trProjection::Geographic)).get()));
    EXPECT_TRUE(dynamic_cast<LatLonCoordinateTransform*>(f.create(kindOnly(trProjection::Composed)).get()));
    EXPECT_TRUE(dynamic_cast<UTMCoordinateTransform*>(f.create(utmProjection(32, false, Datum())).get()));
    const auto tm = f.create(m31());
    EXPECT_TRUE(dynamic_cast<OGRSRSCoordinateTransform*>(tm.get()));
    EXPECT_TRUE(tm->isValid());
    // An unknown kind falls back to OGR, which has no transformations for it.
    const auto unknown = f.create(kindOnly(17));
    // The class alone does not tell whether a transform is usable: an unknown kind still yields an
    // object, and isValid() and the conversions report the failure.
    EXPECT_TRUE(dynamic_cast<OGRSRSCoordinateTransform*>(unknown.get()));
    EXPECT_FALSE(unknown->isValid());
    GeodCoordd g;
    EXPECT_FALSE(unknown->projectedToGeodetic(Vector2d(1, 2), g));
    Vector2d p;
    EXPECT_FALSE(unknown->geodeticToProjected(GeodCoordd(1, 2), p));

    // A damaged UTM descriptor (zone outside 1 to 60) is not valid.
    EXPECT_TRUE(f.create(utmProjection(1, false, Datum()))->isValid());
    EXPECT_TRUE(f.create(utmProjection(60, true, Datum()))->isValid());
    EXPECT_FALSE(f.create(utmProjection(0, false, Datum()))->isValid());
    EXPECT_FALSE(f.create(utmProjection(61, false, Datum()))->isValid());

    // A local factory has the same registrations; a creator can be replaced.
    CoordinateTransformFactory local;
    EXPECT_TRUE(dynamic_cast<UTMCoordinateTransform*>(local.create(utmProjection(31, true, Datum())).get()));
    // The replacement goes into the local factory, so the shared instance used by the other tests
    // keeps its own UTM class.
    local.registerCreator(trProjection::UTM, [](const trProjection& p) {
        return std::make_unique<LatLonCoordinateTransform>(p);
    });
    EXPECT_TRUE(dynamic_cast<LatLonCoordinateTransform*>(local.create(utmProjection(31, true, Datum())).get()));
}

TEST(CoordinateTransform, BaseConvertsNothing)
{
    // Kind None gives the plain base class. The outputs below are never read, since each call is
    // expected to return false, in the double and the float form alike.
    const CoordinateTransform t(kindOnly(trProjection::None));
    GeodCoordd g;
    GeodCoordf gf;
    Vector2d p;
    Vector2f pf;
    Vector3d c;
    Vector3f cf;
    EXPECT_FALSE(t.projectedToGeodetic(Vector2d(1, 2), g));
    EXPECT_FALSE(t.projectedToGeodetic(Vector2f(1, 2), gf));
    EXPECT_FALSE(t.geodeticToProjected(GeodCoordd(1, 2), p));
    EXPECT_FALSE(t.geodeticToProjected(GeodCoordf(1, 2), pf));
    EXPECT_FALSE(t.projectedToCartesian(Vector2d(1, 2), 0.0, false, c));
    EXPECT_FALSE(t.projectedToCartesian(Vector2f(1, 2), 0.0f, false, cf));
    EXPECT_FALSE(t.projectedToLocal(Vector2d(1, 2), Vector3d(), c));
    EXPECT_FALSE(t.projectedToLocal(Vector2d(1, 2), Vector3d(), cf));
    double h = 0;
    // The point lies on the sphere at latitude 0 and longitude 0, a perfectly convertible
    // position, so the failure comes from the class and not from the input.
    EXPECT_FALSE(t.cartesianToProjected(Vector3d(6378137.0, 0, 0), p, h));
}

TEST(CoordinateTransform, LatLonSwapsBothWays)
{
    for (std::uint32_t kind : { trProjection::Geographic, trProjection::Composed }) {
        const auto t = CoordinateTransformFactory::instance().create(kindOnly(kind));
        GeodCoordd g;
        // Projected coordinates carry the longitude in x and the latitude in y, whereas GeodCoordd
        // takes latitude first: (11, 47) becomes (47, 11). Values are just exchanged, so exact
        // equality is justified.
        ASSERT_TRUE(t->projectedToGeodetic(Vector2d(11.0, 47.0), g));
        EXPECT_EQ(g, GeodCoordd(47.0, 11.0));
        Vector2d p;
        ASSERT_TRUE(t->geodeticToProjected(g, p));
        EXPECT_EQ(p, Vector2d(11.0, 47.0));
        GeodCoordf gf;
        ASSERT_TRUE(t->projectedToGeodetic(Vector2f(11.0f, 47.0f), gf));
        EXPECT_EQ(gf, GeodCoordf(47.0f, 11.0f));
        Vector2f pf;
        ASSERT_TRUE(t->geodeticToProjected(gf, pf));
        EXPECT_EQ(pf, Vector2f(11.0f, 47.0f));
    }
}

// UTM projected -> render space (the sphere of the default datum, and
// WGS84 when the descriptor keeps it) against a PROJ pipeline run by cct.
TEST(CoordinateTransform, UTMToCartesianAgreesWithCct)
{
    // Easting, northing and height in metres. The same rows are reused for each zone and
    // hemisphere, so one row stands for a different place on each pass.
    const testsupport::Rows points = {
        { 681000.0, 5237000.0, 574.0 },
        { 617300.0, 5096300.0, 4478.0 },
        { 334500.0, 5076200.0, 0.0 },
        { 403000.0, 5299000.0, 1200.0 },
        { 500000.0, 0.0, 0.0 },
        { 261000.0, 6243000.0, 15.0 },
        { 880000.0, 8600000.0, 100.0 },
        { 430000.0, 9300000.0, 10.0 },
    };
    for (int zone = 31; zone <= 33; ++zone)
        for (bool southern : { false, true })
            for (const char* ellipsoid : { "+R=6378137", "+ellps=WGS84" }) {
                // Character 1 is R in "+R=6378137" and e in "+ellps=WGS84", which is enough to
                // tell the sphere from the ellipsoid.
                const bool sphere = ellipsoid[1] == 'R';
                SCOPED_TRACE(testing::Message() << "zone " << zone << (southern ? "S " : "N ") << ellipsoid);
                // The inverse UTM step stays on WGS84 in both cases, and the last step alone
                // changes body. The pipeline thus mirrors the transform, where the datum affects
                // the cartesian step but not the UTM formulas.
                const std::string pipeline = "+proj=pipeline +step +inv +proj=utm +zone=" + std::to_string(zone)
                    + (southern ? " +south" : "") + " +ellps=WGS84 +step +proj=cart " + ellipsoid;
                const testsupport::Rows expected = testsupport::cct(pipeline, points);
                // Stops here if cct gave too few rows, because the loop below indexes both lists
                // with the same i.
                ASSERT_EQ(expected.size(), points.size());
                const RenderSpace space(
                    utmProjection(zone, southern, sphere ? Datum::defaultDatum() : Datum::wgs84()), 47.0);
                for (std::size_t i = 0; i < points.size(); ++i) {
                    SCOPED_TRACE(i);
                    ASSERT_GE(expected[i].size(), 3u);
                    const Vector2d projected(points[i][0], points[i][1]);
                    GeodCoordd g;
                    // The latitude is needed first because the error allowed for the interpolation
                    // table depends on it; the extra 1e-6 m leaves room for rounding.
                    ASSERT_TRUE(utmToLatLon(projected.x, projected.y, zone, southern, g));
                    const double tolerance = testsupport::utmTableTolerance(g.lat) + 1e-6;
                    const Vector3d c = space.fromProjected(projected, points[i][2]);
                    const Vector3d e(expected[i][0], expected[i][1], expected[i][2]);
                    EXPECT_LT((c - e).length(), tolerance);
                    Vector3f cf;
                    ASSERT_TRUE(space.transform().projectedToCartesian(
                        Vector2f(float(projected.x), float(projected.y)), float(points[i][2]), false, cf));
                    // Floats between 4.2 and 8.4 million are 0.5 m apart, so input and output both
                    // lose decimetres, and the bound is metres where the double version is held to
                    // the table's tolerance.
                    EXPECT_LT((Vector3d(cf) - e).length(), 5.0);

                    // And back: cartesian -> projected on the same datum.
                    Vector2d back;
                    double h = 0.0;
                    // Starts from the reference position e and not from c, so an error in the
                    // forward direction cannot cancel out on the way back.
                    ASSERT_TRUE(space.transform().cartesianToProjected(e, back, h));
                    EXPECT_NEAR(back.x, projected.x, 1e-3);
                    EXPECT_NEAR(back.y, projected.y, 1e-3);
                    EXPECT_NEAR(h, points[i][2], 1e-3);
                }
            }
}

TEST(CoordinateTransform, TransverseMercatorThroughOgrAgreesWithCs2cs)
{
    const auto t = CoordinateTransformFactory::instance().create(m31());
    ASSERT_TRUE(t->isValid());
    const testsupport::Rows points = { { 0.0, 250000.0 }, { -60000.0, 270000.0 }, { 120000.0, 400000.0 } };
    const std::string m31Crs
        = "+proj=tmerc +lat_0=0 +lon_0=13.3333333333333333 +k=1 +x_0=450000 +y_0=-5000000 +ellps=WGS84 +type=crs";
    // cs2cs returns longitude first for this target, so column 0 is compared with g.lon and column
    // 1 with g.lat.
    const testsupport::Rows expected = testsupport::cs2cs(m31Crs, "+proj=longlat +datum=WGS84 +type=crs", points);
    ASSERT_EQ(expected.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        ASSERT_GE(expected[i].size(), 2u);
        GeodCoordd g;
        ASSERT_TRUE(t->projectedToGeodetic(Vector2d(points[i][0], points[i][1]), g));
        // 1e-9 degrees is about a tenth of a millimetre on the ground.
        EXPECT_NEAR(g.lon, expected[i][0], 1e-9);
        EXPECT_NEAR(g.lat, expected[i][1], 1e-9);
        Vector2d p;
        ASSERT_TRUE(t->geodeticToProjected(g, p));
        EXPECT_NEAR(p.x, points[i][0], 1e-4);
        EXPECT_NEAR(p.y, points[i][1], 1e-4);
        GeodCoordf gf;
        ASSERT_TRUE(t->projectedToGeodetic(Vector2f(float(points[i][0]), float(points[i][1])), gf));
        // Near 47 degrees neighbouring floats are about 4e-6 degrees apart, so 1e-5 leaves room
        // for little more than two steps.
        EXPECT_NEAR(gf.lat, expected[i][1], 1e-5);
        Vector2f pf;
        ASSERT_TRUE(t->geodeticToProjected(gf, pf));
        // One such float step of latitude is roughly 0.4 m of northing, which is why the float
        // round trip is held to 2 m and not to 1e-4.
        EXPECT_NEAR(pf.y, points[i][1], 2.0);
    }
}

TEST(CoordinateTransform, RoundingAndLocalOffsets)
{
    const auto t = CoordinateTransformFactory::instance().create(kindOnly(trProjection::Geographic));
    // Longitude whose cartesian x on the sphere is 4,321,456.7 at latitude 47.
    const double r = 6378137.0 * std::cos(47.0 * M_PI / 180.0);
    // At height 0, x is the radius of the parallel times the cosine of the longitude. The parallel
    // at 47 degrees measures about 4,349,879 m, so the angle comes out near 6.55 degrees.
    const double lon = std::acos(4321456.7 / r) * 180.0 / M_PI;
    Vector3d c;
    ASSERT_TRUE(t->projectedToCartesian(Vector2d(lon, 47.0), 0.0, false, c));
    EXPECT_NEAR(c.x, 4321456.7, 1e-6);
    ASSERT_TRUE(t->projectedToCartesian(Vector2d(lon, 47.0), 0.0, true, c));
    // With the flag set each component becomes a multiple of 10,000: 4,321,456.7 turns into
    // 4,320,000. For y and z a zero remainder is checked instead of a value.
    EXPECT_EQ(c.x, 4320000.0);
    EXPECT_EQ(std::fmod(c.y, 10000.0), 0.0);
    EXPECT_EQ(std::fmod(c.z, 10000.0), 0.0);
    Vector3f cf;
    ASSERT_TRUE(t->projectedToCartesian(Vector2f(float(lon), 47.0f), 0.0f, true, cf));
    // 4,320,000 is below 2^24 and so exact as a float, which permits a comparison without
    // tolerance.
    EXPECT_EQ(cf.x, 4320000.0f);

    // The origin's own position is (0, 0, 0); a point 1 degree north is
    // about 111 km away.
    Vector3d origin;
    ASSERT_TRUE(t->projectedToCartesian(Vector2d(11.0, 47.0), 0.0, false, origin));
    Vector3d local;
    ASSERT_TRUE(t->projectedToLocal(Vector2d(11.0, 47.0), origin, local));
    // Point and origin come from the same computation on the same input, so their difference is
    // exactly zero.
    EXPECT_EQ(local, Vector3d());
    Vector3f localF;
    ASSERT_TRUE(t->projectedToLocal(Vector2d(11.0, 48.0), origin, localF));
    // The local vector is the straight chord, about 1.4 m shorter than the arc of 111,319 m it is
    // compared with; 20 m covers that.
    EXPECT_NEAR(localF.length(), 6378137.0 * M_PI / 180.0, 20.0);
}

TEST(RenderSpace, ConversionsAndScales)
{
    const RenderSpace byLatitude(utmProjection(32, false, Datum::defaultDatum()), 47.0);
    EXPECT_EQ(byLatitude.kind(), RenderSpace::EarthCentredCartesian);
    EXPECT_DOUBLE_EQ(byLatitude.metresPerDegreeLatitude(), 6378137.0 * M_PI / 180.0);
    // A degree of longitude shrinks with the cosine of the reference latitude: 111,319 m becomes
    // about 75,920 m at 47 degrees.
    EXPECT_DOUBLE_EQ(byLatitude.metresPerDegreeLongitude(), std::cos(47.0 * M_PI / 180.0) * 6378137.0 * M_PI / 180.0);

    const Vector3d scaled = byLatitude.fromScaledGeographic(
        Vector3d(byLatitude.metresPerDegreeLongitude() * 11.0, byLatitude.metresPerDegreeLatitude() * 47.0, 500.0));
    // The scaled input has longitude metres in x and latitude metres in y. Dividing by the two
    // scales gives back 11 and 47, which fromGeodetic takes the other way round, latitude first.
    const Vector3d direct = byLatitude.fromGeodetic(47.0, 11.0, 500.0);
    EXPECT_NEAR((scaled - direct).length(), 0.0, 1e-6);
    // The render space is itself earth-centred cartesian, so such positions pass through
    // unchanged.
    EXPECT_EQ(byLatitude.fromCartesian(Vector3d(1, 2, 3)), Vector3d(1, 2, 3));
    EXPECT_EQ(byLatitude.fromCartesian(Vector3f(1, 2, 3)), Vector3f(1, 2, 3));

    // The reference point's latitude (Innsbruck, about 47.25 degrees).
    const RenderSpace byPoint(utmProjection(32, false, Datum::defaultDatum()), Vector2d(681000.0, 5237000.0));
    GeodCoordd g;
    ASSERT_TRUE(utmToLatLon(681000.0, 5237000.0, 32, false, g));
    // (the latitude comes through the interpolation table)
    EXPECT_NEAR(byPoint.metresPerDegreeLongitude(), std::cos(g.lat * M_PI / 180.0) * 6378137.0 * M_PI / 180.0, 1e-4);
    const Vector3d origin = byPoint.fromProjected(Vector2d(681000.0, 5237000.0), 0.0);
    // The origin came from the same point at height 0, so the local position is exactly zero.
    EXPECT_EQ(byPoint.fromProjectedLocal(Vector2d(681000.0, 5237000.0), origin), Vector3d());
    // A reference point that cannot be converted gives latitude 0.
    const RenderSpace unconvertible(kindOnly(trProjection::None), Vector2d(1.0, 2.0));
    // The cosine of 0 is 1, so a degree of longitude then measures as much as a degree of
    // latitude.
    EXPECT_DOUBLE_EQ(unconvertible.metresPerDegreeLongitude(), 6378137.0 * M_PI / 180.0);
}

TEST(RenderSpace, FailedConversionsLogAndGiveTheOrigin)
{
    // Must stay alive across the failing calls, since the messages checked at the end depend on
    // the level it sets.
    LogLevels levels;
    const RenderSpace space(kindOnly(trProjection::None), 47.0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(space.fromProjected(Vector2d(1.0, 2.0), 3.0), Vector3d());
    // A failed conversion gives the zero vector. The origin (5, 5, 5) is neither returned nor
    // subtracted, so callers cannot tell a failure from a point at the origin by the value alone.
    EXPECT_EQ(space.fromProjectedLocal(Vector2d(1.0, 2.0), Vector3d(5, 5, 5)), Vector3d());
    // Ends the capture before the checks, so that their own failure output is not swallowed.
    const std::string log = testing::internal::GetCapturedStderr();
    // The two paths log different texts, projected to cartesian and projected to local cartesian,
    // so each search proves that its own call logged.
    EXPECT_NE(log.find(" [e] coordinate transformation from projected to cartesian space failed"), std::string::npos)
        << log;
    EXPECT_NE(log.find(" [e] coordinate transformation from projected to local cartesian space failed"),
        std::string::npos)
        << log;
}
