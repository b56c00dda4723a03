#pragma once
// The navigation-mode tests' world: a small engine widget that hands out a
// frame time the test sets, and east/north offsets in metres around a fixed
// place on a sphere, where the tests put their analytic hills.

#include "engine/Datum.h"
#include "terrain/widget/AbstractTerrainEngineWidget.h"

#include <gtest/gtest.h>

#include <QGLContext>
#include <QTest>

#include <cmath>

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

} // namespace navtest
