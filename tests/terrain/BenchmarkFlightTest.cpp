// The benchmark flight: a camera-path file flown by the follow-path mode in
// fixed time steps on a camera controller, back to the mode it started
// from at the end; a broken file starts nothing.
#include "terrain/navigation/CameraPath.h"
#include "terrain/navigation/FlightClock.h"
#include "terrain/navigation/FollowPathControlMode.h"

#include "engine/gl/Camera.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <fstream>

namespace {

// A straight 1000 m flight east along the equator, 20 km up (the speed
// curve is at its top there), looking 500 m ahead.
std::string writeBenchmarkPath(const std::string& name)
{
    const double radius = 6378137.0 + 20000.0;
    auto point = [&](double metres) {
        // Distance along the arc becomes an angle. Over 1000 m the angle is so small that y is
        // almost the distance flown, which lets the tests compare y with metres.
        const double a = metres / radius;
        std::ostringstream text;
        // The coordinates have seven digits before the point, so 12 digits keep five decimals. The
        // stream's default of 6 would round away whole metres.
        text.precision(12);
        text << "(" << radius * std::cos(a) << ", " << radius * std::sin(a) << ", 0)\n";
        return text.str();
    };
    const std::string path = testing::TempDir() + "/" + name;
    std::ofstream out(path);
    // Each list starts with its count, which must match the loop below it: i = 0 to 10 writes 11
    // points.
    out << "11\n";
    for (int i = 0; i <= 10; ++i)
        out << point(100.0 * i);
    out << "11\n";
    // Target i lies 500 m beyond eye i, so the last one is at 1500 m, past the end of the flight.
    for (int i = 0; i <= 10; ++i)
        out << point(100.0 * i + 500.0);
    return path;
}

class BenchmarkFlightTest : public testing::Test {
protected:
    BenchmarkFlightTest()
    {
        testsupport::qtApplication();
        // These two values fix the speed curve, so the expected durations and frame counts below
        // depend on them.
        ini.set("NM_FLYTO/SPEED", "100");
        ini.set("NM_FLYTO/ACCELERATION", "50");
        controller.setCamera(&camera);
        poi = new navtest::ScriptedMode("NM_POI");
        controller.addMode(poi);
        controller.setMode(poi, false, false);
        // The clock is shared by the whole process. It is reset here and in the destructor so that
        // no test starts at a time left by another.
        FlightClock::instance().setTime(0.0f);
    }
    ~BenchmarkFlightTest() override { FlightClock::instance().setTime(0.0f); }

    // Members are destroyed in reverse order, so the controller goes before the camera it points
    // to and before the settings scopes.
    configtest::IniScope ini;
    navtest::UserSettingsScope user;
    Camera camera;
    QtCamController controller { nullptr, "camcontroller", nullptr };
    navtest::ScriptedMode* poi = nullptr;
};

} // namespace

TEST_F(BenchmarkFlightTest, ThePathIsFlownInFixedStepsAndTheStartModeResumes)
{
    const std::string file = writeBenchmarkPath("benchmark.campath");
    controller.loadBenchmarkPath(file, false);
    ASSERT_EQ(controller.currentModeName(), "NM_FOLLOW_PATH");
    auto* follow = dynamic_cast<FollowPathControlMode*>(controller.currentMode());
    ASSERT_TRUE(follow);
    EXPECT_TRUE(follow->fixedSteps());
    // Placed at the first placement, looking at the first target.
    const double radius = 6378137.0 + 20000.0;
    EXPECT_NEAR((camera.getPosition() - Vector3d(radius, 0, 0)).length(), 0.0, 1e-6);
    // The target sits only about 2 cm lower in x over 500 m, so the view is east to well within
    // the tolerance.
    EXPECT_NEAR(camera.getViewDirection().y, 1.0, 1e-6);
    // Up to 100 m/s at 50 m/s^2 (2 s over 100 m), then 900 m at 100 m/s.
    EXPECT_NEAR(follow->pathLength(), 11.0, 1e-6);

    int frames = 0;
    // Starts below zero so that the first frame, which stands at y = 0, passes the strict growth
    // check.
    double previousY = -1.0;
    double previousTravelled = 0.0;
    // The frame limit ends the loop if the mode never finishes.
    while (controller.currentMode() == follow && frames < 1000) {
        controller.update();
        ++frames;
        // The frame that ends the flight has already switched modes, so the checks below do not
        // apply to it and follow is only compared, not used.
        if (controller.currentMode() != follow)
            break;
        EXPECT_NEAR(FlightClock::instance().time(), 0.04 * frames, 1e-4);
        const double y = camera.getPosition().y;
        EXPECT_GT(y, previousY) << "frame " << frames;
        previousY = y;
        // A straight line between points 100 m apart dips only about 0.2 mm below the arc, so 1 mm
        // is enough room.
        EXPECT_NEAR(camera.getPosition().length(), radius, 1e-3);
        // The track measured up to this frame's time is where the camera
        // stands in the next frame.
        EXPECT_NEAR(previousTravelled, y, 0.01) << "frame " << frames;
        // Read after the update, for the next frame. After frame 1 the clock is at 0.04 s and the
        // track is 0.5 * 50 * 0.04^2 = 0.04 m, which is where frame 2 finds the camera.
        previousTravelled = follow->travelled();
    }
    // 11 s in steps of 0.04 s (the clock holds single precision, so the
    // last step may fall just short of 11), and the frame that ends it.
    EXPECT_GE(frames, 276);
    // 11 / 0.04 = 275 frames, plus the ending one makes 276, plus one more if rounding leaves the
    // clock short.
    EXPECT_LE(frames, 277);
    // The camera lags one step behind the clock, which is 4 m at full speed, so the last flown
    // frame can stand at about 996 m instead of 1000 m.
    EXPECT_GT(previousY, 995.0);
    EXPECT_EQ(controller.currentMode(), poi);
}

TEST_F(BenchmarkFlightTest, ABrokenPathStartsNothingAndSaysWhy)
{
    const std::string file = testing::TempDir() + "/broken.campath";
    // Two eye positions, then only one target. The temporary stream closes at the end of this
    // statement, so the file is complete before it is loaded.
    std::ofstream(file) << "2 (0,0,0) (1,1,1) 1 (0,0,0)";
    navtest::CapturedLog log(10);
    controller.loadBenchmarkPath(file, true);
    controller.loadBenchmarkPath(testing::TempDir() + "/none.campath", true);
    const std::string lines = log.take();
    EXPECT_NE(lines.find("the camera path " + file + " is refused: 2 eye positions but 1 look-at targets"),
        std::string::npos)
        << lines;
    EXPECT_NE(lines.find("cannot open the camera path"), std::string::npos) << lines;
    // Neither failed load may change the current mode or leave an extra one registered.
    EXPECT_EQ(controller.currentMode(), poi);
    EXPECT_FALSE(controller.findMode("NM_TERRAIN_END"));
}

TEST_F(BenchmarkFlightTest, AViewYawOfNinetyLooksLeftOfThePath)
{
    const std::string file = writeBenchmarkPath("yaw.campath");
    Vector3d ahead;
    Vector3d right;
    // The pass with yaw 0 must come first, because it records the directions that the 90 degree
    // pass is measured against.
    for (float yaw : { 0.0f, 90.0f }) {
        controller.loadBenchmarkPath(file, false);
        auto* follow = dynamic_cast<FollowPathControlMode*>(controller.currentMode());
        ASSERT_TRUE(follow);
        follow->setView(yaw, 0.0f);
        controller.update();
        if (yaw == 0.0f) {
            ahead = camera.getViewDirection();
            right = camera.getRightVector();
        } else {
            const Vector3d looking = camera.getViewDirection();
            EXPECT_NEAR(looking.dot(ahead), 0.0, 1e-5);
            // A dot product of -1 with the right vector means exactly left; +1 would mean the yaw
            // turns the other way.
            EXPECT_NEAR(looking.dot(right), -1.0, 1e-5);
        }
        // Ending the flight and resetting the clock makes both passes look from the same
        // placement.
        controller.finishMode(false);
        FlightClock::instance().setTime(0.0f);
    }
}

namespace {

// A 2 km follow path east along the equator, 2000 m up, looking 500 m ahead.
CameraPath* equatorFollowPath()
{
    const double radius = 6378137.0 + 2000.0;
    auto* eyes = new PathPolyline(nullptr, Datum::defaultDatum());
    auto* targets = new PathPolyline(nullptr, Datum::defaultDatum());
    // Both lists are filled in one pass, so they have equal length and eye i pairs with the target
    // 500 m further on. i = 0 to 20 gives 21 points over 2000 m.
    for (int i = 0; i <= 20; ++i) {
        const double a = 100.0 * i / radius;
        const double b = (100.0 * i + 500.0) / radius;
        eyes->append(Vector3d(radius * std::cos(a), radius * std::sin(a), 0.0));
        targets->append(Vector3d(radius * std::cos(b), radius * std::sin(b), 0.0));
    }
    return new CartesianPathCameraPath(eyes, targets);
}

} // namespace

TEST_F(BenchmarkFlightTest, ATransitionComesFirstUnlessItWouldBeTooLong)
{
    const double radius = 6378137.0 + 2000.0;
    struct Case {
        double metresSouth; // camera distance from the path's start
        bool built, tooLong;
    };
    for (const Case& c : { Case { 4000.0, true, false }, Case { 30000.0, false, true } }) {
        // A negative angle puts the camera at negative z, south of the equator, at the same height
        // as the path.
        const double a = -c.metresSouth / radius;
        camera.setLookAt(Vector3d(radius * std::cos(a), 0.0, radius * std::sin(a)), Vector3d(radius, 0.0, 0.0),
            Vector3d(1, 0, 0));
        auto* follow = new FollowPathControlMode(equatorFollowPath(), nullptr);
        controller.pushMode(follow, poi, nullptr);
        EXPECT_EQ(follow->transitionBuilt(), c.built) << c.metresSouth;
        EXPECT_EQ(follow->transitionTooLong(), c.tooLong) << c.metresSouth;
        if (c.built) {
            EXPECT_GT(follow->transitionLength(), c.metresSouth * 0.9);
            // The first pair of the path is now the camera's own place, so the transition was put
            // in front of the original points.
            EXPECT_NEAR((follow->cameraPath()->pairAt(0).position - camera.getPosition()).length(), 0.0, 1e-6)
                << "the transition starts where the camera is";
        } else {
            // No transition: the first frame stands at the path's start.
            while (controller.currentMode() != follow && controller.currentMode() != poi)
                controller.update(); // a turn towards the path comes first
            // The loop above also stops at poi, so a flight that was dropped fails here instead of
            // looping forever.
            ASSERT_EQ(controller.currentMode(), follow);
            controller.update();
            EXPECT_NEAR((camera.getPosition() - Vector3d(radius, 0.0, 0.0)).length(), 0.0, 1.0);
        }
        controller.finishMode(true);
        // Both cases share one controller, so the next one must start from poi again.
        ASSERT_EQ(controller.currentMode(), poi);
    }
}

TEST_F(BenchmarkFlightTest, PauseHoldsAndBackwardNeverRunsBelowTheStart)
{
    const double radius = 6378137.0 + 2000.0;
    // The camera already stands at the start and looks east along the path, so the flight becomes
    // current at once, with neither a transition nor a turn.
    camera.setLookAt(Vector3d(radius, 0, 0), Vector3d(radius, 500.0, 0), Vector3d(1, 0, 0));
    auto* follow = new FollowPathControlMode(equatorFollowPath(), nullptr);
    controller.pushMode(follow, poi, nullptr);
    ASSERT_EQ(controller.currentMode(), follow);
    EXPECT_FALSE(follow->transitionBuilt()) << "the camera stands at the start";
    // Running backward from time 0 must hold at 0 and keep the mode current, not end the flight.
    follow->backward();
    for (int i = 0; i < 5; ++i) {
        controller.update();
        ASSERT_EQ(controller.currentMode(), follow);
        EXPECT_GE(follow->flightTime(), 0.0);
    }
    follow->play();
    // This flight follows real time, unlike the fixed steps of the benchmark, so time has to pass
    // before the update can move it.
    QTest::qWait(120);
    controller.update();
    const double playing = follow->flightTime();
    EXPECT_GT(playing, 0.0);
    follow->pause();
    // One update after the pause settles the time before it is read. The wait that follows is as
    // long as the one that moved the flight, so an ineffective pause would show.
    controller.update();
    const double held = follow->flightTime();
    const Vector3d eye = camera.getPosition();
    QTest::qWait(120);
    controller.update();
    EXPECT_EQ(follow->flightTime(), held);
    EXPECT_NEAR((camera.getPosition() - eye).length(), 0.0, 1e-6) << "pause keeps the camera still";
    controller.finishMode(true);
}
