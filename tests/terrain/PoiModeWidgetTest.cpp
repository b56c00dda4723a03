// The engine widget starts in the POI mode over a generated relief (the
// collision objects answer the relief's own height function): a scripted
// yaw input orbits the view about the POI, the north alignment turns it
// back, and a switch into the mode flies the camera in to the terrain under
// the screen centre. Pictures before and after the orbit are saved.
#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/gl/Camera.h"
#include "terrain/navigation/PoiControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"
#include "tests/terrain/WidgetPictureSupport.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cmath>

namespace poimodewidgettest {

namespace {

constexpr double kPi = 3.14159265358979323846;

using widgetpicture::FrameGrabber;
using widgetpicture::meanDifference;
using widgetpicture::reliefAt;
using widgetpicture::terrainShare;

TEST(PoiModeWidget, ScriptedYawOrbitsTheViewAndNorthAlignmentTurnsItBack)
{
    widgetpicture::ReliefScene scene(32);
    ASSERT_TRUE(scene.made);
    configtest::IniScope& ini = scene.ini;

    // From the south-west of the relief's centre at 8 km, within the POI
    // mode's distance range.
    widgetpicture::setStartView(ini, "(600000, 5200000, 6000)", "(600000, 5207000, 1500)");
    // The north alignment re-picks the POI from the drawn terrain, a few
    // hundred metres from the height function's: it shifts back to the
    // old POI faster than at the default 0.000025 degrees per second.
    ini.set("NM_FLYTOPOI/MAX_SPEED", "0.01");
    // Quicker turns of the north alignment.
    ini.set("NM_FLYTO/ANGULAR_ACCELERATION", "2");

    ASSERT_NO_FATAL_FAILURE(scene.start(scene.ContextValid));
    TerrainEngineWidget& widget = *scene.widget;
    QtCamController& controller = *scene.controller;

    widgetpicture::ReliefCollision collision(controller.datum());
    ASSERT_TRUE(collision.found);
    const GeodCoordd& centre = collision.centre;
    auto* mode = new PoiControlMode(&collision.camera, &collision.poi);
    controller.addMode(mode);
    navtest::ScriptedDevice mouse("MOUSE");
    controller.addDevice(&mouse);
    controller.reset(); // START_NAVIGATIONMODE: NM_POI
    ASSERT_EQ(controller.currentMode(), mode);
    widget.setSceneReady(true);

    FrameGrabber grabber(widget);
    widget.cameraUpdated.connect(&grabber, &FrameGrabber::onFrame);
    auto settle = [&] { return widgetpicture::settle(controller, grabber.frames); };
    ASSERT_TRUE(settle());
    const QImage before = grabber.last;
    testsupport::savePicture(before, "PoiMode_before_orbit");
    const double headingBefore = mode->headingAngle();
    const GeodCoordd poiBefore = mode->poiPosition();
    const double distanceBefore = mode->distance();
    EXPECT_NEAR(headingBefore, kPi, 0.05); // looking north
    EXPECT_NEAR(poiBefore.lat, centre.lat, 1e-3);

    // Hold a yaw input until the view has turned by a quarter.
    mouse.next.axes[5] = 0.1f;
    mouse.held = true;
    const bool turned = QTest::qWaitFor(
        [&] {
            controller.requestRedraw();
            double d = std::fabs(mode->headingAngle() - headingBefore);
            return std::min(d, 2 * kPi - d) > kPi / 2;
        },
        180000);
    mouse.held = false;
    mouse.next = InputRecord();
    ASSERT_TRUE(turned);
    ASSERT_TRUE(settle());
    const QImage after = grabber.last;
    testsupport::savePicture(after, "PoiMode_after_orbit");

    // The camera went round the POI: same POI, same distance, a quarter turn
    // or more; the relief still fills the lower half, and the picture changed.
    EXPECT_NEAR(mode->poiPosition().lat, poiBefore.lat, 1e-9);
    EXPECT_NEAR(mode->poiPosition().lon, poiBefore.lon, 1e-9);
    EXPECT_NEAR(mode->distance(), distanceBefore, 50.0);
    Vector2d cameraUtm;
    ASSERT_TRUE(latLonToUtmInZone(mode->cameraPosition().lat, mode->cameraPosition().lon, 32, false, cameraUtm));
    const double bearing = std::atan2(cameraUtm.x - 600000.0, cameraUtm.y - 5207000.0); // from the POI, east of north
    EXPECT_GT(std::fabs(bearing - (-kPi)), kPi / 2 - 0.1) << bearing;
    EXPECT_GT(terrainShare(after), 0.9);
    EXPECT_GT(meanDifference(before, after), 10.0);

    // North alignment: the fly-to-POI animation turns the view back to
    // heading pi and hands back to the POI mode.
    controller.lookNorth();
    EXPECT_EQ(controller.currentModeName(), "NM_FLYTO");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            controller.requestRedraw();
            return controller.currentMode() == mode;
        },
        180000));
    EXPECT_NEAR(mode->headingAngle(), kPi, 0.01);
    // The returning POI mode picks its POI again from the drawn terrain.
    EXPECT_NEAR(mode->poiPosition().lat, poiBefore.lat, 0.01);
    EXPECT_NEAR(mode->poiPosition().lon, poiBefore.lon, 0.01);

    // Switching into the mode from another flies the camera in: the POI is
    // the terrain under the screen centre, the distance within the limits.
    auto* other = new navtest::ScriptedMode("NM_PANNING");
    controller.addMode(other);
    controller.setMode(other, true, true);
    ASSERT_EQ(controller.currentMode(), other);
    controller.setModeByName("NM_POI", true, true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            controller.requestRedraw();
            return controller.currentMode() == mode;
        },
        180000));
    EXPECT_FALSE(mode->activationPending());
    EXPECT_GE(mode->distance(), mode->minDistance() - 1.0);
    EXPECT_LE(mode->distance(), mode->maxDistance() + 1.0);
    EXPECT_NEAR(mode->poiHeight(), reliefAt(mode->poiPosition().lat, mode->poiPosition().lon), 1.0);
    const Vector3d eye = widget.getCamera()->getPosition();
    EXPECT_TRUE(std::isfinite(eye.x) && std::isfinite(eye.y) && std::isfinite(eye.z));
    widget.cameraUpdated.disconnect(&grabber, &FrameGrabber::onFrame);
}

} // namespace

} // namespace poimodewidgettest
