#pragma once
// The navigation-mode tests' world: a small engine widget that hands out a
// frame time the test sets, east/north offsets in metres around a fixed
// place on a sphere, where the tests put their analytic hills, and the
// fixture that drives a controller over such a hill.

#include "engine/gl/Camera.h"
#include "engine/geo/Datum.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/widget/AbstractTerrainEngineWidget.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/AnalyticCollision.h"
#include "tests/terrain/NavigationTestSupport.h"

#include <gtest/gtest.h>

#include <QGLContext>
#include <QTest>

#include <cmath>
#include <memory>
#include <string>

namespace navtest {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLat0 = 46.8, kLon0 = 9.0;
const double kMetresPerDegree = 2.0 * kPi * 6378137.0 / 360.0;

// Supplies the frame time the test sets (40 ms unless changed). Shown at
// 8 x 8 pixels for a GL context: the controller's picks, at pixels outside
// it, all miss.
class FixedStepWidget : public AbstractTerrainEngineWidget {
public:
    FixedStepWidget()
        : AbstractTerrainEngineWidget(new QGLContext(QGLFormat::defaultFormat()), nullptr, "fixedstep")
    {
        resize(8, 8);
        show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(this));
    }
    bool usesFixedFrameTime() const override { return true; }
    double fixedFrameTime() const override { return frameTime; }
    void overviewCameraPose(Vector3d&, Vector3d&, Vector3d&) override { }
    Datum getDatum() const override { return Datum::sphere(6378137.0); }
    Camera* getCamera() override { return nullptr; }
    HeightQuery* heightQuery() override { return nullptr; }
    QtCamController* camController() override { return nullptr; }
    bool getBBoxMinMaxHeight(const Vector3f&, unsigned, float&, float&) override { return false; }

    double frameTime = 40.0;
};

// The geodetic position east and north metres from the fixed place.
inline GeodCoordd at(double east, double north)
{
    return GeodCoordd(
        kLat0 + north / kMetresPerDegree, kLon0 + east / (kMetresPerDegree * std::cos(kLat0 * kPi / 180.0)));
}

// East and north offset in metres of a geodetic position.
inline void offsetOf(const GeodCoordd& g, double& east, double& north)
{
    north = (g.lat - kLat0) * kMetresPerDegree;
    east = (g.lon - kLon0) * kMetresPerDegree * std::cos(kLat0 * kPi / 180.0);
}

// A plain at 200 m with a 2700 m hill (a Gaussian of 800 m) whose top
// stands east and north metres from the fixed place: the height there.
inline double hillTerrain(double lat, double lon, double hillEast, double hillNorth)
{
    double east = 0, north = 0;
    offsetOf(GeodCoordd(lat, lon), east, north);
    const double d2 = (east - hillEast) * (east - hillEast) + (north - hillNorth) * (north - hillNorth);
    return 200.0 + 2500.0 * std::exp(-d2 / (800.0 * 800.0));
}

// A controller on the fixed-step widget, moving a camera of 320 x 240
// pixels, with a scripted device, over a hill given as a height function
// on the sphere: the camera's collision object (50 m above the ground) and
// the POI's (on the ground) answer that function within spheres of the
// given radii around the fixed place. The base of the navigation-mode
// tests' fixtures.
class FixedStepWorld : public testing::Test {
protected:
    FixedStepWorld(
        std::string deviceName, const AnalyticCollision::HeightFunction& terrain, double cameraRadius, double poiRadius)
        : device(std::move(deviceName))
        , cameraCollision(terrain, sphere, sphere.toCartesian(at(0, 0), 0.0), cameraRadius)
        , poiCollision(terrain, sphere, sphere.toCartesian(at(0, 0), 0.0), poiRadius, 0.0)
    {
        camera.setViewport(320, 240);
        controller.reset(new QtCamController(nullptr, "camcontroller", &widget));
        controller->setCamera(&camera);
        controller->addDevice(&device);
    }
    ~FixedStepWorld() override { controller.reset(); }

    const Datum& datum() const { return controller->datum(); }
    Vector3d point(double east, double north, double height) const
    {
        return datum().toCartesian(at(east, north), height);
    }
    double height(const Vector3d& p) const
    {
        double lat = 0, lon = 0, h = 0;
        datum().cartesianToGeodetic(p, lat, lon, h);
        return h;
    }
    static bool finite(const Vector3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
    void expectCameraFinite() const
    {
        EXPECT_TRUE(finite(camera.getPosition()));
        EXPECT_TRUE(finite(camera.getViewDirection()));
        EXPECT_TRUE(finite(camera.getUpVector()));
    }

    ApplicationFirst application;
    configtest::IniScope ini;
    UserSettingsScope user;
    FixedStepWidget widget;
    Camera camera;
    ScriptedDevice device;
    const Datum sphere = Datum::sphere(6378137.0);
    AnalyticCollision cameraCollision;
    AnalyticCollision poiCollision;
    std::unique_ptr<QtCamController> controller;
};

} // namespace navtest
