// The multi-touch device (pinch, pan and the pitch gesture) and the 3-D
// mouse over a driver of the test's own, with the application clock driven
// by the tests.
#include "engine/gl/Engine.h"
#include "foundation/Timer.h"
#include "terrain/navigation/SpaceMouseController.h"
#include "terrain/navigation/SpaceMouseDriver.h"
#include "terrain/navigation/qtMultiTouchController.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"
#include "engine/render/TerrainEngine.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGestureEvent>
#include <QPinchGesture>
#include <QTouchDevice>
#include <QTest>
#include <QTouchEvent>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using navtest::ScriptedMode;

namespace {

// Builds a real terrain widget and camera controller on a stopped clock, then feeds the input
// devices by hand: sent gesture and touch events, direct calls to the recogniser, or a fake
// driver. Results are read from a device's current record, or from the InputRecord that its poll
// fills. Elapsed time passes only through setTime, so speeds and distances come out as exact
// numbers. A test writes its availability switches into ini before build, because the devices are
// made for the switches found there.
class TouchAndSpaceMouse : public testing::Test, public navtest::ApplicationFirst {
protected:
    ~TouchAndSpaceMouse() override
    {
        // The clock is application-wide and build leaves it paused, so it is set running again for
        // whatever follows. The check covers a test that ended before a timer existed.
        if (Engine::timer())
            Engine::timer()->resume();
        // The controller holds a plain pointer to the widget, so it has to go first.
        controller.reset();
        widget.reset();
    }
    // The widget, its controller with the devices the switches ask for, the
    // clock stopped at 10 s, NM_POI current.
    void build()
    {
        // Calling build a second time needs both members reset beforehand, controller first.
        // Otherwise this assignment would destroy the old widget while the old controller still
        // points to it.
        widget = std::make_unique<TerrainEngineWidget>(nullptr, "MainTerrainEngine");
        widget->resize(400, 300);
        widget->engine().initTimer();
        Engine::timer()->pause();
        setTime(10.0);
        controller = std::make_unique<QtCamController>(widget.get(), "camcontroller", widget.get());
        widget->setCamController(controller.get());
        controller->addMode(new ScriptedMode("NM_POI"));
        controller->setModeByName("NM_POI", false, true);
    }
    void setTime(double seconds) { Engine::timer()->setTime(seconds); }
    qtMultiTouchController* touch()
    {
        // Null when no device has that name or it is of another class, so tests that depend on it
        // assert the pointer first.
        return dynamic_cast<qtMultiTouchController*>(controller->findDevice("MULTITOUCH"));
    }
    // Sends one pinch step straight to the widget, bypassing Qt's own recogniser. The flags tell
    // the receiver which of the values changed, so scale and angle can be given without being
    // counted.
    void sendPinch(qreal lastScale, qreal scale, qreal lastAngle, qreal angle, QPinchGesture::ChangeFlags flags)
    {
        QPinchGesture pinch;
        pinch.setLastScaleFactor(lastScale);
        pinch.setScaleFactor(scale);
        pinch.setLastRotationAngle(lastAngle);
        pinch.setRotationAngle(angle);
        pinch.setChangeFlags(flags);
        QGestureEvent event(QList<QGesture*>() << &pinch);
        // sendEvent returns only after delivery, which is why a gesture and an event on the stack
        // are enough here.
        QApplication::sendEvent(widget.get(), &event);
    }

    // Declared first and therefore destroyed last, after the widget and the controller.
    configtest::IniScope ini;
    std::unique_ptr<TerrainEngineWidget> widget;
    std::unique_ptr<QtCamController> controller;
};

TEST_F(TouchAndSpaceMouse, DevicesFollowTheirAvailabilitySwitches)
{
    build();
    std::vector<std::string> names;
    for (InputDevice* device : controller->devices())
        names.push_back(device->name());
    // The whole list is compared, so the order of the devices matters as well as their presence.
    EXPECT_EQ(names, (std::vector<std::string> { "KEYB", "MOUSE", "PUSHB" }));
    // Both go before the second build, in the order the destructor uses.
    controller.reset();
    widget.reset();

    ini.set("AVAILABILITY/MULTITOUCH_DEVICE", "true");
    ini.set("AVAILABILITY/SPACEMOUSE_DEVICE", "true");
    build();
    names.clear();
    for (InputDevice* device : controller->devices())
        names.push_back(device->name());
    EXPECT_EQ(names, (std::vector<std::string> { "KEYB", "MOUSE", "MULTITOUCH", "PUSHB", "SPACEMOUSE" }));
    EXPECT_TRUE(widget->testAttribute(Qt::WA_AcceptTouchEvents));
    // No daemon runs here: the 3-D mouse stays unavailable.
    if (!std::filesystem::exists("/var/run/spnav.sock")) {
        EXPECT_FALSE(controller->findDevice("SPACEMOUSE")->isAvailable());
    }
}

TEST_F(TouchAndSpaceMouse, APinchZoomsAndTurns)
{
    ini.set("AVAILABILITY/MULTITOUCH_DEVICE", "true");
    build();
    ASSERT_NE(touch(), nullptr);
    sendPinch(1.00, 1.05, 0, 0, QPinchGesture::ScaleFactorChanged);
    // A scale step of +0.05 gives -5: the difference times 100, with the sign turned. Spreading
    // the fingers therefore lowers axis 2.
    EXPECT_NEAR(touch()->currentRecord().axes[2], -5.0f, 1e-4);
    EXPECT_TRUE(controller->redrawTimer().isActive()) << "gesture input asks for a frame";
    sendPinch(1.05, 1.05, 0.0, 0.5, QPinchGesture::RotationAngleChanged);
    // Half a degree gives -5, which is -10 per degree on axis 5.
    EXPECT_NEAR(touch()->currentRecord().axes[5], -5.0f, 1e-4);
    // The factors are read at every gesture.
    ini.set("MULTITOUCH/ZOOM_FACTOR", "2");
    sendPinch(1.0, 0.9, 0, 0, QPinchGesture::ScaleFactorChanged);
    // The step of -0.1 gives +10, doubled to +20 by the new factor. It is added to the -5 still
    // waiting, since nothing has polled yet.
    EXPECT_NEAR(touch()->currentRecord().axes[2], -5.0f + 20.0f, 1e-4);
    // A change without its flag counts nothing; the poll hands the axes on
    // unscaled and clears them.
    sendPinch(1.0, 3.0, 0, 0, QPinchGesture::CenterPointChanged);
    InputRecord record;
    touch()->poll(record);
    EXPECT_NEAR(record.axes[2], 15.0f, 1e-4);
    EXPECT_NEAR(record.axes[5], -5.0f, 1e-4);
    touch()->poll(record);
    // The same record is passed again, so the 15 from the first poll must be overwritten and not
    // merely left alone.
    EXPECT_EQ(record.axes[2], 0.0f);
}

TEST_F(TouchAndSpaceMouse, APanDragsFromWhereTheFingerTouched)
{
    ini.set("AVAILABILITY/MULTITOUCH_DEVICE", "true");
    build();
    qtMultiTouchController* device = touch();
    ASSERT_NE(device, nullptr);
    std::vector<QPoint> picks;
    // Records every pick and always reports a hit on one fixed point, so a drag never stops for
    // want of ground and the picks show which pixels were asked for.
    device->setPicker([&picks](int x, int y, bool& hit) {
        picks.emplace_back(x, y);
        hit = true;
        return Vector3d(6378137.0, 0.0, 0.0);
    });
    QTouchDevice* screen = QTest::createTouchDevice();
    QTouchEvent::TouchPoint point(0);
    // The last and the current position differ by one pixel, so the check below can tell that the
    // device keeps the last one.
    point.setLastPos(QPointF(100, 120));
    point.setPos(QPointF(101, 120));
    QTouchEvent begin(QEvent::TouchBegin, screen, Qt::NoModifier, Qt::TouchPointPressed, { point });
    QApplication::sendEvent(widget.get(), &begin);
    EXPECT_EQ(device->lastTouchPosition(), QPointF(100, 120));
    device->panGesture(Qt::GestureStarted, QPointF());
    // Updates carry steps, not totals: 20 and 10.7 across and -4 down add up to (30.7, -4) before
    // the poll.
    device->panGesture(Qt::GestureUpdated, QPointF(20, 0));
    device->panGesture(Qt::GestureUpdated, QPointF(10.7, -4));
    InputRecord record;
    device->poll(record);
    // The drag step grabs the ground where the finger touched and looks at
    // where it is now.
    ASSERT_EQ(picks.size(), 2u);
    EXPECT_EQ(picks[0], QPoint(100, 120));
    // 100 + 30.7 is 130.7, cut to pixel 130 and not rounded to 131. The pan start checked next
    // keeps the fraction.
    EXPECT_EQ(picks[1], QPoint(130, 116));
    EXPECT_EQ(device->panStart(), QPointF(130.7, 116));
    picks.clear();
    device->poll(record);
    EXPECT_TRUE(picks.empty()) << "a pan that does not move does not drag";
    // The same pan goes on from the ground it holds; a new one grabs anew.
    device->panGesture(Qt::GestureUpdated, QPointF(10, 0));
    device->poll(record);
    // One pick instead of two, because the ground is already held: 130.7 + 10 is 140.7, cut to
    // 140.
    EXPECT_EQ(picks, std::vector<QPoint>({ QPoint(140, 116) }));
    picks.clear();
    device->panGesture(Qt::GestureStarted, QPointF());
    device->panGesture(Qt::GestureUpdated, QPointF(0, 10));
    device->poll(record);
    ASSERT_EQ(picks.size(), 2u);
    EXPECT_EQ(picks[0], QPoint(100, 120)) << "the finger's last touch";
}

// Touch events of one finger at screen positions for the recogniser.
QTouchEvent touchAt(QEvent::Type type, const std::vector<QPointF>& fingers)
{
    // Created on the first call and shared by all later events.
    static QTouchDevice* screen = QTest::createTouchDevice();
    QList<QTouchEvent::TouchPoint> points;
    for (std::size_t i = 0; i < fingers.size(); ++i) {
        QTouchEvent::TouchPoint point(static_cast<int>(i));
        // Every finger is given the same start, so a position reads as an offset from (100, 200).
        // A smaller y means up.
        point.setStartScreenPos(QPointF(100, 200));
        point.setScreenPos(fingers[i]);
        points << point;
    }
    return QTouchEvent(type, screen, Qt::NoModifier, Qt::TouchPointMoved, points);
}

TEST_F(TouchAndSpaceMouse, ThePitchGestureWantsAQuickVerticalSwipe)
{
    build();
    PitchGestureRecognizer recognizer;
    struct Case {
        const char* what;
        std::vector<QPointF> fingers;
        QGestureRecognizer::Result result;
        int direction;
    };
    // Upward counts as direction 1 and downward as -1. A direction of 0 marks the cases that never
    // trigger, for which the direction is not checked.
    const Case cases[] = {
        { "4 aside and 30 up", { QPointF(104, 170) }, QGestureRecognizer::TriggerGesture, 1 },
        { "3 aside and 40 down", { QPointF(97, 240) }, QGestureRecognizer::TriggerGesture, -1 },
        { "6 aside and 25 up", { QPointF(106, 175) }, QGestureRecognizer::CancelGesture, 0 },
        { "2 aside and 10 up", { QPointF(102, 190) }, QGestureRecognizer::MayBeGesture, 0 },
        { "two fingers", { QPointF(100, 160), QPointF(200, 160) }, QGestureRecognizer::CancelGesture, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh gesture, so nothing kept in it carries over from the case before.
        std::unique_ptr<QGesture> gesture(recognizer.create(widget.get()));
        // The static cast relies on create returning a PitchGesture.
        auto* pitch = static_cast<PitchGesture*>(gesture.get());
        QTouchEvent begin = touchAt(QEvent::TouchBegin, { QPointF(100, 200) });
        EXPECT_EQ(recognizer.recognize(pitch, widget.get(), &begin), QGestureRecognizer::MayBeGesture);
        QTouchEvent update = touchAt(QEvent::TouchUpdate, c.fingers);
        EXPECT_EQ(recognizer.recognize(pitch, widget.get(), &update), c.result);
        if (c.direction != 0) {
            EXPECT_EQ(pitch->direction(), c.direction);
        }
        QTouchEvent end = touchAt(QEvent::TouchEnd, c.fingers);
        // Lifting the finger finishes a gesture that has triggered. One that was still undecided
        // is cancelled, just like one already refused.
        EXPECT_EQ(recognizer.recognize(pitch, widget.get(), &end),
            c.result == QGestureRecognizer::TriggerGesture ? QGestureRecognizer::FinishGesture
                                                           : QGestureRecognizer::CancelGesture);
    }
}

TEST_F(TouchAndSpaceMouse, PitchSpeedGrowsWithQuickerUpdates)
{
    ini.set("AVAILABILITY/MULTITOUCH_DEVICE", "true");
    ini.set("MULTITOUCH/PITCH_FACTOR", "0.5");
    build();
    PitchGestureRecognizer recognizer;
    std::unique_ptr<QGesture> gesture(recognizer.create(widget.get()));
    auto* pitch = static_cast<PitchGesture*>(gesture.get());
    QTouchEvent begin = touchAt(QEvent::TouchBegin, { QPointF(100, 200) });
    recognizer.recognize(pitch, widget.get(), &begin);
    setTime(10.005);
    QTouchEvent first = touchAt(QEvent::TouchUpdate, { QPointF(100, 180) });
    ASSERT_EQ(recognizer.recognize(pitch, widget.get(), &first), QGestureRecognizer::TriggerGesture);
    // The speeds here fit 200 divided by the milliseconds since the previous event: 200 / 5 = 40.
    // The distance moved does not enter into it.
    EXPECT_FLOAT_EQ(pitch->speed, 40.0f) << "5 ms after the touch";
    setTime(10.025);
    QTouchEvent second = touchAt(QEvent::TouchUpdate, { QPointF(100, 170) });
    ASSERT_EQ(recognizer.recognize(pitch, widget.get(), &second), QGestureRecognizer::TriggerGesture);
    // Counted from the update at 10.005 and not from the touch: 200 / 20 = 10.
    EXPECT_FLOAT_EQ(pitch->speed, 10.0f) << "20 ms apart";
    QTouchEvent same = touchAt(QEvent::TouchUpdate, { QPointF(100, 165) });
    ASSERT_EQ(recognizer.recognize(pitch, widget.get(), &same), QGestureRecognizer::TriggerGesture);
    // The clock has not moved, yet the result is 200 / 1, so a gap of zero counts as one
    // millisecond.
    EXPECT_FLOAT_EQ(pitch->speed, 200.0f) << "in the same millisecond";
    // The device sets axis 3 from it.
    touch()->pitchGesture(pitch->direction(), 10.0f);
    // Direction 1 times speed 10 times the factor 0.5 from the settings.
    EXPECT_FLOAT_EQ(touch()->currentRecord().axes[3], 5.0f);
    touch()->pitchGesture(-1, 10.0f);
    EXPECT_FLOAT_EQ(touch()->currentRecord().axes[3], -5.0f) << "set, not added";
}

// ---- the 3-D mouse ----

class FakeDriver : public SpaceMouseDriver {
public:
    explicit FakeDriver(bool device = true)
        : m_device(device)
    {
    }
    bool open(Sink sink) override
    {
        if (!m_device)
            return false;
        m_sink = std::move(sink);
        return true;
    }
    void close() override { m_sink = nullptr; }
    void motion(int tx, int ty, int tz, int rx, int ry, int rz, int period)
    {
        Event event;
        event.type = Event::Motion;
        const int values[6] = { tx, ty, tz, rx, ry, rz };
        std::copy(values, values + 6, event.values);
        event.periodMs = period;
        m_sink(event);
    }
    // A default-constructed event serves as the zero event.
    void zero() { m_sink(Event()); }

private:
    bool m_device;
    Sink m_sink;
};

// Counts the user events posted to the application.
class UserEventCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::User)
            ++count;
        // False lets the event travel on, so counting does not change what the application does.
        return false;
    }
    int count = 0;
};

TEST_F(TouchAndSpaceMouse, TheSpaceMouseIntegratesItsVelocitiesOverTheClock)
{
    build();
    auto* driver = new FakeDriver;
    // The controller takes ownership of the driver. The raw pointer kept by the test is good only
    // as long as mouse lives.
    SpaceMouseController mouse(controller.get(), std::unique_ptr<SpaceMouseDriver>(driver));
    mouse.init();
    ASSERT_TRUE(mouse.isAvailable());
    UserEventCounter counter;
    qApp->installEventFilter(&counter);

    driver->motion(160, 0, 0, 0, 0, 0, 16);
    // 160 over a period of 16 ms is 10 per ms, scaled by 0.2 to a velocity of 2.
    EXPECT_FLOAT_EQ(mouse.velocity(0), 2.0f);
    EXPECT_TRUE(mouse.isActive());
    EXPECT_TRUE(controller->redrawTimer().isActive());
    setTime(10.010);
    InputRecord record;
    mouse.poll(record);
    // Velocity 2 held for the 10 ms since the motion.
    EXPECT_NEAR(record.axes[0], 20.0f, 1e-3);
    // The driver's second and third values change places.
    driver->motion(0, 50, 80, 0, 1000, 2000, 10);
    // Axis 1 takes the third value: 80 / 10 * 0.2 = 1.6, and axis 2 takes the second, 50, for 1.0.
    // The rotations swap the same way but scale by 0.01: 2000 / 10 * 0.01 = 2 on axis 4.
    EXPECT_FLOAT_EQ(mouse.velocity(1), 1.6f);
    EXPECT_FLOAT_EQ(mouse.velocity(2), 1.0f);
    EXPECT_FLOAT_EQ(mouse.velocity(4), 2.0f);
    EXPECT_FLOAT_EQ(mouse.velocity(5), 1.0f);
    // A zero event stops at once.
    driver->zero();
    EXPECT_FALSE(mouse.isActive());
    setTime(10.5);
    mouse.poll(record);
    for (int axis = 0; axis < 6; ++axis)
        EXPECT_EQ(record.axes[axis], 0.0f) << axis;
    // After a rest the next motion starts from its own time: the rest
    // moves nothing.
    setTime(20.0);
    driver->motion(160, 0, 0, 0, 0, 0, 16);
    mouse.poll(record);
    EXPECT_EQ(record.axes[0], 0.0f);
    // A period of 0 is no motion.
    driver->motion(999, 0, 0, 0, 0, 0, 0);
    // The velocity stays at 2 from the motion before, as the event is dropped before any division
    // by its period.
    EXPECT_FLOAT_EQ(mouse.velocity(0), 2.0f);

    // Posted events wait in the queue, so they are delivered here while the filter is still
    // installed.
    QCoreApplication::sendPostedEvents(qApp, QEvent::User);
    qApp->removeEventFilter(&counter);
    // Three motions and the zero event make four.
    EXPECT_EQ(counter.count, 4) << "every device event but the one without a period counts as user input";
}

TEST_F(TouchAndSpaceMouse, TheSpaceMouseFollowsTheModesMappingAndDirection)
{
    ini.set("NM_POI/SPACEMOUSE-MAPAXIS_0", "3");
    ini.set("NM_POI/SPACEMOUSE-AXISDIR_3", "-2");
    build();
    auto* driver = new FakeDriver;
    SpaceMouseController mouse(controller.get(), std::unique_ptr<SpaceMouseDriver>(driver));
    mouse.init();
    mouse.loadAxisMapping("NM_POI");
    driver->motion(160, 0, 0, 0, 0, 0, 16);
    setTime(10.010);
    InputRecord record;
    mouse.poll(record);
    EXPECT_EQ(record.axes[0], 0.0f);
    // Velocity 2 over 10 ms gives 20. It is moved from axis 0 to axis 3 and multiplied by -2, the
    // direction being looked up under the target axis.
    EXPECT_NEAR(record.axes[3], -40.0f, 1e-3);
    // Drops the user event the motion posted, so that it does not stay queued beyond this test.
    QCoreApplication::removePostedEvents(qApp, QEvent::User);
}

TEST_F(TouchAndSpaceMouse, WithoutADeviceTheSpaceMouseStaysUnavailable)
{
    build();
    auto* driver = new FakeDriver(false);
    SpaceMouseController mouse(controller.get(), std::unique_ptr<SpaceMouseDriver>(driver));
    mouse.init();
    EXPECT_FALSE(mouse.isAvailable());
    SpaceMouseDriver::Event motion;
    motion.type = SpaceMouseDriver::Event::Motion;
    motion.values[0] = 500;
    motion.periodMs = 10;
    // Handed over directly, because the driver refused to open and so has no sink. Had the event
    // counted, the second that follows would have moved axis 0 far from zero.
    mouse.driverEvent(motion);
    setTime(11.0);
    InputRecord record;
    mouse.poll(record);
    EXPECT_EQ(record.axes[0], 0.0f);
    EXPECT_FALSE(mouse.isActive());
}

} // namespace
