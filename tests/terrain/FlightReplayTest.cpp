// Time-driven flights: the key splines, the flight clock and the spline
// controller, and the recorded-flight player as a temporary mode of the
// camera controller (the test stands in for the flight recorder: samples
// in, the player pushed, the clock held at frame times).
#include "terrain/navigation/CamPathFlyer.h"
#include "terrain/navigation/FlightClock.h"
#include "terrain/navigation/RecordedFlight.h"
#include "terrain/navigation/SplineControllerCatmull.h"

#include "engine/gl/Camera.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void expectReplayNear(const Vector3d& actual, const Vector3d& expected, double tolerance, const std::string& what)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Every test leaves the process-wide clock free and at 0.
class FlightClockFixture : public testing::Test {
protected:
    ~FlightClockFixture() override
    {
        FlightClock::instance().unlock();
        FlightClock::instance().setTime(0.0f);
    }
};

using SplineTest = FlightClockFixture;

SplineKeys replayKeys(const std::vector<std::pair<float, Vector3d>>& entries)
{
    SplineKeys k;
    for (const auto& [t, v] : entries)
        k.append(t, v);
    return k;
}

} // namespace

TEST_F(SplineTest, KeysAreInterpolatedWithoutExtrapolation)
{
    const SplineKeys one = replayKeys({ { 1.0f, { 3, 4, 5 } } });
    for (float t : { -10.0f, 0.0f, 1.0f, 2.5f, 1e6f })
        expectReplayNear(one.evaluate(t), { 3, 4, 5 }, 0, "one key at " + std::to_string(t));

    const SplineKeys two = replayKeys({ { 2.0f, { 0, 0, 0 } }, { 4.0f, { 10, -20, 40 } } });
    // The middle time gives exactly the midpoint (the ease curve at 0.5).
    EXPECT_EQ(two.evaluate(3.0f), Vector3d(5, -10, 20));
    // The ease curve 3s^2 - 2s^3 elsewhere, and the ends outside.
    expectReplayNear(two.evaluate(2.5f), Vector3d(10, -20, 40) * (3 * 0.0625 - 2 * 0.015625), 1e-6, "quarter");
    expectReplayNear(two.evaluate(0.0f), { 0, 0, 0 }, 0, "before");
    expectReplayNear(two.evaluate(9.0f), { 10, -20, 40 }, 0, "after");
    EXPECT_EQ(two.lastTime(), 4.0f);
    EXPECT_EQ(SplineKeys().lastTime(), 0.0f);

    // Inner keys are passed through, and the tangents there follow the
    // neighbours: a line of evenly timed keys is followed at even speed
    // between the inner keys.
    const SplineKeys line = replayKeys({ { 0.0f, { 0, 0, 0 } }, { 1.0f, { 10, 0, 0 } }, { 2.0f, { 20, 0, 0 } },
        { 3.0f, { 30, 0, 0 } } });
    for (float t : { 0.0f, 1.0f, 2.0f, 3.0f })
        expectReplayNear(line.evaluate(t), { 10.0 * t, 0, 0 }, 1e-9, "key at " + std::to_string(t));
    expectReplayNear(line.evaluate(1.5f), { 15, 0, 0 }, 1e-5, "between the inner keys");
    // Keys sharing a time are never the two ends of the evaluated segment.
    const SplineKeys shared = replayKeys({ { 0.0f, { 0, 0, 0 } }, { 1.0f, { 1, 0, 0 } }, { 1.0f, { 5, 0, 0 } },
        { 2.0f, { 6, 0, 0 } } });
    for (float t = 0.0f; t <= 2.0f; t += 0.125f) {
        const Vector3d v = shared.evaluate(t);
        ASSERT_TRUE(std::isfinite(v.x)) << t;
    }
    expectReplayNear(shared.evaluate(1.0f), { 1, 0, 0 }, 0, "at the shared time");
}

TEST_F(SplineTest, TheHeldClockDictatesThePose)
{
    const SplineKeys positions = replayKeys({ { 0.0f, { 0, 0, 0 } }, { 4.0f, { 400, 0, 0 } }, { 10.0f, { 400, 600, 0 } } });
    const SplineKeys directions = replayKeys({ { 0.0f, { 0, 1, 0 } }, { 10.0f, { 0, 1, 0 } } });
    const SplineKeys ups = replayKeys({ { 0.0f, { 0, 0, 1 } }, { 10.0f, { 0, 0, 1 } } });
    SplineControllerCatmull controller(&positions, &directions, &ups);
    controller.start();
    Camera camera;

    // Without a camera nothing happens, not even to the clock.
    FlightClock::instance().setTime(7.0f);
    controller.update();
    EXPECT_EQ(FlightClock::instance().time(), 7.0f);

    controller.setCamera(&camera);
    FlightClock::instance().lockAt(2.0f);
    controller.update();
    EXPECT_EQ(FlightClock::instance().time(), 2.0f);
    const Vector3d eye = positions.evaluate(2.0f);
    expectReplayNear(camera.getPosition(), eye, 1e-6, "eye at 2.0");
    expectReplayNear(camera.getViewDirection(), { 0, 1, 0 }, 1e-9, "looking along the direction key");
    expectReplayNear(camera.getUpVector(), { 0, 0, 1 }, 1e-9, "up");
    // setTime while held is ignored; lockAt moves the held time.
    FlightClock::instance().setTime(8.0f);
    EXPECT_EQ(FlightClock::instance().time(), 2.0f);
    FlightClock::instance().lockAt(9.99f);
    EXPECT_FALSE(controller.isFinished());
    FlightClock::instance().lockAt(10.0f);
    EXPECT_TRUE(controller.isFinished());
    // Unlocked, the clock keeps its value until playback writes again.
    FlightClock::instance().unlock();
    EXPECT_EQ(FlightClock::instance().time(), 10.0f);
    controller.update();
    EXPECT_LT(FlightClock::instance().time(), 10.0f);

    controller.releaseCamera();
    const Vector3d released = camera.getPosition();
    FlightClock::instance().lockAt(4.0f);
    controller.update();
    EXPECT_EQ(camera.getPosition(), released);
}

namespace {

class FlightReplayTest : public FlightClockFixture {
protected:
    FlightReplayTest()
    {
        testsupport::qtApplication();
        controller.setCamera(&camera);
        poi = new navtest::ScriptedMode("NM_POI");
        controller.addMode(poi);
        controller.setMode(poi, false, false);
    }

    // A recorder's flight: a climb to the east with samples every 0.5 s.
    static RecordedFlight recorded(int samples)
    {
        RecordedFlight flight;
        for (int i = 0; i < samples; ++i) {
            FlightSample s;
            s.t = 0.5f * static_cast<float>(i);
            s.position = Vector3d(4.4e6 + 30.0 * i, 8.7e5, 4.6e6 + 5.0 * i);
            s.direction = Vector3d(0, 1, 0);
            s.up = Vector3d(0, 0, 1);
            flight.append(s);
        }
        return flight;
    }

    configtest::IniScope ini;
    navtest::UserSettingsScope user;
    Camera camera;
    QtCamController controller { nullptr, "camcontroller", nullptr };
    navtest::ScriptedMode* poi = nullptr;
};

} // namespace

TEST_F(FlightReplayTest, ARecordedFlightIsReplayedAtTheHeldFrameTimesAndEndsOnce)
{
    const RecordedFlight flight = recorded(7); // last sample at 3.0 s
    auto* flyer = new CamPathFlyer(&flight);
    EXPECT_EQ(flyer->name(), "CAM_PATH_FLIGHT");
    EXPECT_TRUE(flyer->isTemporary());
    EXPECT_TRUE(flyer->isAnimating());
    int finished = 0;
    QObject::connect(flyer, &CamPathFlyer::flightFinished, [&] {
        ++finished;
        controller.finishMode(false);
    });
    flyer->prepare();
    FlightClock::instance().lockAt(0.0f);
    controller.pushMode(flyer, poi, nullptr);
    ASSERT_EQ(controller.currentMode(), flyer);

    // Frame after frame at 25 per second, as a video would be rendered.
    int frames = 0;
    for (; finished == 0 && frames < 200; ++frames) {
        const float t = 0.04f * static_cast<float>(frames);
        FlightClock::instance().lockAt(t);
        controller.update();
        if (finished == 0) {
            ASSERT_LT(t, 3.0f);
            const int sample = static_cast<int>(std::lround(t / 0.5f));
            if (std::fabs(t - 0.5f * sample) < 1e-6f)
                expectReplayNear(camera.getPosition(), flight.at(sample).position, 1e-3, "at sample " + std::to_string(sample));
        }
    }
    EXPECT_EQ(finished, 1);
    // The first frame at or after 3.0 ended it; the controller is back in
    // the mode the flight started from.
    EXPECT_EQ(frames, 76);
    EXPECT_EQ(controller.currentMode(), poi);
}

TEST_F(FlightReplayTest, FinishedIsSignalledOncePerPreparation)
{
    const RecordedFlight flight = recorded(7);
    CamPathFlyer flyer(&flight);
    flyer.init(&controller);
    int finished = 0;
    QObject::connect(&flyer, &CamPathFlyer::flightFinished, [&] { ++finished; });
    FlightClock::instance().lockAt(5.0f);
    EXPECT_TRUE(flyer.activate(false));
    flyer.updateCamera();
    const Vector3d placed = camera.getPosition();
    flyer.updateCamera();
    flyer.updateCamera();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(camera.getPosition(), placed);
    flyer.prepare();
    flyer.updateCamera();
    EXPECT_EQ(finished, 2);

    // Activation resets the free clock to 0.
    FlightClock::instance().unlock();
    FlightClock::instance().setTime(12.0f);
    flyer.activate(true);
    EXPECT_EQ(FlightClock::instance().time(), 0.0f);

    // An empty flight ends at once without moving the camera.
    RecordedFlight none;
    CamPathFlyer empty(&none);
    empty.init(&controller);
    int emptyFinished = 0;
    QObject::connect(&empty, &CamPathFlyer::flightFinished, [&] { ++emptyFinished; });
    camera.setPosition(Vector3d(1, 2, 3));
    FlightClock::instance().lockAt(-1.0f);
    empty.updateCamera();
    EXPECT_EQ(emptyFinished, 1);
    EXPECT_EQ(camera.getPosition(), Vector3d(1, 2, 3));
}

TEST_F(FlightReplayTest, AFlyerFreesTheFlightItWasGiven)
{
    auto owned = std::make_unique<RecordedFlight>(recorded(3));
    auto* raw = owned.get();
    CamPathFlyer flyer(nullptr);
    EXPECT_EQ(flyer.positions().size(), 0u);
    flyer.adoptFlight(std::move(owned));
    EXPECT_EQ(flyer.flight(), raw);
    EXPECT_EQ(flyer.positions().size(), 3u);
    EXPECT_EQ(flyer.splineController()->isFinished(), FlightClock::instance().time() >= 1.0f);
}
