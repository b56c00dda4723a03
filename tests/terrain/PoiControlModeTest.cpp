// The POI mode and the fly-to modes over analytic terrain (a flat plain at
// 200 m with a 2700 m hill 3 km east of the POI): zoom, pan and pitch
// limits, the heading convention, the lift over the hill, degenerate views
// that must not put a NaN into the camera, the north alignment, a 20 km
// fly-to and a direction flight that ends with a roll. Frames run with a
// fixed 40 ms time step.
#include "terrain/navigation/PoiControlMode.h"

#include "engine/gl/Camera.h"
#include "engine/heights/TerrainException.h"
#include "terrain/navigation/FlyToControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/AbstractTerrainEngineWidget.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/AnalyticCollision.h"
#include "tests/terrain/FixedStepWidget.h"
#include "tests/terrain/NavigationTestSupport.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <memory>

namespace poicontrolmodetest {

namespace {

using navtest::at;
using navtest::kLat0;
using navtest::kLon0;
using navtest::kPi;
using navtest::offsetOf;

double terrain(double lat, double lon)
{
    return navtest::hillTerrain(lat, lon, 3000.0, 0.0);
}

class PoiModeTest : public navtest::FixedStepWorld {
protected:
    PoiModeTest()
        : FixedStepWorld("MOUSE", terrain, 200000.0, 100000.0)
    {
    }

    // Makes a POI mode (read from the keys set so far) current.
    PoiControlMode* makeMode()
    {
        auto* mode = new PoiControlMode(&cameraCollision, &poiCollision);
        controller->addMode(mode);
        controller->setMode(mode, false, false); // camera at the origin: no fly-in
        EXPECT_EQ(controller->currentMode(), mode);
        return mode;
    }
    void view(const Vector3d& eye, const Vector3d& centre)
    {
        const GeodCoordd g = datum().toGeodetic(eye);
        const Vector3d up = datum().upVector(g.lat, g.lon);
        controller->setCameraView(eye.x, eye.y, eye.z, centre.x, centre.y, centre.z, up.x, up.y, up.z);
    }
    void frame(int axis = -1, float value = 0.0f)
    {
        device.next = InputRecord();
        if (axis >= 0)
            device.next.axes[axis] = value;
        controller->update();
    }
};

TEST_F(PoiModeTest, ConstructionNeedsBothCollisionObjects)
{
    try {
        PoiControlMode mode(&cameraCollision, nullptr);
        FAIL();
    } catch (const TerrainException& e) {
        EXPECT_STREQ(e.what(), "No Collision Info Object supplied!");
        EXPECT_FALSE(e.generic());
    }
    EXPECT_THROW(PoiControlMode(nullptr, &poiCollision), TerrainException);
    EXPECT_THROW(FlyToControlMode(nullptr, Vector3d(), 0, 0, 0), TerrainException);
}

TEST(MaxPitchFunction, ConstantAndHeightDependent)
{
    const double d = kPi / 180.0;
    LinearMaxPitchFunction linear(2000.0, 10000.0, 90 * d, 60 * d);
    const struct {
        double height, degrees;
    } cases[] = { { 0.0, 90 }, { 2000.0, 90 }, { 6000.0, 75 }, { 10000.0, 60 }, { 50000.0, 60 } };
    for (const auto& c : cases)
        EXPECT_NEAR(linear.maxPitch(c.height), c.degrees * d, 1e-12) << c.height;
    EXPECT_EQ(ConstantMaxPitchFunction(1.25).maxPitch(1e6), 1.25);
}

TEST_F(PoiModeTest, SetCameraViewStoresTheStateOnTheGround)
{
    PoiControlMode* mode = makeMode();
    // The centre is given 300 m above the plain: it is put onto the ground.
    view(point(0, -4000, 3200), point(0, 0, 500));
    EXPECT_NEAR(mode->poiHeight(), 200.0, 0.01);
    EXPECT_NEAR(mode->cameraHeight(), 3200.0, 1e-6);
    EXPECT_NEAR(mode->distance(), 5000.0, 1.0);
    // Looking north; heading pi.
    EXPECT_NEAR(mode->headingAngle(), kPi, 1e-4);
}

TEST_F(PoiModeTest, ZoomStopsAtTheDistanceLimits)
{
    PoiControlMode* mode = makeMode();
    view(point(0, -4000, 3200), point(0, 0, 200));
    const Vector3d poi = point(0, 0, 200);
    frame(2, 1e6f);
    EXPECT_NEAR(mode->distance(), 10000.0, 0.5);
    EXPECT_NEAR((camera.getPosition() - poi).length(), 10000.0, 0.5);
    frame(2, 1e6f); // at the limit: stays
    EXPECT_NEAR(mode->distance(), 10000.0, 0.5);
    // The direction to the POI is kept while zooming.
    EXPECT_NEAR(mode->pitchAngle(), std::atan2(4000.0, 3000.0), 2e-3);
    frame(2, -1e6f);
    EXPECT_NEAR(mode->distance(), 1000.0, 0.5);
    frame(2, -1e6f);
    EXPECT_NEAR((camera.getPosition() - poi).length(), 1000.0, 0.5);
    expectCameraFinite();

    // A vertical move that would leave the distance range is dropped whole.
    const double before = mode->cameraHeight();
    frame(6, -1e6f);
    EXPECT_NEAR(mode->cameraHeight(), before, 1e-6);
    frame(6, 100.0f);
    EXPECT_GT(mode->cameraHeight(), before + 5.0);
}

TEST_F(PoiModeTest, PitchStaysWithinItsLimits)
{
    ini.set("NM_POI/MIN_PITCH", "10");
    ini.set("NM_POI/MAX_PITCH", "70");
    PoiControlMode* mode = makeMode();
    view(point(0, -4000, 3200), point(0, 0, 200));
    const double d = kPi / 180.0;
    EXPECT_NEAR(mode->pitchAngle(), 53.13 * d, 1e-3);
    frame(3, 1e4f);
    EXPECT_NEAR(mode->pitchAngle(), 70 * d, 1.5e-3);
    EXPECT_NEAR(mode->distance(), 5000.0, 2.0);
    frame(3, 1e4f);
    EXPECT_NEAR(mode->pitchAngle(), 70 * d, 1.5e-3);
    // However large the input, one frame turns by a bounded angle: the
    // minimum is reached over a few frames.
    frame(3, -1e4f);
    EXPECT_GT(mode->pitchAngle(), 69.9 * d - 0.5 - 1e-3);
    frame(3, -1e4f);
    frame(3, -1e4f);
    EXPECT_NEAR(mode->pitchAngle(), 10 * d, 1.5e-3);
    // Small steps move the pitch both ways.
    frame(3, 0.2f);
    EXPECT_GT(mode->pitchAngle(), 10 * d + 1e-3);
    // The heading is unchanged by pitching, and the camera never rolls.
    EXPECT_NEAR(mode->headingAngle(), kPi, 1e-3);
    EXPECT_NEAR(camera.getRightVector().dot(datum().upVector(kLat0, kLon0)), 0.0, 1e-3);
}

TEST_F(PoiModeTest, HeadingConventionAndYaw)
{
    PoiControlMode* mode = makeMode();
    // Looking east: the camera west of the POI.
    view(point(-4000, 0, 3200), point(0, 0, 200));
    EXPECT_NEAR(mode->headingAngle(), 3 * kPi / 2, 1e-3);
    view(point(4000, 0, 3200), point(0, 0, 200));
    EXPECT_NEAR(mode->headingAngle(), kPi / 2, 1e-3);
    view(point(0, 4000, 3200), point(0, 0, 200));
    const double south = mode->headingAngle();
    EXPECT_TRUE(south < 1e-3 || south > 2 * kPi - 1e-3) << south;

    // Yaw turns the camera about the POI at the same distance and pitch.
    view(point(0, -4000, 3200), point(0, 0, 200));
    const double pitch = mode->pitchAngle();
    for (int i = 0; i < 5; ++i)
        frame(5, 0.3f);
    EXPECT_GT(std::fabs(mode->headingAngle() - kPi), 0.1);
    EXPECT_NEAR(mode->pitchAngle(), pitch, 1e-3);
    EXPECT_NEAR(mode->distance(), 5000.0, 2.0);
    EXPECT_NEAR(mode->poiPosition().lat, kLat0, 1e-9);
}

TEST_F(PoiModeTest, PanMovesPoiAndCameraTogether)
{
    PoiControlMode* mode = makeMode();
    view(point(-1000, -4000, 3200), point(-1000, 0, 200));
    frame(1, 0.01f);
    double east = 0, north = 0;
    offsetOf(mode->poiPosition(), east, north);
    EXPECT_GT(north, 100.0); // forward is north
    EXPECT_NEAR(east, -1000.0, 1.0);
    double cameraEast = 0, cameraNorth = 0;
    offsetOf(mode->cameraPosition(), cameraEast, cameraNorth);
    EXPECT_NEAR(cameraNorth - north, -4000.0, 2.0);
    frame(0, 0.01f);
    double east2 = 0, north2 = 0;
    offsetOf(mode->poiPosition(), east2, north2);
    EXPECT_GT(east2, east + 100.0); // right is east
    EXPECT_NEAR(north2, north, 1.0);

    // Straight above the POI, forward follows the camera's up vector on
    // screen (north here).
    view(point(-1000, 0, 5200), point(-1000, 0, 200));
    EXPECT_TRUE(finite(camera.getUpVector()));
    const Vector3d screenUp = camera.getUpVector();
    frame(1, 0.01f);
    offsetOf(mode->poiPosition(), east, north);
    const Vector3d moved = datum().toCartesian(mode->poiPosition(), 0.0) - datum().toCartesian(at(-1000, 0), 0.0);
    EXPECT_GT(moved.normalized().dot(screenUp), 0.99);
    expectCameraFinite();
}

TEST_F(PoiModeTest, CameraBelowTheTerrainIsLiftedAboutThePoi)
{
    PoiControlMode* mode = makeMode();
    // POI on the plain at the foot of the hill; the camera inside the hill
    // east of it, 2500 m away.
    const Vector3d poi = point(500, 0, 200);
    const Vector3d eye = point(3000, 0, 600);
    view(eye, poi);
    const double distance = (eye - poi).length();
    frame();
    const Vector3d lifted = camera.getPosition();
    const double minimum = cameraCollision.minimumHeight(lifted, true);
    EXPECT_GE(height(lifted), minimum - 0.02);
    EXPECT_LT(height(lifted), minimum + 50.0); // lifted just enough...
    EXPECT_NEAR((lifted - poi).length(), distance, 1.0); // ...about the POI
    double east = 0, north = 0;
    offsetOf(datum().toGeodetic(lifted), east, north);
    EXPECT_NEAR(north, 0.0, 1.0); // in the vertical plane of the view
    EXPECT_LT(east, 3000.0);
    EXPECT_GT(east, 500.0);
    EXPECT_NEAR(mode->cameraHeight(), height(lifted), 1e-3);

    // Pitching toward the horizon into the hill is resolved the same way.
    view(point(500, -2500, 1800), poi);
    for (int i = 0; i < 20; ++i)
        frame(5, 0.3f);
    for (int i = 0; i < 20; ++i) {
        frame(3, 0.2f);
        EXPECT_GE(height(camera.getPosition()), cameraCollision.minimumHeight(camera.getPosition(), true) - 0.02);
    }
    expectCameraFinite();
}

TEST_F(PoiModeTest, DegenerateViewsNeverPutANaNIntoTheCamera)
{
    PoiControlMode* mode = makeMode();
    // Before any view: the state is all zeros.
    frame(3, 0.5f);
    expectCameraFinite();
    // Eye on the POI.
    const Vector3d poi = point(-1000, 0, 200);
    camera.setLookAt(point(-1000, -4000, 3000), poi, Vector3d(0, 0, 1));
    mode->storeViewState(poi, poi);
    for (int axis : { -1, 0, 1, 2, 3, 5, 6 }) {
        frame(axis, 0.5f);
        expectCameraFinite();
        EXPECT_TRUE(std::isfinite(mode->distance()));
        EXPECT_TRUE(std::isfinite(mode->cameraHeight()));
    }
    // Eye straight above the POI, before and after the start camera.
    view(point(-1000, 0, 4200), poi);
    for (int axis : { -1, 0, 1, 2, 3, 5, 6 }) {
        frame(axis, 0.5f);
        expectCameraFinite();
    }
    controller->applyStartCamera(); // no start keys: the widget's pose, all zeros
    frame(3, 0.5f);
    expectCameraFinite();
    EXPECT_TRUE(std::isfinite(mode->cameraHeight()));
}

TEST_F(PoiModeTest, FlyToTwentyKilometresEndsAtItsDistanceBelowTheClimbLimit)
{
    ini.set("NM_FLYTO/MAX_CLIMB_HEIGHT", "2500");
    PoiControlMode* mode = makeMode();
    view(point(0, -4000, 1200), point(0, 0, 200));
    const GeodCoordd target = at(0, 16000);
    controller->flyTo(target, 500.0, 1000.0, 0, nullptr);
    ASSERT_EQ(controller->currentModeName(), "NM_FLYTO");
    auto* flight = dynamic_cast<FlyToControlMode*>(controller->currentMode());
    ASSERT_NE(flight, nullptr);
    double highest = 0.0;
    int frames = 0;
    // Back in the POI mode, whose activation flies in again afterwards: the
    // flight's end is the camera of the frame that leaves it.
    while (controller->currentMode() == flight && frames < 2000) {
        EXPECT_LE(flight->climbHeight(), 2500.0);
        frame();
        highest = std::max(highest, height(camera.getPosition()));
        EXPECT_GE(height(camera.getPosition()), 200.0);
        ++frames;
    }
    ASSERT_NE(controller->currentMode(), flight) << frames;
    (void)mode;
    const Vector3d end = camera.getPosition();
    const Vector3d ground = datum().toCartesian(target, 200.0);
    double east = 0, north = 0;
    offsetOf(datum().toGeodetic(end), east, north);
    EXPECT_NEAR(east, 0.0, 20.0);
    EXPECT_LE(16000.0 - north, 1000.0 + 15.0);
    EXPECT_GE(16000.0 - north, 1000.0 - 100.0);
    EXPECT_LE(highest, 2500.0 + 1.0);
    EXPECT_GT(highest, 1250.0); // it did climb
    // It comes down from the climb toward the asked height over the minimum
    // (the descent ends with the forward motion, a little above it), looking
    // at the target.
    EXPECT_GT(height(end), 200.0 + 50.0 + 500.0 - 30.0);
    EXPECT_LT(height(end), highest - 300.0) << highest;
    EXPECT_GT(camera.getViewDirection().dot((ground - end).normalized()), 0.99);
    expectCameraFinite();
}

TEST_F(PoiModeTest, DirectionFlightEndsWithTheGivenViewAndRoll)
{
    makeMode();
    view(point(0, -4000, 3200), point(0, 0, 200));
    const Vector3d eye = point(2000, -1000, 3000);
    const GeodCoordd g = datum().toGeodetic(eye);
    const Vector3d up = datum().upVector(g.lat, g.lon);
    const Vector3d east = datum().eastVector(g.lat, g.lon);
    const Vector3d north = datum().northVector(g.lat, g.lon);
    // Looking west and 30 degrees down, rolled by 20 degrees.
    const double d = kPi / 180.0;
    const Vector3d direction = (-east) * std::cos(30 * d) - up * std::sin(30 * d);
    const Vector3d level = (up * std::cos(30 * d) + (-east) * std::sin(30 * d));
    const Vector3d right = direction.cross(level);
    const Vector3d rolled = (level * std::cos(20 * d) + right * std::sin(20 * d)).normalized();
    ControlMode* poi = controller->currentMode();
    controller->pushMode(new FlyToDirectionControlMode(&cameraCollision, eye, direction, rolled), poi, nullptr);
    ASSERT_EQ(controller->currentModeName(), "NM_FLYTO");
    int frames = 0;
    double lastRoll = 0.0;
    ControlMode* flight = controller->currentMode();
    while (controller->currentMode() == flight && frames < 2000) {
        lastRoll = camera.getUpVector().dot(rolled);
        frame();
        ++frames;
    }
    ASSERT_NE(controller->currentMode(), flight) << frames;
    EXPECT_LT((camera.getPosition() - eye).length(), 5.0);
    EXPECT_GT(camera.getViewDirection().dot(direction), 0.9999);
    EXPECT_GT(camera.getUpVector().dot(rolled), 0.9999);
    EXPECT_GT(lastRoll, 0.999);
    (void)north;
}

} // namespace

} // namespace poicontrolmodetest
