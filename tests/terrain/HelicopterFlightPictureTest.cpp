// A helicopter flight over the generated relief in the engine widget, with
// the navigation modes registered as the application registers them (the
// collision objects answer the relief's own height function): a scripted
// forward input flies the camera north over the terrain, never below the
// minimum height, and the widget's mode switch reaches every registered
// mode by its name. Pictures at the start and after the flight are saved.
#include "terrain/widget/TerrainEngineWidget.h"

#include "config/INIFile.h"
#include "engine/Camera.h"
#include "engine/UTMInverseTable.h"
#include "terrain/navigation/HelicopterControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/shell/CollisionEllipsoids.h"
#include "tests/config/IniScope.h"
#include "tests/engine/ReliefSupport.h"
#include "tests/terrain/AnalyticCollision.h"
#include "tests/terrain/NavigationTestSupport.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace helicopterflightpicturetest {

namespace {

double reliefAt(double lat, double lon)
{
    Vector2d utm;
    if (!latLonToUtmInZone(lat, lon, 32, false, utm))
        return 0.0;
    return relieftest::reliefHeight(utm.x, utm.y);
}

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
        QImage picture(widget.width(), widget.height(), QImage::Format_RGBA8888);
        glFinish();
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, picture.width(), picture.height(), GL_RGBA, GL_UNSIGNED_BYTE, picture.bits());
        last = picture.mirrored().convertToFormat(QImage::Format_RGB32);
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

double meanDifference(const QImage& a, const QImage& b)
{
    double sum = 0.0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return sum / (a.width() * a.height());
}

// Share of the lower half's pixels showing terrain (not the dark clear colour).
double terrainShare(const QImage& picture)
{
    int terrain = 0;
    for (int y = picture.height() / 2; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c(picture.pixel(x, y));
            terrain += !(c.red() < 16 && c.green() < 16 && c.blue() < 16);
        }
    return double(terrain) / (picture.width() * (picture.height() - picture.height() / 2));
}

TEST(HelicopterFlightPicture, ForwardFlightOverTheReliefAndTheModeSwitches)
{
    testsupport::qtApplication();
    configtest::IniScope ini;
    navtest::UserSettingsScope user;
    QTemporaryDir dir;
    const std::string dataset = dir.filePath("relief").toStdString();
    std::string error;
    ASSERT_TRUE(relieftest::makeRelief(dataset, &error, 100.0, 2, 32)) << error;

    // From the relief's south edge at 3500 m, looking north and a little
    // down toward its centre.
    ini.set("START_NAVIGATIONMODE", "NM_HELICOPTER");
    ini.set("START_CAMERA_UTM_ZONE", "32");
    ini.set("START_CAMERA_POSITION", "(600000, 5198000, 3500)");
    ini.set("START_POI_POSITION", "(600000, 5210000, 1500)");
    ini.set("START_CAMERA_UPVECTOR", "(0.671089, 0.122141, 0.731246)");
    // Quicker turns of the pitch reset and the panning mode's fly-in.
    ini.set("NM_FLYTO/ANGULAR_ACCELERATION", "2");

    TerrainEngineWidget widget(nullptr, "MainTerrainEngine");
    widget.resize(320, 240);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    ASSERT_TRUE(widget.isValid());
    QtCamController controller(&widget, "camcontroller", &widget);
    widget.setCamController(&controller);
    ASSERT_TRUE(widget.addTerrainDataset(dataset, false));

    const Datum datum = controller.datum();
    GeodCoordd centre;
    ASSERT_TRUE(utmToLatLon(600000.0, 5207000.0, 32, false, centre));
    const Vector3d middle = datum.toCartesian(centre, 0.0);
    navtest::AnalyticCollision cameraCollision(reliefAt, datum, middle, 60000.0);
    navtest::AnalyticCollision poiCollision(reliefAt, datum, middle, 30000.0, 0.0);
    registerNavigationModes(controller, INIFile::instance(), &cameraCollision, &poiCollision);
    navtest::ScriptedDevice stick("STICK");
    controller.addDevice(&stick);
    controller.reset();
    auto* heli = dynamic_cast<HelicopterControlMode*>(controller.currentMode());
    ASSERT_NE(heli, nullptr);
    widget.setSceneReady(true);

    FlightRecorder recorder(widget, datum);
    widget.cameraUpdated.connect(&recorder, &FlightRecorder::onFrame);
    auto settle = [&] {
        controller.requestRedraw();
        return QTest::qWaitFor([&] { return !controller.redrawTimer().isActive() && recorder.frames > 0; }, 120000);
    };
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
