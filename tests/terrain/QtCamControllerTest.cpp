// The camera controller without a widget: modes by name, switching, the
// stack of temporary modes, input gathering, actions by text, the redraw
// timer and the start camera.
#include "terrain/navigation/QtCamController.h"

#include "config/INIFile.h"
#include "engine/gl/Camera.h"
#include "engine/geo/Datum.h"
#include "terrain/navigation/FlightHelpFunctions.h"
#include "terrain/navigation/FlightListener.h"
#include "terrain/base/tools/ToolRegistry.h"
#include "tests/terrain/ToolTestSupport.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"
#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

using navtest::journal;
using navtest::ScriptedDevice;
using navtest::ScriptedMode;

namespace {

class QtCamControllerTest : public testing::Test {
protected:
    QtCamControllerTest()
    {
        testsupport::qtApplication();
        journal().clear();
    }

    // Registers a mode and hands back the typed pointer (the controller owns it).
    ScriptedMode* add(const std::string& name, bool temporary = false)
    {
        auto* mode = new ScriptedMode(name, temporary);
        controller->addMode(mode);
        return mode;
    }

    configtest::IniScope ini;
    navtest::UserSettingsScope user;
    std::unique_ptr<QtCamController> controller { new QtCamController(nullptr, "camcontroller", nullptr) };
};

TEST_F(QtCamControllerTest, ModesByNameAndSwitchingEmitsTheNewName)
{
    ScriptedMode* poi = add("NM_POI");
    ScriptedMode* panning = add("NM_PANNING");
    EXPECT_EQ(controller->findMode("NM_POI"), poi);
    EXPECT_EQ(controller->findMode("NM_FLYTO"), nullptr);
    EXPECT_EQ(controller->currentModeName(), "");

    QSignalSpy changed(controller.get(), &QtCamController::navigationModeChanged);
    controller->setModeByName("NM_POI", false, true);
    controller->executeActionByName("SWITCH_MODE_PANNING");
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0).value<std::string>(), "NM_PANNING");
    EXPECT_EQ(controller->currentMode(), panning);
    EXPECT_EQ(controller->previousMode(), poi);
    EXPECT_EQ(journal(),
        (std::vector<std::string> { "NM_POI activate 0", "NM_POI deactivate 0", "NM_PANNING activate 1" }));

    // The same mode again changes nothing; an unknown name warns.
    controller->setModeByName("NM_PANNING", true, true);
    navtest::CapturedLog log(10);
    controller->setModeByName("NM_TERRAIN_END", true, true);
    controller->setModeByName("NM_BENCHMARK", true, true); // no BENCHMARK/BENCHMARK_PATH
    const std::string lines = log.take();
    EXPECT_NE(lines.find("Unknown control Mode 'NM_TERRAIN_END'. Mode not changed."), std::string::npos) << lines;
    EXPECT_NE(lines.find("Unknown control Mode 'NM_BENCHMARK'. Mode not changed."), std::string::npos) << lines;
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(controller->currentMode(), panning);
}

TEST_F(QtCamControllerTest, RefusedActivationLeavesTheDeactivatedModeCurrent)
{
    ScriptedMode* poi = add("NM_POI");
    ScriptedMode* heli = add("NM_HELICOPTER");
    controller->setModeByName("NM_POI", false, false);
    heli->refuse = true;
    QSignalSpy changed(controller.get(), &QtCamController::navigationModeChanged);
    controller->setModeByName("NM_HELICOPTER", true, true);
    EXPECT_EQ(controller->currentMode(), poi);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(journal().back(), "NM_HELICOPTER activate 1");
}

TEST_F(QtCamControllerTest, RemovingTheCurrentModeDeactivatesAndDestroysIt)
{
    add("NM_POI");
    add("NM_FLYTO", true);
    add("NM_PANNING");
    controller->setModeByName("NM_PANNING", false, false);
    controller->removeMode("NM_PANNING");
    controller->removeMode("NM_NOTHING");
    EXPECT_EQ(controller->currentMode(), nullptr);
    EXPECT_EQ(controller->findMode("NM_PANNING"), nullptr);
    controller->removeMode("NM_FLYTO");
    EXPECT_EQ(controller->findMode("NM_FLYTO"), nullptr);
    ASSERT_NE(controller->findMode("NM_POI"), nullptr);
    EXPECT_EQ(controller->modes().size(), 1u);
    EXPECT_EQ(journal(),
        (std::vector<std::string> { "NM_PANNING activate 0", "NM_PANNING deactivate 1", "NM_PANNING destroyed",
            "NM_FLYTO destroyed" }));
}

TEST_F(QtCamControllerTest, TemporaryModesStackAndFinish)
{
    ScriptedMode* poi = add("NM_POI");
    controller->setModeByName("NM_POI", false, true);

    // A fly-to above a follow-path above the POI mode.
    auto* follow = new ScriptedMode("NM_FOLLOW_PATH", true);
    controller->pushMode(follow, poi, nullptr);
    EXPECT_EQ(controller->currentMode(), follow);
    auto* flyTo = new ScriptedMode("NM_FLYTO", true);
    controller->pushMode(flyTo, follow, nullptr);
    EXPECT_EQ(controller->currentMode(), flyTo);
    EXPECT_EQ(controller->modeStack().size(), 2u);
    EXPECT_TRUE(controller->redrawTimer().isActive());

    // Ending by itself: the nested animation resumes.
    journal().clear();
    controller->finishMode(false);
    EXPECT_EQ(controller->currentModeName(), "NM_FOLLOW_PATH");
    EXPECT_EQ(controller->findMode("NM_FLYTO"), nullptr);
    EXPECT_EQ(journal(),
        (std::vector<std::string> { "NM_FLYTO deactivate 1", "NM_FLYTO destroyed", "NM_FOLLOW_PATH activate 1" }));

    // Cut short: straight back to the POI mode, every temporary mode gone.
    auto* again = new ScriptedMode("NM_FLYTO", true);
    controller->pushMode(again, follow, nullptr);
    controller->finishMode(true);
    EXPECT_EQ(controller->currentMode(), poi);
    EXPECT_TRUE(controller->modeStack().empty());
    EXPECT_EQ(controller->findMode("NM_FOLLOW_PATH"), nullptr);
    EXPECT_EQ(controller->findMode("NM_FLYTO"), nullptr);
    EXPECT_EQ(controller->modes().size(), 1u);

    // A temporary return mode that was never registered only leaves the stack.
    ScriptedMode unregistered("NM_FOLLOW_PATH", true);
    controller->pushMode(new ScriptedMode("NM_FLYTO", true), &unregistered, nullptr);
    controller->finishMode(true);
    EXPECT_TRUE(controller->modeStack().empty());
    EXPECT_EQ(controller->currentMode(), nullptr);

    // With an empty stack no mode is current afterwards.
    controller->pushMode(new ScriptedMode("NM_FLYTO", true), nullptr, nullptr);
    controller->finishMode(true);
    EXPECT_EQ(controller->currentMode(), nullptr);
}

// A switch to another mode while an animation started from the POI mode
// runs: the animation and the stacked POI mode go, nothing returns to the
// POI mode (whose activation would start a fly-in under the new mode), and
// the POI mode hears that its return was cancelled.
TEST_F(QtCamControllerTest, AModeSwitchDuringAnAnimationLeavesNoOrphans)
{
    ScriptedMode* poi = add("NM_POI");
    add("NM_HELICOPTER");
    controller->setModeByName("NM_POI", false, true);
    controller->pushMode(new ScriptedMode("NM_FLYTO", true), poi, nullptr);
    ASSERT_EQ(controller->currentModeName(), "NM_FLYTO");
    journal().clear();

    controller->setModeByName("NM_HELICOPTER", true, true);
    EXPECT_EQ(controller->currentModeName(), "NM_HELICOPTER");
    EXPECT_TRUE(controller->modeStack().empty());
    EXPECT_EQ(controller->findMode("NM_FLYTO"), nullptr);
    EXPECT_EQ(controller->modes().size(), 2u);
    EXPECT_EQ(journal(),
        (std::vector<std::string> { "NM_FLYTO deactivate 1", "NM_FLYTO destroyed", "NM_POI return cancelled",
            "NM_HELICOPTER activate 1" }));

    // Back in the POI mode later: an ordinary switch.
    journal().clear();
    controller->setModeByName("NM_POI", true, true);
    EXPECT_EQ(controller->currentMode(), poi);
    EXPECT_EQ(journal(), (std::vector<std::string> { "NM_HELICOPTER deactivate 0", "NM_POI activate 1" }));
}

TEST_F(QtCamControllerTest, RefusedTemporaryModeReturnsToTheStackedMode)
{
    ScriptedMode* poi = add("NM_POI");
    controller->setModeByName("NM_POI", false, true);
    auto* flyTo = new ScriptedMode("NM_FLYTO", true);
    flyTo->refuse = true;
    controller->pushMode(flyTo, poi, nullptr);
    EXPECT_EQ(controller->currentMode(), poi);
    EXPECT_EQ(controller->findMode("NM_FLYTO"), nullptr);
    EXPECT_TRUE(controller->modeStack().empty());
    EXPECT_EQ(journal().back(), "NM_POI activate 0");
}

TEST_F(QtCamControllerTest, InputEndsAnAnimationBeforeTheStackedModeRuns)
{
    ScriptedDevice keyboard("KEYB");
    controller->addDevice(&keyboard);
    ScriptedMode* poi = add("NM_POI");
    controller->setModeByName("NM_POI", false, true);
    auto* flyTo = new ScriptedMode("NM_FLYTO", true);
    flyTo->animatingFrames = 100;
    controller->pushMode(flyTo, poi, nullptr);

    controller->update(); // no input: the flight goes on
    EXPECT_EQ(controller->currentMode()->name(), "NM_FLYTO");
    keyboard.next.axes[0] = 2.0f;
    controller->update();
    EXPECT_EQ(controller->currentMode(), poi);
    // The POI mode already ran this frame, without the input that ended the flight.
    EXPECT_EQ(poi->updates, 1);
    EXPECT_EQ(poi->lastAxis0, 0.0);
}

TEST_F(QtCamControllerTest, IgnoredDevicesAreNotPolledAndKeepTheirState)
{
    ini.set("NM_POI/IGNORE_INPUT_DEVICE", "MOUSE");
    ini.set("NM_POI/SPEED_0", "3");
    ScriptedDevice keyboard("KEYB");
    ScriptedDevice mouse("MOUSE");
    controller->addDevice(&keyboard);
    controller->addDevice(&mouse);
    EXPECT_EQ(controller->findDevice("MOUSE"), &mouse);
    ScriptedMode* poi = add("NM_POI");
    controller->setModeByName("NM_POI", false, true);
    EXPECT_EQ(keyboard.mappings, std::vector<std::string> { "NM_POI" });

    mouse.next.axes[0] = 5.0f;
    mouse.next.buttons[1] = 1;
    keyboard.next.axes[0] = 0.5f;
    keyboard.next.flags = 4;
    controller->update();
    EXPECT_EQ(mouse.polls, 0);
    EXPECT_EQ(keyboard.polls, 1);
    EXPECT_DOUBLE_EQ(poi->lastAxis0, 0.5 * 3.0);
    EXPECT_EQ(controller->combinedFlags(), 4);
    EXPECT_FALSE(controller->isButtonPressed(1));
    // The sums are cleared after the mode ran.
    EXPECT_EQ(controller->summedAxis(0), 0.0f);

    // Accepted again, the mouse hands over what it kept.
    poi->setDeviceAccepted("MOUSE", true);
    controller->update();
    EXPECT_DOUBLE_EQ(poi->lastAxis0, 5.0 * 3.0);
    EXPECT_TRUE(controller->isButtonPressed(1));
}

TEST_F(QtCamControllerTest, ActionsParsedFromTheirTexts)
{
    ScriptedMode* poi = add("NM_POI");
    add("NM_HELICOPTER");
    controller->setModeByName("NM_HELICOPTER", false, false);
    QSignalSpy flyTo(controller.get(), &QtCamController::flyToTriggered);
    QSignalSpy shapes(controller.get(), &QtCamController::shapesToggled);
    QSignalSpy screenshot(controller.get(), &QtCamController::saveScreenshotTriggered);
    QSignalSpy measure(controller.get(), &QtCamController::measureTriggered);
    QSignalSpy changed(controller.get(), &QtCamController::navigationModeChanged);

    controller->executeActionByName("FLYTO(Summit)");
    controller->executeActionByName("FLYTO()");
    controller->executeAction(QString("TOGGLE_SHAPES"));
    controller->executeAction(std::string("TOGGLE_SHAPES"));
    controller->executeActionByName("SAVE_SCREENSHOT");
    controller->executeAction(QtCamController::Measure);
    controller->executeActionByName("SWITCH_MODE_POI");
    controller->executeActionByName("NORTHING");

    ASSERT_EQ(flyTo.count(), 2);
    EXPECT_EQ(flyTo.at(0).at(0).value<std::string>(), "Summit");
    EXPECT_EQ(flyTo.at(1).at(0).value<std::string>(), "");
    ASSERT_EQ(shapes.count(), 2);
    EXPECT_TRUE(shapes.at(0).at(0).toBool());
    EXPECT_FALSE(shapes.at(1).at(0).toBool());
    EXPECT_EQ(screenshot.count(), 1);
    EXPECT_EQ(measure.count(), 1);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<std::string>(), "NM_POI");
    EXPECT_EQ(controller->currentMode(), poi);
    EXPECT_EQ(journal().back(), "NM_POI lookNorth");
    EXPECT_TRUE(controller->isActionActive(QtCamController::SwitchModePoi));
    EXPECT_FALSE(controller->isActionActive(QtCamController::SwitchModeHelicopter));

    // Texts that name no action, and the actions without an effect, are
    // invalid ids; nothing is emitted.
    navtest::CapturedLog log(1);
    for (const char* text : { "FLYTO (Summit)", "NO_ACTION", "SWITCH_MODE_GOOGLE", "SET_OPEN_TRACKER_CENTER",
             "", "(Summit)", "flyto(Summit)" })
        controller->executeActionByName(text);
    controller->executeAction(19);
    controller->executeAction(-1);
    const std::string lines = log.take();
    int invalid = 0;
    for (std::size_t at = lines.find("invalid action id"); at != std::string::npos;
         at = lines.find("invalid action id", at + 1))
        ++invalid;
    EXPECT_EQ(invalid, 9) << lines;
    EXPECT_EQ(flyTo.count(), 2);
}

TEST_F(QtCamControllerTest, GlobalSpeedFactorActionsLastUntilTheNextRegistration)
{
    add("NM_POI");
    controller->executeActionByName("INC_GLOBALSPEEDFACTOR");
    controller->executeActionByName("INC_GLOBALSPEEDFACTOR");
    EXPECT_NEAR(NavigationSpeedSettings::shared().globalSpeedFactor, 1.69, 1e-12);
    controller->executeActionByName("DEC_GLOBALSPEEDFACTOR");
    EXPECT_NEAR(NavigationSpeedSettings::shared().globalSpeedFactor, 1.3, 1e-12);
    add("NM_FLYTO", true);
    EXPECT_EQ(NavigationSpeedSettings::shared().globalSpeedFactor, 1.0);
}

// The redraw cycle: armed by a request, a tick per 40 ms while a key is held
// or the mode animates, one more tick after that, then idle.
TEST_F(QtCamControllerTest, RedrawTimerRunsWhileSomethingMovesAndStopsAfterOneMoreTick)
{
    EXPECT_EQ(controller->minimalFrameTime(), 40);
    EXPECT_TRUE(controller->redrawTimer().isSingleShot());
    ScriptedDevice keyboard("KEYB");
    controller->addDevice(&keyboard);
    ScriptedMode* poi = add("NM_POI");
    QSignalSpy ticks(controller.get(), &QtCamController::controllerEventTriggered);

    // Without a current mode a tick does nothing and the cycle stops.
    controller->requestRedraw();
    EXPECT_TRUE(controller->redrawTimer().isActive());
    EXPECT_EQ(controller->redrawTimer().interval(), 40);
    QSignalSpy timeouts(&controller->redrawTimer(), &QTimer::timeout);
    ASSERT_TRUE(timeouts.wait(5000));
    EXPECT_FALSE(controller->redrawTimer().isActive());
    EXPECT_EQ(ticks.count(), 0);

    controller->setModeByName("NM_POI", false, true);
    // Two requests in a row start the timer once.
    controller->requestRedraw();
    controller->requestRedraw();
    ASSERT_TRUE(ticks.wait(5000));
    EXPECT_EQ(ticks.count(), 1);
    EXPECT_FALSE(controller->redrawTimer().isActive());

    // A held key keeps the cycle going.
    keyboard.held = true;
    controller->requestRedraw();
    ASSERT_TRUE(ticks.wait(5000));
    ASSERT_TRUE(ticks.wait(5000));
    ASSERT_TRUE(ticks.wait(5000));
    EXPECT_EQ(ticks.count(), 4);
    EXPECT_TRUE(controller->redrawTimer().isActive());
    // Released: the tick already armed comes, then the timer stays idle.
    keyboard.held = false;
    ASSERT_TRUE(ticks.wait(5000));
    EXPECT_EQ(ticks.count(), 5);
    EXPECT_FALSE(controller->redrawTimer().isActive());

    // An animating mode keeps it going until it rests.
    poi->animatingFrames = 2;
    controller->requestRedraw();
    for (int frame = 0; frame < 4 && controller->redrawTimer().isActive(); ++frame) {
        ASSERT_TRUE(ticks.wait(5000));
        controller->update(); // the frame the tick asked for
    }
    EXPECT_EQ(poi->animatingFrames, 0);
    EXPECT_FALSE(controller->redrawTimer().isActive());
    EXPECT_EQ(ticks.count(), 8);
}

TEST_F(QtCamControllerTest, StartCameraFromTheConfiguration)
{
    ScriptedMode* poi = add("NM_POI");
    add("NM_PANNING");
    ini.set("START_NAVIGATIONMODE", "NM_PANNING");
    ini.set("START_CAMERA_POSITION", "(100, 200, 300)");
    ini.set("START_CAMERA_UPVECTOR", "(0, 0, 2)");
    ini.set("START_CAMERA_DIRECTION", "(0, 3, 0)");

    // Render coordinates: zone 0 (missing) and 61 leave the vectors as given.
    for (const char* zone : { "", "61" }) {
        if (*zone)
            ini.set("START_CAMERA_UTM_ZONE", zone);
        controller->setModeByName("NM_POI", false, false);
        controller->applyStartCamera();
        EXPECT_TRUE(controller->startCameraApplied());
        EXPECT_EQ(poi->eye, Vector3d(100, 200, 300)) << zone;
        EXPECT_EQ(poi->target, Vector3d(100, 10200, 300)) << zone;
        EXPECT_EQ(poi->up, Vector3d(0, 0, 1)) << zone;
    }

    // The look-at point wins over the direction; with zone 32 both are UTM:
    // easting 500000 on the equator is longitude 9 degrees.
    ini.set("START_CAMERA_UTM_ZONE", "32");
    ini.set("START_CAMERA_POSITION", "(500000, 0, 1000)");
    ini.set("START_POI_POSITION", "(500000, 0, 0)");
    controller->reset();
    ScriptedMode* panning = static_cast<ScriptedMode*>(controller->findMode("NM_PANNING"));
    EXPECT_EQ(controller->currentMode(), panning);
    const Datum& sphere = Datum::defaultDatum();
    const Vector3d eye = sphere.toCartesian(GeodCoordd(0.0, 9.0), 1000.0);
    const Vector3d target = sphere.toCartesian(GeodCoordd(0.0, 9.0), 0.0);
    EXPECT_NEAR((panning->eye - eye).length(), 0.0, 0.01);
    EXPECT_NEAR((panning->target - target).length(), 0.0, 0.01);
    EXPECT_EQ(panning->up, Vector3d(0, 0, 1)); // never converted
    EXPECT_TRUE(controller->redrawTimer().isActive());
}

// A start camera given by its position and the point it looks at alone
// stands upright: without START_CAMERA_UPVECTOR, and with one that does not
// fit (along the view, or tilting the horizon), the up vector is the
// vertical at the camera, with a warning for the one replaced; looking
// straight down, north is up.
TEST_F(QtCamControllerTest, StartCameraWithoutAFittingUpVectorStandsOnTheVertical)
{
    ScriptedMode* poi = add("NM_POI");
    const Datum& sphere = Datum::defaultDatum();
    // Easting 500000, northing 5200000 of zone 32: on the zone's meridian, 9
    // degrees east; the camera 10 km south of the point it looks at.
    ini.set("START_CAMERA_UTM_ZONE", "32");
    ini.set("START_CAMERA_POSITION", "(500000, 5190000, 6000)");
    ini.set("START_POI_POSITION", "(500000, 5200000, 500)");
    controller->setModeByName("NM_POI", false, false);
    auto vectorText = [](const Vector3d& v) {
        char text[128];
        std::snprintf(text, sizeof text, "(%.9f, %.9f, %.9f)", v.x, v.y, v.z);
        return std::string(text);
    };
    struct Case {
        const char* what;
        const char* up; // "" when not given
        bool kept;
    };
    // The demo's up vector, the vertical at its relief 9 km further east
    // and 100 km north: a degree off, it fits.
    const Case cases[] = {
        { "left out", "", false },
        { "the demo's, from another place", "(0.671089, 0.122141, 0.731246)", true },
        { "along the view", "", false },
        { "tilting the horizon by 90 degrees", "", false },
        { "zero", "(0, 0, 0)", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ini.erase("START_CAMERA_UPVECTOR");
        controller->applyStartCamera();
        const Vector3d eye = poi->eye, target = poi->target;
        const GeodCoordd at = sphere.toGeodetic(eye);
        const Vector3d vertical = sphere.upVector(at.lat, at.lon);
        const Vector3d view = (target - eye).normalized();
        std::string up = c.up;
        if (std::string(c.what) == "along the view")
            up = vectorText(view * 3.0);
        else if (std::string(c.what) == "tilting the horizon by 90 degrees")
            up = vectorText(view.cross(vertical));
        if (!up.empty())
            ini.set("START_CAMERA_UPVECTOR", up);
        testing::internal::CaptureStderr();
        const unsigned level = logging::warningLevel();
        logging::setWarningLevel(100);
        controller->applyStartCamera();
        logging::setWarningLevel(level);
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.kept) {
            EXPECT_NEAR((poi->up - INIFile::instance().getVector3d("START_CAMERA_UPVECTOR").normalized()).length(), 0.0, 1e-12);
            EXPECT_EQ(err.find("START_CAMERA_UPVECTOR"), std::string::npos) << err;
        } else {
            EXPECT_NEAR((poi->up - vertical).length(), 0.0, 1e-9);
            // Told when one was given and replaced.
            EXPECT_EQ(err.find("START_CAMERA_UPVECTOR") != std::string::npos, !up.empty()) << err;
        }
        // The picture's top is above its bottom: the up vector leans away
        // from the view and upwards.
        EXPECT_GT(poi->up.dot(vertical), 0.5);
    }

    // Straight down onto the point: the vertical lies along the view, north
    // is up.
    ini.erase("START_CAMERA_UPVECTOR");
    ini.set("START_CAMERA_POSITION", "(500000, 5200000, 6000)");
    controller->applyStartCamera();
    const GeodCoordd at = sphere.toGeodetic(poi->eye);
    EXPECT_NEAR((poi->up - sphere.northVector(at.lat, at.lon)).length(), 0.0, 1e-9);
}

TEST_F(QtCamControllerTest, FlyToGoesToTheCurrentModeUnlessLocked)
{
    struct Listener : FlightListener {
        std::vector<bool> calls;
        void flightFinished(bool popTemporaries) override { calls.push_back(popTemporaries); }
    } listener;
    ScriptedMode* poi = add("NM_POI");
    controller->setModeByName("NM_POI", false, true);
    controller->setLocked(true);
    controller->flyTo(GeodCoordd(47.5, 11.25), 800, 900, 0, &listener);
    EXPECT_EQ(journal().back(), "NM_POI activate 0");
    controller->setLocked(false);
    controller->flyTo(GeodCoordd(47.5, 11.25), 800, 900, 1, &listener);
    EXPECT_EQ(journal().back(), "NM_POI flyTo 47.500000 11.250000 800 900 1");
    // The listener hears of the end of the temporary mode the flight started.
    controller->pushMode(new ScriptedMode("NM_FLYTO", true), poi, nullptr);
    controller->finishMode(false);
    EXPECT_EQ(listener.calls, std::vector<bool> { false });
}

// The controller follows the widget it watches: its size goes to every
// device, hiding it hides the devices' on-screen parts.
TEST(QtCamControllerDevices, FollowTheWidgetAndForwardTheirQueries)
{
    testsupport::qtApplication();
    configtest::IniScope ini;
    QWidget view;
    QtCamController controller(nullptr, "camcontroller", &view);
    ScriptedDevice mouse("MOUSE");
    ScriptedDevice buttons("PUSHB");
    controller.addDevice(&mouse);
    controller.addDevice(&buttons);
    EXPECT_FALSE(controller.isEnabled());

    view.resize(321, 123);
    view.show();
    EXPECT_EQ(mouse.size, std::make_pair(321, 123));
    EXPECT_EQ(buttons.size, std::make_pair(321, 123));
    controller.show();
    EXPECT_TRUE(controller.isEnabled());
    EXPECT_TRUE(buttons.enabled);
    view.hide();
    EXPECT_FALSE(controller.isEnabled());
    EXPECT_FALSE(mouse.enabled);
    EXPECT_FALSE(buttons.enabled);
    // Shown again, the view gets back what its hiding took away.
    view.show();
    EXPECT_TRUE(controller.isEnabled());
    EXPECT_TRUE(buttons.enabled);

    EXPECT_FALSE(controller.isCursorOverDevice());
    buttons.underCursor = true;
    EXPECT_TRUE(controller.isCursorOverDevice());

    // Only the mouse is suspended, at priority 0.
    controller.setMouseSuspended(true);
    controller.setMouseSuspended(false);
    EXPECT_EQ(mouse.suspensions, (std::vector<std::pair<bool, int>> { { true, 0 }, { false, 0 } }));
    EXPECT_TRUE(buttons.suspensions.empty());
}

} // namespace

// The user interface's flights: a map object's marker is flown to from its
// own distance (points) or from where its box fills the view (lines and
// areas), and nothing flies while a tool holds the mouse.
TEST_F(QtCamControllerTest, FlightHelpFunctionsFlyToMarkersUnlessAToolIsActive)
{
    struct Case {
        const char* what;
        FlightMarker::Kind kind;
        double ownDistance;
        bool hasBox;
        Vector3d halfExtents;
        bool flies;
        double height, distance;
    };
    // 45 degrees of view: a box of diagonal 1000 m fills it from 1207.1 m.
    const double fits = 1000.0 / (2.0 * std::tan(22.5 * M_PI / 180.0));
    const Case cases[] = {
        { "point", FlightMarker::Kind::Point, 300.0, false, {}, true, 150.0, 300.0 },
        { "large area", FlightMarker::Kind::Extended, 0.0, true, { 300, 400, 0 }, true, fits / 2, fits },
        { "small line", FlightMarker::Kind::Extended, 0.0, true, { 10, 0, 0 }, true, 250.0, 500.0 },
        { "area without box", FlightMarker::Kind::Extended, 0.0, false, {}, false, 0.0, 0.0 },
        { "other", FlightMarker::Kind::Other, 0.0, false, {}, true, 1234.0, 500.0 },
    };
    // A point with a large icon is seen from far enough to show it whole.
    {
        FlightMarker pin;
        pin.kind = FlightMarker::Kind::Point;
        pin.flyToDistance = 2000.0;
        pin.iconSize = 450.0;
        double height = 0.0, distance = 0.0;
        ASSERT_TRUE(FlightHelpFunctions::markerFlight(pin, 0.0, 45.0, 500.0, height, distance));
        EXPECT_DOUBLE_EQ(distance, 3600.0);
        EXPECT_DOUBLE_EQ(height, 1800.0);
        pin.iconSize = 20.0;
        ASSERT_TRUE(FlightHelpFunctions::markerFlight(pin, 0.0, 45.0, 500.0, height, distance));
        EXPECT_DOUBLE_EQ(distance, 2000.0);
    }
    for (const Case& c : cases) {
        FlightMarker marker;
        marker.kind = c.kind;
        marker.flyToDistance = c.ownDistance;
        marker.hasBox = c.hasBox;
        marker.boxHalfExtents = c.halfExtents;
        double height = 0.0, distance = 0.0;
        EXPECT_EQ(FlightHelpFunctions::markerFlight(marker, 1234.0, 45.0, 500.0, height, distance), c.flies)
            << c.what;
        if (c.flies) {
            EXPECT_NEAR(height, c.height, 0.01) << c.what;
            EXPECT_NEAR(distance, c.distance, 0.01) << c.what;
        }
    }

    add("NM_POI");
    controller->setModeByName("NM_POI", false, true);
    FlightHelpFunctions flights(controller.get());
    FlightMarker marker;
    marker.kind = FlightMarker::Kind::Point;
    marker.flyToDistance = 300.0;
    flights.getDatum().geodeticToCartesian(47.25, 11.5, 900.0, marker.worldPosition);
    ASSERT_TRUE(flights.flyToMarker(marker, 2.0f, 0.5f, nullptr));
    EXPECT_EQ(journal().back(), "NM_POI flyTo 47.250000 11.500000 300 150 0");

    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    auto* tool = new tooltest::RecordingTool("Messen-Test");
    ASSERT_TRUE(registry.add(tool));
    ASSERT_TRUE(registry.activate(tool));
    journal().clear();
    EXPECT_FALSE(flights.flyTo(GeodCoordd(47.5, 11.25), 800, 900, nullptr));
    EXPECT_FALSE(flights.flyToMarker(marker, 1.0f, 1.0f, nullptr));
    EXPECT_TRUE(journal().empty()) << "no flight while a tool is active";
    registry.remove(tool);
    EXPECT_TRUE(flights.flyTo(GeodCoordd(47.5, 11.25), 800, 900, nullptr));
    EXPECT_EQ(journal().back(), "NM_POI flyTo 47.500000 11.250000 800 900 0");
}
