// The keyboard and the mouse on the engine widget: held keys give input in
// proportion to the held time of the application timer, the per-mode axis
// mapping and directions, the three mouse styles and the hand drag, the
// sky-line switches, suspension, and configuration values that are refused.
#include "engine/gl/Camera.h"
#include "engine/gl/Engine.h"
#include "foundation/Timer.h"
#include "terrain/navigation/IntegerCharacterValidator.h"
#include "terrain/navigation/qtKeyboardController.h"
#include "terrain/navigation/qtMouseController.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/terrain/ToolTestSupport.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"
#include "engine/render/TerrainEngine.h"
#include "terrain/widget/ViewTools.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <memory>

using navtest::ScriptedMode;

namespace {

// Moves the camera by the frame's input: one metre per unit of axis 0
// along the right vector, of axis 1 along the view direction, of axis 2
// down; and keeps every frame's sums.
class MovingMode : public ScriptedMode {
public:
    using ScriptedMode::ScriptedMode;
    void updateCamera() override
    {
        ScriptedMode::updateCamera();
        InputRecord frame;
        for (int axis = 0; axis < 7; ++axis)
            frame.axes[axis] = controller()->summedAxis(axis);
        frame.offsets[0] = controller()->summedOffset(0);
        frame.offsets[1] = controller()->summedOffset(1);
        frame.flags = controller()->combinedFlags();
        for (int b = 0; b < 8; ++b)
            frame.buttons[b] = controller()->isButtonPressed(b);
        frames.push_back(frame);
        Camera* camera = controller()->getCamera();
        const Vector3d eye = camera->getPosition();
        const Vector3d direction = camera->getViewDirection();
        const Vector3d moved = eye + camera->getRightVector() * frame.axes[0] + direction * frame.axes[1]
            - camera->getUpVector() * frame.axes[2];
        camera->setLookAt(moved, moved + direction, camera->getUpVector());
    }
    float total(int axis) const
    {
        float sum = 0;
        for (const InputRecord& frame : frames)
            sum += frame.axes[axis];
        return sum;
    }
    std::vector<InputRecord> frames;
};

class InputDeviceTest : public testing::Test {
protected:
    InputDeviceTest() { testsupport::qtApplication(); }

    // The widget, its controller with the keyboard and mouse, the modes;
    // the application timer is stopped at 10 s.
    void build()
    {
        widget = std::make_unique<TerrainEngineWidget>(nullptr, "MainTerrainEngine");
        widget->resize(400, 300);
        widget->engine().initTimer();
        Engine::timer()->pause();
        setTime(10.0);
        controller = std::make_unique<QtCamController>(widget.get(), "camcontroller", widget.get());
        widget->setCamController(controller.get());
        for (const char* name : { "NM_POI", "NM_PANNING", "NM_SKYLINE", "NM_SKYLINEPOI", "NM_HELICOPTER" }) {
            auto* mode = new MovingMode(name);
            modes[name] = mode;
            controller->addMode(mode);
        }
        controller->setModeByName("NM_POI", false, true);
        widget->getCamera()->setLookAt(Vector3d(0, 0, 0), Vector3d(0, 1, 0), Vector3d(0, 0, 1));
        keyboard = dynamic_cast<qtKeyboardController*>(controller->findDevice("KEYB"));
        mouse = dynamic_cast<qtMouseController*>(controller->findDevice("MOUSE"));
        ASSERT_NE(keyboard, nullptr);
        ASSERT_NE(mouse, nullptr);
        // The controller forwards the size the widget has now.
        mouse->resize(400, 300);
    }
    ~InputDeviceTest() override
    {
        if (Engine::timer())
            Engine::timer()->resume();
        controller.reset();
        widget.reset();
    }
    void setTime(double seconds) { Engine::timer()->setTime(seconds); }
    void frame() { controller->update(); }
    void key(bool press, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        if (press)
            QTest::keyPress(widget.get(), Qt::Key(code), modifiers);
        else
            QTest::keyRelease(widget.get(), Qt::Key(code), modifiers);
    }
    void mouseEvent(QEvent::Type type, Qt::MouseButton button, QPoint pos, Qt::MouseButtons held,
        Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, held, modifiers);
        QApplication::sendEvent(widget.get(), &event);
    }
    void wheel(int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWheelEvent event(QPointF(200, 150), QPointF(widget->mapToGlobal(QPoint(200, 150))), QPoint(),
            QPoint(0, delta), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget.get(), &event);
    }
    MovingMode& mode(const char* name) { return *modes[name]; }

    configtest::IniScope ini;
    navtest::UserSettingsScope user;
    std::unique_ptr<TerrainEngineWidget> widget;
    std::unique_ptr<QtCamController> controller;
    std::map<std::string, MovingMode*> modes;
    qtKeyboardController* keyboard = nullptr;
    qtMouseController* mouse = nullptr;
};

TEST_F(InputDeviceTest, HeldKeyMovesTheCameraByItsHeldTime)
{
    ini.set("KEYB/AXIS_SPEED_1", "0.01");
    build();
    ASSERT_TRUE(keyboard->isAvailable());
    key(true, Qt::Key_W);
    EXPECT_TRUE(keyboard->isActive());
    EXPECT_TRUE(controller->redrawTimer().isActive()) << "a pressed key asks for frames";
    setTime(10.2);
    frame();
    setTime(10.45);
    frame();
    setTime(10.5);
    key(false, Qt::Key_W);
    frame();
    EXPECT_FALSE(keyboard->isActive());
    // 500 ms held, split over three frames, times the axis speed 0.01.
    MovingMode& poi = mode("NM_POI");
    ASSERT_EQ(poi.frames.size(), 3u);
    EXPECT_NEAR(poi.frames[0].axes[1], 2.0, 1e-4);
    EXPECT_NEAR(poi.frames[1].axes[1], 2.5, 1e-4);
    EXPECT_NEAR(poi.frames[2].axes[1], 0.5, 1e-4);
    EXPECT_NEAR(poi.total(0), 0.0, 1e-6);
    const Vector3d eye = widget->getCamera()->getPosition();
    EXPECT_NEAR(eye.x, 0.0, 1e-6);
    EXPECT_NEAR(eye.y, 5.0, 1e-4) << "moved 5 m forward";
    EXPECT_NEAR(eye.z, 0.0, 1e-6);

    // Between polls a held key accumulates nothing; a later frame without
    // keys gives no input.
    setTime(11.0);
    frame();
    EXPECT_EQ(poi.frames.back().axes[1], 0.0f);
}

// Each movement key on its axis with its sign (default key names).
TEST_F(InputDeviceTest, MovementKeysHaveTheirAxesAndSigns)
{
    build();
    const struct {
        int code;
        int axis;
        float value;
    } cases[] = { { Qt::Key_A, 0, -100 }, { Qt::Key_D, 0, 100 }, { Qt::Key_W, 1, 100 }, { Qt::Key_S, 1, -100 },
        { Qt::Key_R, 2, -100 }, { Qt::Key_F, 2, 100 }, { Qt::Key_T, 3, -100 }, { Qt::Key_G, 3, 100 },
        { Qt::Key_Q, 5, -100 }, { Qt::Key_E, 5, 100 }, { Qt::Key_Z, 6, 100 }, { Qt::Key_H, 6, -100 },
        // The arrow and page keys move as their letters do.
        { Qt::Key_Left, 0, -100 }, { Qt::Key_Right, 0, 100 }, { Qt::Key_Up, 1, 100 }, { Qt::Key_Down, 1, -100 },
        { Qt::Key_PageUp, 6, 100 }, { Qt::Key_PageDown, 6, -100 } };
    double now = 10.0;
    for (const auto& c : cases) {
        key(true, c.code);
        now += 0.1;
        setTime(now);
        key(false, c.code);
        frame();
        const InputRecord& r = mode("NM_POI").frames.back();
        for (int axis = 0; axis < 7; ++axis)
            EXPECT_NEAR(r.axes[axis], axis == c.axis ? c.value : 0.0f, 1e-3) << "key " << c.code << " axis " << axis;
    }
}

// A one-letter shortcut of the window (a player's S, say) does not take a
// movement key from the view that has the focus; a key the view does not
// use still reaches the shortcut.
TEST_F(InputDeviceTest, TheViewKeepsItsKeysFromTheWindowsShortcuts)
{
    build();
    auto* stop = new QPushButton(QStringLiteral("Stop"), widget.get());
    stop->setShortcut(QKeySequence(QStringLiteral("S")));
    auto* play = new QPushButton(QStringLiteral("Play"), widget.get());
    play->setShortcut(QKeySequence(QStringLiteral("P")));
    QSignalSpy stops(stop, &QPushButton::clicked), plays(play, &QPushButton::clicked);
    widget->show();
    widget->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(widget.get()));
    widget->setFocus();

    key(true, Qt::Key_S);
    EXPECT_TRUE(keyboard->isActive()) << "the view has the key";
    key(false, Qt::Key_S);
    EXPECT_FALSE(stops.wait(300));

    QTest::keyClick(widget.get(), Qt::Key_P);
    EXPECT_TRUE(plays.count() == 1 || plays.wait(2000)) << "P is no key of the view";
}

TEST_F(InputDeviceTest, ModeAxisMappingAndDirections)
{
    ini.set("NM_POI/KEYB-MAPAXIS_0", "5");
    ini.set("NM_POI/KEYB-MAPAXIS1", "6");
    ini.set("NM_POI/KEYB-MAPAXIS_1", "2");
    ini.set("NM_POI/KEYB-AXISDIR_3", "-1");
    ini.set("NM_POI/KEYB-AXISDIR5", "-2");
    build();
    auto hold = [&](int code, double seconds) {
        key(true, code);
        setTime(Engine::timer()->getTime() + seconds);
        key(false, code);
        frame();
    };
    // D turns instead of moving sideways; the underscore form wins.
    hold(Qt::Key_D, 0.1);
    const InputRecord* r = &mode("NM_POI").frames.back();
    EXPECT_NEAR(r->axes[5], 4 * 100.0, 1e-2) << "direction -2 enters squared";
    EXPECT_EQ(r->axes[0], 0.0f);
    hold(Qt::Key_W, 0.1);
    r = &mode("NM_POI").frames.back();
    EXPECT_NEAR(r->axes[2], 100.0, 1e-2);
    EXPECT_EQ(r->axes[6], 0.0f);
    hold(Qt::Key_G, 0.1);
    EXPECT_NEAR(mode("NM_POI").frames.back().axes[3], 100.0, 1e-2) << "a negative direction does not reverse";

    // A mode without the keys has the identity again; the panning mode has
    // no pitch keys.
    controller->setModeByName("NM_PANNING", true, true);
    hold(Qt::Key_D, 0.1);
    r = &mode("NM_PANNING").frames.back();
    EXPECT_NEAR(r->axes[0], 100.0, 1e-2);
    EXPECT_EQ(r->axes[5], 0.0f);
    hold(Qt::Key_G, 0.1);
    EXPECT_EQ(mode("NM_PANNING").frames.back().axes[3], 0.0f);
}

TEST_F(InputDeviceTest, ConfiguredKeysAndActions)
{
    ini.set("NM_POI/KEYBOARD_FORWARD", "PfeilOben");
    ini.set("NM_POI/KEYBOARD_BACKWARD", "s");
    ini.set("NM_POI/KEYBOARD_EVENT_TOGGLE_SHAPES", "M");
    build();
    EXPECT_EQ(keyboard->keyCode(2), Qt::Key_Up);
    EXPECT_EQ(keyboard->keyCode(3), -1) << "names are upper case";
    EXPECT_EQ(keyboard->keyCodeForName("\xC4"), 196);
    EXPECT_EQ(keyboard->keyCodeForName("F12"), Qt::Key_F12);
    EXPECT_EQ(keyboard->keyCodeForName("Strg"), Qt::Key_Control);
    QSignalSpy shapes(controller.get(), &QtCamController::shapesToggled);
    key(true, Qt::Key_M);
    key(false, Qt::Key_M);
    EXPECT_EQ(shapes.count(), 2) << "press and release both run the action";
    // Up, configured as the forward key, moves forward once and not also as
    // the second key it would otherwise be.
    key(true, Qt::Key_Up);
    setTime(Engine::timer()->getTime() + 0.1);
    key(false, Qt::Key_Up);
    frame();
    EXPECT_NEAR(mode("NM_POI").frames.back().axes[1], 100.0, 1e-2) << "Up moves forward once, not twice";

    // A locked keyboard neither moves nor runs actions.
    Q_EMIT widget->keyboardLocked(true);
    key(true, Qt::Key_M);
    key(true, Qt::Key_Up);
    EXPECT_EQ(shapes.count(), 2);
    EXPECT_FALSE(keyboard->isActive());
}

TEST_F(InputDeviceTest, CtrlSwitchesSkylineToPoiAndBack)
{
    build();
    controller->setModeByName("NM_SKYLINE", true, true);
    QSignalSpy changed(controller.get(), &QtCamController::navigationModeChanged);
    key(true, Qt::Key_Control);
    EXPECT_EQ(controller->currentModeName(), "NM_POI");
    EXPECT_TRUE(controller->skylineSwitched());
    key(false, Qt::Key_Control);
    EXPECT_EQ(controller->currentModeName(), "NM_SKYLINE");
    EXPECT_FALSE(controller->skylineSwitched());
    // The middle button switches to the sky-line POI mode while held.
    mouseEvent(QEvent::MouseButtonPress, Qt::MiddleButton, QPoint(10, 10), Qt::MiddleButton);
    EXPECT_EQ(controller->currentModeName(), "NM_SKYLINEPOI");
    mouseEvent(QEvent::MouseButtonRelease, Qt::MiddleButton, QPoint(10, 10), Qt::NoButton);
    EXPECT_EQ(controller->currentModeName(), "NM_SKYLINE");
    EXPECT_EQ(changed.count(), 0) << "the temporary switches are not announced";
}

TEST_F(InputDeviceTest, SuspensionHonoursItsPriority)
{
    build();
    mouse->suspend(true, 5);
    mouse->suspend(false, 0);
    EXPECT_TRUE(mouse->isSuspended());
    mouse->suspend(false, 5);
    EXPECT_FALSE(mouse->isSuspended());
    // A suspended keyboard tracks its keys but adds no input.
    keyboard->suspend(true, 0);
    key(true, Qt::Key_W);
    setTime(10.3);
    key(false, Qt::Key_W);
    frame();
    EXPECT_EQ(mode("NM_POI").frames.back().axes[1], 0.0f);
    EXPECT_FALSE(keyboard->isActive());
}

// Values from the configuration that cannot index the record are refused
// with a warning; the identity and the neutral factors stay.
TEST_F(InputDeviceTest, OutOfRangeMappingsAreRefused)
{
    ini.set("NM_POI/KEYB-MAPAXIS_0", "7");
    ini.set("NM_POI/KEYB-MAPAXIS_1", "-1");
    ini.set("NM_POI/KEYB-MAPAXIS_2", "2147483648");
    ini.set("NM_POI/KEYB-MAPAXIS_3", "three");
    ini.set("NM_POI/MOUSE-MAPAXIS_5", "100000");
    ini.set("NM_POI/KEYB-AXISDIR_4", "nan");
    ini.set("KEYB/AXIS_SPEED_6", "inf");
    navtest::CapturedLog log(10);
    build();
    const std::string lines = log.take();
    for (const char* key : { "NM_POI/KEYB-MAPAXIS_0", "NM_POI/KEYB-MAPAXIS_1", "NM_POI/KEYB-MAPAXIS_2",
             "NM_POI/KEYB-MAPAXIS_3", "NM_POI/MOUSE-MAPAXIS_5", "NM_POI/KEYB-AXISDIR_4", "KEYB/AXIS_SPEED_6" })
        EXPECT_NE(lines.find(key), std::string::npos) << key << " not reported in\n" << lines;
    for (int axis = 0; axis < 7; ++axis) {
        EXPECT_EQ(keyboard->axisMap(axis), axis);
        EXPECT_EQ(keyboard->axisDirection(axis), 1.0);
        EXPECT_EQ(keyboard->axisSpeed(axis), 1.0);
    }
    EXPECT_EQ(mouse->axisMap(5), 5);
    key(true, Qt::Key_A);
    setTime(10.1);
    key(false, Qt::Key_A);
    frame();
    EXPECT_NEAR(mode("NM_POI").frames.back().axes[0], -100.0f, 1e-2);
}

// Style 1: pixel deltas of the held buttons; the lower-half flag.
TEST_F(InputDeviceTest, DragStyleGivesPixelDeltas)
{
    build();
    EXPECT_EQ(mouse->mouseMode(), 1);
    mouseEvent(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(100, 100), Qt::LeftButton);
    mouseEvent(QEvent::MouseMove, Qt::NoButton, QPoint(130, 80), Qt::LeftButton);
    frame();
    InputRecord r = mode("NM_POI").frames.back();
    EXPECT_EQ(r.axes[0], 30.0f);
    EXPECT_EQ(r.axes[1], 20.0f);
    EXPECT_EQ(r.buttons[0], 1);
    EXPECT_EQ(r.flags & 4, 0);
    const Vector3d eye = widget->getCamera()->getPosition();
    EXPECT_NEAR(eye.x, 30.0, 1e-6);
    EXPECT_NEAR(eye.y, 20.0, 1e-6);
    mouseEvent(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(130, 80), Qt::NoButton);
    mouseEvent(QEvent::MouseButtonPress, Qt::RightButton, QPoint(130, 200), Qt::RightButton);
    mouseEvent(QEvent::MouseMove, Qt::NoButton, QPoint(125, 210), Qt::RightButton);
    frame();
    r = mode("NM_POI").frames.back();
    EXPECT_EQ(r.axes[0], 0.0f);
    EXPECT_EQ(r.axes[2], -5.0f);
    EXPECT_EQ(r.axes[3], 10.0f);
    EXPECT_EQ(r.flags & 4, 4) << "pointer in the lower half";
    mouseEvent(QEvent::MouseButtonRelease, Qt::RightButton, QPoint(125, 210), Qt::NoButton);
    frame();
    EXPECT_EQ(mode("NM_POI").frames.back().buttons[2], 0);
    // A click between two frames is reported once.
    mouseEvent(QEvent::MouseButtonPress, Qt::RightButton, QPoint(125, 210), Qt::RightButton);
    mouseEvent(QEvent::MouseButtonRelease, Qt::RightButton, QPoint(125, 210), Qt::NoButton);
    frame();
    EXPECT_EQ(mode("NM_POI").frames.back().buttons[2], 1);
    frame();
    EXPECT_EQ(mode("NM_POI").frames.back().buttons[2], 0);
    // Style 1 ignores the wheel; Alt-modified presses are the widget's.
    wheel(120);
    mouseEvent(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(10, 10), Qt::LeftButton, Qt::AltModifier);
    mouseEvent(QEvent::MouseMove, Qt::NoButton, QPoint(50, 50), Qt::LeftButton, Qt::AltModifier);
    frame();
    r = mode("NM_POI").frames.back();
    for (float value : r.axes)
        EXPECT_EQ(value, 0.0f);
}

// A held button keeps the frames coming whether or not the view has the
// keyboard focus (another window may take it in the middle of a drag); the
// release or a hidden view ends it.
TEST_F(InputDeviceTest, AHeldButtonAsksForFramesWithoutTheFocus)
{
    build();
    ASSERT_FALSE(widget->hasFocus());
    mouseEvent(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(100, 100), Qt::LeftButton);
    for (int i = 1; i <= 3; ++i) {
        mouseEvent(QEvent::MouseMove, Qt::NoButton, QPoint(100 + 10 * i, 100), Qt::LeftButton);
        frame();
        EXPECT_TRUE(mouse->isActive()) << "frame " << i;
        EXPECT_EQ(mode("NM_POI").frames.back().axes[0], 10.0f);
    }
    mouseEvent(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(130, 100), Qt::NoButton);
    frame();
    EXPECT_FALSE(mouse->isActive());

    widget->show();
    mouseEvent(QEvent::MouseButtonPress, Qt::RightButton, QPoint(100, 100), Qt::RightButton);
    frame();
    EXPECT_TRUE(mouse->isActive());
    widget->hide();
    EXPECT_FALSE(mouse->isActive()) << "a hidden view gets no release";
    frame();
    EXPECT_EQ(mode("NM_POI").frames.back().buttons[2], 0);
}

// Style 2: mouse look with the pointer put back to the centre near the
// border; the wheel sets axis 5.
TEST_F(InputDeviceTest, MouseLookStyleRecentresThePointer)
{
    build();
    mouse->setMouseMode(2);
    mouseEvent(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(200, 150), Qt::LeftButton);
    EXPECT_EQ(widget->cursor().shape(), Qt::BlankCursor);
    mouseEvent(QEvent::MouseMove, Qt::NoButton, QPoint(390, 160), Qt::LeftButton);
    frame();
    InputRecord r = mode("NM_POI").frames.back();
    EXPECT_EQ(r.axes[0], 190.0f);
    EXPECT_EQ(r.axes[1], 10.0f);
    // Put back to the centre: the next move counts from there.
    mouseEvent(QEvent::MouseMove, Qt::NoButton, QPoint(210, 150), Qt::LeftButton);
    frame();
    r = mode("NM_POI").frames.back();
    EXPECT_EQ(r.axes[0], 10.0f);
    EXPECT_EQ(r.axes[1], 0.0f);
    EXPECT_EQ(widget->cursor().shape(), Qt::BlankCursor);
    mouseEvent(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(210, 150), Qt::NoButton);
    EXPECT_EQ(widget->cursor().shape(), Qt::ArrowCursor);
    ini.set("NM_POI/WHEEL_SPEED", "2");
    mouse->loadAxisMapping("NM_POI");
    wheel(120);
    frame();
    EXPECT_EQ(mode("NM_POI").frames.back().axes[5], 30.0f);
}

// Style 3: the hand drag. The terrain is the sphere of the controller's
// datum, picked analytically along the camera's rays; the camera looks
// straight down on (0 N, 0 E) from 1000 m.
TEST_F(InputDeviceTest, HandStyleDragsTheGrabbedPoint)
{
    build();
    const double radius = controller->datum().semiMajorAxis();
    const Vector3d eye(radius + 1000.0, 0, 0);
    Camera& camera = *widget->getCamera();
    camera.setViewport(400, 300);
    // The mode here moves the camera by the drag's axes; each frame of the
    // drag starts from the same view again, so that the grabbed point stays
    // where the press found it and each step asks for the whole way to the
    // pointer.
    const auto still = [&] {
        camera.setLookAt(eye, Vector3d(0, 0, 0), Vector3d(0, 0, 1));
        frame();
    };
    camera.setLookAt(eye, Vector3d(0, 0, 0), Vector3d(0, 0, 1));
    const auto ground = [&](int x, int y) {
        const Vector3d ray = (camera.unproject(x, 300 - y, 0.5) - eye).normalized();
        const double b = eye.dot(ray);
        return eye + ray * (-b - std::sqrt(b * b - (eye.lengthSquared() - radius * radius)));
    };
    bool sky = false;
    int picks = 0;
    mouse->setPicker([&](int x, int y, bool& hit) {
        ++picks;
        hit = !(sky && x > 250);
        return ground(x, y);
    });
    // The geodetic offsets that bring the ground under one pixel under another.
    const auto offsetBetween = [&](QPoint from, QPoint to) {
        const GeodCoordd a = controller->datum().toGeodetic(ground(from.x(), from.y()));
        const GeodCoordd b = controller->datum().toGeodetic(ground(to.x(), to.y()));
        return std::make_pair(a.lat - b.lat, a.lon - b.lon);
    };
    mouse->setMouseMode(3);
    mouseEvent(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(200, 150), Qt::LeftButton);
    mouseEvent(QEvent::MouseMove, Qt::NoButton, QPoint(201, 151), Qt::LeftButton);
    still();
    InputRecord r = mode("NM_POI").frames.back();
    EXPECT_EQ(r.offsets[0], 0.0) << "below 2 pixels";
    EXPECT_EQ(r.offsets[1], 0.0);
    EXPECT_EQ(r.axes[0], 1.0f);
    EXPECT_EQ(r.axes[1], -1.0f);
    // 20 pixels east: the point grabbed at the press comes under the
    // pointer (found on the grabbed point's horizontal plane).
    mouseEvent(QEvent::MouseMove, Qt::NoButton, QPoint(221, 151), Qt::LeftButton);
    still();
    r = mode("NM_POI").frames.back();
    auto wanted = offsetBetween(QPoint(200, 150), QPoint(221, 151));
    EXPECT_LT(wanted.second, 0.0);
    EXPECT_NEAR(r.offsets[0], wanted.first, 1e-8);
    EXPECT_NEAR(r.offsets[1], wanted.second, 1e-8);
    // The next step starts from the same grabbed point, whatever the depth
    // under the pointer's last place says now: the way does not add up
    // from frame to frame.
    const int picksBefore = picks;
    mouseEvent(QEvent::MouseMove, Qt::NoButton, QPoint(231, 151), Qt::LeftButton);
    still();
    r = mode("NM_POI").frames.back();
    wanted = offsetBetween(QPoint(200, 150), QPoint(231, 151));
    EXPECT_NEAR(r.offsets[0], wanted.first, 1e-8);
    EXPECT_NEAR(r.offsets[1], wanted.second, 1e-8);
    EXPECT_EQ(picks - picksBefore, 1) << "only the pointer's pixel is looked at again (for sky)";
    // A drag longer than a tenth of the eye distance is cut to it.
    const double metresPerDegree = radius * M_PI / 180.0;
    mouseEvent(QEvent::MouseMove, Qt::NoButton, QPoint(200, 450), Qt::LeftButton);
    still();
    r = mode("NM_POI").frames.back();
    EXPECT_NEAR(std::hypot(r.offsets[0], r.offsets[1]) * metresPerDegree, 100.0, 0.5);
    // The end pixel shows sky: no offset this frame.
    sky = true;
    mouseEvent(QEvent::MouseMove, Qt::NoButton, QPoint(300, 451), Qt::LeftButton);
    still();
    r = mode("NM_POI").frames.back();
    EXPECT_EQ(r.offsets[0], 0.0);
    EXPECT_EQ(r.offsets[1], 0.0);
    EXPECT_EQ(r.axes[0], 100.0f);
    mouseEvent(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(300, 451), Qt::NoButton);
    // A new press grabs the point under it anew.
    sky = false;
    mouseEvent(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(100, 100), Qt::LeftButton);
    mouseEvent(QEvent::MouseMove, Qt::NoButton, QPoint(110, 100), Qt::LeftButton);
    still();
    r = mode("NM_POI").frames.back();
    wanted = offsetBetween(QPoint(100, 100), QPoint(110, 100));
    EXPECT_NEAR(r.offsets[0], wanted.first, 1e-8);
    EXPECT_NEAR(r.offsets[1], wanted.second, 1e-8);
    mouseEvent(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(110, 100), Qt::NoButton);
    // One notch of the wheel: axis 5 decreases by 15.
    wheel(120);
    frame();
    EXPECT_EQ(mode("NM_POI").frames.back().axes[5], -15.0f);
}

TEST_F(InputDeviceTest, DoubleClickStopsOrFlies)
{
    build();
    controller->setModeByName("NM_POI", true, true);
    mouseEvent(QEvent::MouseButtonDblClick, Qt::LeftButton, QPoint(20, 20), Qt::LeftButton);
    mouseEvent(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(20, 20), Qt::NoButton);
    // Without a depth buffer the fly-to pick misses: nothing flies, nothing breaks.
    controller->setModeByName("NM_HELICOPTER", true, true);
    navtest::journal().clear();
    mouseEvent(QEvent::MouseButtonDblClick, Qt::LeftButton, QPoint(20, 20), Qt::LeftButton);
    mouseEvent(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(20, 20), Qt::NoButton);
    for (const std::string& entry : navtest::journal())
        EXPECT_EQ(entry.find("flyTo"), std::string::npos) << entry;
}

using tooltest::RecordingTool;

class EventRoutingTest : public InputDeviceTest {
protected:
    void buildReady()
    {
        build();
        widget->ensurePolished();
        widget->setSceneReady(true);
        ASSERT_TRUE(widget->isInitialised());
    }
};

TEST_F(EventRoutingTest, AClickReachesTheToolWithYFromTheBottom)
{
    buildReady();
    RecordingTool tool;
    widget->tools().setActiveTool(&tool);
    EXPECT_TRUE(mouse->isSuspended()) << "the tool has the mouse";
    mouseEvent(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(30, 0), Qt::LeftButton, Qt::ControlModifier);
    mouseEvent(QEvent::MouseMove, Qt::NoButton, QPoint(40, 100), Qt::LeftButton | Qt::RightButton);
    mouseEvent(QEvent::MouseButtonRelease, Qt::RightButton, QPoint(40, 100), Qt::LeftButton);
    mouseEvent(QEvent::MouseButtonDblClick, Qt::MiddleButton, QPoint(40, 299), Qt::MiddleButton);
    mouseEvent(QEvent::MouseButtonDblClick, Qt::LeftButton, QPoint(40, 299), Qt::LeftButton, Qt::ControlModifier);
    ASSERT_EQ(tool.events.size(), 4u);
    const struct {
        int type, button, x, y, state;
    } expected[] = { { 1, 1, 30, 300, 2 | 8 }, { 2, 0, 40, 200, 8 | 16 }, { 3, 2, 40, 200, 8 }, { 4, 4, 40, 1, 32 } };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tool.events[i].type, expected[i].type) << i;
        EXPECT_EQ(tool.events[i].button, expected[i].button) << i;
        EXPECT_EQ(tool.events[i].x, expected[i].x) << i;
        EXPECT_EQ(tool.events[i].y, expected[i].y) << i;
        EXPECT_EQ(tool.events[i].state, expected[i].state) << i;
        EXPECT_TRUE(tool.events[i].functions) << i;
    }
    // The suspended mouse device did not move the camera.
    frame();
    for (float value : mode("NM_POI").frames.back().axes)
        EXPECT_EQ(value, 0.0f);
    widget->tools().setActiveTool(nullptr);
}

// Shift (or Alt) keeps the mouse from the tool: Shift hands it back to the
// camera, which navigates while Shift is held.
TEST_F(EventRoutingTest, ShiftAndAltKeepTheMouseFromTheTool)
{
    buildReady();
    RecordingTool tool;
    widget->tools().setActiveTool(&tool);
    key(true, Qt::Key_Shift);
    EXPECT_FALSE(mouse->isSuspended());
    mouseEvent(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(100, 100), Qt::LeftButton, Qt::ShiftModifier);
    mouseEvent(QEvent::MouseMove, Qt::NoButton, QPoint(110, 100), Qt::LeftButton, Qt::ShiftModifier);
    frame();
    EXPECT_EQ(mode("NM_POI").frames.back().axes[0], 10.0f) << "the camera navigates";
    mouseEvent(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(110, 100), Qt::NoButton, Qt::ShiftModifier);
    key(false, Qt::Key_Shift);
    EXPECT_TRUE(mouse->isSuspended());
    mouseEvent(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(100, 100), Qt::LeftButton, Qt::AltModifier);
    mouseEvent(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(100, 100), Qt::NoButton, Qt::AltModifier);
    EXPECT_TRUE(tool.events.empty());
    // Without a modifier the tool has it again.
    mouseEvent(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(100, 100), Qt::LeftButton);
    EXPECT_EQ(tool.events.size(), 1u);
    // A tool that does not want the mouse leaves it to the camera.
    tool.wants = false;
    mouseEvent(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(100, 100), Qt::NoButton);
    EXPECT_EQ(tool.events.size(), 1u);
    EXPECT_FALSE(mouse->isSuspended());
    widget->tools().setActiveTool(nullptr);
}

TEST_F(EventRoutingTest, AltWheelChangesTheBlendValue)
{
    ini.set("TMAP_BLEND_ENABLE", "1");
    ini.set("TMAP_BLEND_WHEEL_SPEED", "7");
    buildReady();
    ASSERT_TRUE(widget->textureBlendingEnabled());
    widget->setTextureBlending(50);
    QSignalSpy blending(widget.get(), &TerrainEngineWidget::blending_changed);
    mouse->setMouseMode(3);
    wheel(120, Qt::AltModifier);
    EXPECT_EQ(widget->blendValue(), 57);
    wheel(-240, Qt::AltModifier);
    EXPECT_EQ(widget->blendValue(), 50);
    ASSERT_EQ(blending.count(), 2);
    EXPECT_EQ(blending.at(1).at(0).toInt(), 50);
    // The mouse stays away from the camera until the next press.
    EXPECT_TRUE(mouse->isSuspended());
    mouseEvent(QEvent::MouseButtonPress, Qt::LeftButton, QPoint(100, 100), Qt::LeftButton);
    EXPECT_FALSE(mouse->isSuspended());
    mouseEvent(QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(100, 100), Qt::NoButton);
    // Without Alt the wheel zooms the camera and leaves the blend value.
    frame();
    wheel(120);
    frame();
    EXPECT_EQ(widget->blendValue(), 50);
    EXPECT_EQ(mode("NM_POI").frames.back().axes[5], -15.0f);
}

TEST(IntegerCharacterValidator, AcceptsIntegersAndTheEmptyText)
{
    IntegerCharacterValidator validator;
    const struct {
        const char* text;
        QValidator::State state;
    } cases[] = { { "", QValidator::Acceptable }, { "-12", QValidator::Acceptable }, { "42", QValidator::Acceptable },
        { "1a", QValidator::Invalid }, { "-", QValidator::Invalid }, { "99999999999", QValidator::Invalid } };
    for (const auto& c : cases) {
        QString text = c.text;
        int position = 0;
        EXPECT_EQ(validator.validate(text, position), c.state) << c.text;
    }
}

} // namespace
