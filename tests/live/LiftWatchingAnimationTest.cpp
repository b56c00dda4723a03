// The lift-watching animation over lift lines of an in-memory layer, with a
// timeline of the tests' own, its timer stepped by hand: the states and
// their changes through start, pause, stop, set times and ticks, with
// camera flights of a camera controller whose fly-to mode ends when the
// test says (arrived, or cut short by input of a device); the icon's two
// ports (its place along a forward and a reversed line, its attributes);
// the timer that measures the time between its ticks; the routing target
// that takes its added vertex out again; and bad timelines and lifts.

#include "tests/live/LiftAnimationTestSupport.h"

#include "engine/geo/Datum.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPObjectGeometryPortDecorator.h"
#include "shapelib/SHPPoint.h"
#include "shapelib/SHPPolylineTools.h"
#include "shapelib/SHPWidget.h"
#include "terrain/live/rtg/FlyToObject.h"
#include "terrain/live/rtg/TimeElapsedTimer.h"
#include "terrain/live/zvm/ZVMLiftAnimationIconGeometryPort.h"
#include "terrain/live/zvm/ZVMVolatileDataPort.h"
#include "terrain/navigation/FlightHelpFunctions.h"
#include "terrain/navigation/QtCamController.h"
#include "tests/CapturedLog.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace liftanimationtest {

using lifttest::lift;
using lifttest::RideAnimation;
using rtg::kNoTime;
using rtg::LiftWatchingAnimation;

// The POI mode of the tests: a fly-to pushes a temporary "NM_FLYTO" mode
// that flies until the test ends it, and is recorded.
class FlightsMode : public ControlMode {
public:
    std::string name() const override { return "NM_POI"; }
    void updateCamera() override { }
    void flyTo(const GeodCoordd& target, double height, double distance, int) override
    {
        // The flight is recorded before the mode is pushed, so a test sees it in flights even
        // while the camera is still under way. The last argument is ignored.
        flights.push_back({ target, height, distance });
        controller()->pushMode(new navtest::ScriptedMode("NM_FLYTO", true), this, nullptr);
    }
    // The members stand in the order of flyTo's arguments, height before distance, because
    // push_back fills them by position.
    struct Flight {
        GeodCoordd target;
        double height, distance;
    };
    std::vector<Flight> flights;
};

// A point of a lift's line (layer coordinates) at a share of its length,
// the lines being straight.
Vector3f along(const lifttest::LiftLine& line, float fraction, bool forward = true)
{
    // With forward false the two ends swap, so the fraction counts from the line's last vertex:
    // 0.1 then means a tenth of the way from the far end back towards the first vertex.
    const auto& a = forward ? line.points.front() : line.points.back();
    const auto& b = forward ? line.points.back() : line.points.front();
    return Vector3f(float(a[0] + (b[0] - a[0]) * fraction), float(a[1] + (b[1] - a[1]) * fraction), 0.0f);
}

const lifttest::LiftLine& liftLine(int i)
{
    // The index follows the order of the support data. The tests pair 0 with the lift held in
    // north and 1 with the one in summit.
    return lifttest::liftLines()[std::size_t(i)];
}

::testing::AssertionResult near(const Vector3f& actual, const Vector3f& expected, float tolerance = 2.0f)
{
    // A component that is not a number or infinite fails whatever the tolerance is. A tolerance of
    // 0 asks for exactly the same point, which the tests use to show that an icon did not move.
    if (std::isfinite(actual.x) && std::isfinite(actual.y) && std::isfinite(actual.z)
        && std::fabs(actual.x - expected.x) <= tolerance && std::fabs(actual.y - expected.y) <= tolerance
        && std::fabs(actual.z - expected.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") is not ("
                                         << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

// The fixture joins a camera controller, a layer of lifts and the animation under test. gtest
// builds a new one for each TEST_F, so a test may edit a lift's line or leave a flight unfinished
// without touching the next test. Within one test these are shared, and a loop over cases has to
// tidy up itself.
class LiftAnimation : public testing::Test {
public:
    LiftAnimation()
    {
        mode = new FlightsMode;
        controller.addMode(mode);
        // The POI mode has to be current before an animation starts, since it is the mode that
        // records flights, and the mode the controller falls back to when a flight ends.
        controller.setModeByName("NM_POI", false, false);
        controller.addDevice(&keyboard);
        lifts = std::make_unique<shp::SHPRenderableShapefile>(nullptr);
        file = lifts.get();
        EXPECT_TRUE(lifttest::openLifts(*file));
        list.addOpenedShapefile(file, QStringLiteral("Lifte"));
        // Counted before an animation exists. The icon is an object of the same layer, so the
        // tests expect this count plus one while there is an icon, and this count again once the
        // animation is gone.
        objectsBefore = file->objectCount();
        north = lift(*file, L"Sessellift Nord");
        summit = lift(*file, L"Gipfelbahn");
        three = lift(*file, L"Dreisektionenbahn");
        stub = lift(*file, L"Stummel");
        doubled = lift(*file, L"Doppelstation");
        // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
        // constructor. A lift that is not found is therefore reported, but the test body still
        // runs with a null pointer.
        EXPECT_TRUE(north && summit && three && stub && doubled);
    }
    // The animation goes before the panel, the controller and the layer it works with. Declaring
    // it as the last member gives the same order, so keep it last if this line is ever dropped.
    ~LiftAnimation() override { animation.reset(); }

    // The animation over the three lifts: the first up from 9:00, the
    // second down (reversed) from 9:30, the third up from 10:00 to 10:30;
    // half an hour of the timeline per real second (0.0005 hours per ms),
    // the timer slow enough never to tick by itself.
    void makeAnimation(std::vector<lifttest::Ride> rides = {})
    {
        animation = std::make_unique<RideAnimation>(&panel, FlightHelpFunctions(&controller));
        // An empty list stands for the three default rides and not for an empty timeline. A test
        // that wants no rides has to clear them after this call.
        animation->rides = rides.empty() ? std::vector<lifttest::Ride> { { north, 9.0f, 9.5f, true, 101 },
            { summit, 9.5f, 10.0f, false, 102 }, { three, 10.0f, 10.5f, true, 103 } }
                                         : rides;
        // The interval is one hour, so the timer can be active without ticking during a test. 30
        // minutes per second is 0.5 hours per 1000 ms, so a hand-made step of 200 ms moves the
        // timeline by 0.1 hours.
        animation->setTimeParameters(3600000, 30);
    }

    // Derived from the controller's current mode and not from the animation, so it tells what the
    // camera does even when no animation exists.
    bool flying() const { return controller.currentModeName() == "NM_FLYTO"; }
    void arrive()
    {
        // ASSERT leaves only this helper, not the calling test. Without a flight the failure is
        // recorded, finishMode is skipped and the test goes on.
        ASSERT_TRUE(flying());
        controller.finishMode(false);
    }
    // A key held on the keyboard: the controller's next frame ends the
    // flight as cut short.
    void userInput()
    {
        // Nothing here releases the key again. Code that goes on using the controller has to write
        // a fresh InputRecord first, as the loop over the state cases does.
        keyboard.next.axes[0] = 2.0f;
        controller.update();
    }
    Vector3f iconPosition() const { return animation->iconGeometryPort()->position(); }

    // Declared first, so that it is constructed before the controller, the list and the panel and
    // destroyed after them.
    navtest::ApplicationFirst application;
    configtest::IniScope ini;
    navtest::UserSettingsScope user;
    QtCamController controller { nullptr, "camcontroller", nullptr };
    FlightsMode* mode = nullptr;
    navtest::ScriptedDevice keyboard { "KEYB" };
    // The tree does not own it: it goes after the tree.
    std::unique_ptr<shp::SHPRenderableShapefile> lifts;
    shp::SHPListView list;
    shp::SHPWidget panel { &list };
    // The same object as lifts, kept as a plain pointer of the base type. It must not be deleted
    // through this one.
    shp::SHPShapefile* file = nullptr;
    std::size_t objectsBefore = 0;
    shp::SHPObject *north = nullptr, *summit = nullptr, *three = nullptr, *stub = nullptr, *doubled = nullptr;
    std::unique_ptr<RideAnimation> animation;
};

// ---- states ----

TEST_F(LiftAnimation, StatesThroughStartPauseStopTimesAndTicks)
{
    using Step = std::function<void(LiftAnimation&)>;
    // Each step gets the fixture as an argument, so the same lambda can serve in the preparation
    // of one case and as the tested action of another.
    const Step start = [](LiftAnimation& f) { f.animation->start(); };
    const Step arrive = [](LiftAnimation& f) { f.arrive(); };
    const Step user = [](LiftAnimation& f) { f.userInput(); };
    const Step pause = [](LiftAnimation& f) { f.animation->pause(); };
    const Step stop = [](LiftAnimation& f) { f.animation->stop(); };
    // The step calls nextTimeStep directly in place of the timer. From 9.0, tick(200) leads to 9.1
    // within the first ride, while tick(1200) adds 0.6 and lands at 9.6, past the second ride's
    // start at 9.5.
    auto tick = [](int ms) { return Step([ms](LiftAnimation& f) { f.animation->nextTimeStep(ms); }); };
    auto at = [](float t) { return Step([t](LiftAnimation& f) { f.animation->setCurrentTime(t); }); };
    const auto R = LiftWatchingAnimation::Running;
    const auto P = LiftWatchingAnimation::Paused;
    const auto S = LiftWatchingAnimation::Stopped;

    // The before steps only lead to a situation; the expectations are checked after act alone. In
    // each row the timer is active exactly when the state is Running and the camera is not flying,
    // and each Stopped row has no current time. A new row should keep both rules or explain why
    // not.
    const struct {
        const char* what;
        std::vector<Step> before;
        Step act;
        LiftWatchingAnimation::State state;
        bool timer, flying;
        float time;
    } cases[] = {
        { "start when stopped begins at the start time; the clock waits for the flight", {}, start, R, false, true,
            9.0f },
        { "the flight arrives: the clock runs", { start }, arrive, R, true, false, 9.0f },
        { "a flight cut short by the user stops the animation", { start }, user, S, false, false, kNoTime },
        { "a flight the animation ends itself (another lift) goes on", { start }, at(9.7f), R, false, true, 9.7f },
        { "a tick advances progress x elapsed", { start, arrive }, tick(200), R, true, false, 9.1f },
        { "reaching the next lift stops the clock while the camera flies", { start, arrive }, tick(1200), R, false,
            true, 9.6f },
        { "... and the clock runs again when it arrives", { start, arrive, tick(1200) }, arrive, R, true, false, 9.6f },
        { "a time set while running keeps it running", { start, arrive }, at(9.3f), R, true, false, 9.3f },
        { "pause while running", { start, arrive }, pause, P, false, false, 9.0f },
        { "a time set while paused keeps it paused, but flies to another lift", { start, arrive, pause }, at(10.2f), P,
            false, true, 10.2f },
        { "... and paused after the flight", { start, arrive, pause, at(10.2f) }, arrive, P, false, false, 10.2f },
        { "pause when paused resumes: the camera flies, then the clock runs", { start, arrive, tick(200), pause },
            pause, R, false, true, 9.1f },
        { "start when paused continues at the paused time", { start, arrive, tick(200), pause }, start, R, false, true,
            9.1f },
        { "pause when stopped stays stopped", {}, pause, S, false, false, kNoTime },
        { "stop during a flight", { start }, stop, S, false, false, kNoTime },
        { "stop while running", { start, arrive }, stop, S, false, false, kNoTime },
        { "a time after the last ride stops", { start, arrive }, at(11.0f), S, false, false, kNoTime },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The old animation goes before its leftover flight is ended, so it does not hear of that
        // end. The controller is shared by all cases, and a flight left on would make the next
        // case start with flying() already true.
        animation.reset();
        if (flying())
            controller.finishMode(true);
        // Releases the key that the case with user input leaves held, which could otherwise cut
        // short the flights of later cases.
        keyboard.next = InputRecord();
        makeAnimation();
        for (const Step& step : c.before)
            step(*this);
        c.act(*this);
        EXPECT_EQ(animation->state(), c.state);
        EXPECT_EQ(animation->timer()->isActive(), c.timer);
        EXPECT_EQ(flying(), c.flying);
        // kNoTime is a marker and is compared exactly. Real times are sums of float steps and need
        // a tolerance.
        if (c.time == kNoTime)
            EXPECT_EQ(animation->currentTime(), kNoTime);
        else
            EXPECT_NEAR(animation->currentTime(), c.time, 1e-4);
    }
}

TEST_F(LiftAnimation, TicksWithinALiftMoveTheIconAndTheNextLiftIsFlownTo)
{
    makeAnimation();
    // The spies are connected before start(), because a spy records only the signals sent after
    // its construction.
    QSignalSpy times(animation.get(), &LiftWatchingAnimation::animationTimeChanged);
    QSignalSpy rides(animation.get(), &LiftWatchingAnimation::nextFlyToTriggered);
    QSignalSpy states(animation.get(), &LiftWatchingAnimation::runningStateChanged);
    animation->start();
    EXPECT_GE(states.count(), 1);
    // An ASSERT, since the flights are read by index further down.
    ASSERT_EQ(mode->flights.size(), 1u);
    // The icon waits at the bottom of the first lift, drawn in its layer.
    ASSERT_NE(animation->icon(), nullptr);
    EXPECT_EQ(animation->icon()->shapefile(), file);
    EXPECT_TRUE(animation->iconShown());
    EXPECT_EQ(file->objectCount(), objectsBefore + 1);
    EXPECT_TRUE(near(iconPosition(), along(liftLine(0), 0.0f)));
    EXPECT_EQ(animation->iconDataPort()->getIconLabel(), "Fahrt 1");
    EXPECT_EQ(animation->iconDataPort()->getIcon(), "lift_icon.png");
    arrive();

    // Drops what the start and the arrival have sent, so the counts after the loop come from the
    // four ticks alone.
    times.clear();
    rides.clear();
    for (int i = 1; i <= 4; ++i) {
        // Each step adds 0.1 hours to a ride of 0.5 hours, hence a fifth of the line: after the
        // third step the time is 9.3 and the icon is at 0.6.
        animation->nextTimeStep(200);
        EXPECT_NEAR(times.last().at(0).toFloat(), 9.0f + 0.1f * float(i), 1e-4);
        // The signal comes with each tick, also when the ride has not changed. A receiver has to
        // compare the index itself to notice a new ride.
        EXPECT_EQ(rides.last().at(0).toUInt(), 0u) << "the same ride";
        EXPECT_TRUE(near(iconPosition(), along(liftLine(0), 0.2f * float(i)))) << i;
    }
    EXPECT_EQ(times.count(), 4);
    EXPECT_EQ(rides.count(), 4);
    EXPECT_EQ(mode->flights.size(), 1u) << "no flight within a lift";
    EXPECT_TRUE(animation->timer()->isActive());

    // Past 9:30 the second lift, ridden downhill: a flight there, the icon
    // from its upper end.
    animation->nextTimeStep(300); // 9:33
    // 9.4 plus 300 x 0.0005 is 9.55, which is 9:33. That is 0.05 of the 0.5 hours of the second
    // ride, so the icon stands at a tenth of the line, counted from the upper end because this
    // ride is reversed.
    EXPECT_EQ(rides.last().at(0).toUInt(), 1u);
    ASSERT_EQ(mode->flights.size(), 2u);
    EXPECT_FALSE(animation->timer()->isActive());
    EXPECT_EQ(animation->transitObject(), summit);
    EXPECT_TRUE(near(iconPosition(), along(liftLine(1), 0.1f, false)));
    // The icon moves over to the new lift. A second object in the layer would mean that the one of
    // the first ride was left behind.
    EXPECT_EQ(file->objectCount(), objectsBefore + 1) << "one icon";

    // Each flight aims at its lift's middle.
    const Datum& datum = controller.datum();
    // The middle is taken between the two vertices in cartesian space and then turned into
    // geodetic coordinates, as averaging latitude and longitude could give a slightly different
    // point. The second ride's direction does not matter, since the middle is the same from both
    // ends.
    for (std::size_t i = 0; i < 2; ++i) {
        Vector3d a, b;
        const shp::SHPObject* object = i == 0 ? north : summit;
        object->dataPort()->getGeometryPort()->getCartesianPoint(a, 0, datum);
        object->dataPort()->getGeometryPort()->getCartesianPoint(b, 1, datum);
        const GeodCoordd middle = datum.toGeodetic((a + b) * 0.5);
        EXPECT_NEAR(mode->flights[i].target.lat, middle.lat, 1e-6) << i;
        EXPECT_NEAR(mode->flights[i].target.lon, middle.lon, 1e-6) << i;
    }
}

TEST_F(LiftAnimation, FlyToScalesMultiplyTheFlightsHeightAndDistance)
{
    makeAnimation();
    // Sets the defaults aside, so the first flight has the plain height and distance to compare
    // with.
    animation->setFlyToScales(1.0, 1.0);
    animation->start();
    animation->setFlyToScales(2.0, 3.0);
    // Starting again while the first flight is still on sends a second flight to the same lift.
    // The lift's own values cancel in the ratio, leaving the scales: the first argument is for the
    // distance, the second for the height.
    animation->start();
    ASSERT_EQ(mode->flights.size(), 2u);
    EXPECT_NEAR(mode->flights[1].distance / mode->flights[0].distance, 2.0, 1e-4);
    EXPECT_NEAR(mode->flights[1].height / mode->flights[0].height, 3.0, 1e-4);
}

TEST_F(LiftAnimation, TimeParametersAndDefaults)
{
    // Built without makeAnimation, which would overwrite the default time parameters.
    animation = std::make_unique<RideAnimation>(&panel, FlightHelpFunctions(&controller));
    EXPECT_EQ(animation->state(), LiftWatchingAnimation::Stopped);
    // 0.00025 hours per ms is a quarter of an hour of the timeline per real second, or 0.0025
    // hours for each tick of 10 ms.
    EXPECT_NEAR(animation->progressPerMs(), 0.00025f, 1e-9);
    EXPECT_EQ(animation->timer()->interval(), 10);
    EXPECT_EQ(animation->flyToDistanceScale(), 1.5);
    EXPECT_EQ(animation->flyToHeightScale(), 1.5);
    EXPECT_EQ(animation->iconDataPort()->getSize(), 40.0f);
    EXPECT_EQ(animation->iconDataPort()->getFont(), "Etelka");
    EXPECT_EQ(animation->iconDataPort()->getFontSize(), 12.0f);
    // The ski-pass day's values: 5 minutes a second, a tick per 100 ms,
    // about 0.0083 hours a tick.
    animation->setTimeParameters(100, 5);
    EXPECT_EQ(animation->timer()->interval(), 100);
    // 5 minutes are 5/60 hours per 1000 ms, about 0.0000833 hours per ms, and 100 ms of that give
    // 0.008333.
    EXPECT_NEAR(animation->progressPerMs() * 100.0f, 0.008333f, 1e-6);
    animation->setTimeParameters(0, 5);
    EXPECT_EQ(animation->timer()->interval(), 1) << "no interval would tick without pause";
}

// ---- the icon and the layer ----

TEST_F(LiftAnimation, StoppedTheIconStaysUndrawnAndLeavesTheLayerWithTheAnimation)
{
    makeAnimation();
    animation->start();
    arrive();
    animation->stop();
    EXPECT_EQ(animation->state(), LiftWatchingAnimation::Stopped);
    ASSERT_NE(animation->icon(), nullptr);
    // Stopping only switches the drawing off. The object stays in the layer, so the count is still
    // one higher, and the next ride can use the same icon again.
    EXPECT_FALSE(animation->iconShown());
    EXPECT_EQ(file->objectCount(), objectsBefore + 1);
    // A time set on the same lift again shows it there.
    animation->setCurrentTime(9.25f);
    EXPECT_TRUE(animation->iconShown());
    // 9.25 is halfway through the ride from 9.0 to 9.5, so the icon is expected at half the line.
    // The arrival is not awaited, because the icon is placed when the time is set.
    EXPECT_TRUE(near(iconPosition(), along(liftLine(0), 0.5f)));
    EXPECT_EQ(file->objectCount(), objectsBefore + 1);
    animation.reset();
    EXPECT_EQ(file->objectCount(), objectsBefore);
}

TEST_F(LiftAnimation, AnAnimationGoneDuringAFlightIsNotToldOfItsEnd)
{
    makeAnimation();
    animation->start();
    ASSERT_TRUE(flying());
    animation.reset();
    EXPECT_EQ(file->objectCount(), objectsBefore);
    // The animation has to sign off as the flight's listener when it is destroyed. Otherwise the
    // arrival reported just below would be delivered to an object that no longer exists.
    EXPECT_EQ(controller.flightListener(), nullptr);
    controller.finishMode(false); // the flight arrives after all
    EXPECT_EQ(controller.currentModeName(), "NM_POI");
}

TEST_F(LiftAnimation, ARoutingTargetShapesTheFlightAndRestoresTheLine)
{
    // The first ride's flight takes in a start location 4 km west of the
    // lift's foot, added to the line for the flight only.
    class RoutingAnimation : public RideAnimation {
    public:
        using RideAnimation::RideAnimation;
        rtg::FlyToObject* createFlyToObject(const rtg::TransitState& s) override
        {
            // The vertex is inserted into the lift's own line and not into a copy, so the layer is
            // changed until the target object takes it out again.
            shp::SHPObjectGeometryPort* line = s.object->dataPort()->getGeometryPort();
            Vector3f foot;
            line->getPoint(foot, 0);
            line->insertPoint(0, Vector3f(foot.x - 4000.0f, foot.y, 0.0f));
            seen = line->getNumPoints();
            // The second argument is the index of the vertex just inserted. The destructor of the
            // returned object removes it, so whoever receives the object has to delete it.
            return new rtg::RoutingFlyToObject(s.object, 0);
        }
        int seen = 0;
    };
    makeAnimation();
    animation->start();
    // A copy, because the next flight is appended to the same vector and may move its elements.
    const GeodCoordd plain = mode->flights.back().target;
    auto routing = std::make_unique<RoutingAnimation>(&panel, FlightHelpFunctions(&controller));
    // The rides are copied while the first animation still exists. It is destroyed before the
    // second one starts, so only one animation at a time follows the controller's flights.
    routing->rides = animation->rides;
    animation.reset();
    routing->start();
    EXPECT_EQ(routing->seen, 3);
    const GeodCoordd extended = mode->flights.back().target;
    EXPECT_LT(extended.lon, plain.lon - 0.01) << "the flight's target moved west with the start";
    shp::SHPObjectGeometryPort* line = north->dataPort()->getGeometryPort();
    // Nobody has ended the flight at this point, so the line is already back to two vertices while
    // the camera is still on its way. The target must not be kept until the arrival.
    ASSERT_EQ(line->getNumPoints(), 2);
    Vector3f foot;
    line->getPoint(foot, 0);
    EXPECT_TRUE(near(foot, along(liftLine(0), 0.0f)));
}

// ---- bad timelines and lifts ----

TEST_F(LiftAnimation, AnEmptyTimelineOrARideWithoutItsLiftStaysStopped)
{
    for (const bool empty : { true, false }) {
        SCOPED_TRACE(empty ? "empty" : "no lift object");
        if (empty)
            makeAnimation({});
        else
            makeAnimation({ { nullptr, 9.0f, 9.5f } });
        // makeAnimation has filled in the default rides for the empty list, so the timeline is
        // emptied here.
        if (empty)
            animation->rides.clear();
        QSignalSpy states(animation.get(), &LiftWatchingAnimation::runningStateChanged);
        testsupport::CapturedLog log(50);
        animation->start();
        const std::string lines = log.take();
        EXPECT_EQ(animation->state(), LiftWatchingAnimation::Stopped);
        EXPECT_FALSE(animation->timer()->isActive());
        EXPECT_FALSE(flying());
        EXPECT_EQ(animation->icon(), nullptr);
        // The state signal is sent although the animation is still stopped, so a control that has
        // already switched to running can fall back.
        EXPECT_GE(states.count(), 1);
        EXPECT_NE(lines.find("lift animation: the timeline has no ride to play"), std::string::npos) << lines;
        // Pause resumes a paused animation, but here there is nothing to resume, and it must not
        // try to start the unusable timeline.
        animation->pause();
        EXPECT_EQ(animation->state(), LiftWatchingAnimation::Stopped);
        EXPECT_EQ(file->objectCount(), objectsBefore);
    }
}

TEST_F(LiftAnimation, ALiftWithoutALineIsFlownToAndItsRidePassesWithoutAnIcon)
{
    makeAnimation({ { stub, 9.0f, 9.5f, true, 104 }, { north, 9.5f, 10.0f, true, 101 } });
    testsupport::CapturedLog log(50);
    animation->start();
    const std::string lines = log.take();
    EXPECT_NE(lines.find("lift animation: the lift of shape id 104 has no line to ride; no icon"), std::string::npos)
        << lines;
    EXPECT_EQ(animation->icon(), nullptr);
    // One vertex is enough to fly to, while an icon needs a line to move along. The missing icon
    // must not hold back the flight.
    EXPECT_TRUE(flying()) << "the flight to it still starts";
    arrive();
    animation->nextTimeStep(200);
    animation->nextTimeStep(200);
    // The ticks at 9.1 and 9.2 find no icon. That must not be taken for a change of lift, or the
    // camera would be sent off again at each tick.
    EXPECT_EQ(mode->flights.size(), 1u) << "its ride passes without new flights";
    EXPECT_TRUE(animation->timer()->isActive());
    EXPECT_EQ(animation->icon(), nullptr);
    animation->nextTimeStep(800); // 9:36, the next lift
    // 9.2 plus 0.4 is 9.6, a fifth of the way through the ride from 9.5 to 10.0. The icon is
    // created only now, for the first lift that has a line.
    EXPECT_EQ(mode->flights.size(), 2u);
    ASSERT_NE(animation->icon(), nullptr);
    EXPECT_TRUE(near(iconPosition(), along(liftLine(0), 0.2f)));
}

TEST_F(LiftAnimation, ALiftWithoutVerticesGetsNoFlightAndTheClockRunsOn)
{
    // The lift's line emptied: nothing to fly to.
    shp::SHPObjectGeometryPort* line = stub->dataPort()->getGeometryPort();
    // The line has a single vertex, so removing it leaves none. This is done before the animation
    // starts, since the flight's target is taken from the line at that moment.
    line->removePoint(0);
    ASSERT_EQ(line->getNumPoints(), 0);
    makeAnimation({ { stub, 9.0f, 9.5f, true, 104 } });
    testsupport::CapturedLog log(10);
    animation->start();
    const std::string lines = log.take();
    EXPECT_NE(lines.find("lift animation: no camera flight to the lift of shape id 104"), std::string::npos) << lines;
    EXPECT_FALSE(flying());
    // The clock normally waits for an arrival. With no flight there is none to wait for, and the
    // animation would stand still for good if the timer were not started at once.
    EXPECT_EQ(animation->state(), LiftWatchingAnimation::Running);
    EXPECT_TRUE(animation->timer()->isActive()) << "as if the camera had arrived";
    EXPECT_EQ(controller.flightListener(), nullptr);
}

TEST_F(LiftAnimation, PositionsOffTheLiftKeepTheIconOnItAndFinite)
{
    // A ride of no duration (0 / 0 of the way up), a ride that the timeline
    // runs past the top of (1.5 times its share), a lift with a segment of
    // no length.
    makeAnimation({ { north, 9.0f, 9.0f, true, 101 }, { summit, 9.5f, 10.0f, true, 102, 1.5f },
        { doubled, 10.1f, 10.5f, true, 105 } });
    testsupport::CapturedLog log(50);
    animation->start();
    // The share is (9.0 - 9.0) / (9.0 - 9.0), which is not a number. It must not reach the icon's
    // position, so the icon keeps the place it has at the start of the line.
    EXPECT_TRUE(near(iconPosition(), along(liftLine(0), 0.0f))) << "at the lift's start";
    arrive();

    animation->setCurrentTime(9.6f); // 0.3 of the way
    // Each change to another lift starts a flight, and arrive() requires one. Times set on the
    // same lift, such as 9.9 below, need no arrival.
    arrive();
    // 9.6 is 0.2 of the ride's time, and times the factor 1.5 that gives 0.3. In the same way 9.9
    // gives 0.8 x 1.5 = 1.2, which is past the top and is refused, not cut back to 1.
    EXPECT_TRUE(near(iconPosition(), along(liftLine(1), 0.3f)));
    animation->setCurrentTime(9.9f); // 1.2: the icon stays
    EXPECT_TRUE(near(iconPosition(), along(liftLine(1), 0.3f)));

    animation->setCurrentTime(10.1f);
    arrive();
    EXPECT_TRUE(near(iconPosition(), Vector3f(597000, 5204000, 0)));
    animation->setCurrentTime(10.3f);
    // 10.3 is half of the ride from 10.1 to 10.5, hence 1000 of the line's 2000 units. The segment
    // without length at the start adds nothing and must not cause a division by zero.
    EXPECT_TRUE(near(iconPosition(), Vector3f(597000, 5205000, 0)));
    const std::string lines = log.take();
    EXPECT_NE(
        lines.find("on the lift of shape id 101 is outside the lift; the icon stays at its start"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("on the lift of shape id 102 is outside the lift; the icon stays"), std::string::npos)
        << lines;
    EXPECT_EQ(file->objectCount(), objectsBefore + 1);
}

// ---- the icon's ports ----

TEST_F(LiftAnimation, TheIconPortFollowsForwardAndReversedLinesByLength)
{
    zvm::ZVMLiftAnimationIconGeometryPort port;
    zvm::ZVMVolatileDataPort data(&port);
    // The two ports refer to each other: the data port is built with the geometry port, which then
    // gets the data port so that its moves can raise the change counter.
    port.setDataPort(&data);
    data.setShapefile(file);
    shp::SHPObjectGeometryPort* doubledLine = doubled->dataPort()->getGeometryPort();
    shp::SHPObjectGeometryPort* northLine = north->dataPort()->getGeometryPort();
    const Vector3f foot(597000, 5204000, 0), top(597000, 5206000, 0);
    const Vector3f nan = Vector3f(std::nanf(""), 0, 0);
    const struct {
        const char* what;
        shp::SHPObjectGeometryPort* line;
        bool forward;
        // before is set first to bring the icon to a known place. For the refused values it is
        // 0.5, away from both ends, so a jump to either end would be noticed.
        float before, fraction;
        Vector3f expected; // nan.x: where it was before
    } cases[] = {
        { "0: the first vertex", doubledLine, true, 0.5f, 0.0f, foot },
        { "1: the last vertex", doubledLine, true, 0.5f, 1.0f, top },
        { "reversed 0: the line's last vertex", doubledLine, false, 0.5f, 0.0f, top },
        { "reversed 1: the line's first vertex", doubledLine, false, 0.5f, 1.0f, foot },
        { "a share of the length, past the segment of no length", doubledLine, true, 0.0f, 0.25f,
            Vector3f(597000, 5204500, 0) },
        { "reversed share", doubledLine, false, 0.0f, 0.25f, Vector3f(597000, 5205500, 0) },
        { "above 1: unchanged", doubledLine, true, 0.5f, 1.5f, nan },
        { "below 0: unchanged", doubledLine, true, 0.5f, -0.1f, nan },
        { "not a number: unchanged", doubledLine, true, 0.5f, std::nanf(""), nan },
        { "another line", northLine, true, 0.0f, 0.6f, along(liftLine(0), 0.6f) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The reverse port reads the same line from back to front without changing it. A fraction
        // of 0.25 is thus 500 units from the top, at 5205500, where the forward path gives
        // 5204500.
        port.setPath(c.forward ? new shp::SHPObjectGeometryPortDecorator(c.line)
                               : new shp::SHPObjectReverseGeometryPort(c.line));
        port.setFraction(c.before);
        const Vector3f before = port.position();
        // Read after the preparing setFraction, so that only the tested call counts. Counter 0
        // stands for geometry changes and counter 1 for the appearance.
        const std::uint32_t changes = data.getChangeCounter(0);
        port.setFraction(c.fraction);
        if (std::isnan(c.expected.x)) {
            EXPECT_TRUE(near(port.position(), before, 0.0f));
            // A refused fraction raises no change either, so nothing is told to update for a point
            // that has not moved.
            EXPECT_EQ(data.getChangeCounter(0), changes);
        } else {
            EXPECT_TRUE(near(port.position(), c.expected));
            EXPECT_EQ(data.getChangeCounter(0), changes + 1) << "a geometry change";
        }
        Vector3f vertex;
        // The port has one point only, so index 7 is far out of range on purpose.
        port.getPoint(vertex, 7);
        EXPECT_TRUE(near(vertex, port.position(), 0.0f)) << "every index answers the point";
    }
    EXPECT_EQ(port.getNumPoints(), 1);
    EXPECT_EQ(port.getGeometryType(), unsigned(wkbPoint25D));
    EXPECT_EQ(port.getShapefile(), file) << "the path's";

    // The lengths are the line's, through its layer to the scene.
    port.setPath(new shp::SHPObjectGeometryPortDecorator(doubledLine));
    const std::vector<float> lengths = port.cumulativeLengths();
    ASSERT_EQ(lengths.size(), 3u);
    EXPECT_EQ(lengths, shp::cumulativeLengths(*doubledLine));
    // The first two vertices coincide, so the second cumulative length equals the first. Code that
    // divides by the difference of neighbouring lengths has to allow for 0 here.
    EXPECT_EQ(lengths[0], lengths[1]);
    // The tolerance is wide because the length is measured in the scene, where it need not match
    // the 2000 units of the layer coordinates exactly.
    EXPECT_NEAR(lengths[2], 2000.0f, 10.0f);

    // A path of one vertex: a fraction leaves the point where it is.
    port.setPath(new shp::SHPObjectGeometryPortDecorator(stub->dataPort()->getGeometryPort()));
    // Read before any setFraction: setting a path alone already puts the point on its first
    // vertex.
    const Vector3f single = port.position();
    port.setFraction(0.5f);
    EXPECT_TRUE(near(port.position(), single, 0.0f));
    EXPECT_TRUE(near(single, Vector3f(598000, 5206000, 0)));
    // All vertices in one place: its start.
    port.setPath(nullptr);
    // With no path there are no lengths and no layer to name. The point still keeps the last place
    // it had, so position() stays usable.
    EXPECT_TRUE(port.cumulativeLengths().empty());
    port.setFraction(0.5f);
    EXPECT_TRUE(near(port.position(), single, 0.0f));
    EXPECT_EQ(port.getShapefile(), nullptr);
}

TEST_F(LiftAnimation, TheIconDataPortKeepsItsAttributesInMemory)
{
    zvm::ZVMLiftAnimationIconGeometryPort geometry;
    zvm::ZVMVolatileDataPort port(&geometry);
    EXPECT_EQ(port.getName(), L"");
    EXPECT_EQ(port.getIcon(), "");
    EXPECT_EQ(port.getIconLabel(), "");
    EXPECT_EQ(port.getFont(), "Arial");
    EXPECT_EQ(port.getSize(), 50.0f);
    EXPECT_EQ(port.getFontSize(), 21.0f);
    EXPECT_EQ(port.getViewDistance(), 20000.0f);
    EXPECT_EQ(port.getFadeOutDistance(), 500.0f);
    EXPECT_EQ(port.getIconHeight(), 100.0);
    EXPECT_TRUE(port.isPoleLineVisible());
    EXPECT_EQ(port.getFeatureId(), 6666);
    EXPECT_EQ(port.getGeometryPort(), &geometry);
    EXPECT_EQ(port.getShapefile(), nullptr);

    // Each value differs from the default checked above, so every setter really changes something.
    // Whether setting an equal value would count as a change is not covered.
    const std::function<void()> setters[] = { [&] { port.setName(L"Pistenraupe"); }, [&] { port.setIcon("a.png"); },
        [&] { port.setIconLabel("A"); }, [&] { port.setFont("Etelka"); }, [&] { port.setSize(40); },
        [&] { port.setFontSize(12); }, [&] { port.setViewDistance(9000); }, [&] { port.setFadeOutDistance(50); },
        [&] { port.setIconHeight(300); } };
    for (const auto& set : setters) {
        const std::uint32_t before = port.getChangeCounter(1);
        set();
        EXPECT_EQ(port.getChangeCounter(1), before + 1) << "an appearance change";
    }
    // Counter 1 again, this time to show that it does not move.
    const std::uint32_t before = port.getChangeCounter(1);
    port.setPoleLineVisible(false);
    EXPECT_EQ(port.getChangeCounter(1), before) << "the pole line is stored silently";
    EXPECT_FALSE(port.isPoleLineVisible());
    EXPECT_EQ(port.getName(), L"Pistenraupe");
    EXPECT_EQ(port.getIconHeight(), 300.0);
    port.setShapefile(file);
    EXPECT_EQ(port.getShapefile(), file);

    // Follows the setters, so the values below can only be the defaults if the reset has put them
    // back.
    port.resetToDefaults();
    EXPECT_EQ(port.getName(), L"");
    EXPECT_EQ(port.getFont(), "Arial");
    EXPECT_EQ(port.getSize(), 50.0f);
    EXPECT_EQ(port.getIconHeight(), 100.0);
    EXPECT_TRUE(port.isPoleLineVisible());
}

TEST_F(LiftAnimation, ARoutingTargetRemovesItsVertexOnlyWhileItIsOnTheLine)
{
    shp::SHPObjectGeometryPort* line = summit->dataPort()->getGeometryPort();
    line->insertPoint(0, Vector3f(602000, 5203000, 0));
    ASSERT_EQ(line->getNumPoints(), 3);
    // Deleting the target is what removes the vertex, and index 0 is where it was inserted just
    // above.
    delete new rtg::RoutingFlyToObject(summit, 0);
    ASSERT_EQ(line->getNumPoints(), 2);
    Vector3f first;
    line->getPoint(first, 0);
    EXPECT_TRUE(near(first, along(liftLine(1), 0.0f)));

    testsupport::CapturedLog log(10);
    // The line has two vertices, so index 5 does not exist. The destructor has to check the index
    // and leave the line alone, or it would take out a vertex of the lift itself.
    const rtg::RoutingFlyToObject* stale = new rtg::RoutingFlyToObject(summit, 5);
    EXPECT_EQ(stale->object(), summit);
    delete stale;
    // A target without an object has no line to restore, and its destructor must cope with that.
    delete new rtg::RoutingFlyToObject(nullptr, 0);
    EXPECT_EQ(line->getNumPoints(), 2);
    EXPECT_NE(log.take().find("the added vertex 5 is no longer on the lift's line"), std::string::npos);
}

// ---- the timer ----

TEST(TimeElapsedTimer, EachTickTellsTheTimeSinceTheLastOneHandlersIncluded)
{
    // This test has no fixture, and a timer needs the application's event loop to tick.
    testsupport::qtApplication();
    TimeElapsedTimer timer;
    EXPECT_FALSE(timer.isActive());
    std::vector<int> reported;
    qint64 passed = 0;
    QElapsedTimer outer;
    // Every receiver takes 30 ms: the next tick's time includes them.
    QObject::connect(&timer, &TimeElapsedTimer::timeout, [&](int elapsed) {
        reported.push_back(elapsed);
        // The time is taken before the sleep below, so passed ends at the fourth tick and not
        // after its handler.
        if (reported.size() == 4) {
            timer.stop();
            passed = outer.elapsed();
        }
        QThread::msleep(30);
    });
    outer.start();
    timer.start(5);
    // No event is handled during this sleep, so the first tick comes late too and has to report at
    // least 30 ms, although no handler ran before it.
    QThread::msleep(30);
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.size() >= 4; }, 20000));
    EXPECT_FALSE(timer.isActive());
    // Exactly four, so no tick that was already due slips through after stop().
    ASSERT_EQ(reported.size(), 4u);
    // The outer clock starts before the timer, so the sum of all reports has to fit into its time.
    // The one extra millisecond allows for rounding to whole milliseconds.
    qint64 sum = 0;
    for (std::size_t i = 0; i < reported.size(); ++i) {
        EXPECT_GE(reported[i], 30) << i;
        sum += reported[i];
    }
    // The ticks' times follow each other: together never more than the
    // time that passed from the start to the last tick.
    EXPECT_LE(sum, passed + 1);

    // Single shot: one tick, then inactive.
    reported.clear();
    timer.setSingleShot(true);
    // The handler stops the timer only at its fourth report, and after the clearing there is just
    // one. That the timer ends inactive is thus the work of the single-shot setting.
    EXPECT_TRUE(timer.isSingleShot());
    timer.setInterval(1);
    timer.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reported.empty(); }, 20000));
    // Further ticks would be due after 1 ms each, so 20 ms are enough for an unwanted second one
    // to show.
    QTest::qWait(20);
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_FALSE(timer.isActive());
}

} // namespace liftanimationtest
