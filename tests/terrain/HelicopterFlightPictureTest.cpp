// A helicopter flight over the generated relief in the engine widget, with
// the navigation modes registered as the application registers them (the
// collision objects answer the relief's own height function): a scripted
// forward input flies the camera north over the terrain, never below the
// minimum height, and the widget's mode switch reaches every registered
// mode by its name. Pictures at the start and after the flight are saved.
#include "terrain/widget/TerrainEngineWidget.h"

#include "config/INIFile.h"
#include "engine/gl/Camera.h"
#include "terrain/navigation/HelicopterControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/shell/CollisionEllipsoids.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"
#include "tests/terrain/WidgetPictureSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace helicopterflightpicturetest {

namespace {

using widgetpicture::meanDifference;
using widgetpicture::reliefAt;
using widgetpicture::terrainShare;

// Keeps the last drawn frame and the lowest height above the minimum
// height (relief + 50 m) the camera had in any frame.
struct FlightRecorder {
    FlightRecorder(QWidget& w, const Datum& d)
        : widget(w)
        , datum(d)
    {
    }
    void onFrame(const Camera& camera)
    {
        last = testsupport::readBackBuffer(widget.width(), widget.height());
        ++frames;
        double lat = 0, lon = 0, h = 0;
        datum.cartesianToGeodetic(camera.getPosition(), lat, lon, h);
        lowestClearance = std::min(lowestClearance, h - (reliefAt(lat, lon) + 50.0));
    }
    QWidget& widget;
    Datum datum;
    QImage last;
    int frames = 0;
    double lowestClearance = 1e9;
};

TEST(HelicopterFlightPicture, ForwardFlightOverTheReliefAndTheModeSwitches)
{
    widgetpicture::ReliefScene scene(32);
    ASSERT_TRUE(scene.made);
    configtest::IniScope& ini = scene.ini;

    // From the relief's south edge at 3500 m, looking north and a little
    // down toward its centre.
    ini.set("START_NAVIGATIONMODE", "NM_HELICOPTER");
    widgetpicture::setStartView(ini, "(600000, 5198000, 3500)", "(600000, 5210000, 1500)");
    // Quicker turns of the pitch reset and the panning mode's fly-in.
    ini.set("NM_FLYTO/ANGULAR_ACCELERATION", "2");

    ASSERT_NO_FATAL_FAILURE(scene.start(scene.ContextValid));
    TerrainEngineWidget& widget = *scene.widget;
    QtCamController& controller = *scene.controller;

    const Datum datum = controller.datum();
    widgetpicture::ReliefCollision collision(datum);
    ASSERT_TRUE(collision.found);
    registerNavigationModes(controller, INIFile::instance(), &collision.camera, &collision.poi);
    navtest::ScriptedDevice stick("STICK");
    controller.addDevice(&stick);
    controller.reset();
    auto* heli = dynamic_cast<HelicopterControlMode*>(controller.currentMode());
    ASSERT_NE(heli, nullptr);
    widget.setSceneReady(true);

    FlightRecorder recorder(widget, datum);
    widget.cameraUpdated.connect(&recorder, &FlightRecorder::onFrame);
    auto settle = [&] { return widgetpicture::settle(controller, recorder.frames); };
    ASSERT_TRUE(settle());
    // The camera holds still; frames until the terrain has arrived.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            controller.requestRedraw();
            return recorder.frames > 0 && terrainShare(recorder.last) > 0.9;
        },
        120000));
    const QImage before = recorder.last;
    testsupport::savePicture(before, "Helicopter_start");
    const Vector3d start = widget.getCamera()->getPosition();

    // One push forward to the top speed: the speed is kept, the helicopter
    // flies on by itself for 25 frames (about 2.5 km at this height).
    stick.next.axes[1] = 1000.0f;
    controller.requestRedraw();
    const int firstFrame = recorder.frames;
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.frames >= firstFrame + 25; }, 300000));
    std::printf("flight: %d frames in %lld ms\n", recorder.frames - firstFrame, (long long)clock.elapsed());
    EXPECT_TRUE(heli->isAnimating());
    controller.executeAction(QtCamController::StopHeli);
    ASSERT_TRUE(settle());
    const QImage after = recorder.last;
    testsupport::savePicture(after, "Helicopter_after_flight");

    const Vector3d end = widget.getCamera()->getPosition();
    Vector2d startUtm, endUtm;
    ASSERT_TRUE(latLonToUtmInZone(datum.toGeodetic(start).lat, datum.toGeodetic(start).lon, 32, false, startUtm));
    ASSERT_TRUE(latLonToUtmInZone(datum.toGeodetic(end).lat, datum.toGeodetic(end).lon, 32, false, endUtm));
    EXPECT_GT(endUtm.y - startUtm.y, 1500.0); // north
    EXPECT_LT(std::fabs(endUtm.x - startUtm.x), 0.2 * (endUtm.y - startUtm.y));
    EXPECT_GE(recorder.lowestClearance, -1.0);
    EXPECT_GT(terrainShare(after), 0.5);
    EXPECT_GT(meanDifference(before, after), 5.0);

    // The engine widget's mode switch (the navigation menu's) reaches each
    // registered mode by its name, through the animations some of them
    // start; the helicopter comes back where it was.
    // (The POI mode's switch is the POI mode's own test; the panning mode
    // goes through the POI mode's activation.)
    clock.restart();
    for (const char* name : { "NM_SKYLINE", "NM_PANNING", "NM_HELICOPTER" }) {
        SCOPED_TRACE(name);
        widget.setNavigationMode(QString::fromLatin1(name));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                controller.requestRedraw();
                return controller.currentModeName() == name;
            },
            180000));
        const Vector3d eye = widget.getCamera()->getPosition();
        EXPECT_TRUE(std::isfinite(eye.x) && std::isfinite(eye.y) && std::isfinite(eye.z));
    }
    std::printf("mode switches: %lld ms\n", (long long)clock.elapsed());
    widget.cameraUpdated.disconnect(&recorder, &FlightRecorder::onFrame);
}

} // namespace

} // namespace helicopterflightpicturetest
