// Placement transforms: the matrix stack discipline, points on the
// processor, placements built from projected points and UTM positions.
#include "engine/geo/Datum.h"
#include "engine/geo/MatrixTransform.h"
#include "engine/geo/UTMGeoRefTransform.h"
#include "engine/geo/UTMInverseTable.h"
#include "foundation/Log.h"
#include "tests/GLTestSupport.h"
#include "tests/engine/ProjCommandLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

Matrix4f modelView()
{
    Matrix4f m;
    glGetFloatv(GL_MODELVIEW_MATRIX, m.data());
    return m;
}

GLint modelViewDepth()
{
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    return depth;
}

Matrix4f sampleMatrix()
{
    return Matrix4f(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1); // 90 degrees about z, then a shift
}

// The longitude at latitude 47 whose point on the default sphere has x = 4,321,456.7.
double longitudeOfX(double x)
{
    return std::acos(x / (6378137.0 * std::cos(47.0 * M_PI / 180.0))) * 180.0 / M_PI;
}

} // namespace

TEST(MatrixTransform, PushesAndPopsExactlyOnce)
{
    testsupport::GLTestContext gl(16, 16);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const GLint depth = modelViewDepth();

    RelativeMatrixTransform t(sampleMatrix(), Vector3f(1, 2, 3));
    t.push();
    EXPECT_EQ(t.pushCount(), 1);
    EXPECT_EQ(modelViewDepth(), depth + 1);
    EXPECT_EQ(modelView(), sampleMatrix());
    t.pop();
    EXPECT_EQ(t.pushCount(), 0);
    EXPECT_EQ(modelViewDepth(), depth);
    EXPECT_EQ(modelView(), Matrix4f());
    // A second pop leaves the stack alone.
    t.pop();
    EXPECT_EQ(modelViewDepth(), depth);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // While a cell is drawn through the biquadratic program, push and the
    // following pop do nothing.
    setBiquadraticTransformActive(true);
    t.push();
    EXPECT_EQ(t.pushCount(), 0);
    EXPECT_EQ(modelViewDepth(), depth);
    t.pop();
    EXPECT_EQ(modelViewDepth(), depth);
    setBiquadraticTransformActive(false);
    EXPECT_FALSE(biquadraticTransformActive());

    // apply multiplies the current matrix.
    glTranslatef(1, 0, 0);
    t.apply();
    EXPECT_EQ(modelView(), Matrix4f::translation(Vector3f(1, 0, 0)) * sampleMatrix());
    glLoadIdentity();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(MatrixTransform, TransformsPointsOnTheProcessor)
{
    RelativeMatrixTransform t(sampleMatrix(), Vector3f(1, 2, 3));
    EXPECT_EQ(t.transformPoint(Vector3f()), Vector3f(10, 20, 30));
    EXPECT_EQ(t.transformPoint(Vector3f(1, 0, 0)), Vector3f(10, 21, 30));
    EXPECT_TRUE(t.hasOrigin());
    EXPECT_EQ(t.origin(), Vector3f(1, 2, 3));
    t.prepareShader(nullptr);
}

// A placement from a UTM zone 32 text: the origin is the height-0 point,
// the translation the way up to the height, the axes follow the grid.
TEST(RelativeMatrixTransform, PlacesAProjectedPoint)
{
    const double e = 681000.0, n = 5237000.0, h = 1000.0;
    const RelativeMatrixTransform::Placement placement
        = RelativeMatrixTransform::setOrigin(e, n, h, "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs");
    ASSERT_TRUE(placement.transform);

    const testsupport::Rows expected = testsupport::cct(
        "+proj=pipeline +step +inv +proj=utm +zone=32 +ellps=WGS84 +step +proj=cart +R=6378137",
        { { e, n, h }, { e, n, 0.0 } });
    ASSERT_EQ(expected.size(), 2u);
    ASSERT_GE(expected[0].size(), 3u);
    ASSERT_GE(expected[1].size(), 3u);
    const Vector3d atHeight(expected[0][0], expected[0][1], expected[0][2]);
    const Vector3d base(expected[1][0], expected[1][1], expected[1][2]);
    const double tolerance = testsupport::utmTableTolerance(47.0);
    EXPECT_LT((placement.cartesianOrigin - atHeight).length(), tolerance);
    EXPECT_LT((Vector3d(placement.transform->origin()) - base).length(), tolerance + 0.5);

    GeodCoordd g;
    ASSERT_TRUE(utmToLatLon(e, n, 32, false, g));
    EXPECT_NEAR(placement.geodeticOrigin.lat, g.lat, 1e-6);
    EXPECT_NEAR(placement.geodeticOrigin.lon, g.lon, 1e-6);

    // About 1000 m along up.
    const Matrix4f& m = placement.transform->matrix();
    const Vector3f translation(m.m[12], m.m[13], m.m[14]);
    EXPECT_NEAR(translation.length(), 1000.0f, 1e-2f);
    const Vector3d up = Datum::defaultDatum().upVector(g.lat, g.lon);
    EXPECT_GT(Vector3d(translation).normalized().dot(up), 0.99999);
    // Local x points east along the grid, z up; the axes are unit vectors.
    const Vector3f east(m.m[0], m.m[1], m.m[2]), north(m.m[4], m.m[5], m.m[6]), zAxis(m.m[8], m.m[9], m.m[10]);
    EXPECT_NEAR(east.length(), 1.0f, 1e-6f);
    EXPECT_NEAR(north.length(), 1.0f, 1e-6f);
    EXPECT_GT(Vector3d(zAxis).dot(up), 0.9999);
    EXPECT_GT(Vector3d(east).dot(Datum::defaultDatum().eastVector(g.lat, g.lon)), 0.999);
}

TEST(RelativeMatrixTransform, TextThatCannotBeImportedThrows)
{
    testing::internal::CaptureStdout();
    try {
        RelativeMatrixTransform::setOrigin(1.0, 2.0, 3.0, "+proj=nonsense");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "error transforming origin into cartesian space");
    }
    // An unhandled projection also converts nothing.
    EXPECT_THROW(
        RelativeMatrixTransform::setOrigin(1.0, 2.0, 3.0, "+proj=lcc +lat_1=46 +lat_2=49 +lon_0=13 +datum=WGS84"),
        std::runtime_error);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: Unhandled projection!\n");
}

TEST(UTMGeoRefTransform, RendersRelativeToA10kmOrigin)
{
    const double lon = longitudeOfX(4321456.7);
    Vector2d utm;
    ASSERT_TRUE(latLonToUtmInZone(47.0, lon, 32, false, utm));
    const UTMGeoRefTransform t(32, false, utm.y, utm.x, 0.0);
    ASSERT_TRUE(t.isValid());
    EXPECT_NEAR(t.position().x, 4321456.7, 1e-5);
    EXPECT_EQ(t.renderOrigin().x, 4320000.0);
    EXPECT_EQ(std::fmod(t.renderOrigin().y, 10000.0), 0.0);
    EXPECT_EQ(std::fmod(t.renderOrigin().z, 10000.0), 0.0);
    EXPECT_EQ(t.origin().x, 4320000.0f);
    EXPECT_NEAR(t.matrix().m[12], 1456.7f, 1e-3f);
    EXPECT_TRUE(t.hasOrigin());

    // Local axes east, north, up in metres.
    const Datum& d = Datum::defaultDatum();
    const Vector3d east = t.transformPointDouble(Vector3f(100, 0, 0));
    const Vector3d north = t.transformPointDouble(Vector3f(0, 100, 0));
    const Vector3d up = t.transformPointDouble(Vector3f(0, 0, 100));
    EXPECT_NEAR((east - t.position()).dot(d.eastVector(47.0, lon)), 100.0, 1e-3);
    EXPECT_NEAR((north - t.position()).dot(d.northVector(47.0, lon)), 100.0, 1e-3);
    double lat = 0, lonUp = 0, h = 0;
    ASSERT_TRUE(d.cartesianToGeodetic(up, lat, lonUp, h));
    EXPECT_NEAR(h, 100.0, 1e-3);
    EXPECT_NEAR(lat, 47.0, 1e-7);
    // The float form agrees within single precision of the earth's radius.
    EXPECT_LT((Vector3d(t.transformPoint(Vector3f(100, 0, 0))) - east).length(), 1.0);
}

TEST(UTMGeoRefTransform, AppliesToTheModelViewMatrix)
{
    testsupport::GLTestContext gl(16, 16);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    UTMGeoRefTransform t(33, true, 6243000.0, 261000.0, 15.0);
    ASSERT_TRUE(t.isValid());
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const GLint depth = modelViewDepth();
    t.push();
    EXPECT_EQ(modelViewDepth(), depth + 1);
    EXPECT_EQ(modelView(), t.matrix());
    t.pop();
    t.pop();
    EXPECT_EQ(modelViewDepth(), depth);
    EXPECT_EQ(modelView(), Matrix4f());

    // apply selects the model-view matrix itself.
    glMatrixMode(GL_PROJECTION);
    t.apply();
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_EQ(modelView(), t.matrix());
    glLoadIdentity();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A position that cannot be converted is reported, not placed at a
// position made of whatever PROJ left behind.
TEST(UTMGeoRefTransform, ReportsAPositionItCannotConvert)
{
    logging::setLevels(1);
    testing::internal::CaptureStderr();
    const UTMGeoRefTransform bad(32, false, 1e9, 1e9, 0.0);
    const UTMGeoRefTransform notANumber(32, false, std::nan(""), 500000.0, 0.0);
    const std::string log = testing::internal::GetCapturedStderr();
    logging::setLevels(0);
    EXPECT_FALSE(bad.isValid());
    EXPECT_FALSE(notANumber.isValid());
    EXPECT_EQ(bad.renderOrigin(), Vector3d());
    EXPECT_EQ(bad.matrix(), Matrix4f());
    EXPECT_NE(log.find("[e] UTMGeoRefTransform: the UTM position (easting 1e+09, northing 1e+09, zone 32 north"),
        std::string::npos)
        << log;
}
