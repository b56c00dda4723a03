// The tracker chart's time axis mapped onto the track: the camera path
// built at the tracker's distance and angle with the FOLLOW_PATH keys given
// back afterwards, the camera-path parameter of a time, the camera placed
// by a marker move, and tracks that give no path (no line, one position, no
// camera controller). Without a display: the camera controller has no view,
// its mode answers an analytic relief's collisions.

#include "terrain/search/tracker/SpotHeightProfileData.h"
#include "terrain/search/tracker/SHPSpotFile.h"
#include "terrain/search/tracker/SHPSpotPorts.h"

#include "config/INIFile.h"
#include "engine/geo/Datum.h"
#include "engine/geo/UTMInverseTable.h"
#include "engine/gl/Camera.h"
#include "shapelib/SHPLineString.h"
#include "shapelib/SHPPoint.h"
#include "terrain/navigation/CameraPath.h"
#include "terrain/navigation/ControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/search/MapItem.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/AnalyticCollision.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace spotprofiletest {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A gentle valley floor rising to the east, metres.
double valley(double, double lon)
{
    return 900.0 + 400.0 * (lon - 11.0);
}

GeodCoordd geographic(double easting, double northing)
{
    GeodCoordd g;
    EXPECT_TRUE(utmToLatLon(easting, northing, 32, false, g));
    return g;
}

// Holds the camera where it is put and remembers the last view it was given.
class RecordingMode : public ControlMode {
public:
    explicit RecordingMode(CollisionInfo* collision)
        : m_collision(collision)
    {
    }
    std::string name() const override { return "NM_POI"; }
    void updateCamera() override { }
    void setCameraView(
        double ex, double ey, double ez, double tx, double ty, double tz, double ux, double uy, double uz) override
    {
        eye = Vector3d(ex, ey, ez);
        target = Vector3d(tx, ty, tz);
        up = Vector3d(ux, uy, uz);
        ++views;
        controller()->getCamera()->setLookAt(eye, target, up);
    }
    CollisionInfo* collisionInfo() override { return m_collision; }

    Vector3d eye, target, up;
    int views = 0;

private:
    CollisionInfo* m_collision;
};

// A track line through positions on the valley floor, the camera controller
// with its camera and the recording mode.
class SpotTrack : public testing::Test {
protected:
    SpotTrack()
    {
        testsupport::qtApplication();
        controller.setCamera(&camera);
        mode = new RecordingMode(&collision);
        controller.addMode(mode);
        controller.setMode(mode, false, false);
        const Vector3d start = datum.toCartesian(geographic(595000.0, 5195000.0), 4000.0);
        camera.setLookAt(start, datum.toCartesian(geographic(600000.0, 5202500.0), 1000.0), Vector3d(0, 0, 1));
    }
    ~SpotTrack() override
    {
        // The track line is kept out of the layer; it goes before the
        // positions it lists.
        delete track;
        for (shp::SHPObject* object : points) {
            layer.removeObject(object);
            delete object;
        }
    }

    // Positions west to east along northing 5202500, one per easting; the
    // track line lists them in that order.
    void makeTrack(const std::vector<double>& eastings)
    {
        auto linePort = std::make_unique<SHPLineSpotDataPort>(&layer, nullptr);
        SHPLineSpotDataPort* line = linePort.get();
        track = new shp::SHPLineString(&layer, line);
        track->takePort(std::move(linePort));
        for (const double easting : eastings) {
            const GeodCoordd g = geographic(easting, 5202500.0);
            items.push_back(std::make_unique<GeoDataImport::MapItem>());
            positions.push_back(std::make_unique<std::array<float, 3>>(
                std::array<float, 3> { float(g.lon), float(g.lat), float(valley(g.lat, g.lon)) }));
            auto port = std::make_unique<SHPObjectSpotDataPort>(
                &layer, items.back().get(), positions.back()->data(), std::int32_t(points.size() + 1));
            SHPObjectSpotDataPort* raw = port.get();
            auto* object = new shp::SHPPoint(&layer, raw);
            object->takePort(std::move(port));
            layer.addObject(object);
            points.push_back(object);
            line->linePort()->append(raw->pointPort());
        }
    }
    // The scene point of a position on the valley floor.
    Vector3d groundAt(double easting) const
    {
        const GeodCoordd g = geographic(easting, 5202500.0);
        return datum.toCartesian(g, valley(g.lat, g.lon));
    }
    // The eye's distance from the looked-at point, and its elevation above
    // the horizon there (degrees).
    void distanceAndAngle(const CameraPair& pair, double& distance, double& angle) const
    {
        const Vector3d d = pair.position - pair.target;
        distance = d.length();
        const GeodCoordd g = datum.toGeodetic(pair.target);
        angle = std::asin(d.normalized().dot(datum.upVector(g.lat, g.lon))) * 180.0 / kPi;
    }

    configtest::IniScope ini;
    QtCamController controller { nullptr, "camcontroller", nullptr };
    const Datum datum = controller.datum();
    const Vector3d centre = datum.toCartesian(geographic(600000.0, 5202500.0), 0.0);
    navtest::AnalyticCollision collision { valley, datum, centre, 60000.0 };
    Camera camera;
    RecordingMode* mode = nullptr;
    SHPSpotFile layer { nullptr };
    std::vector<std::unique_ptr<GeoDataImport::MapItem>> items;
    std::vector<std::unique_ptr<std::array<float, 3>>> positions;
    std::vector<shp::SHPObject*> points;
    shp::SHPObject* track = nullptr;
};

// Two days: three positions on the first, two on the second (days from the
// first midnight).
const std::vector<double> kEastings { 597000.0, 598000.0, 599000.0, 601000.0, 603000.0 };
const std::vector<double> kTimes { 8.0 / 24, 10.0 / 24, 12.0 / 24, 1.0 + 9.0 / 24, 1.0 + 11.0 / 24 };

TEST_F(SpotTrack, TheCameraPathParameterOfATime)
{
    makeTrack(kEastings);
    SpotHeightProfileData profile(track, FlightHelpFunctions(&controller), kTimes);
    ASSERT_NE(profile.getCameraPath(), nullptr);
    EXPECT_EQ(profile.getCameraPath(), profile.getCameraPath()) << "built once";
    const std::vector<double>& p = profile.cameraParameter();
    ASSERT_EQ(p.size(), kTimes.size()) << "one parameter per position";
    for (std::size_t i = 1; i < p.size(); ++i)
        EXPECT_GT(p[i], p[i - 1]) << i;

    struct Case {
        const char* what;
        double time;
        double expected;
    };
    for (const Case& c : {
             Case { "before the first position: the start", 0.1, p[0] },
             Case { "long before", -30.0, p[0] },
             Case { "at the first position", kTimes[0], p[0] },
             Case { "at a middle position", kTimes[2], p[2] },
             Case { "halfway between the first two", (kTimes[0] + kTimes[1]) / 2, (p[0] + p[1]) / 2 },
             Case { "a quarter into the night", kTimes[2] + (kTimes[3] - kTimes[2]) / 4, 0.75 * p[2] + 0.25 * p[3] },
             Case { "at the last position", kTimes[4], p[4] },
             Case { "after the last position: the end", 1.9, p[4] },
             Case { "no number", std::nan(""), p[0] },
         }) {
        EXPECT_NEAR(profile.cameraPathParameter(c.time), c.expected, 1e-3 * (1.0 + std::fabs(c.expected))) << c.what;
    }
}

TEST_F(SpotTrack, ThePathKeepsTheTrackersDistanceAndAngleAndGivesTheKeysBack)
{
    makeTrack(kEastings);
    // Keys of the user's or the scene's, and one left out.
    ini.set("FOLLOW_PATH/VIEW_DISTANCE", "700");
    ini.set("FOLLOW_PATH/MIN_SLIDER_DISTANCE", "${LOW}");
    ini.set("LOW", "200");
    ini.set("FOLLOW_PATH/MAX_SLIDER_DISTANCE", "5000");
    ini.set("FOLLOW_PATH/MAX_DISTANCE_ANGLE", "60");
    const INIFile::EntryMap before = INIFile::instance().entries();

    struct Setting {
        const char* distance;
        const char* angle;
        double expectedDistance, expectedAngle;
    };
    for (const Setting& s : { Setting { nullptr, nullptr, 2000.0, 50.0 }, Setting { "3000", "30", 3000.0, 30.0 } }) {
        if (s.distance) {
            ini.set("SPOTFINDER/LOOKAT_POSITION_DISTANCE", s.distance);
            ini.set("SPOTFINDER/LOOKAT_POSITION_ANGLE", s.angle);
        }
        SpotHeightProfileData profile(track, FlightHelpFunctions(&controller), kTimes);
        CartesianPathCameraPath* path = profile.getCameraPath();
        ASSERT_NE(path, nullptr);
        // Along the first day's walk, away from the path's ends.
        for (const double time : { kTimes[1], (kTimes[1] + kTimes[2]) / 2 }) {
            double distance = 0.0, angle = 0.0;
            distanceAndAngle(path->pairAtDistance(profile.cameraPathParameter(time)), distance, angle);
            EXPECT_NEAR(distance, s.expectedDistance, 0.05 * s.expectedDistance) << time;
            EXPECT_NEAR(angle, s.expectedAngle, 2.0) << time;
        }
        if (s.distance) {
            INIFile::instance().erase("SPOTFINDER/LOOKAT_POSITION_DISTANCE");
            INIFile::instance().erase("SPOTFINDER/LOOKAT_POSITION_ANGLE");
        }
        EXPECT_EQ(INIFile::instance().entries(), before) << "the FOLLOW_PATH keys as they were";
        EXPECT_FALSE(INIFile::instance().hasKey("FOLLOW_PATH/MIN_DISTANCE_ANGLE")) << "still absent";
    }
}

TEST_F(SpotTrack, AMarkerMovePlacesTheCameraOnTheTrack)
{
    makeTrack(kEastings);
    const Vector3d before = camera.getPosition();
    const GeodCoordd under = datum.toGeodetic(before);
    FlightHelpFunctions flights(&controller);
    const double halfway = (kTimes[0] + kTimes[1]) / 2;
    ASSERT_TRUE(SpotHeightProfileData::placeCamera(track, flights, kTimes, halfway));
    ASSERT_EQ(mode->views, 1);
    // Looking at the track halfway between the first two positions, from
    // 2000 m at 50 degrees.
    const Vector3d expected = (groundAt(kEastings[0]) + groundAt(kEastings[1])) * 0.5;
    EXPECT_LT((mode->target - expected).length(), 150.0);
    double distance = 0.0, angle = 0.0;
    distanceAndAngle({ mode->eye, mode->target }, distance, angle);
    EXPECT_NEAR(distance, 2000.0, 100.0);
    EXPECT_NEAR(angle, 50.0, 2.0);
    // Up as the ellipsoid's where the camera was.
    const Vector3d up = datum.upVector(under.lat, under.lon);
    EXPECT_NEAR(mode->up.dot(up), 1.0, 1e-9);
    EXPECT_EQ(camera.getPosition(), mode->eye);

    // The ends.
    ASSERT_TRUE(SpotHeightProfileData::placeCamera(track, flights, kTimes, -1.0));
    const Vector3d start = mode->target;
    ASSERT_TRUE(SpotHeightProfileData::placeCamera(track, flights, kTimes, 5.0));
    const Vector3d end = mode->target;
    EXPECT_LT((start - groundAt(kEastings.front())).length(), 250.0);
    EXPECT_LT((end - groundAt(kEastings.back())).length(), 250.0);
}

TEST_F(SpotTrack, TracksWithoutAPathLeaveTheCameraAlone)
{
    FlightHelpFunctions flights(&controller);
    const Vector3d before = camera.getPosition();

    // No track line.
    SpotHeightProfileData none(nullptr, flights, kTimes);
    EXPECT_EQ(none.getCameraPath(), nullptr);
    EXPECT_FLOAT_EQ(none.cameraPathParameter(0.5), 0.0f);
    EXPECT_FALSE(SpotHeightProfileData::placeCamera(nullptr, flights, kTimes, 0.5));

    // A line of no positions, then of one.
    makeTrack({});
    EXPECT_FALSE(SpotHeightProfileData::placeCamera(track, flights, {}, 0.5));
    delete track;
    track = nullptr;
    makeTrack({ 600000.0 });
    SpotHeightProfileData one(track, flights, { 0.5 });
    EXPECT_EQ(one.getCameraPath(), nullptr);
    EXPECT_TRUE(one.cameraParameter().empty());
    EXPECT_FLOAT_EQ(one.cameraPathParameter(0.5), 0.0f);
    EXPECT_FALSE(SpotHeightProfileData::placeCamera(track, flights, { 0.5 }, 0.5));
    EXPECT_EQ(mode->views, 0);
    EXPECT_EQ(camera.getPosition(), before);
}

TEST_F(SpotTrack, WithoutACameraControllerThereIsNoPath)
{
    makeTrack(kEastings);
    const INIFile::EntryMap before = INIFile::instance().entries();
    FlightHelpFunctions noController(nullptr);
    SpotHeightProfileData profile(track, noController, kTimes);
    EXPECT_EQ(profile.getCameraPath(), nullptr);
    EXPECT_FALSE(SpotHeightProfileData::placeCamera(track, noController, kTimes, 0.5));
    EXPECT_EQ(mode->views, 0);
    EXPECT_EQ(INIFile::instance().entries(), before);
}

TEST_F(SpotTrack, TimesThatDoNotSpreadGiveTheEndsWithoutDividingByZero)
{
    makeTrack(kEastings);
    FlightHelpFunctions flights(&controller);
    // All at one time: before it the start, from it on the end.
    const std::vector<double> same(kEastings.size(), 0.5);
    SpotHeightProfileData profile(track, flights, same);
    ASSERT_NE(profile.getCameraPath(), nullptr);
    const std::vector<double>& p = profile.cameraParameter();
    EXPECT_FLOAT_EQ(profile.cameraPathParameter(0.4), float(p.front()));
    EXPECT_FLOAT_EQ(profile.cameraPathParameter(0.5), float(p.back()));
    EXPECT_FLOAT_EQ(profile.cameraPathParameter(0.6), float(p.back()));
    // Times of fewer positions than the line has: only those count.
    SpotHeightProfileData fewer(track, flights, { 0.2, 0.3 });
    ASSERT_NE(fewer.getCameraPath(), nullptr);
    EXPECT_FLOAT_EQ(fewer.cameraPathParameter(0.9), float(fewer.cameraParameter()[1]));
    EXPECT_TRUE(std::isfinite(fewer.cameraPathParameter(0.25)));
    // Two equal times among others.
    SpotHeightProfileData pair(track, flights, { 0.1, 0.2, 0.2, 0.3, 0.4 });
    ASSERT_NE(pair.getCameraPath(), nullptr);
    const std::vector<double>& q = pair.cameraParameter();
    EXPECT_FLOAT_EQ(pair.cameraPathParameter(0.2), float(q[2]));
    EXPECT_NEAR(pair.cameraPathParameter(0.25), (q[2] + q[3]) / 2, 1e-3 * q[3]);
    // No times at all.
    SpotHeightProfileData timeless(track, flights, {});
    ASSERT_NE(timeless.getCameraPath(), nullptr);
    EXPECT_FLOAT_EQ(timeless.cameraPathParameter(0.5), 0.0f);
}

} // namespace
} // namespace spotprofiletest
