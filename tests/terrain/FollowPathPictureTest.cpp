// Following a line over the generated relief in the engine widget: the POI
// mode hands a 5 km line to the follow-path mode, which flies a transition
// from the start camera, follows the line behind and above it and rises to
// a vantage point looking at the line's centre. In every frame the camera
// keeps FOLLOW_PATH/MIN_FLIGHT_HEIGHT above the relief. Pictures during and
// at the end of the flight are saved.
#include "terrain/widget/TerrainEngineWidget.h"

#include "config/FollowPathSettings.h"
#include "config/INIFile.h"
#include "engine/geo/UTMInverseTable.h"
#include "engine/gl/Camera.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "terrain/navigation/FollowPathControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/shell/CollisionEllipsoids.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/NavigationTestSupport.h"
#include "tests/terrain/WidgetPictureSupport.h"

#include <gtest/gtest.h>

#include <QTest>

#include <ogr_feature.h>
#include <ogr_geometry.h>

#include <algorithm>
#include <cmath>

namespace followpathpicturetest {

namespace {

using widgetpicture::reliefAt;
using widgetpicture::terrainShare;

// Collects evidence during the flight for checks made after it. The widget's cameraUpdated signal
// calls onFrame, which keeps the latest picture of any mode but updates clearance, eye and view
// only while the follow-path mode is active. These fields thus still describe the flight's last
// frame once the POI mode has resumed. Widget and controller are held by reference and must
// outlive the recorder.
struct FollowRecorder {
    FollowRecorder(QWidget& w, QtCamController& c, const Vector3d& centre)
        : widget(w)
        , controller(c)
        , lineCentre(centre)
    {
    }
    void onFrame(const Camera& camera)
    {
        // Read before the mode check, because the test also needs pictures from before the flight,
        // to see when the terrain has appeared.
        last = testsupport::readBackBuffer(widget.width(), widget.height());
        ++frames;
        if (controller.currentModeName() != "NM_FOLLOW_PATH")
            return;
        ++followFrames;
        const Datum& datum = controller.datum();
        double lat = 0, lon = 0, h = 0;
        datum.cartesianToGeodetic(camera.getPosition(), lat, lon, h);
        // Compares the camera with the relief straight below it and keeps the minimum, so a single
        // frame that is too low is enough to fail the test.
        lowestClearance = std::min(lowestClearance, h - reliefAt(lat, lon));
        lastView = camera.getViewDirection().normalized();
        lastEye = camera.getPosition();
        // Taken once, at the 40th frame of the flight. The test later demands more than 40 such
        // frames, so this picture is filled when it is saved.
        if (followFrames == 40)
            during = last;
        lastFollowPicture = last;
    }
    QWidget& widget;
    QtCamController& controller;
    Vector3d lineCentre;
    QImage last, during, lastFollowPicture;
    int frames = 0;
    int followFrames = 0;
    // Starts far above any real clearance so that the first frame of the flight replaces it. It
    // means something only if followFrames is greater than 0.
    double lowestClearance = 1e9;
    Vector3d lastView, lastEye;
};

TEST(FollowPathPicture, FollowingALineKeepsAboveTheReliefAndEndsLookingAtItsCentre)
{
    widgetpicture::ReliefScene scene(32);
    ASSERT_TRUE(scene.made);
    configtest::IniScope& ini = scene.ini;
    ini.set("START_NAVIGATIONMODE", "NM_POI");
    // The view looks at the middle of the line built below: for i = 10 its vertex is at 598000 +
    // 2000 = 600000 east and 5203500 + 1500 = 5205000 north. The eye is 13 km south of it.
    widgetpicture::setStartView(ini, "(600000, 5192000, 6000)", "(600000, 5205000, 1500)");
    ini.set("NM_FLYTO/ACCELERATION", "2000");
    ini.set("NM_FLYTO/SPEED_TRANSITION", "3000");
    FollowPathSettings::instance() = FollowPathSettings();
    FollowPathSettings::instance().flightSpeed = 800.0;

    ASSERT_NO_FATAL_FAILURE(scene.start(scene.ContextValid));
    TerrainEngineWidget& widget = *scene.widget;
    QtCamController& controller = *scene.controller;
    const Datum datum = controller.datum();
    widgetpicture::ReliefCollision collision(datum);
    ASSERT_TRUE(collision.found);
    // The modes are registered before the reset, and the check after it requires the configured
    // start mode to be active. The POI mode has to be current because it is the one that receives
    // the line and resumes after the flight.
    registerNavigationModes(controller, INIFile::instance(), &collision.camera, &collision.poi);
    controller.reset();
    ASSERT_EQ(controller.currentModeName(), "NM_POI");
    widget.setSceneReady(true);

    // A 5 km line across the valley, a vertex every 250 m on the relief.
    OGRLineString* line = new OGRLineString;
    // Starts as an inverted box, so the first vertex replaces both corners whatever its
    // coordinates.
    GeodCoordd lowest { 90, 180 }, highest { -90, -180 };
    for (int i = 0; i <= 20; ++i) {
        GeodCoordd g;
        ASSERT_TRUE(utmToLatLon(598000.0 + 200.0 * i, 5203500.0 + 150.0 * i, 32, false, g));
        // OGR takes x before y, so longitude comes first here, whereas GeodCoordd holds latitude
        // first. Each step of 200 m east and 150 m north is 250 m long, and 20 of them make the 5
        // km.
        line->addPoint(g.lon, g.lat, reliefAt(g.lat, g.lon));
        lowest = { std::min(lowest.lat, g.lat), std::min(lowest.lon, g.lon) };
        highest = { std::max(highest.lat, g.lat), std::max(highest.lon, g.lon) };
    }
    OGRFeatureDefn* definition = new OGRFeatureDefn("line");
    // The definition is reference counted. This reference belongs to the test and keeps the
    // definition alive until the Release at the end, after the feature using it is gone.
    definition->Reference();
    auto* feature = new OGRFeature(definition);
    // Hands the line over to the feature, which deletes it when destroyed; the test must not
    // delete it itself.
    feature->SetGeometryDirectly(line);
    shp::SHPLinePersistentGeometryPort port(nullptr, feature, nullptr);
    const GeodCoordd middle { (lowest.lat + highest.lat) / 2, (lowest.lon + highest.lon) / 2 };
    const Vector3d centre = datum.toCartesian(middle, reliefAt(middle.lat, middle.lon));
    // Diagonal of the latitude and longitude box at height 0. The line runs straight from corner
    // to corner, so this is close to its length of 5 km.
    const double size = (datum.toCartesian(highest, 0.0) - datum.toCartesian(lowest, 0.0)).length();

    FollowRecorder recorder(widget, controller, centre);
    widget.cameraUpdated.connect(&recorder, &FollowRecorder::onFrame);
    // Asks for redraws until more than half of the picture shows terrain, for at most two minutes.
    // The frame count is tested first so that no share is computed before a picture exists.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            controller.requestRedraw();
            return recorder.frames > 0 && terrainShare(recorder.last) > 0.5;
        },
        120000));
    testsupport::savePicture(recorder.last, "FollowPath_start");

    // The centre is passed in single precision. Coordinates of several million metres are then
    // rounded by up to a quarter of a metre, which hardly matters against the 3 degrees allowed
    // for the final view.
    controller.followPath(&port, float(centre.x), float(centre.y), float(centre.z), size, -1.0);
    EXPECT_EQ(controller.currentModeName() == "NM_FOLLOW_PATH" || controller.currentModeName() == "NM_FLYTO",
        true)
        << controller.currentModeName();
    // The POI mode is also active before the flight, so its name alone would not show that the
    // flight is over; at least one recorded follow frame is required too. No redraw is requested
    // here, so the frames have to come from the flight itself.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return recorder.followFrames > 0 && controller.currentModeName() == "NM_POI"; }, 400000))
        << "the flight ends and the POI mode resumes (" << recorder.followFrames << " frames)";

    EXPECT_GT(recorder.followFrames, 40);
    EXPECT_GE(recorder.lowestClearance, 100.0 - 0.5) << "FOLLOW_PATH/MIN_FLIGHT_HEIGHT in every frame";
    // Uses the eye of the last follow frame, not the current camera, which the resumed POI mode
    // may already have moved.
    const Vector3d toCentre = (centre - recorder.lastEye).normalized();
    EXPECT_GT(recorder.lastView.dot(toCentre), std::cos(3.0 * M_PI / 180.0))
        << "the last frame looks at the line's centre";
    // For this line the bound is about 4 km. Looking at the centre alone would also hold for a
    // camera hovering close above it.
    EXPECT_GT((recorder.lastEye - centre).length(), 0.8 * size) << "from a vantage point that sees the line";
    testsupport::savePicture(recorder.during, "FollowPath_following");
    testsupport::savePicture(recorder.lastFollowPicture, "FollowPath_vantage");
    // The recorder is a local object, so the signal must let go of it before it is destroyed.
    widget.cameraUpdated.disconnect(&recorder, &FollowRecorder::onFrame);
    // Puts the shared settings back, so that the speed of 800 set above does not carry over into
    // later tests of the same process.
    FollowPathSettings::instance() = FollowPathSettings();
    OGRFeature::DestroyFeature(feature);
    definition->Release();
}

} // namespace

} // namespace followpathpicturetest
