// Gizmos and their stage: the stage's list (order, duplicates, removal,
// depth range), the georeferenced frame (east, north, up at the position;
// the line marker's frame at the line's middle) and the markers as drawn:
// a point marker's vertical line down to the datum and a line of sight in
// its visible and hidden styles.
#include "tests/GLTestSupport.h"

#include "engine/gl/Camera.h"
#include "engine/geo/Datum.h"
#include "engine/render/Gizmo.h"
#include "engine/render/GizmoRenderStage.h"
#include "engine/gl/RenderOptions.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cmath>
#include <memory>

namespace {

// Counts the calls that the stage passes on. It reports a depth range only when told to and
// otherwise leaves the caller's values untouched.
class CountingGizmo : public Gizmo {
public:
    void onUpdate(const Camera&, const RenderOptions&) override { ++updates; }
    void onRender(const Camera&, int) override { ++renders; }
    bool getDepthRange(float& n, float& f) override
    {
        if (!reports)
            return false;
        n = nearValue;
        f = farValue;
        return true;
    }
    int updates = 0;
    int renders = 0;
    bool reports = false;
    float nearValue = 0.0f;
    float farValue = 0.0f;
};

TEST(GizmoRenderStage, KeepsItsGizmosInOrderWithDuplicates)
{
    GizmoRenderStage stage;
    Camera camera;
    RenderOptions options;
    float n = 500.0f, f = 600.0f;
    // An empty stage reports no range and must not write to the caller's values; updating and
    // drawing it must work as well.
    EXPECT_FALSE(stage.getDepthRange(n, f));
    EXPECT_EQ(n, 500.0f);
    stage.onUpdate(camera, options);
    stage.onRender(camera, 0);

    auto a = std::make_shared<CountingGizmo>();
    auto b = std::make_shared<CountingGizmo>();
    stage.addGizmo(a);
    stage.addGizmo(b);
    // The same gizmo a second time makes the list a, b, a. Each entry is served, hence two updates
    // and two renders for a but one render for b.
    stage.addGizmo(a);
    stage.onUpdate(camera, options);
    stage.onRender(camera, 0);
    EXPECT_EQ(a->renders, 2);
    EXPECT_EQ(a->updates, 2);
    EXPECT_EQ(b->renders, 1);

    // Removal goes by address, and a gizmo that is not in the list changes nothing.
    CountingGizmo stranger;
    stage.removeGizmo(&stranger);
    EXPECT_EQ(stage.gizmos().size(), 3u);
    // Only the first matching entry goes: a, b, a becomes b, a. Removing every match would leave b
    // alone.
    stage.removeGizmo(a.get());
    ASSERT_EQ(stage.gizmos().size(), 2u);
    EXPECT_EQ(stage.gizmos()[0], b);
    EXPECT_EQ(stage.gizmos()[1], a);

    // The range only widens the caller's.
    a->reports = true;
    // The caller's range is 500 to 600 and the gizmo reports 100 to 200. Near drops to 100, while
    // far stays at 600 because 200 lies inside the range.
    a->nearValue = 100.0f;
    a->farValue = 200.0f;
    EXPECT_TRUE(stage.getDepthRange(n, f));
    EXPECT_EQ(n, 100.0f);
    EXPECT_EQ(f, 600.0f);
}

TEST(GeoreferencedGizmo, FrameIsEastNorthUpAtThePosition)
{
    PointMarkerGizmo gizmo;
    EXPECT_NEAR(gizmo.position().x, 6378137.0, 1e-6); // latitude 0, longitude 0
    gizmo.setValues(GeodCoordd(60.0, 10.0), 100.0);
    const Datum& datum = Datum::defaultDatum();
    Vector3d expected;
    datum.geodeticToCartesian(60.0, 10.0, 100.0, expected);
    EXPECT_NEAR((gizmo.position() - expected).length(), 0.0, 1e-6);
    EXPECT_NEAR(gizmo.up().dot(Vector3f(expected * (1.0 / expected.length()))), 1.0f, 1e-6f);
    EXPECT_NEAR(gizmo.east().dot(gizmo.north()), 0.0f, 1e-6f);
    // The z component of the north axis is the cosine of the latitude, 0.5 at 60 degrees.
    EXPECT_NEAR(gizmo.north().z, std::cos(60.0 * 3.14159265358979 / 180.0), 1e-6);
    // The transform holds floats, whose steps are 0.5 m at coordinates between about 4 and 8
    // million metres. This is why a whole metre is allowed here, while the double position above
    // is held to 1e-6.
    EXPECT_NEAR((gizmo.transform().origin() - Vector3f(expected)).length(), 0.0f, 1.0f);
    // The frame's columns are the axes.
    EXPECT_EQ(gizmo.transform().matrix()(0, 0), gizmo.east().x);
    EXPECT_EQ(gizmo.transform().matrix()(2, 2), gizmo.up().z);

    // The way back: from the Cartesian point the gizmo has to recover latitude and height.
    gizmo.setPositionCartesian(expected);
    EXPECT_NEAR(gizmo.geodetic().lat, 60.0, 1e-9);
    EXPECT_NEAR(gizmo.height(), 100.0, 1e-6);
}

TEST(LineMarkerGizmo, FrameAtTheMiddleAndFractionClamped)
{
    LineMarkerGizmo line;
    EXPECT_EQ(line.visibleFraction(), 1.0f);
    const GeodCoordd start(46.50, 9.50), end(46.52, 9.53);
    line.setEndPoints(start, 2500.0, end, 1800.0);
    // The georeference still names the start point although the frame's origin lies at the middle
    // of the line, so geodetic() must not be taken for the origin.
    EXPECT_EQ(line.geodetic(), start);
    EXPECT_EQ(line.height(), 2500.0);
    const Vector3f p0 = line.toLocal(start, 2500.0), p1 = line.toLocal(end, 1800.0);
    EXPECT_NEAR((p0 + p1).length(), 0.0f, 0.01f); // symmetric about the origin
    // The height falls from 2500 to 1800 m, which gives -700 along z. Eastwards, 0.03 degrees at
    // this latitude are about 2300 m; northwards, 0.02 degrees are about 2200 m.
    EXPECT_NEAR(p1.z - p0.z, -700.0f, 1.0f); // z is up
    EXPECT_GT(p1.x - p0.x, 2000.0f); // x is east
    EXPECT_GT(p1.y - p0.y, 2000.0f); // y is north

    for (const auto& c : { std::make_pair(-0.5f, 0.0f), std::make_pair(0.25f, 0.25f), std::make_pair(7.0f, 1.0f) }) {
        line.setVisibleFraction(c.first);
        EXPECT_EQ(line.visibleFraction(), c.second) << c.first;
    }
}

constexpr int kGizmoPictureSize = 200;

// 1000 m south of the place, at 50 m, looking north along the horizon.
Camera lookNorthAt(const GeodCoordd& place)
{
    // One degree of latitude is taken as about 111319 m, so the eye stands about 0.00898 degrees
    // south of the place.
    const Datum& datum = Datum::defaultDatum();
    const double metresPerDegree = 6378137.0 * 3.14159265358979 / 180.0;
    Vector3d eye, target;
    // Eye and target share the height of 50 m, so the view is level and a marker from 0 to 100 m
    // sits around the middle of the picture.
    datum.geodeticToCartesian(place.lat - 1000.0 / metresPerDegree, place.lon, 50.0, eye);
    datum.geodeticToCartesian(place.lat, place.lon, 50.0, target);
    Camera camera;
    camera.setViewport(kGizmoPictureSize, kGizmoPictureSize);
    camera.setNearFar(10.0, 10000.0);
    camera.setLookAt(eye, target, datum.upVector(place.lat, place.lon));
    return camera;
}

QColor pixelAt(const QImage& picture, const Vector3d& window)
{
    // Window y counts upwards from the bottom and image rows count downwards from the top. With
    // 200 rows, window y 50 becomes row 149.
    return QColor(picture.pixel(int(window.x), kGizmoPictureSize - 1 - int(window.y)));
}

class PointMarkerLatitudes : public testing::TestWithParam<double> { };

// The point at 100 m with its line straight down to the datum, wherever it is.
TEST_P(PointMarkerLatitudes, DrawsAVerticalLineDownToTheDatum)
{
    // The context has to exist and be bound before the marker draws, as drawing makes GL calls.
    testsupport::GLTestContext gl(kGizmoPictureSize, kGizmoPictureSize);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    const GeodCoordd place(GetParam(), 9.5);
    PointMarkerGizmo marker;
    marker.setValues(place, 100.0);
    // The line is made fully opaque so that the pixel checks see its colour without a share of the
    // background.
    marker.style.lineColour[3] = 1.0f;
    const Camera camera = lookNorthAt(place);
    gl.bind();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    marker.onRender(camera, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const QImage picture = gl.grab();
    testsupport::savePicture(picture, QString("Gizmo_point_%1").arg(int(GetParam())));

    const Datum& datum = Datum::defaultDatum();
    Vector3d top, bottom;
    datum.geodeticToCartesian(place.lat, place.lon, 100.0, top);
    datum.geodeticToCartesian(place.lat, place.lon, 0.0, bottom);
    const Vector3d wTop = camera.projectToWindow(top), wBottom = camera.projectToWindow(bottom);
    EXPECT_NEAR(wTop.x, wBottom.x, 0.5); // vertical in the picture
    // A height of 100 m seen from 1000 m, with 100 pixels for half the picture and a half angle of
    // 22.5 degrees, gives 0.1 * 100 / 0.4142, about 24 pixels.
    EXPECT_NEAR(wTop.y - wBottom.y, 100.0 / 1000.0 * (kGizmoPictureSize / 2.0) / std::tan(22.5 * 3.14159265358979 / 180.0), 1.0);
    const QColor point = pixelAt(picture, wTop);
    EXPECT_GT(point.red(), 200);
    EXPECT_LT(point.green(), 60);
    const Vector3d middle((wTop.x + wBottom.x) / 2, (wTop.y + wBottom.y) / 2, 0);
    EXPECT_GT(qGray(pixelAt(picture, middle).rgb()), 150);
    // The pixel beside the line and the one below its foot must keep the clear colour: the line is
    // narrow and ends at the datum.
    EXPECT_EQ(pixelAt(picture, middle + Vector3d(10, 0, 0)), QColor(Qt::black));
    EXPECT_EQ(pixelAt(picture, Vector3d(middle.x, wBottom.y - 8, 0)), QColor(Qt::black));
}

INSTANTIATE_TEST_SUITE_P(Latitudes, PointMarkerLatitudes, testing::Values(0.0, 46.0, 70.0));

// A quarter of the line in the visible colour, the rest in the hidden one.
TEST(LineMarkerGizmo, DrawsTheVisibleAndHiddenParts)
{
    testsupport::GLTestContext gl(kGizmoPictureSize, kGizmoPictureSize);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    const GeodCoordd place(46.5, 9.5);
    // Circles of latitude shrink with the cosine, so 300 m are about 0.0039 degrees of longitude
    // here, more than at the equator.
    const double degreesPer300m = 300.0 / (6378137.0 * std::cos(46.5 * 3.14159265358979 / 180.0)) * 180.0 / 3.14159265358979;
    const GeodCoordd west(place.lat, place.lon - degreesPer300m), east(place.lat, place.lon + degreesPer300m);
    LineMarkerGizmo line;
    line.setEndPoints(west, 50.0, east, 50.0);
    line.setVisibleFraction(0.25f);
    // A width of 3 pixels keeps the sampled pixels on the line even when the projected position is
    // cut to whole pixels.
    line.visibleWidth = 3.0f;
    line.hiddenWidth = 3.0f;
    const float red[4] = { 1, 0, 0, 1 }, blue[4] = { 0, 0, 1, 1 };
    std::copy(red, red + 4, line.visibleColour);
    std::copy(blue, blue + 4, line.hiddenColour);
    // Each end is 300 m from the middle at a distance of 1000 m, about 72 pixels, so the whole
    // line fits into the 200 pixel picture.
    const Camera camera = lookNorthAt(place);
    gl.bind();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    line.onRender(camera, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const QImage picture = gl.grab();
    testsupport::savePicture(picture, "Gizmo_line");

    const Datum& datum = Datum::defaultDatum();
    Vector3d a, b;
    datum.geodeticToCartesian(west.lat, west.lon, 50.0, a);
    datum.geodeticToCartesian(east.lat, east.lon, 50.0, b);
    // Gives the window position at a fraction of the straight line from the west end, the start
    // point, from which the visible part is counted.
    auto along = [&](double t) { return camera.projectToWindow(a + (b - a) * t); };
    // The samples stay clear of the change of colour at 0.25 and of both ends, where a pixel could
    // show a mixture or the background.
    for (double t : { 0.1, 0.2 }) {
        const QColor c = pixelAt(picture, along(t));
        EXPECT_GT(c.red(), 150) << t;
        EXPECT_LT(c.blue(), 80) << t;
    }
    for (double t : { 0.35, 0.6, 0.9 }) {
        const QColor c = pixelAt(picture, along(t));
        EXPECT_GT(c.blue(), 150) << t;
        EXPECT_LT(c.red(), 80) << t;
    }
}

} // namespace
