// Camera paths: the pathPolyline under a cartesian path, cartesian and combined
// paths, the camera-path text file, and the path re-parameterised by flight
// time (its times, its eased lookups and the sections it refuses).
#include "terrain/navigation/CameraPath.h"
#include "terrain/navigation/ReparameterizedCameraPath.h"

#include "tests/CapturedLog.h"

#include <gtest/gtest.h>

#include <ogr_geometry.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace {

const Datum& pathSphere()
{
    return Datum::defaultDatum();
}

PathPolyline* pathPolyline(const std::vector<Vector3d>& points)
{
    auto* line = new PathPolyline(nullptr, pathSphere());
    for (const Vector3d& p : points)
        line->append(p);
    return line;
}

// A straight path along x with targets 5 m to the side.
CartesianPathCameraPath* straightCameraPath(const std::vector<double>& xs, double side = 5.0)
{
    std::vector<Vector3d> positions;
    std::vector<Vector3d> targets;
    for (double x : xs) {
        positions.emplace_back(x, 0.0, 0.0);
        targets.emplace_back(x, side, 0.0);
    }
    return new CartesianPathCameraPath(pathPolyline(positions), pathPolyline(targets));
}

void expectPathNear(const Vector3d& actual, const Vector3d& expected, double tolerance, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

std::unique_ptr<CartesianPathCameraPath> readPathText(const std::string& text, std::string* error = nullptr)
{
    std::istringstream in(text);
    return readCameraPath(in, text.size(), nullptr, pathSphere(), error);
}

// Placements on the sphere's surface a few hundred metres up, heading east
// along the equator, looking ahead.
std::vector<Vector3d> equatorPathPoints(const std::vector<double>& metres, double height)
{
    std::vector<Vector3d> points;
    const double radius = 6378137.0 + height;
    for (double m : metres) {
        const double angle = m / radius;
        points.emplace_back(radius * std::cos(angle), radius * std::sin(angle), 0.0);
    }
    return points;
}

CartesianPathCameraPath* equatorCameraPath(const std::vector<double>& metres, double height)
{
    std::vector<double> ahead;
    for (double m : metres)
        ahead.push_back(m + 1000.0);
    return new CartesianPathCameraPath(pathPolyline(equatorPathPoints(metres, height)), pathPolyline(equatorPathPoints(ahead, height)));
}

} // namespace

TEST(CameraPathTest, WorkedCasesOfThePaths)
{
    // A pathPolyline of one point has length 0 and every distance locates its point.
    {
        std::unique_ptr<PathPolyline> one(pathPolyline({ { 3, 4, 5 } }));
        EXPECT_EQ(one->length(), 0.0);
        int segment = -7;
        double fraction = -7;
        one->locate(12.0, 0, segment, fraction);
        EXPECT_EQ(segment, 0);
        EXPECT_EQ(fraction, 0.0);
    }
    // A 100 m path: 100 and -5 give the last placement, 0 the first.
    {
        std::unique_ptr<CartesianPathCameraPath> path(straightCameraPath({ 0, 40, 100 }));
        EXPECT_EQ(path->length(), 100.0);
        const struct {
            double d;
            double x;
        } cases[] = { { 100, 100 }, { -5, 100 }, { 0, 0 }, { 1e9, 100 }, { 20, 20 }, { 70, 70 } };
        for (const auto& c : cases) {
            const CameraPair pair = path->pairAtDistance(c.d);
            expectPathNear(pair.position, { c.x, 0, 0 }, 1e-9, "position at " + std::to_string(c.d));
            expectPathNear(pair.target, { c.x, 5, 0 }, 1e-9, "target at " + std::to_string(c.d));
        }
    }
    // A 300 m + 700 m combined path answers 450 with the second at 150.
    {
        CombinedCameraPath combined;
        combined.addPath(straightCameraPath({ 0, 300 }));
        combined.addPath(straightCameraPath({ 1000, 1700 }, 9.0));
        EXPECT_EQ(combined.length(), 1000.0);
        EXPECT_EQ(combined.count(), 4);
        const CameraPair pair = combined.pairAtDistance(450);
        expectPathNear(pair.position, { 1150, 0, 0 }, 1e-9, "combined at 450");
        expectPathNear(pair.target, { 1150, 9, 0 }, 1e-9, "combined target at 450");
        // Indices walk across the sub-paths; beyond the end the last.
        expectPathNear(combined.pairAt(2).position, { 1000, 0, 0 }, 0, "index 2");
        expectPathNear(combined.pairAt(17).position, { 1700, 0, 0 }, 0, "index beyond");
        expectPathNear(combined.pairAtDistance(1000).position, { 1700, 0, 0 }, 0, "at the total length");
        // A sub-path added later counts at once.
        combined.addPath(straightCameraPath({ 0, 10 }));
        EXPECT_EQ(combined.length(), 1010.0);
        EXPECT_EQ(combined.count(), 6);
    }
    // Two placements 100 m apart, one section (speed 10, acceleration 5):
    // 2 s up to 10 m/s over the first 10 m, then 90 m at 10 m/s.
    {
        ReparameterizedCameraPath path(straightCameraPath({ 0, 100 }), pathSphere());
        ASSERT_TRUE(path.addSpeedSection(0, 10, 5, 1, false));
        const std::vector<double> times = path.times();
        ASSERT_EQ(times.size(), 2u);
        EXPECT_EQ(times[0], 0.0);
        EXPECT_NEAR(times[1], 11.0, 1e-9);
        EXPECT_NEAR(path.length(), 11.0, 1e-9);
        expectPathNear(path.pairAtDistance(11.0).position, { 100, 0, 0 }, 0, "at the end");
        expectPathNear(path.pairAtDistance(500.0).position, { 100, 0, 0 }, 0, "after the end");
        // Two placements are eased linearly in time.
        expectPathNear(path.pairAtDistance(5.5).position, { 50, 0, 0 }, 1e-9, "half way");
    }
    // The camera-path file of two counts of two points.
    {
        std::string error;
        auto path = readPathText("2 (0, 0, 0) (10, 0, 0)\n2 (0, 5, 0) (10, 5, 0)\n", &error);
        ASSERT_TRUE(path) << error;
        EXPECT_EQ(path->length(), 10.0);
        const CameraPair pair = path->pairAtDistance(5);
        expectPathNear(pair.position, { 5, 0, 0 }, 0, "file path position");
        expectPathNear(pair.target, { 5, 5, 0 }, 0, "file path target");
    }
}

TEST(CameraPathTest, TargetsFollowTheSegmentOfTheEyes)
{
    // The targets are spaced unlike the eyes: they are interpolated with the
    // eyes' segment and fraction, not by their own arc length.
    std::unique_ptr<CartesianPathCameraPath> path(new CartesianPathCameraPath(
        pathPolyline({ { 0, 0, 0 }, { 10, 0, 0 }, { 20, 0, 0 } }), pathPolyline({ { 0, 1, 0 }, { 100, 1, 0 }, { 110, 1, 0 } })));
    expectPathNear(path->pairAtDistance(5).target, { 50, 1, 0 }, 1e-9, "first segment");
    expectPathNear(path->pairAtDistance(15).target, { 105, 1, 0 }, 1e-9, "second segment");
    // Zero-length segments are never the answer.
    std::unique_ptr<PathPolyline> line(pathPolyline({ { 0, 0, 0 }, { 0, 0, 0 }, { 4, 0, 0 } }));
    int segment = 0;
    double fraction = 0;
    line->locate(0, 0, segment, fraction);
    EXPECT_EQ(segment, 1);
    EXPECT_EQ(fraction, 0.0);
    // Measured from a later first segment.
    std::unique_ptr<PathPolyline> three(pathPolyline({ { 0, 0, 0 }, { 10, 0, 0 }, { 30, 0, 0 } }));
    three->locate(5, 1, segment, fraction);
    EXPECT_EQ(segment, 1);
    EXPECT_DOUBLE_EQ(fraction, 0.25);
    // A change of the points drops the cached length.
    EXPECT_EQ(three->length(), 30.0);
    three->append({ 30, 10, 0 });
    EXPECT_EQ(three->length(), 40.0);
}

TEST(CameraPathTest, BuiltPathsHaveATargetForEveryEye)
{
    // Fewer targets are padded with the last one, more are trimmed.
    CartesianPathCameraPath padded(pathPolyline({ { 0, 0, 0 }, { 10, 0, 0 }, { 20, 0, 0 } }), pathPolyline({ { 0, 1, 0 } }));
    ASSERT_EQ(padded.targets().count(), 3);
    expectPathNear(padded.pairAt(2).target, { 0, 1, 0 }, 0, "padded");
    CartesianPathCameraPath trimmed(pathPolyline({ { 0, 0, 0 } }), pathPolyline({ { 0, 1, 0 }, { 5, 1, 0 } }));
    EXPECT_EQ(trimmed.targets().count(), 1);
    // Without any target the eyes look at themselves rather than at nothing.
    CartesianPathCameraPath bare(pathPolyline({ { 7, 0, 0 }, { 9, 0, 0 } }), pathPolyline({}));
    expectPathNear(bare.pairAt(1).target, { 9, 0, 0 }, 0, "no targets");
}

TEST(CameraPathTest, CameraPathFilesInTheFormsTheyAreWrittenIn)
{
    const struct {
        const char* text;
        double length;
    } accepted[] = {
        { "2 (0,0,0) (3,4,0) 2 (0,0,1) (0,0,2)", 5 },
        { "2\n[0, 0, 0]\n[0, 0, 7.5]\n2\n[1,1,1]\n[2,2,2]\n", 7.5 },
        { "  3 ( 0 , 0 , 0 )( 1e3 , 0 , 0 )(1e3,-2e3,0) 3 (0,0,0) (0,0,0) (0,0,0)", 3000 },
        { "0 0", 0 },
    };
    for (const auto& c : accepted) {
        std::string error;
        auto path = readPathText(c.text, &error);
        ASSERT_TRUE(path) << c.text << ": " << error;
        EXPECT_DOUBLE_EQ(path->length(), c.length) << c.text;
    }
}

TEST(CameraPathTest, BrokenCameraPathFilesAreRefusedWithTheReason)
{
    const struct {
        const char* text;
        const char* reason;
    } refused[] = {
        { "", "eye positions: the point count cannot be read" },
        { "two (0,0,0)", "eye positions: the point count cannot be read" },
        { "-1 (0,0,0) (0,0,0)", "eye positions: the point count cannot be read" },
        // A count that the file cannot hold is refused before anything is allocated.
        { "2000000000 (0,0,0)", "eye positions: the point count 2000000000 does not fit in the file" },
        { "99999999999999999999 (0,0,0)", "eye positions: the point count cannot be read" },
        { "2 (0,0,0) (1,x,0) 2 (0,0,0) (0,0,0)", "eye positions: point 2 of 2 cannot be read" },
        { "2 (0,0,0) (1,1,0) 2 (0,0,0) (0,0", "look-at targets: point 2 of 2 cannot be read" },
        { "2 (0,0,0) (1,1,0)", "look-at targets: the point count cannot be read" },
        { "2 (0,0,0) (1,1,0) 1 (0,0,0)", "2 eye positions but 1 look-at targets" },
    };
    for (const auto& c : refused) {
        std::string error;
        EXPECT_FALSE(readPathText(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.reason) << c.text;
    }

    // Through the file: the refusal and a missing file are logged.
    const std::string folder = testing::TempDir();
    const std::string broken = folder + "/broken.campath";
    std::ofstream(broken) << "2 (0,0,0) (1,1";
    testsupport::CapturedLog log(10);
    EXPECT_FALSE(loadCameraPath(broken, nullptr, pathSphere()));
    EXPECT_FALSE(loadCameraPath(folder + "/missing.campath", nullptr, pathSphere()));
    const std::string lines = log.take();
    EXPECT_NE(lines.find("the camera path " + broken + " is refused: eye positions: point 2 of 2 cannot be read"),
        std::string::npos)
        << lines;
    EXPECT_NE(lines.find("cannot open the camera path " + folder + "/missing.campath"), std::string::npos) << lines;

    const std::string good = folder + "/good.campath";
    std::ofstream(good) << "2 (0,0,0) (10,0,0)\n2 (0,5,0) (10,5,0)\n";
    auto path = loadCameraPath(good, nullptr, pathSphere());
    ASSERT_TRUE(path);
    EXPECT_EQ(path->count(), 2);
}

TEST(CameraPathTest, LineStringsCarryLongitudeLatitudeAndTenfoldHeight)
{
    Vector3d a;
    Vector3d b;
    pathSphere().geodeticToCartesian(46.5, 11.25, 1200.0, a);
    pathSphere().geodeticToCartesian(46.75, 11.5, 800.0, b);
    std::unique_ptr<PathPolyline> line(pathPolyline({ a, b }));
    const std::unique_ptr<OGRLineString> ogr = line->toLineString(false);
    ASSERT_EQ(ogr->getNumPoints(), 2);
    EXPECT_NEAR(ogr->getX(0), 11.25, 1e-9);
    EXPECT_NEAR(ogr->getY(0), 46.5, 1e-9);
    EXPECT_NEAR(ogr->getZ(0), 12000.0, 1e-5);
    EXPECT_NEAR(ogr->getX(1), 11.5, 1e-9);
    EXPECT_NEAR(ogr->getZ(1), 8000.0, 1e-5);

    // Shown for inspection: eyes in blue, then targets in red, 3 wide.
    struct Owner : CameraPathGeometryOwner {
        void addPathLine(std::unique_ptr<OGRLineString> l, const float colour[4], float width) override
        {
            lines.push_back({ l->getNumPoints(), colour[0], colour[2], width });
        }
        struct Line {
            int points;
            float red;
            float blue;
            float width;
        };
        std::vector<Line> lines;
    } owner;
    CartesianPathCameraPath path(pathPolyline({ a, b }), pathPolyline({ b, a }));
    ReparameterizedCameraPath timed(new CartesianPathCameraPath(pathPolyline({ a }), pathPolyline({ b })), pathSphere());
    CombinedCameraPath both;
    both.addPath(new CartesianPathCameraPath(pathPolyline({ a, b }), pathPolyline({ b, a })));
    both.addPath(new ReparameterizedCameraPath(new CartesianPathCameraPath(pathPolyline({ a }), pathPolyline({ b })), pathSphere()));
    both.exportGeometry(&owner);
    ASSERT_EQ(owner.lines.size(), 4u);
    EXPECT_EQ(owner.lines[0].blue, 1.0f);
    EXPECT_EQ(owner.lines[1].red, 1.0f);
    EXPECT_EQ(owner.lines[0].points, 2);
    EXPECT_EQ(owner.lines[3].points, 1);
    EXPECT_EQ(owner.lines[2].width, 3.0f);
}

TEST(CameraPathTest, SectionsThatWouldNeverEndAreRefused)
{
    const struct {
        double speed;
        double acceleration;
        double angularSpeed;
    } refused[] = { { 0, 5, 1 }, { -10, 5, 1 }, { 10, 0, 1 }, { 10, -1, 1 }, { 10, 5, 0 }, { 10, 5, -0.5 },
        { std::nan(""), 5, 1 }, { 10, std::nan(""), 1 } };
    for (const auto& c : refused) {
        ReparameterizedCameraPath path(straightCameraPath({ 0, 100, 250 }), pathSphere());
        testsupport::CapturedLog log(10);
        EXPECT_FALSE(path.addSpeedSection(0, c.speed, c.acceleration, c.angularSpeed, false));
        EXPECT_NE(log.take().find("refused"), std::string::npos);
        EXPECT_TRUE(path.sections().empty());
        // Without sections the flight goes at the neutral 1 m/s.
        EXPECT_TRUE(std::isfinite(path.length()));
        EXPECT_GT(path.length(), 200.0);
    }
    // A speed below the braking floor still gives a finite flight.
    ReparameterizedCameraPath slow(straightCameraPath({ 0, 100 }), pathSphere());
    ASSERT_TRUE(slow.addSpeedSection(0, 0.005, 1, 1, false));
    EXPECT_TRUE(std::isfinite(slow.length()));
    EXPECT_GT(slow.length(), 100.0 / 0.01 - 1.0);
}

TEST(CameraPathTest, FlightTimesFollowTheSectionsAndTheTurns)
{
    // A faster section at 100 m: 1 m/s could not become 20 m/s by then at
    // 1 m/s^2, so the flight speeds up towards 20 from the start (10 s for
    // the first 50 m, sqrt(200) s for 100 m), then at 2 m/s^2 up to 20 m/s
    // (50 m) and cruises the remaining 1950 m.
    {
        ReparameterizedCameraPath path(straightCameraPath({ 0, 50, 100, 2100 }), pathSphere());
        ASSERT_TRUE(path.addSpeedSection(0, 1, 1, 1, false));
        ASSERT_TRUE(path.addSpeedSection(100, 20, 2, 1, false));
        const std::vector<double> t = path.times();
        ASSERT_EQ(t.size(), 4u);
        EXPECT_NEAR(t[1], 10.0, 1e-9);
        EXPECT_NEAR(t[2], std::sqrt(200.0), 1e-9);
        EXPECT_NEAR(t[3] - t[2], (20.0 - std::sqrt(200.0)) / 2.0 + 1950.0 / 20.0, 1e-9);
    }
    // A section slower than the one before: the flight slows down in time
    // to enter it at its speed.
    {
        ReparameterizedCameraPath path(straightCameraPath({ 0, 1000, 1100, 2100 }), pathSphere());
        ASSERT_TRUE(path.addSpeedSection(0, 40, 4, 1, false));
        ASSERT_TRUE(path.addSpeedSection(1100, 5, 4, 1, false));
        const std::vector<double> t = path.times();
        // At 40 m/s the 100 m before the slow section would take 2.5 s;
        // the flight starts braking there (the look-ahead acts at segment
        // starts, so it enters the section at 40 - 4 x (10 - sqrt(50))
        // m/s) and brakes on to 5 m/s within the last 1000 m.
        EXPECT_NEAR(t[2] - t[1], 10.0 - std::sqrt(50.0), 1e-9);
        const double entry = 40.0 - 4.0 * (10.0 - std::sqrt(50.0));
        const double braking = (entry - 5.0) / 4.0;
        const double brakingDistance = (entry * entry - 25.0) / 8.0;
        EXPECT_NEAR(t[3] - t[2], braking + (1000.0 - brakingDistance) / 5.0, 1e-9);
    }
    // A turn of 90 degrees over a metre at 0.5 rad/s takes pi seconds.
    {
        std::unique_ptr<CartesianPathCameraPath> cartesian(new CartesianPathCameraPath(
            pathPolyline({ { 0, 0, 0 }, { 1, 0, 0 } }), pathPolyline({ { 10, 0, 0 }, { 1, 10, 0 } })));
        ReparameterizedCameraPath path(cartesian.release(), pathSphere());
        ASSERT_TRUE(path.addSpeedSection(0, 10, 5, 0.5, false));
        EXPECT_NEAR(path.length(), M_PI, 1e-9);
    }
    // The speed curve scales height-dependent sections: slow near the
    // ground, full speed high up (default curve: 0.1 below 1000 m, 1 above
    // 10000 m).
    {
        const double low = [] {
            ReparameterizedCameraPath path(equatorCameraPath({ 0, 10000 }, 500), pathSphere());
            path.addSpeedSection(0, 100, 1e6, 1, true);
            return path.length();
        }();
        const double high = [] {
            ReparameterizedCameraPath path(equatorCameraPath({ 0, 10000 }, 20000), pathSphere());
            path.addSpeedSection(0, 100, 1e6, 1, true);
            return path.length();
        }();
        EXPECT_NEAR(low, 1000.0, 1.0);
        EXPECT_NEAR(high, 100.0, 1.0);
    }
}

TEST(CameraPathTest, TimedLookupsMoveForwardWithinEachSegment)
{
    // Uneven placements and speeds: at every time the eye lies between the
    // placements of its segment and never goes back.
    ReparameterizedCameraPath path(straightCameraPath({ 0, 10, 15, 60, 61, 200, 400, 420 }), pathSphere());
    ASSERT_TRUE(path.addSpeedSection(0, 10, 3, 1, false));
    ASSERT_TRUE(path.addSpeedSection(150, 30, 4, 1, false));
    const std::vector<double> times = path.times();
    double previous = -1.0;
    for (double t = 0.0; t <= path.length() + 1.0; t += path.length() / 997.0) {
        const CameraPair pair = path.pairAtDistance(t);
        ASSERT_TRUE(std::isfinite(pair.position.x)) << t;
        EXPECT_GE(pair.position.x, previous - 1e-9) << "at " << t;
        previous = pair.position.x;
        EXPECT_DOUBLE_EQ(pair.target.x, pair.position.x);
    }
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(path.pairAtDistance(times[i]).position.x, path.pairAt(static_cast<int>(i)).position.x, 1e-9)
            << "placement " << i;

    // Placements reached at the same time (a repeated, non-turning
    // placement) are not used as neighbours: the lookups stay finite and on
    // the segment.
    ReparameterizedCameraPath repeated(straightCameraPath({ 0, 50, 50, 100, 150 }), pathSphere());
    ASSERT_TRUE(repeated.addSpeedSection(0, 10, 5, 1, false));
    const std::vector<double> rt = repeated.times();
    ASSERT_EQ(rt[1], rt[2]);
    for (double t = 0.0; t <= repeated.length(); t += 0.25) {
        const double x = repeated.pairAtDistance(t).position.x;
        ASSERT_TRUE(std::isfinite(x)) << t;
        EXPECT_GE(x, 0.0);
        EXPECT_LE(x, 150.0);
    }
}

TEST(CameraPathTest, TheEasingCubicPassesThroughItsPoints)
{
    const struct {
        double b, c, d, e;
    } cases[] = { { -1, -1, 2, 2 }, { -0.5, -0.8, 1.7, 2.9 }, { -2, -1, 3, 2.5 } };
    for (const auto& c : cases) {
        EXPECT_NEAR(ReparameterizedCameraPath::cubicThrough(c.b, c.c, c.d, c.e, 0.0), 0.0, 1e-12);
        EXPECT_NEAR(ReparameterizedCameraPath::cubicThrough(c.b, c.c, c.d, c.e, 1.0), 1.0, 1e-12);
        EXPECT_NEAR(ReparameterizedCameraPath::cubicThrough(c.b, c.c, c.d, c.e, c.b), c.c, 1e-9);
        EXPECT_NEAR(ReparameterizedCameraPath::cubicThrough(c.b, c.c, c.d, c.e, c.d), c.e, 1e-9);
    }
    // Points on a line give the line.
    EXPECT_NEAR(ReparameterizedCameraPath::cubicThrough(-1, -1, 2, 2, 0.3), 0.3, 1e-12);
    // Points that fix nothing give no number (the lookup then holds the start).
    EXPECT_TRUE(std::isnan(ReparameterizedCameraPath::cubicThrough(1, 1, 2, 2, 0.5)));
}
