// Following a line: the shaping of path polylines, the follow and
// transition paths built from them, the vantage point at the end, the
// follow-path settings' speeds and the fly-through's samples.
#include "terrain/navigation/CamPathFlyer.h"
#include "terrain/navigation/FlyThroughFollowablePath.h"
#include "terrain/navigation/FollowCameraPaths.h"
#include "terrain/navigation/FollowPathControlMode.h"
#include "terrain/navigation/RecordedFlight.h"

#include "config/FollowPathSettings.h"
#include "engine/gl/Camera.h"
#include "engine/heights/CollisionInfo.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "tests/CapturedLog.h"
#include "tests/config/IniScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Gives the helpers and tests below one shared datum. The same datum goes to the path builders, so
// a height read back with heightOf can be compared directly with the height a point was built at.
const Datum& followSphere()
{
    return Datum::defaultDatum();
}

// A point on the equator metres east of longitude 0 (north metres north),
// at a height.
Vector3d equatorPoint(double east, double height, double north = 0.0)
{
    // The offsets in metres become angles on a circle of this radius, at height 0. Higher up the
    // same angle spans slightly more: 10000 m east at a height of 1000 m is about 10001.6 m long,
    // which the tolerances below have to absorb.
    const double radius = 6378137.0;
    return followSphere().toCartesian(
        GeodCoordd(north / radius * 180.0 / M_PI, east / radius * 180.0 / M_PI), height);
}

double heightOf(const Vector3d& p)
{
    // Inverse of equatorPoint for the height alone; latitude and longitude are only needed as
    // outputs of the conversion.
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    followSphere().cartesianToGeodetic(p, latitude, longitude, height);
    return height;
}

// Flat ground at a height with an iso surface (the height needed over what
// lies ahead) given as a function; everything is inside the boundary.
class FlatCollision : public DefaultCollisionInfo {
public:
    // Terrain height, minimum height and height above terrain are all derived from this one value,
    // so a test that changes it keeps the three consistent.
    double ground = 0.0;
    // Replaceable per test and independent of `ground`: a test can ask for height ahead without
    // raising the terrain. The default asks for height 0 everywhere.
    std::function<double(const Vector3d&)> iso = [](const Vector3d&) { return 0.0; };

    bool isAllowed(const Vector3d&, int) const override { return true; }
    Vector3d constrain(const Vector3d& p, int) const override { return p; }
    double terrainHeight(const Vector3d&, bool) const override { return ground; }
    double heightAboveTerrain(const Vector3d& p, bool) const override { return heightOf(p) - ground; }
    Vector3d terrainNormal(const Vector3d&) const override { return {}; }
    double minimumHeight(const Vector3d&, bool) const override { return ground; }
    Vector3d boundaryNormal(const Vector3d&, int) const override { return {}; }
    Vector3d boundaryCentre(int) const override { return {}; }
    // Reports no hit and leaves the output references untouched, in keeping with isAllowed and
    // constrain, which accept every point as it is.
    bool intersectBoundary(const Vector3d&, const Vector3d&, double&, double&, int) const override { return false; }
    double isoSurfaceHeight(const Vector3d& p, double) const override { return iso(p); }
    // Returns the point with its own height, so a vertex counts as lying on the ground wherever it
    // was drawn. A test whose vertices carry no real height has to override this.
    Vector3d groundPoint(const Vector3d& p) const override { return p; }
    void drawBoundary() const override { }
};

// A line of geodetic vertices (latitude, longitude, height).
class VertexLine : public shp::SHPObjectGeometryPort {
public:
    explicit VertexLine(std::vector<Vector3d> vertices)
        : m_vertices(std::move(vertices))
    {
    }
    void getPoint(Vector3f& out, int index) const override
    {
        // The float variant swaps the order: vertices are stored as latitude, longitude, height,
        // but this hands out longitude, latitude, height. getGeodeticPoint keeps the stored order
        // and double precision. Neither checks the index.
        const Vector3d& v = m_vertices[std::size_t(index)];
        out = Vector3f(float(v.y), float(v.x), float(v.z));
    }
    void getGeodeticPoint(Vector3d& out, int index) const override { out = m_vertices[std::size_t(index)]; }
    // Uses the first vertex, so the line must have at least one.
    void getRepresentativePosition(Vector3f& out) const override { getPoint(out, 0); }
    int getNumPoints() const override { return int(m_vertices.size()); }
    unsigned getGeometryType() const override { return 0x80000002u; }

private:
    std::vector<Vector3d> m_vertices;
};

// Vertices every 'step' metres east along the equator at a height.
VertexLine eastwardLine(int count, double step, double height)
{
    // The last vertex lies (count - 1) steps out: four vertices at 1000 m make a 3 km line, and a
    // count of 1 leaves a single vertex at longitude 0 with no segment.
    std::vector<Vector3d> vertices;
    for (int i = 0; i < count; ++i)
        vertices.emplace_back(0.0, i * step / 6378137.0 * 180.0 / M_PI, height);
    return VertexLine(vertices);
}

// The settings are a singleton shared by all tests in the process. Resetting in the constructor
// shields a test from earlier ones, and resetting in the destructor also works when a failed
// ASSERT leaves the test early.
struct SettingsScope {
    SettingsScope() { FollowPathSettings::instance() = FollowPathSettings(); }
    ~SettingsScope() { FollowPathSettings::instance() = FollowPathSettings(); }
};

} // namespace

TEST(FollowCameraPathsTest, ShapingOperations)
{
    configtest::IniScope ini;
    {
        PathPolyline line(nullptr, followSphere());
        // With n = 4 the curve is sampled at t = 0, 1/4, 1/2, 3/4 and 1, both ends included. Index
        // 2 is therefore the middle, where y = (0 + 3 x 2 + 3 x 2 + 0) / 8 = 1.5.
        line.appendCubicBezier({ 0, 0, 0 }, { 1, 2, 0 }, { 3, 2, 0 }, { 4, 0, 0 }, 4);
        ASSERT_EQ(line.count(), 5) << "a Bezier with n = 4 appends five points";
        EXPECT_EQ(line.points().front(), Vector3d(0, 0, 0));
        EXPECT_EQ(line.points().back(), Vector3d(4, 0, 0));
        EXPECT_NEAR(line.points()[2].y, 1.5, 1e-12) << "B(1/2) = (P0 + 3 C1 + 3 C2 + P3) / 8";
    }
    {
        // Evenly spaced points on a straight line have nothing to smooth, so each one has to stay
        // where it is and not merely remain on the line.
        PathPolyline straight(nullptr, followSphere());
        for (int i = 0; i < 7; ++i)
            straight.append(Vector3d(10.0 * i, 5.0 * i, -2.0 * i));
        // smooth changes the polyline in place, so the comparison needs a copy taken beforehand.
        const std::vector<Vector3d> before = straight.points();
        straight.smooth(300.0);
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_NEAR((straight.points()[i] - before[i]).length(), 0.0, 1e-9) << "point " << i;

        PathPolyline zigzag(nullptr, followSphere());
        for (int i = 0; i < 9; ++i)
            zigzag.append(Vector3d(10.0 * i, i % 2 ? 10.0 : 0.0, 0.0));
        // Eight segments of 14.14 m give about 113.1 m, while the straight way between the ends is
        // 80 m. The limit of 0.9 is about 101.8 m, so the smoothed line must lose roughly a third
        // of its detour.
        const double length = zigzag.length();
        zigzag.smooth(100.0);
        EXPECT_EQ(zigzag.points().front(), Vector3d(0, 0, 0)) << "the ends stay";
        EXPECT_EQ(zigzag.points().back(), Vector3d(80, 0, 0));
        EXPECT_LT(zigzag.length(), length * 0.9) << "smoothing takes the zigzag out";
    }
    {
        // Samples are spaced by distance along the whole line, not per segment. The vertex at 70 m
        // is therefore no sample, and the one at 100 m lies 30 m into the second segment. The last
        // step is shorter, 20 m, so that the end is kept.
        std::vector<double> distances;
        const std::vector<Vector3d> samples
            = resampleGroundPath({ Vector3d(0, 0, 0), Vector3d(70, 0, 0), Vector3d(120, 0, 0) }, 50.0, &distances);
        EXPECT_EQ(distances, (std::vector<double> { 0, 50, 100, 120 }))
            << "a 120 m line sampled every 50 m and at its end";
        ASSERT_EQ(samples.size(), 4u);
        EXPECT_NEAR(samples[2].x, 100.0, 1e-9);
        // Degenerate input is passed through: no points give no samples, and one point gives one
        // sample although there is no length to divide.
        EXPECT_TRUE(resampleGroundPath({}, 50.0).empty());
        EXPECT_EQ(resampleGroundPath({ Vector3d(1, 2, 3) }, 50.0).size(), 1u);
    }
    {
        // The two offsets are checked as the legs of a right triangle with a hypotenuse of 500 m.
        // How the angle divides that distance between back and up is not pinned here.
        double back = 0.0, up = 0.0, angle = 0.0;
        followCameraOffsets(back, up, angle);
        EXPECT_NEAR(angle, 27.1875, 1e-9) << "25 + 300 / 4800 x 35 at the default view distance";
        EXPECT_NEAR(std::hypot(back, up), 500.0, 1e-9);
    }
    {
        // Resampling a stretch keeps what lies before it and ends on the end.
        PathPolyline line(nullptr, followSphere());
        for (int i = 0; i <= 10; ++i)
            line.append(Vector3d(100.0 * i, 0, 0));
        // The points at 0 to 400 m stay. Those from 500 m on are replaced by 11 samples including
        // both ends, hence a spacing of 500 / 10 = 50 m and 5 + 11 points altogether.
        line.resampleRange(500.0, 1000.0, 11);
        ASSERT_EQ(line.count(), 5 + 11);
        for (int i = 0; i < line.count(); ++i)
            EXPECT_NEAR(line.points()[i].x, i < 5 ? 100.0 * i : 500.0 + 50.0 * (i - 5), 1e-9) << i;
    }
    {
        // Look-ahead points move ahead along the line and stop at its end.
        PathPolyline line(nullptr, followSphere());
        for (int i = 0; i <= 10; ++i)
            line.append(Vector3d(100.0 * i, 0, 0));
        // The shift grows with the distance already covered: 50 m at the start plus 1.0 times that
        // distance, up to 300 m. The point at 200 m moves by 250 m to 450 m; the one at 300 m
        // would move by 350 m and is held to 300 m. Points from 700 m on all land on the end at
        // 1000 m, which is why the count falls.
        line.placeLookAhead(300.0, 50.0, 1.0);
        EXPECT_NEAR(line.points()[0].x, 50.0, 1e-9);
        EXPECT_NEAR(line.points()[1].x, 100.0 + 150.0, 1e-9);
        EXPECT_NEAR(line.points()[2].x, 200.0 + 250.0, 1e-9);
        EXPECT_NEAR(line.points()[3].x, 300.0 + 300.0, 1e-9) << "capped at the maximum";
        EXPECT_EQ(line.points().back(), Vector3d(1000, 0, 0));
        EXPECT_LT(line.count(), 11) << "points that reach the end and coincide are removed";
    }
}

// The start direction is exactly opposite to the way to the goal, so the line has to turn round
// first. A half circle ends one diameter from its start, so the turn's end is expected 2 x 1250 =
// 2500 m from p0.
TEST(FollowCameraPathsTest, AStartDirectionPointingBackMakesATurnOfTheTurnRadius)
{
    configtest::IniScope ini;
    const double radius = 1250.0;
    const Vector3d p0 = equatorPoint(0.0, 1000.0);
    const Vector3d p1 = equatorPoint(10000.0, 1000.0);
    const Vector3d east = (p1 - p0).normalized();
    PathPolyline line(nullptr, followSphere());
    line.connectWithTurns(p0, -east, p1, east, false, false);
    // Guards the access to index 100 below and requires some line to follow the turn.
    ASSERT_GT(line.count(), 101);
    // The turn's Bezier gives 100 points; the connection starts at the turn's end.
    const Vector3d turnEnd = line.points()[100];
    EXPECT_NEAR((turnEnd - p0).length(), 2.0 * radius, 1.0);
    EXPECT_EQ(line.points().back(), p1);

    PathPolyline ahead(nullptr, followSphere());
    // Counterpart with the start looking at the goal: the length must stay that of the direct
    // connection. The 5 m tolerance covers the extra 1.6 m that the 10 km gain at a height of 1000
    // m.
    ahead.connectWithTurns(p0, east, p1, east, false, false);
    EXPECT_LT(ahead.maxCurvature(), 0.01) << "no turn when the start looks ahead";
    EXPECT_NEAR(ahead.length(), 10000.0, 5.0);
}

TEST(FollowCameraPathsTest, TheTransitionClimbsTowardsTheHeightNeededAhead)
{
    configtest::IniScope ini;
    FlatCollision collision;
    // The same height is needed everywhere, so the climb is governed by the permitted profile
    // alone and not by where an obstacle lies.
    collision.iso = [](const Vector3d&) { return 1500.0; }; // 500 m above the flat shape
    const Vector3d p0 = equatorPoint(0.0, 1000.0);
    const Vector3d p1 = equatorPoint(8000.0, 1000.0);
    const Vector3d east = (p1 - p0).normalized();
    const PathPolyline line = buildTransitionPolyline(p0, east, p1, east, &collision, followSphere());
    ASSERT_GT(line.count(), 50);
    // Horizontal distance flown at each point, and the expected profile:
    // 0.3 x^2 / 3000 up to 1500 m, then a slope of 0.3, capped at 1500.
    double x = 0.0;
    struct Case {
        double at, height;
    };
    // The parabola reaches 1000 + 0.3 x 1500 x 1500 / 3000 = 1225 m after 1500 m, where its slope
    // is 2 x 0.3 x 1500 / 3000 = 0.3, so it joins the straight climb without a kink. Then 500 m
    // more add 150 m, giving 1375 m, and the cap of 1500 m is met after about 2417 m. The last two
    // cases lie beyond that.
    const Case cases[] = { { 750.0, 1000.0 + 0.3 * 750.0 * 750.0 / 3000.0 }, { 1500.0, 1225.0 },
        { 2000.0, 1375.0 }, { 3000.0, 1500.0 }, { 6000.0, 1500.0 } };
    std::size_t next = 0;
    // Each case is checked at the first point at or beyond its distance, one case per point. The
    // cases must therefore be sorted by distance. A point may overshoot: on the 0.3 slope the 12 m
    // tolerance allows about 40 m of it.
    for (int i = 0; i + 1 < line.count() && next < std::size(cases); ++i) {
        if (x >= cases[next].at) {
            EXPECT_NEAR(heightOf(line.points()[i]), cases[next].height, 12.0) << "after " << x << " m";
            ++next;
        }
        const Vector3d a = line.points()[i], b = line.points()[i + 1];
        // Removing the part of the step along the local up vector leaves the horizontal distance.
        // Using the full step length would count the climb as well and shift every case.
        const Vector3d up = line.upAt(b);
        const Vector3d d = b - a;
        x += (d - up * d.dot(up)).length();
    }
    // Without this check a line that ends too early would skip the remaining cases and still pass.
    EXPECT_EQ(next, std::size(cases));

    // Far above all terrain and ending there, the transition keeps its height.
    FlatCollision low;
    // Here the terrain and the height needed ahead are both at 0, 3000 m below the flight, so
    // there is no reason to climb or sink.
    const Vector3d q0 = equatorPoint(0.0, 3000.0);
    const Vector3d q1 = equatorPoint(8000.0, 3000.0);
    const PathPolyline level = buildTransitionPolyline(q0, east, q1, east, &low, followSphere());
    // Heights follow the curved surface. Even a straight chord over 8 km would dip only about 1.25
    // m in the middle, well within the 6 m allowed.
    for (const Vector3d& p : level.points())
        EXPECT_NEAR(heightOf(p), 3000.0, 6.0);
}

TEST(FollowCameraPathsTest, BuiltPathsHaveATargetForEveryPositionAndStayAboveTheGround)
{
    configtest::IniScope ini;
    FlatCollision collision;
    collision.ground = 500.0;
    Camera camera;
    camera.setLookAt(equatorPoint(-6000.0, 3000.0, 2000.0), equatorPoint(0.0, 500.0), Vector3d(1, 0, 0));

    std::vector<Vector3d> vertices;
    // 51 vertices cover 5 km eastwards and swing up to 300 m to either side. The sine runs to 50 /
    // 8 = 6.25, almost one full period, so the path has to bend both ways. The height equals the
    // ground set above.
    for (int i = 0; i <= 50; ++i)
        vertices.push_back(equatorPoint(100.0 * i, 500.0, 300.0 * std::sin(i / 8.0)));
    std::vector<std::pair<double, double>> pairs;
    const auto follow = createFollowCameraPath(vertices, &collision, followSphere(), &pairs);
    ASSERT_GT(follow->count(), 90);
    EXPECT_EQ(follow->positions().count(), follow->targets().count());
    // Position i looks at target i, so both polylines need the same number of points. The
    // clearance is a hard minimum: the tolerance of 1e-6 only covers rounding.
    for (int i = 0; i < follow->count(); ++i)
        EXPECT_GE(heightOf(follow->positions().points()[i]) - 500.0, 100.0 - 1e-6) << "placement " << i;
    // One entry is written per placement. The second number of the last entry equals the full
    // length of the position path, so it has to be kept in step with any later change to the
    // positions.
    ASSERT_EQ(int(pairs.size()), follow->count());
    EXPECT_NEAR(pairs.back().second, follow->positions().length(), 1e-6);

    // The first two placements give the direction in which the follow path sets off. The
    // transition is asked to arrive with the same position, target and directions, so that one
    // path can take over from the other.
    const CameraPair a0 = follow->pairAt(0);
    const CameraPair a1 = follow->pairAt(1);
    const auto transition = createTransitionCameraPath(a0.position, (a1.position - a0.position).normalized(),
        a0.target, (a1.target - a0.target).normalized(), &collision, followSphere(), camera);
    EXPECT_EQ(transition->positions().count(), transition->targets().count());
    EXPECT_NEAR((transition->pairAt(0).position - camera.getPosition()).length(), 0.0, 1e-6)
        << "the transition starts at the camera";
    EXPECT_NEAR((transition->pairAt(transition->count() - 1).position - a0.position).length(), 0.0, 1.0)
        << "and ends at the follow path's start";

    // Covers end points given without a direction, passed as default vectors, next to one with a
    // tangent taken from two points 1 m apart. Only the pairing of positions and targets is
    // checked, not the shape.
    const auto smoothed = createSmoothedCameraPath(equatorPoint(0, 1000), Vector3d(),
        equatorPoint(3000, 1500), (equatorPoint(3001, 1500) - equatorPoint(3000, 1500)).normalized(),
        equatorPoint(100, 500), equatorPoint(4000, 500), Vector3d(), &collision, followSphere());
    EXPECT_EQ(smoothed->positions().count(), smoothed->targets().count());
}

// A line without heights over a relief at 1500 m (the demo's routes) is
// followed on the ground it is drawn on: the targets lie on the ground, and
// the camera flies above and behind them by the follow offsets, not above a
// path 1500 m under the ground.
TEST(FollowCameraPathsTest, ALineWithoutHeightsIsFollowedOnTheGround)
{
    configtest::IniScope ini;
    SettingsScope settings;
    struct Relief : FlatCollision {
        // Keeps latitude and longitude and replaces the height by the ground's. The inherited
        // version would leave the vertices at height 0, 1500 m under this relief. `ground` is read
        // at each call, so setting it after construction is enough.
        Vector3d groundPoint(const Vector3d& p) const override
        {
            double latitude = 0.0, longitude = 0.0, height = 0.0;
            followSphere().cartesianToGeodetic(p, latitude, longitude, height);
            return followSphere().toCartesian(GeodCoordd(latitude, longitude), ground);
        }
    } relief;
    relief.ground = 1500.0;
    std::vector<Vector3d> vertices;
    for (int i = 0; i <= 40; ++i)
        vertices.push_back(equatorPoint(100.0 * i, 0.0));
    const auto follow = createFollowCameraPath(vertices, &relief, followSphere());
    // Also ensures that the loop below, which leaves out ten placements at each end, has something
    // to check.
    ASSERT_GT(follow->count(), 40);
    double back = 0.0, up = 0.0, angle = 0.0;
    followCameraOffsets(back, up, angle);
    // `up` scales the tolerance in the loop, so an offset of 0 would turn the comparison into an
    // empty demand.
    ASSERT_GT(up, 0.0);
    // Away from the ends, where the smoothing shortens the offsets.
    for (int i = 10; i < follow->count() - 10; ++i) {
        const CameraPair pair = follow->pairAt(i);
        EXPECT_NEAR(heightOf(pair.target), 1500.0, 1.0) << "target " << i;
        // The expected height is relative to the target of the same pair, with 20 % allowed for
        // smoothing. Targets get only 1 m because they have to lie on the ground.
        EXPECT_NEAR(heightOf(pair.position) - heightOf(pair.target), up, 0.2 * up) << "placement " << i;
    }
}

TEST(FollowCameraPathsTest, TheVantagePointSeesTheWholeLine)
{
    configtest::IniScope ini;
    FlatCollision collision;
    Camera camera;
    camera.setFieldOfView(45.0);
    const Vector3d centre = equatorPoint(0.0, 0.0);
    const Vector3d end = equatorPoint(-1000.0, 0.0);
    const double size = 1000.0;
    // The half angle of the 45 degree view is 22.5 degrees, so 1000 / (2 x 0.3827) = 1306.6 m. The
    // expected height of 653.3 m is half of that, an elevation of 30 degrees, and the horizontal
    // part is 1306.6 x cos 30 = 1131.5 m.
    const Vector3d v = followPathVantagePoint(centre, size, end, &collision, followSphere(), camera);
    EXPECT_NEAR((v - centre).length(), 1.3066 * size, 0.5) << "s / (2 sin 22.5 degrees)";
    EXPECT_NEAR(heightOf(v), 0.6533 * size, 1.0);
    const Vector3d up = followSphere().upVector(0.0, 0.0);
    const Vector3d offset = v - centre;
    // Taking away the part along up leaves the horizontal offset. Only its length is compared, so
    // the test does not fix on which side of the line the camera ends up.
    EXPECT_NEAR((offset - up * offset.dot(up)).length(), 1.1315 * size, 1.0) << "to the side of the centre";
}

TEST(FollowCameraPathsTest, SpeedsAtHeights)
{
    SettingsScope scope;
    FollowPathSettings& s = FollowPathSettings::instance();
    struct Case {
        int type, unit;
        double speed, height;
        float expected;
    };
    // This range matters to the cases of type 2 only; those of type 0 take the speed from
    // flightSpeed and the unit.
    s.minFlightSpeed = 10.0;
    s.maxFlightSpeed = 20.0;
    s.minSpeedHeight = 0.0;
    s.maxSpeedHeight = 1000.0;
    // Type 0 converts a fixed speed to metres per second: 36 / 3.6 = 10 for unit 1 and 100 x
    // 0.44704 = 44.704 for unit 2. Type 2 interpolates by height: 500 m is halfway, so 10 + (20 -
    // 10) x 0.5 = 15. Heights below or above the range keep the nearest limit, hence 10 at -5 m
    // and 20 at 2000 m.
    const Case cases[] = {
        { 0, 1, 36.0, 0.0, 10.0f },
        { 0, 3, 3.6, 0.0, 1.852216f },
        { 0, 2, 100.0, 0.0, 44.704f },
        { 2, 0, 0.0, -5.0, 10.0f },
        { 2, 0, 0.0, 0.0, 10.0f },
        { 2, 0, 0.0, 500.0, 15.0f },
        { 2, 0, 0.0, 1000.0, 20.0f },
        { 2, 0, 0.0, 2000.0, 20.0f },
    };
    for (const Case& c : cases) {
        s.speedType = c.type;
        s.speedUnit = c.unit;
        s.flightSpeed = c.speed;
        EXPECT_NEAR(s.speedAtHeight(c.height), c.expected, 1e-4) << "type " << c.type << " unit " << c.unit;
    }
    // Neither an unknown unit nor a speed of 0 reaches a path.
    s.speedType = 0;
    // The three rows are an unknown unit, a speed of 0 and a negative speed; all fall back to 300
    // m/s. Spelling out the pair in the first element gives the list its type, as the bare braces
    // after it could not.
    for (const auto& [unit, speed] : { std::pair<int, double>(7, 10.0), { 0, 0.0 }, { 1, -40.0 } }) {
        s.speedUnit = unit;
        s.flightSpeed = speed;
        // Created anew for every row and before the call, so each bad setting has to produce its
        // own warning.
        testsupport::CapturedLog log(1);
        EXPECT_FLOAT_EQ(s.speedAtHeight(0.0), 300.0f);
        EXPECT_NE(log.take().find("300 m/s"), std::string::npos) << "a warning says what is flown";
    }
}

TEST(FollowCameraPathsTest, FlyThroughSamples)
{
    SettingsScope scope;
    FollowPathSettings& s = FollowPathSettings::instance();
    {
        // The duration is shared out by the number of vertices: 20 s / 4 = 5 s each. The first
        // sample is therefore due at 5 s, not at 0, and the last one at exactly 20 s.
        s.speedType = FollowPathSettings::TotalDuration;
        s.flightDuration = 20.0;
        const VertexLine line = eastwardLine(4, 1000.0, 800.0);
        FlyThroughFollowablePath fly(line, nullptr, followSphere());
        ASSERT_NE(fly.flyer(), nullptr);
        const RecordedFlight& flight = *fly.flyer()->flight();
        ASSERT_EQ(flight.count(), 4u);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(flight.at(i).t, 5.0f * float(i + 1));
        const Vector3d east = (equatorPoint(1000, 800) - equatorPoint(0, 800)).normalized();
        // A dot product of unit vectors above 0.999 means a deviation of less than about 2.6
        // degrees.
        EXPECT_GT(flight.at(0).direction.dot(east), 0.999) << "looking along the line";
        EXPECT_GT(flight.at(0).up.dot(followSphere().upVector(0.0, 0.0)), 0.999);
        // The caller owns the mode it receives, hence the unique_ptr. Being declared after the
        // path and the line, the mode is destroyed before both. A second request yields null, so
        // callers must keep the first result.
        std::unique_ptr<ControlMode> mode(fly.controlMode());
        EXPECT_NE(mode, nullptr);
        EXPECT_EQ(fly.controlMode(), nullptr) << "handed over once";
    }
    {
        s.speedType = FollowPathSettings::ConstantSpeed;
        s.flightSpeed = 100.0;
        const VertexLine line = eastwardLine(3, 1000.0, 800.0);
        FlyThroughFollowablePath fly(line, nullptr, followSphere());
        ASSERT_NE(fly.flyer(), nullptr);
        // At a height of 800 m the 2 km measure about 2000.25 m, which takes 20.0025 s; the
        // tolerance of 0.01 s leaves room for that.
        EXPECT_NEAR(fly.flyer()->flight()->at(2).t, 20.0f, 0.01f) << "2 km at 100 m/s";
    }
    // One vertex has no segment and so no direction to fly. Construction still succeeds, so the
    // null mode is the sign a caller has to test for.
    const VertexLine single = eastwardLine(1, 1000.0, 800.0);
    FlyThroughFollowablePath none(single, nullptr, followSphere());
    EXPECT_EQ(none.controlMode(), nullptr) << "a single vertex builds nothing";
}
