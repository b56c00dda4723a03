// The navigation-mode base: what a registration reads, the speed curve, the
// camera angles, the menu table, and the empty mode's push and pop without
// a widget.
#include "terrain/navigation/ControlMode.h"

#include "config/UserSettingsStore.h"
#include "engine/gl/Camera.h"
#include "engine/geo/Datum.h"
#include "terrain/navigation/NavigationModeNames.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using navtest::ScriptedMode;

namespace {

class ControlModeTest : public testing::Test {
protected:
    ControlModeTest() { testsupport::qtApplication(); }

    // Registration reads the configuration, so a test sets its keys before calling this. The mode
    // is handed to the controller and not deleted by the tests, and the pointer is not used after
    // removeMode().
    ScriptedMode* add(const std::string& name)
    {
        auto* mode = new ScriptedMode(name);
        controller.addMode(mode);
        return mode;
    }

    // Declared before the controller, so the settings are still in place while the controller is
    // destroyed.
    configtest::IniScope ini;
    navtest::UserSettingsScope user;
    QtCamController controller { nullptr, "camcontroller", nullptr };
};

// In the first NM_POI case SPEED_2 is missing, so the list ends after two values and the 7 of
// SPEED_3 does not reach axis 3. The sky-line POI mode merges entry by entry: axis 0 takes 6 from
// NM_POI, and axis 1 keeps its own 4 because NM_POI has no SPEED_1.
TEST_F(ControlModeTest, SpeedListsFillTheAxesTheyReachAndTheRestStayNeutral)
{
    const struct {
        const char* mode;
        std::vector<std::pair<const char*, const char*>> keys;
        double expected[7];
    } cases[] = {
        // Nothing configured: every axis moves at factor 1.
        { "NM_PANNING", {}, { 1, 1, 1, 1, 1, 1, 1 } },
        // The plain key alone is a one-element list.
        { "NM_PANNING", { { "NM_PANNING/SPEED", "2.5" } }, { 2.5, 1, 1, 1, 1, 1, 1 } },
        // The indexed values win over the plain key; the list stops at the
        // first missing index; more than seven values are not used.
        { "NM_POI",
            { { "NM_POI/SPEED", "9" }, { "NM_POI/SPEED_0", "0.5" }, { "NM_POI/SPEED_1", "-2" },
                { "NM_POI/SPEED_3", "7" } },
            { 0.5, -2, 1, 1, 1, 1, 1 } },
        { "NM_HELICOPTER",
            { { "NM_HELICOPTER/SPEED_0", "1" }, { "NM_HELICOPTER/SPEED_1", "2" }, { "NM_HELICOPTER/SPEED_2", "3" },
                { "NM_HELICOPTER/SPEED_3", "4" }, { "NM_HELICOPTER/SPEED_4", "5" },
                { "NM_HELICOPTER/SPEED_5", "6" }, { "NM_HELICOPTER/SPEED_6", "7" },
                { "NM_HELICOPTER/SPEED_7", "8" } },
            { 1, 2, 3, 4, 5, 6, 7 } },
        // The sky-line POI mode takes the POI mode's speeds over its own.
        { "NM_SKYLINEPOI",
            { { "NM_SKYLINEPOI/SPEED_0", "3" }, { "NM_SKYLINEPOI/SPEED_1", "4" }, { "NM_POI/SPEED_0", "6" } },
            { 6, 4, 1, 1, 1, 1, 1 } },
        // A value that is no number keeps its entry.
        { "NM_SKYLINE", { { "NM_SKYLINE/SPEED_0", "fast" }, { "NM_SKYLINE/SPEED_1", "2" } },
            { 1, 2, 1, 1, 1, 1, 1 } },
    };
    for (const auto& c : cases) {
        // A scope of its own for each case keeps the keys of one from reaching the next. A
        // leftover NM_POI/SPEED_1 would replace the 4 expected for the sky-line POI mode.
        configtest::IniScope scope;
        for (const auto& [key, value] : c.keys)
            scope.set(key, value);
        navtest::CapturedLog log(10);
        ScriptedMode* mode = add(c.mode);
        // Drops whatever the registration logged, as this test compares speeds alone.
        log.take();
        for (int axis = 0; axis < 7; ++axis)
            EXPECT_EQ(mode->configuredAxisSpeed(axis), c.expected[axis]) << c.mode << " axis " << axis;
        // Frees the name, because later cases register the same mode again with other keys.
        controller.removeMode(c.mode);
    }
}

// Both axes come to 6: 4 * 0.5 * 3 on axis 0, and 4 * 0.25 * 3 * 2 on axis 1, the one axis with a
// user speed. Axis 2 has no input, and a product with 0 stays 0 whatever its factors are. Valid
// axes are 0 to 6.
TEST_F(ControlModeTest, AxisSpeedMultipliesInputConfiguredGlobalAndUserFactors)
{
    ini.set("NM_POI/SPEED_0", "0.5");
    ini.set("NM_POI/SPEED_1", "0.25");
    ini.set("GLOBAL_SPEED_FACTOR", "3");
    UserSettingsStore::instance().setUserSpeed(1, 2.0);
    navtest::ScriptedDevice keyboard("KEYB");
    keyboard.next.axes[0] = 4.0f;
    keyboard.next.axes[1] = 4.0f;
    controller.addDevice(&keyboard);
    ScriptedMode* poi = add("NM_POI");
    controller.setMode(poi, false, false);
    // Fetches the keyboard's values for the mode, so the device and the current mode have to be
    // set before it.
    controller.gatherInput();
    EXPECT_DOUBLE_EQ(poi->axisSpeed(0), 4.0 * 0.5 * 3.0);
    EXPECT_DOUBLE_EQ(poi->axisSpeed(1), 4.0 * 0.25 * 3.0 * 2.0);
    EXPECT_EQ(poi->axisSpeed(2), 0.0);
    EXPECT_THROW(poi->axisSpeed(7), std::out_of_range);
    // The time step is the frame interval, at most a quarter second.
    EXPECT_GE(poi->timeStep(), 0.0);
    EXPECT_LE(poi->timeStep(), 0.25);
}

// A device named in neither place is accepted, as KEYB shows. The run-time switch overrides the
// configuration, so MOUSE is accepted again although its key is still set.
TEST_F(ControlModeTest, IgnoredDevicesFromTheConfigurationAndAtRunTime)
{
    ini.set("NM_POI/IGNORE_INPUT_DEVICE_0", "MOUSE");
    ini.set("NM_POI/IGNORE_INPUT_DEVICE_1", "SPACEMOUSE");
    ScriptedMode* poi = add("NM_POI");
    EXPECT_FALSE(poi->acceptsDevice("MOUSE"));
    EXPECT_FALSE(poi->acceptsDevice("SPACEMOUSE"));
    EXPECT_TRUE(poi->acceptsDevice("KEYB"));
    // The multi-touch switch: touch on, mouse off.
    poi->setDeviceAccepted("MULTITOUCH", false);
    poi->setDeviceAccepted("MOUSE", true);
    EXPECT_TRUE(poi->acceptsDevice("MOUSE"));
    EXPECT_FALSE(poi->acceptsDevice("MULTITOUCH"));
    EXPECT_EQ(poi->controller(), &controller);
}

// Between the two heights the speed rises in a straight line, and outside them it stays at the
// nearer limit. With the defaults, 5500 is halfway from 1000 to 10000, so the speed is 0.1 + 0.5 *
// 0.9 = 0.55. The degree then squares this value, and the lower limit is applied after that.
TEST_F(ControlModeTest, HeightSpeedCurve)
{
    const struct {
        const char* degree;
        double x;
        double expected;
    } cases[] = {
        { "1", 0.0, 0.1 },
        { "1", 1000.0, 0.1 },
        { "1", 5500.0, 0.55 },
        { "1", 10000.0, 1.0 },
        { "1", 50000.0, 1.0 },
        { "2", 5500.0, 0.55 * 0.55 },
        // Degree 3 squares twice: 0.55^4 = 0.0915, clamped up to 0.1.
        { "3", 5500.0, 0.1 },
        { "3", 9000.0, std::pow(0.1 + 8.0 / 9.0 * 0.9, 4) },
    };
    // The configured values are floats widened to double.
    for (const auto& c : cases) {
        ini.set("HEIGHTFUNC_DEGREE", c.degree);
        // The curve is a free function that takes its settings from the latest registration, so
        // each degree needs a mode added after the key is set.
        add("NM_POI");
        EXPECT_NEAR(heightSpeedCurve(c.x), c.expected, 1e-6) << "degree " << c.degree << " x " << c.x;
        controller.removeMode("NM_POI");
    }
    ini.set("HEIGHTFUNC_DEGREE", "1");
    ini.set("HEIGHTFUNC_MIN_SPEED_AT", "0");
    ini.set("HEIGHTFUNC_MAX_SPEED_AT", "100");
    ini.set("HEIGHTFUNC_MIN_SPEED", "2");
    ini.set("HEIGHTFUNC_MAX_SPEED", "4");
    add("NM_POI");
    // Halfway from 0 to 100 gives the middle of 2 and 4. These settings are exact as floats, so no
    // wider tolerance is needed.
    EXPECT_DOUBLE_EQ(heightSpeedCurve(50.0), 3.0);
    EXPECT_DOUBLE_EQ(heightSpeedCurve(-50.0), 2.0);
}

// Pitch runs from 0 for straight down to pi / 2 for level. Heading starts at 0 in the south and
// grows clockwise seen from above: west is pi / 2, north pi and east 1.5 pi.
TEST_F(ControlModeTest, PitchAndHeadingOfALevelCamera)
{
    Camera camera;
    controller.setCamera(&camera);
    ScriptedMode* poi = add("NM_POI");
    const Datum& sphere = Datum::defaultDatum();
    const double lat = 47.0, lon = 11.0;
    const Vector3d eye = sphere.toCartesian(GeodCoordd(lat, lon), 2000.0);
    const Vector3d up = sphere.upVector(lat, lon);
    const double pi = 3.14159265358979323846;
    const struct {
        Vector3d direction;
        double heading;
    } cases[] = {
        { sphere.northVector(lat, lon), pi },
        { sphere.eastVector(lat, lon), 1.5 * pi },
        { sphere.southVector(lat, lon), 0.0 },
        { sphere.westVector(lat, lon), 0.5 * pi },
    };
    for (const auto& c : cases) {
        camera.setLookAt(eye, eye + c.direction * 1000.0, up);
        EXPECT_NEAR(poi->pitchAngle(), pi / 2, 1e-6);
        const double heading = poi->headingAngle();
        // South sits at the wrap-around of [0, 2 pi].
        EXPECT_NEAR(std::min(std::fabs(heading - c.heading), std::fabs(heading - c.heading - 2 * pi)), 0.0, 1e-3)
            << heading;
    }
    // Straight down is 0; upside down is negative.
    camera.setLookAt(eye, eye - up * 1000.0, sphere.northVector(lat, lon));
    EXPECT_NEAR(poi->pitchAngle(), 0.0, 1e-6);
    // The view goes north and downwards while the camera's up vector points to the ground, which
    // is what turns the sign.
    camera.setLookAt(eye, eye + sphere.northVector(lat, lon) * 1000.0 - up * 500.0, up * -1.0);
    EXPECT_LT(poi->pitchAngle(), 0.0);
}

TEST_F(ControlModeTest, ResetPitchOfTheBaseSwitchesToTheReturnMode)
{
    ScriptedMode* poi = add("NM_POI");
    ScriptedMode* panning = add("NM_PANNING");
    controller.setMode(panning, false, false);
    // The qualified name calls the base version even if ScriptedMode overrides it. A null return
    // mode leaves the current mode in place.
    panning->ControlMode::resetPitch(nullptr);
    EXPECT_EQ(controller.currentMode(), panning);
    panning->ControlMode::resetPitch(poi);
    EXPECT_EQ(controller.currentMode(), poi);
}

TEST(NavigationModeNames, MenuIndicesGiveModeNames)
{
    EXPECT_EQ(getNavigationModeName(0), "NM_POI");
    EXPECT_EQ(getNavigationModeName(1), "NM_PANNING");
    EXPECT_EQ(getNavigationModeName(2), "NM_HELICOPTER");
    EXPECT_EQ(getNavigationModeName(3), "NM_FREEFLIGHT");
    EXPECT_EQ(getNavigationModeName(4), "NM_SKYLINE");
    // Capturing starts after the valid lookups, so the logged text found below comes from an index
    // outside the table. Such an index gives an empty name instead of an exception.
    navtest::CapturedLog log(50);
    EXPECT_EQ(getNavigationModeName(7), "");
    EXPECT_EQ(getNavigationModeName(-1), "");
    EXPECT_NE(log.take().find("Requested Navigation mode not initialized"), std::string::npos);
}

} // namespace
