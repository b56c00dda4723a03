// The flight modes (helicopter, free flight, projected free flight, sky
// line) and the panning mode over analytic terrain: a plain at 200 m with a
// 2700 m hill 3 km north of the origin, on a sphere, inside a spherical
// collision boundary of 20 km. Scripted axis input for one frame at a time
// (40 ms fixed frame time unless a test sets another): forward motion,
// turns and climbs by the amounts the axes ask, motion scaled with the
// height above ground, the ground and the boundary holding the camera, and
// degenerate input that must not put a NaN into the camera.
#include "terrain/navigation/FreeFlightControlMode.h"
#include "terrain/navigation/HelicopterControlMode.h"
#include "terrain/navigation/PanningControlMode.h"
#include "terrain/navigation/ProjectedFreeFlightControlMode.h"
#include "terrain/navigation/SkyLineControlMode.h"

#include "engine/gl/Camera.h"
#include "engine/heights/TerrainException.h"
#include "terrain/navigation/FlyToControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/navigation/qtMouseController.h"
#include "terrain/widget/AbstractTerrainEngineWidget.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/AnalyticCollision.h"
#include "tests/terrain/FixedStepWidget.h"
#include "tests/terrain/NavigationTestSupport.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace flightmodestest {

namespace {

using navtest::at;
using navtest::kPi;
using navtest::offsetOf;

double terrain(double lat, double lon)
{
    return navtest::hillTerrain(lat, lon, 0.0, 3000.0);
}

// The speed factor of a height above ground with the default curve: 0.1 up
// to 1000 m, 1 from 10000 m, linear between.
double defaultCurve(double above)
{
    return std::max(0.1, std::min(1.0, 0.1 + (above - 1000.0) / 9000.0 * 0.9));
}

class FlightModesTest : public navtest::FixedStepWorld {
protected:
    FlightModesTest()
        : FixedStepWorld("SCRIPT", terrain, 20000.0, 15000.0)
    {
    }

    Vector3d upAt(const Vector3d& p) const
    {
        const GeodCoordd g = datum().toGeodetic(p);
        return datum().upVector(g.lat, g.lon);
    }
    Vector3d northAt(const Vector3d& p) const
    {
        const GeodCoordd g = datum().toGeodetic(p);
        return datum().northVector(g.lat, g.lon);
    }
    // Registers the mode and makes it current.
    template <typename Mode> Mode* use(Mode* mode)
    {
        controller->addMode(mode);
        controller->setMode(mode, false, false);
        EXPECT_EQ(controller->currentMode(), mode);
        return mode;
    }
    // Eye at (east, north, height) looking level toward the north (or the
    // given direction), up the local vertical.
    void place(double east, double north, double h, const Vector3d& direction = Vector3d())
    {
        const Vector3d eye = point(east, north, h);
        const Vector3d up = upAt(eye);
        const Vector3d view = direction.lengthSquared() > 0 ? direction : northAt(eye);
        const Vector3d centre = eye + view * 1000.0;
        controller->setCameraView(eye.x, eye.y, eye.z, centre.x, centre.y, centre.z, up.x, up.y, up.z);
    }
    void frame(std::initializer_list<std::pair<int, float>> axes = {})
    {
        device.next = InputRecord();
        for (const auto& a : axes)
            device.next.axes[a.first] = a.second;
        controller->update();
    }
    void expectCameraFinite() const
    {
        FixedStepWorld::expectCameraFinite();
        EXPECT_GT(camera.getViewDirection().length(), 0.5);
    }
    double terrainUnder(const Vector3d& p) const
    {
        const GeodCoordd g = datum().toGeodetic(p);
        return terrain(g.lat, g.lon);
    }
    // Runs frames while a temporary mode is current; false after 3000.
    bool finishTemporary()
    {
        for (int i = 0; i < 3000; ++i) {
            if (!controller->currentMode() || !controller->currentMode()->isTemporary())
                return true;
            frame();
        }
        return false;
    }
};

TEST_F(FlightModesTest, EveryModeNeedsItsCollisionObject)
{
    const std::function<void()> makers[] = {
        [] { HelicopterControlMode m(nullptr); },
        [] { FreeFlightControlMode m(nullptr); },
        [] { ProjectedFreeFlightControlMode m(nullptr); },
        [] { SkyLineControlMode m(nullptr); },
        [this] { PanningControlMode m(&cameraCollision, nullptr); },
        [this] { PanningControlMode m(nullptr, &poiCollision); },
    };
    for (const auto& make : makers) {
        try {
            make();
            ADD_FAILURE() << "no error";
        } catch (const TerrainException& e) {
            EXPECT_STREQ(e.what(), "No Collision Info Object supplied!");
            EXPECT_FALSE(e.generic());
        }
    }
    EXPECT_EQ(HelicopterControlMode(&cameraCollision).name(), "NM_HELICOPTER");
    EXPECT_EQ(FreeFlightControlMode(&cameraCollision).name(), "NM_FREEFLIGHT");
    EXPECT_EQ(ProjectedFreeFlightControlMode(&cameraCollision).name(), "NM_FREEFLIGHT");
    EXPECT_EQ(SkyLineControlMode(&cameraCollision).name(), "NM_SKYLINE");
    EXPECT_EQ(PanningControlMode(&cameraCollision, &poiCollision).name(), "NM_PANNING");
}

TEST_F(FlightModesTest, ConfigurationKeys)
{
    ini.set("NM_HELICOPTER/MAX_SPEED", "120");
    ini.set("NM_HELICOPTER/GROUND_PULLUP_FACTOR", "0.5");
    ini.set("NM_PANNING/MAX_DISTANCE", "7000");
    ini.set("NM_PANNING/MIN_DISTANCE", "700");
    ini.set("NM_PANNING/MIN_PITCH", "10");
    ini.set("NM_FREEFLIGHT/AXIS_DAMPING_3", "0.25");
    ini.set("NM_FREEFLIGHT/DEACCELERATION_DAMPING_FACTOR", "0.5");
    HelicopterControlMode heli(&cameraCollision);
    EXPECT_EQ(heli.maxSpeed(), 120.0);
    EXPECT_EQ(heli.groundPullupFactor(), 0.5);
    EXPECT_TRUE(heli.levelFlight());
    EXPECT_FALSE(FreeFlightControlMode(&cameraCollision).levelFlight());
    EXPECT_TRUE(SkyLineControlMode(&cameraCollision).levelFlight());
    PanningControlMode panning(&cameraCollision, &poiCollision);
    EXPECT_EQ(panning.maxDistance(), 7000.0);
    EXPECT_EQ(panning.minDistance(), 700.0);
    EXPECT_NEAR(panning.minPitch(), 10.0 * kPi / 180.0, 1e-7);
    auto* projected = new ProjectedFreeFlightControlMode(&cameraCollision);
    EXPECT_EQ(projected->axisDamping(3), 0.0); // read at registration
    controller->addMode(projected);
    EXPECT_FLOAT_EQ(projected->axisDamping(3), 0.25);
    EXPECT_EQ(projected->axisDamping(0), 0.0);
    EXPECT_FLOAT_EQ(projected->decelerationDamping(), 0.5);
    EXPECT_THROW(projected->axisDamping(7), std::out_of_range);
}

TEST_F(FlightModesTest, HelicopterSpeedBuildsUpAndScalesWithHeightAboveGround)
{
    auto* heli = use(new HelicopterControlMode(&cameraCollision));
    // Heights above the 200 m plain on the three parts of the speed curve.
    for (double above : { 600.0, 4000.0, 14000.0 }) {
        SCOPED_TRACE(above);
        heli->stop();
        place(0, -8000, 200.0 + above);
        const Vector3d start = camera.getPosition();
        frame({ { 1, 20.0f } });
        EXPECT_DOUBLE_EQ(heli->speed(), 20.0);
        const Vector3d first = camera.getPosition();
        EXPECT_NEAR((first - start).length(), 20.0 * defaultCurve(above), 1e-3);
        EXPECT_GT((first - start).dot(northAt(start)), 0.0); // forward is the view: north
        // No input: the speed is kept; more input adds to it.
        frame();
        EXPECT_TRUE(heli->isAnimating());
        frame({ { 1, 20.0f } });
        EXPECT_DOUBLE_EQ(heli->speed(), 40.0);
        EXPECT_NEAR((camera.getPosition() - first).length(), 60.0 * defaultCurve(above), 0.05);
        EXPECT_NEAR(height(camera.getPosition()), 200.0 + above, 0.5); // level flight
    }
    // Limited to the maximum speed, both ways; stop() ends the flight.
    frame({ { 1, 1e6f } });
    EXPECT_EQ(heli->speed(), 500.0);
    frame({ { 1, -1e7f } });
    EXPECT_EQ(heli->speed(), -500.0);
    heli->stop();
    EXPECT_FALSE(heli->isAnimating());
    const Vector3d still = camera.getPosition();
    frame();
    EXPECT_EQ(camera.getPosition(), still);
}

TEST_F(FlightModesTest, HelicopterMovesSidewaysClimbsTurnsAndPitchesAsTheAxesSay)
{
    use(new HelicopterControlMode(&cameraCollision));
    place(0, -8000, 2200); // 2000 m above the plain
    const double s = defaultCurve(2000.0);
    const Vector3d start = camera.getPosition();
    const Vector3d up = upAt(start), north = northAt(start), east = north.cross(up);

    frame({ { 0, 100.0f } }); // sideways: to the right, east
    EXPECT_NEAR((camera.getPosition() - start).dot(east), 100.0 * s, 1e-3);
    EXPECT_NEAR((camera.getPosition() - start).dot(north), 0.0, 1e-3);
    place(0, -8000, 2200);
    frame({ { 6, 100.0f } }); // along the vertical
    EXPECT_NEAR(height(camera.getPosition()) - 2200.0, 100.0 * s, 1e-3);
    place(0, -8000, 2200);
    frame({ { 2, 100.0f } }); // along the camera's up (level: the vertical)
    EXPECT_NEAR(height(camera.getPosition()) - 2200.0, 100.0 * s, 1e-3);

    // Yaw about the vertical: positive turns right (east), the view stays
    // level and unrolled.
    place(0, -8000, 2200);
    frame({ { 5, 0.3f } });
    Vector3d v = camera.getViewDirection();
    EXPECT_NEAR(v.dot(east), std::sin(0.3), 1e-6);
    EXPECT_NEAR(v.dot(north), std::cos(0.3), 1e-6);
    EXPECT_NEAR(v.dot(up), 0.0, 1e-6);
    EXPECT_NEAR(camera.getUpVector().dot(up), 1.0, 1e-6);
    EXPECT_EQ(camera.getPosition(), start);

    // Pitch: positive looks down; the up vector never goes below the
    // horizon (a pitch that would tip it over is refused as a whole).
    place(0, -8000, 2200);
    frame({ { 3, 0.4f } });
    v = camera.getViewDirection();
    EXPECT_NEAR(v.dot(up), -std::sin(0.4), 1e-6);
    EXPECT_NEAR(v.dot(east), 0.0, 1e-6);
    frame({ { 3, 2.0f } });
    EXPECT_NEAR(camera.getViewDirection().dot(up), -std::sin(0.4), 1e-6);
    frame({ { 3, -0.8f } }); // up by 0.8: 0.4 above the horizon
    EXPECT_NEAR(camera.getViewDirection().dot(up), std::sin(0.4), 1e-6);
    EXPECT_GT(camera.getUpVector().dot(up), 0.0);
    expectCameraFinite();
}

TEST_F(FlightModesTest, TheGroundAndTheBoundaryHoldTheHelicopter)
{
    auto* heli = use(new HelicopterControlMode(&cameraCollision));
    // Low and fast toward the hill: never below the minimum height (terrain
    // + 50 m), pulled up in front of the slope, and over it in the end.
    place(0, -3000, 400);
    frame({ { 1, 150.0f } });
    double lowest = 1e9;
    double north = 0, east = 0;
    for (int i = 0; i < 1000; ++i) {
        frame();
        const Vector3d p = camera.getPosition();
        lowest = std::min(lowest, height(p) - terrainUnder(p));
        offsetOf(datum().toGeodetic(p), east, north);
        if (north > 4500)
            break;
    }
    EXPECT_GE(lowest, 50.0 - 1.0);
    EXPECT_GT(north, 4500.0);
    EXPECT_NEAR(east, 0.0, 300.0);
    expectCameraFinite();

    // Diving straight into the plain: lifted to the minimum height and
    // pushed up by an eighth of the pull-up's reach (0.8 of the way the
    // camera moved); a dive cut short by the boundary pushes no further.
    heli->stop();
    place(0, -6000, 1000);
    frame({ { 6, -10000.0f } }); // 1000 m down at 0.1: 250 m below the minimum
    EXPECT_NEAR(height(camera.getPosition()), 250.0 + 0.8 * 1000.0 * 0.125, 0.5);
    place(0, -6000, 1000);
    frame({ { 6, -1e9f } });
    EXPECT_GE(height(camera.getPosition()), 250.0);
    EXPECT_LE(height(camera.getPosition()), 250.0 + 0.8 * 20000.0 * 0.125 + 1.0);
    EXPECT_TRUE(cameraCollision.isAllowed(camera.getPosition(), -1));

    // Out toward the boundary (20 km): the camera stays inside and slides
    // along it.
    place(0, -15000, 1000, Vector3d());
    heli->stop();
    const Vector3d centre = cameraCollision.boundaryCentre(-1);
    for (int i = 0; i < 60; ++i)
        frame({ { 0, 5000.0f }, { 1, i == 0 ? -500.0f : 0.0f } });
    const Vector3d p = camera.getPosition();
    EXPECT_LT((p - centre).length(), 20000.0);
    EXPECT_GT((p - centre).length(), 19000.0);
    offsetOf(datum().toGeodetic(p), east, north);
    EXPECT_GT(east, 1000.0) << "slid sideways along the boundary";
    expectCameraFinite();
}

TEST_F(FlightModesTest, HelicopterActivationBringsAnOutsideCameraIn)
{
    auto* heli = new HelicopterControlMode(&cameraCollision);
    controller->addMode(heli);
    // 25 km south, 30 km high: outside the boundary.
    const Vector3d outside = point(0, -25000, 30000);
    camera.setLookAt(outside, outside + northAt(outside) * 1000.0, upAt(outside));
    controller->setMode(heli, true, false);
    ASSERT_EQ(controller->currentMode(), heli);
    const Vector3d p = camera.getPosition();
    EXPECT_TRUE(
        cameraCollision.isAllowed(p, -1) || (p - cameraCollision.boundaryCentre(-1)).length() <= 20000.0 + 1e-6);
    EXPECT_LT((p - outside).length(), 30000.0);
    EXPECT_GE(height(p), terrainUnder(p) + 50.0);
    // The mouse takes its mouse-look style.
    auto* mouse = dynamic_cast<qtMouseController*>(controller->findDevice("MOUSE"));
    ASSERT_NE(mouse, nullptr);
    EXPECT_EQ(mouse->mouseMode(), 2);
    // The POI mode and the fly-to animations take the hand style again.
    auto* poi = new PoiControlMode(&cameraCollision, &poiCollision);
    controller->addMode(poi);
    controller->setMode(poi, false, false);
    EXPECT_EQ(mouse->mouseMode(), 3);
    controller->setMode(heli, false, false);
    EXPECT_EQ(mouse->mouseMode(), 2);
    controller->flyTo(at(0, 0), 500.0, 1000.0, 0, nullptr);
    EXPECT_EQ(controller->currentModeName(), "NM_FLYTO");
    EXPECT_EQ(mouse->mouseMode(), 3);
}

TEST_F(FlightModesTest, FreeFlightRollsAndFliesAtThisFramesRate)
{
    auto* free = use(new FreeFlightControlMode(&cameraCollision));
    place(0, -8000, 2200);
    const Vector3d start = camera.getPosition();
    const Vector3d up = upAt(start), north = northAt(start);
    const double s = defaultCurve(2000.0);
    // Axis 1 over the 40 ms interval: 400 / 40 = 10 per frame, not kept.
    frame({ { 1, 400.0f } });
    EXPECT_NEAR((camera.getPosition() - start).dot(north), 10.0 * s, 1e-3);
    EXPECT_EQ(free->speed(), 10.0);
    frame();
    EXPECT_EQ(free->speed(), 0.0);
    EXPECT_FALSE(free->isAnimating());
    EXPECT_NEAR((camera.getPosition() - start).dot(north), 10.0 * s, 1e-3);

    // Roll about the view, kept; a yaw then turns about the rolled up.
    frame({ { 4, 0.5f } });
    const Vector3d rolled = camera.getUpVector();
    EXPECT_NEAR(rolled.dot(up), std::cos(0.5), 1e-6);
    EXPECT_NEAR(camera.getViewDirection().dot(north), 1.0, 1e-9);
    frame({ { 5, 0.2f } });
    EXPECT_NEAR(camera.getUpVector().dot(rolled), 1.0, 1e-9);
    EXPECT_GT(std::fabs(camera.getViewDirection().dot(up)), 0.05); // no longer level
    // No pitch limit: straight over the top.
    place(0, -8000, 2200);
    frame({ { 3, 2.0f } });
    EXPECT_LT(camera.getUpVector().dot(up), 0.0);

    // A zero frame interval moves nothing.
    widget.frameTime = 0.0;
    place(0, -8000, 2200);
    frame({ { 1, 400.0f } });
    EXPECT_EQ(camera.getPosition(), start);
    expectCameraFinite();
}

TEST_F(FlightModesTest, ProjectedFreeFlightMovesOverTheHorizontalAndSmoothsItsAxes)
{
    ini.set("NM_FREEFLIGHT/AXIS_DAMPING_1", "0.5");
    ini.set("NM_FREEFLIGHT/DEACCELERATION_DAMPING_FACTOR", "0.5");
    auto* projected = use(new ProjectedFreeFlightControlMode(&cameraCollision));
    // Looking 45 degrees down toward the north.
    const Vector3d eye = point(0, -8000, 2200);
    const Vector3d up = upAt(eye), north = northAt(eye);
    place(0, -8000, 2200, (north - up).normalized());
    const double s = defaultCurve(2000.0);
    frame({ { 1, 100.0f } }); // half of the raw value at damping 0.5
    EXPECT_DOUBLE_EQ(projected->axisSpeed(1), 50.0);
    Vector3d moved = camera.getPosition() - eye;
    EXPECT_NEAR(moved.dot(north), 50.0 * s, 0.01);
    EXPECT_NEAR(height(camera.getPosition()), 2200.0, 0.05); // horizontal, not along the view
    frame({ { 1, 100.0f } });
    EXPECT_DOUBLE_EQ(projected->axisSpeed(1), 75.0);
    // Input stopped: it decays at 0.5 x 0.5 and animates while it lasts.
    frame();
    EXPECT_DOUBLE_EQ(projected->axisSpeed(1), 75.0 * 0.25);
    EXPECT_TRUE(projected->isAnimating());
    for (int i = 0; i < 40; ++i)
        frame();
    EXPECT_EQ(projected->axisSpeed(1), 0.0);
    EXPECT_FALSE(projected->isAnimating());

    // Vertical and turns: no roll ever.
    place(0, -8000, 2200);
    frame({ { 2, 100.0f } });
    EXPECT_NEAR(height(camera.getPosition()) - 2200.0, 100.0 * s, 0.01);
    // A yaw or a pitch alone leaves the right vector level; after both at
    // once the next frame levels it again.
    for (const auto& turn : { std::make_pair(5, 0.3f), std::make_pair(3, 0.2f) }) {
        frame({ turn });
        EXPECT_NEAR(camera.getRightVector().dot(upAt(camera.getPosition())), 0.0, 1e-6);
    }
    frame({ { 5, 0.3f }, { 3, 0.2f } });
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_NEAR(camera.getRightVector().dot(upAt(camera.getPosition())), 0.0, 1e-6);
    expectCameraFinite();
}

TEST_F(FlightModesTest, SkyLineDragsOverTheGroundAndKeepsItsForwardSpeed)
{
    auto* sky = use(new SkyLineControlMode(&cameraCollision));
    auto* mouse = dynamic_cast<qtMouseController*>(controller->findDevice("MOUSE"));
    ASSERT_NE(mouse, nullptr);
    EXPECT_EQ(mouse->mouseMode(), 3); // hand style
    place(0, -8000, 2200);
    const Vector3d start = camera.getPosition();
    const GeodCoordd g = datum().toGeodetic(start);
    // A drag of 0.01 degrees of latitude and longitude: the camera moves by
    // exactly that, at its height.
    device.next = InputRecord();
    device.next.offsets[0] = 0.01;
    device.next.offsets[1] = -0.02;
    controller->update();
    const GeodCoordd after = datum().toGeodetic(camera.getPosition());
    EXPECT_NEAR(after.lat - g.lat, 0.01, 1e-6);
    EXPECT_NEAR(after.lon - g.lon, -0.02, 1e-6);
    EXPECT_NEAR(height(camera.getPosition()), 2200.0, 0.01);
    EXPECT_FALSE(sky->coasting());

    // Forward: horizontal, kept between frames, limited, ended by stop().
    place(0, -8000, 2200, (northAt(start) - upAt(start)).normalized());
    const double s = defaultCurve(2000.0);
    frame({ { 1, 30.0f } });
    EXPECT_EQ(sky->forwardSpeed(), 30.0);
    const Vector3d one = camera.getPosition();
    EXPECT_NEAR((one - start).dot(northAt(start)), 30.0 * s, 0.01);
    EXPECT_NEAR(height(one), 2200.0, 0.01);
    EXPECT_TRUE(sky->isAnimating());
    frame();
    EXPECT_NEAR((camera.getPosition() - one).dot(northAt(start)), 30.0 * s, 0.01);
    frame({ { 1, 1e9f } });
    EXPECT_EQ(sky->forwardSpeed(), sky->maxSpeed());
    sky->stop();
    EXPECT_FALSE(sky->isAnimating());
    // Turning and pitching at once, frame after frame, rolls next to nothing.
    place(0, -8000, 2200);
    for (int i = 0; i < 60; ++i)
        frame({ { 5, 0.05f }, { 3, (i / 10) % 2 ? -0.03f : 0.03f } });
    EXPECT_NEAR(camera.getRightVector().dot(upAt(camera.getPosition())), 0.0, 1e-5);
    // Axis 2 moves along the view (negative: forward).
    place(0, -8000, 2200);
    frame({ { 2, -100.0f } });
    EXPECT_NEAR((camera.getPosition() - start).dot(northAt(start)), 100.0 * s, 0.01);
    expectCameraFinite();
}

TEST_F(FlightModesTest, AlignmentsAndFlyToReturnToTheFlightMode)
{
    auto* heli = use(new HelicopterControlMode(&cameraCollision));
    // Looking east and 20 degrees down.
    const Vector3d eye = point(0, -8000, 2200);
    const Vector3d up = upAt(eye), north = northAt(eye), east = north.cross(up);
    place(0, -8000, 2200, (east * std::cos(0.35) - up * std::sin(0.35)).normalized());
    EXPECT_NEAR(heli->headingAngle(), 1.5 * kPi, 1e-3);
    controller->lookNorth();
    EXPECT_EQ(controller->currentModeName(), "NM_FLYTO");
    ASSERT_TRUE(finishTemporary());
    EXPECT_EQ(controller->currentMode(), heli);
    EXPECT_NEAR(heli->headingAngle(), kPi, 0.01);
    EXPECT_LT((camera.getPosition() - eye).length(), 5.0);
    controller->lookSouth();
    ASSERT_TRUE(finishTemporary());
    EXPECT_EQ(controller->currentMode(), heli);
    EXPECT_NEAR(std::min(heli->headingAngle(), 2 * kPi - heli->headingAngle()), 0.0, 0.01);

    // Pitch reset: straight down from the same distance above the ground.
    controller->resetPitch(nullptr);
    ASSERT_TRUE(finishTemporary());
    EXPECT_EQ(controller->currentMode(), heli);
    EXPECT_NEAR(camera.getViewDirection().dot(upAt(camera.getPosition())), -1.0, 1e-3);
    EXPECT_NEAR(height(camera.getPosition()), 2200.0, 5.0);

    // A fly-to ends in front of the target, back in the helicopter mode.
    place(0, -8000, 2200);
    controller->flyTo(at(0, -2000), 500.0, 1000.0, 0, nullptr);
    EXPECT_EQ(controller->currentModeName(), "NM_FLYTO");
    ASSERT_TRUE(finishTemporary());
    EXPECT_EQ(controller->currentMode(), heli);
    double e = 0, n = 0;
    offsetOf(datum().toGeodetic(camera.getPosition()), e, n);
    EXPECT_NEAR(n, -3000.0, 150.0);
    expectCameraFinite();
}

TEST_F(FlightModesTest, PanningActivationLooksStraightDownOverThePoi)
{
    auto* heli = use(new HelicopterControlMode(&cameraCollision));
    auto* panning = new PanningControlMode(&cameraCollision, &poiCollision);
    controller->addMode(panning);
    controller->applyStartCamera(); // as at start-up: the POI mode keeps the camera's heading
    // Pitched 30 degrees down toward the north-east: an interactive switch
    // turns the view down first, then the panning mode's own fly-in.
    const Vector3d eye = point(0, -8000, 3200);
    const Vector3d up = upAt(eye), north = northAt(eye), east = north.cross(up);
    const Vector3d heading = (north + east).normalized();
    place(0, -8000, 3200, (heading * std::cos(kPi / 6) - up * std::sin(kPi / 6)).normalized());
    controller->setModeByName("NM_PANNING", true, true);
    EXPECT_EQ(controller->currentModeName(), "NM_FLYTO");
    for (int i = 0; i < 5 && controller->currentMode() != panning; ++i)
        ASSERT_TRUE(finishTemporary());
    ASSERT_EQ(controller->currentMode(), panning);
    (void)heli;
    const Vector3d p = camera.getPosition();
    const Vector3d v = camera.getViewDirection();
    EXPECT_NEAR(v.dot(upAt(p)), -1.0, 1e-6);
    // The heading kept: the top of the view toward the north-east.
    EXPECT_NEAR(camera.getUpVector().dot(heading), 1.0, 0.01);
    EXPECT_GE(panning->distance(), panning->minDistance() - 1.0);
    EXPECT_LE(panning->distance(), panning->maxDistance() + 1.0);
    EXPECT_NEAR(panning->poiHeight(), terrain(panning->poiPosition().lat, panning->poiPosition().lon), 1.0);

    // A fly-to with an option does nothing; option 0 glides to above the
    // target at the same height and orientation.
    panning->flyTo(at(2000, -5000), 0.0, 0.0, 1);
    EXPECT_EQ(controller->currentMode(), panning);
    const double h = height(p);
    panning->flyTo(at(2000, -5000), 0.0, 0.0, 0);
    EXPECT_EQ(controller->currentModeName(), "NM_FLYTO");
    for (int i = 0; i < 5 && controller->currentMode() != panning; ++i)
        ASSERT_TRUE(finishTemporary());
    ASSERT_EQ(controller->currentMode(), panning);
    double e = 0, n = 0;
    offsetOf(datum().toGeodetic(camera.getPosition()), e, n);
    EXPECT_NEAR(e, 2000.0, 50.0);
    EXPECT_NEAR(n, -5000.0, 50.0);
    EXPECT_NEAR(height(camera.getPosition()), h, 50.0);
    EXPECT_NEAR(camera.getViewDirection().dot(upAt(camera.getPosition())), -1.0, 1e-3);
}

TEST_F(FlightModesTest, DegenerateInputNeverPutsANaNIntoTheCamera)
{
    const float huge = std::numeric_limits<float>::max();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ControlMode* modes[] = { new HelicopterControlMode(&cameraCollision), new FreeFlightControlMode(&cameraCollision),
        new ProjectedFreeFlightControlMode(&cameraCollision), new SkyLineControlMode(&cameraCollision) };
    for (ControlMode* mode : modes) {
        SCOPED_TRACE(mode->name());
        use(mode);
        for (double frameTime : { 40.0, 0.0 }) {
            widget.frameTime = frameTime;
            // Huge, infinite and NaN values on every axis, alone and all at once.
            for (float value : { huge, -huge, 1e30f, inf, -inf, nan }) {
                for (int axis = 0; axis < 7; ++axis) {
                    place(0, -8000, 2200);
                    frame({ { axis, value } });
                    expectCameraFinite();
                    EXPECT_TRUE(cameraCollision.isAllowed(camera.getPosition(), -1));
                }
                place(0, -8000, 2200);
                frame({ { 0, value }, { 1, value }, { 2, value }, { 3, value }, { 4, value }, { 5, value },
                    { 6, value } });
                expectCameraFinite();
                mode->stop();
            }
        }
        widget.frameTime = 40.0;
        // The camera at the pole of the sphere, looking along the vertical
        // and level; and with the terrain's height not a number there.
        const Vector3d pole = sphere.toCartesian(GeodCoordd(90.0, 0.0), 2000.0);
        const Vector3d axisUp(0, 0, 1);
        for (const Vector3d& view : { Vector3d(0, 0, -1), Vector3d(1, 0, 0) }) {
            const Vector3d up = std::fabs(view.z) > 0.5 ? Vector3d(1, 0, 0) : axisUp;
            camera.setLookAt(pole, pole + view * 1000.0, up);
            for (int axis = 0; axis < 7; ++axis) {
                frame({ { axis, 0.5f } });
                expectCameraFinite();
            }
        }
        mode->stop();
    }
    // Straight down and straight up in level flight.
    auto* heli = use(new HelicopterControlMode(&cameraCollision));
    const Vector3d eye = point(0, -8000, 2200);
    for (double sign : { -1.0, 1.0 }) {
        camera.setLookAt(eye, eye + upAt(eye) * (1000.0 * sign), northAt(eye));
        for (int axis : { 0, 1, 3, 5, 6 }) {
            frame({ { axis, 0.5f } });
            expectCameraFinite();
        }
        heli->stop();
    }
}

} // namespace

} // namespace flightmodestest
