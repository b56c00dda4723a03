// The camera against matrices built independently: projections from GL's own
// glFrustum/glOrtho, views from gluLookAt, planes extracted from GL's
// combined matrix, window positions from gluProject; clip codes, segment
// clipping and box tests against hand-made cases; depth picking on a drawn
// picture.
#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "tests/GLTestSupport.h"
#include "tests/config/IniScope.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;

// GL returns its matrices column by column, and the values are copied index for index, so Matrix4d
// must use the same order: index i is row i % 4, column i / 4. Index 14 is therefore m(3, 2) read
// as row 2, column 3 of the translation column, and needs a current context to be read at all.
Matrix4d glMatrix(GLenum which)
{
    GLdouble values[16];
    glGetDoublev(which, values);
    Matrix4d m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = values[i];
    return m;
}

Matrix4d referenceFrustum(double l, double r, double b, double t, double n, double f)
{
    // glFrustum multiplies the current matrix, so the identity has to be loaded first or results
    // from an earlier case would pile up. The call leaves GL_PROJECTION as the matrix mode, so
    // code that follows must select its own mode.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(l, r, b, t, n, f);
    return glMatrix(GL_PROJECTION_MATRIX);
}

Matrix4d referenceOrtho(double l, double r, double b, double t, double n, double f)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(l, r, b, t, n, f);
    return glMatrix(GL_PROJECTION_MATRIX);
}

// The result comes back through GL's single precision storage. For an eye millions of units from
// the origin its translation column is too coarse to compare, so the caller uses only the first
// twelve elements.
Matrix4d referenceLookAt(const Vector3d& eye, const Vector3d& centre, const Vector3d& up)
{
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(eye.x, eye.y, eye.z, centre.x, centre.y, centre.z, up.x, up.y, up.z);
    return glMatrix(GL_MODELVIEW_MATRIX);
}

// GL keeps its matrices in single precision: compare relative to the element.
void expectMatrixNear(const Matrix4d& actual, const Matrix4d& expected, const std::string& what)
{
    // The floor of 1 makes the tolerance absolute for small elements, so an expected 0 still
    // allows 2e-6. Above 1 it grows with the element: an expected -8000 allows 0.016.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected.m[i], 2e-6 * std::max(1.0, std::fabs(expected.m[i])))
            << what << ", element (" << i % 4 << ", " << i / 4 << ")";
}

// The look-at axes, computed here: forward, right, up.
struct Axes {
    // An orthonormal frame derived without the camera's help. The up hint need not be
    // perpendicular to the view direction, but it must not be parallel to it, since the cross
    // product would then be zero and leave no right axis.
    Vector3d f, s, u;
    Axes(const Vector3d& eye, const Vector3d& centre, const Vector3d& up)
    {
        f = (centre - eye).normalized();
        s = f.cross(up).normalized();
        // No normalizing is needed here: s and f are perpendicular unit vectors, so their cross
        // product already has length 1. This u is the true up axis, which differs from the hint
        // whenever the view is tilted.
        u = s.cross(f);
    }
};

// GoogleTest builds a new fixture for each test, so the context and the configuration scope start
// afresh every time. Without a valid context, the skip in SetUp keeps the test body from running.
struct CameraTest : ::testing::Test {
    void SetUp() override
    {
        if (!gl.valid())
            GTEST_SKIP() << gl.error().toStdString();
    }
    void TearDown() override
    {
        // The reference helpers and Camera::apply write to the context's real matrix stacks. Both
        // are set back to identity, modelview last, so that the mode ends as GL_MODELVIEW, which
        // is also GL's initial mode.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    // Only tests that draw depend on this size. Viewports such as 800 x 600 in the other tests
    // feed the camera's arithmetic and need no window that large.
    testsupport::GLTestContext gl { 64, 64 };
    configtest::IniScope ini; // FIELD_OF_VIEW absent unless a test sets it
};

// A camera looking from eye at the origin, with world points built from
// camera-relative coordinates (right, up, distance ahead).
struct Viewer {
    Vector3d eye { 1000, 2000, 500 };
    Vector3d centre { 0, 0, 0 };
    Vector3d up { 0, 0, 1 };
    // Members are initialised in the order they are declared, so axes must stay below eye, centre
    // and up, which it reads.
    Axes axes { eye, centre, up };
    Camera camera;
    // These mirror the camera's settings for the helpers below and do not follow later changes to
    // the camera. A test that sets another field of view or aspect on the camera would get points
    // at fractions of the old frustum. The aspect matches the 800 x 600 viewport set in the
    // constructor.
    double fov = 45, aspect = 4.0 / 3.0;

    Viewer()
    {
        camera.setViewport(800, 600, 0, 0, 1.0);
        camera.setNearFar(100, 100000);
        camera.setFieldOfView(fov);
        camera.setLookAt(eye, centre, up);
    }
    // The field of view is the full vertical angle in degrees, so dividing by 360 instead of 180
    // gives half of it in radians. For 45 degrees the tangent is about 0.4142, so at distance 5000
    // the half height is about 2071 and the half width about 2761.
    double halfHeight(double distance) const { return distance * std::tan(fov * kPi / 360.0); }
    double halfWidth(double distance) const { return halfHeight(distance) * aspect; }
    // Fractions of the half width and half height at that distance.
    Vector3d at(double distance, double xFraction = 0, double yFraction = 0) const
    {
        // The distance is measured along the view direction, not along the ray to the point, so
        // equal distances lie on one plane parallel to the near plane. An xFraction of 1 falls
        // exactly on the right plane of the perspective frustum without an eye offset. Eye offset
        // and orthographic height are not taken into account.
        return eye + axes.f * distance + axes.s * (xFraction * halfWidth(distance))
            + axes.u * (yFraction * halfHeight(distance));
    }
};

} // namespace

// ---- projection and view against GL ----

TEST_F(CameraTest, ProjectionMatchesGLFrustumAndOrthoForFramesTilesAndEyes)
{
    struct Case {
        const char* name;
        // An ortho of 0 selects perspective; any positive value is the full height of the
        // orthographic view. eyeOffset is in world units along the right axis, and focal matters
        // only together with it in perspective.
        double fov, nearDistance, farDistance, eyeOffset, focal, ortho;
        unsigned x0, y0, x1, y1; // tile in image rows; the whole frame when x1 == 0
    };
    const Case cases[] = {
        { "full frame", 45, 100, 4000000, 0, 2000, 0, 0, 0, 0, 0 },
        { "narrow, near", 30, 1, 5000, 0, 2000, 0, 0, 0, 0, 0 },
        { "left eye", 60, 10, 100000, -50, 2000, 0, 0, 0, 0, 0 },
        { "right eye", 60, 10, 100000, 50, 1500, 0, 0, 0, 0, 0 },
        { "top-left tile", 45, 100, 4000000, 0, 2000, 0, 0, 0, 399, 299 },
        { "bottom-right tile", 45, 100, 4000000, 0, 2000, 0, 400, 300, 799, 599 },
        { "odd tile", 50, 20, 90000, 0, 2000, 0, 100, 50, 299, 449 },
        { "right eye tile", 45, 100, 4000000, 30, 1500, 0, 400, 0, 799, 299 },
        { "orthographic", 45, 100, 4000000, 0, 2000, 500, 0, 0, 0, 0 },
        { "orthographic eye", 45, 100, 4000000, 20, 2000, 500, 0, 0, 0, 0 },
        { "orthographic tile", 45, 100, 4000000, 0, 2000, 500, 200, 150, 599, 449 },
    };
    const double W = 800, H = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Camera full;
        full.setViewport(800, 600, 0, 0, 1.0);
        full.setFieldOfView(c.fov);
        full.setNearFar(c.nearDistance, c.farDistance);
        full.setFocalLength(c.focal);
        full.setEyeOffset(c.eyeOffset);
        full.setOrthoHeight(c.ortho);

        // The full frame at the near plane (perspective) or anywhere (orthographic).
        double T, shift;
        // T is half the frame's height and shift is how far the frame moves sideways for the eye.
        if (c.ortho > 0) {
            // Parallel rays keep the same sideways shift at every distance, so the eye offset
            // applies in full. With height 500 and offset 20, T is 250, L is -353.33 and R is
            // 313.33.
            T = c.ortho / 2;
            shift = c.eyeOffset;
        } else {
            T = c.nearDistance * std::tan(c.fov * kPi / 360.0);
            // The frame is fixed on the focal plane, so its shift shrinks by near / focal when
            // measured on the near plane. For the left eye that is -50 * 10 / 2000 = -0.25, and
            // subtracting it moves both edges right: L is about -7.448 and R about 7.948.
            shift = c.eyeOffset * c.nearDistance / c.focal;
        }
        double L = -T * W / H - shift, R = T * W / H - shift, B = -T;
        Camera camera = full;
        if (c.x1 != 0) {
            // createSubCamera takes the corners by reference and writes back the ones it used, so
            // it gets copies of the constant table entries.
            unsigned x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1;
            camera = full.createSubCamera(x0, y0, x1, y1);
            // The tile is the matching part of the full frame.
            const double l = L + (R - L) * c.x0 / W, r = L + (R - L) * (c.x1 + 1) / W;
            // Rows count down from the top of the image, so they are subtracted from T. The last
            // row and column belong to the tile, hence the + 1. For the odd tile, rows 50 to 449
            // give t = T - 2T * 50 / 600 = 5T / 6 and b = T - 2T * 450 / 600 = -T / 2.
            const double t = T - (T - B) * c.y0 / H, b = T - (T - B) * (c.y1 + 1) / H;
            // The full frame's edges may be replaced only now, because the four tile edges are all
            // computed from them.
            L = l;
            R = r;
            T = t;
            B = b;
            int w = 0, h = 0;
            camera.getViewportSize(w, h);
            EXPECT_EQ(w, static_cast<int>(c.x1 - c.x0 + 1));
            EXPECT_EQ(h, static_cast<int>(c.y1 - c.y0 + 1));
        }
        const Matrix4d expected = c.ortho > 0 ? referenceOrtho(L, R, B, T, c.nearDistance, c.farDistance)
                                              : referenceFrustum(L, R, B, T, c.nearDistance, c.farDistance);
        expectMatrixNear(camera.getProjectionMatrix(), expected, "projection");

        double l, r, b, t;
        // The order here is left, right, bottom, top, as in glFrustum. getSubFrustum returns top
        // before bottom, so the two argument lists are not interchangeable.
        camera.getFrustumExtents(l, r, b, t);
        // An edge can be 0, as the left edge of the bottom-right tile is, and a purely relative
        // tolerance would then demand an exact match. The added 1e-9 covers that.
        EXPECT_NEAR(l, L, 1e-6 * std::fabs(L) + 1e-9);
        EXPECT_NEAR(r, R, 1e-6 * std::fabs(R) + 1e-9);
        EXPECT_NEAR(b, B, 1e-6 * std::fabs(B) + 1e-9);
        EXPECT_NEAR(t, T, 1e-6 * std::fabs(T) + 1e-9);
    }
}

TEST_F(CameraTest, ViewMatchesGluLookAtWithTheEyeShiftedAlongTheRightAxis)
{
    struct Case {
        Vector3d eye, centre, up;
        double eyeOffset;
    };
    const Case cases[] = {
        { { 0, 0, 0 }, { 0, 0, -1 }, { 0, 1, 0 }, 0 },
        { { 1000, 2000, 500 }, { 0, 0, 0 }, { 0, 0, 1 }, 0 },
        { { 1000, 2000, 500 }, { 0, 0, 0 }, { 0, 0, 1 }, -35 },
        { { 4321000, 612000, 4650000 }, { 4320000, 613000, 4649000 }, { 0.68, 0.09, 0.73 }, 12.5 },
    };
    for (const Case& c : cases) {
        Camera camera;
        camera.setLookAt(c.eye, c.centre, c.up);
        camera.setEyeOffset(c.eyeOffset);
        const Axes axes(c.eye, c.centre, c.up);
        // Eye and centre move by the same vector, so the view direction stays parallel to the
        // unshifted one. Moving the eye alone would turn the camera towards the centre and change
        // the rotation as well.
        const Vector3d shift = axes.s * c.eyeOffset;
        const Matrix4d expected = referenceLookAt(c.eye + shift, c.centre + shift, c.up);
        const Matrix4d& view = camera.getViewMatrix();
        // Indices 0 to 11 are the first three columns, which hold the rotation. They stay within
        // -1 to 1, so an absolute tolerance fits.
        for (int i = 0; i < 12; ++i)
            EXPECT_NEAR(view.m[i], expected.m[i], 1e-6) << "rotation element " << i;
        // Translations are large far from the origin: compare them in double.
        const Vector3d eye = c.eye + shift;
        // The translation is the eye's position expressed in view axes and negated. Between about
        // 4.2 and 8.4 million, neighbouring single precision values are 0.5 apart, so GL's own
        // translation could not support this tolerance.
        EXPECT_NEAR(view.m[12], -axes.s.dot(eye), 1e-6 * eye.length());
        EXPECT_NEAR(view.m[13], -axes.u.dot(eye), 1e-6 * eye.length());
        // The sign differs from the two lines above because the view's third row is the backward
        // axis, -f: negating its dot product with the eye gives plus f . eye.
        EXPECT_NEAR(view.m[14], axes.f.dot(eye), 1e-6 * eye.length());
        // The eye position includes the offset, while the three axes checked next must not change
        // with it.
        EXPECT_NEAR((camera.getEyePosition() - eye).length(), 0.0, 1e-6);
        EXPECT_NEAR((camera.getRightVector() - axes.s).length(), 0.0, 1e-12);
        EXPECT_NEAR((camera.getUpVector() - axes.u).length(), 0.0, 1e-12);
        EXPECT_NEAR((camera.getViewDirection() - axes.f).length(), 0.0, 1e-12);
    }
}

TEST_F(CameraTest, FrustumPlanesMatchThePlanesOfGLsCombinedMatrix)
{
    for (double eyeOffset : { 0.0, 40.0 }) {
        for (double ortho : { 0.0, 800.0 }) {
            SCOPED_TRACE("eye offset " + std::to_string(eyeOffset) + ", ortho " + std::to_string(ortho));
            Viewer v;
            v.camera.setEyeOffset(eyeOffset);
            v.camera.setOrthoHeight(ortho);
            // combined = projection * view, built by GL from the camera's own
            // projection (checked above) and gluLookAt.
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            GLdouble projection[16];
            for (int i = 0; i < 16; ++i)
                projection[i] = v.camera.getProjectionMatrix().m[i];
            // gluLookAt multiplies onto the current matrix from the right. With the projection
            // loaded into the modelview stack first, the stack ends up holding projection * view,
            // which is read back in one piece.
            glLoadMatrixd(projection);
            const Vector3d shift = v.axes.s * eyeOffset;
            gluLookAt(v.eye.x + shift.x, v.eye.y + shift.y, v.eye.z + shift.z, v.centre.x + shift.x,
                v.centre.y + shift.y, v.centre.z + shift.z, v.up.x, v.up.y, v.up.z);
            const Matrix4d m = glMatrix(GL_MODELVIEW_MATRIX);
            expectMatrixNear(v.camera.getCombinedMatrix(), m, "combined");
            // Inside: (row3 +- row_k) . (p, 1) >= 0; order left, right, bottom, top, near, far.
            for (int i = 0; i < 6; ++i) {
                // Planes come in pairs per axis: 0 and 1 use row 0, 2 and 3 row 1, 4 and 5 row 2.
                // The even one of a pair adds the row and the odd one subtracts it, so plane 5,
                // far, is row 3 minus row 2.
                const int k = i / 2;
                const double sign = i % 2 == 0 ? 1.0 : -1.0;
                const Vector3d normal(
                    m(3, 0) + sign * m(k, 0), m(3, 1) + sign * m(k, 1), m(3, 2) + sign * m(k, 2));
                const double w = m(3, 3) + sign * m(k, 3);
                // The extracted rows have arbitrary length, while the camera's planes have unit
                // normals. Normal and distance must be divided by the same length to stay the same
                // plane.
                const double length = normal.length();
                // Plane stores n . p = d, so d is the negated constant term. The normals point
                // inwards: a point is inside when n . p - d is not negative.
                const Plane& plane = v.camera.getFrustumPlane(i);
                EXPECT_NEAR((plane.n - normal / length).length(), 0.0, 1e-5) << "plane " << i;
                EXPECT_NEAR(plane.d, -w / length, 1e-5 * std::max(1.0, std::fabs(w / length))) << "plane " << i;
            }
        }
    }
    Viewer v;
    const Plane& left = v.camera.getFrustumPlane(0);
    // Index 7 lies past the six planes and must give the left plane, equal in every component.
    const Plane& seventh = v.camera.getFrustumPlane(7);
    EXPECT_EQ(left.n, seventh.n);
    EXPECT_EQ(left.d, seventh.d);
}

TEST_F(CameraTest, ApplyLoadsViewportAndBothMatrices)
{
    Viewer v;
    // The camera takes size first and origin second, while GL reports origin first. Four different
    // numbers reveal any mix-up between them.
    v.camera.setViewport(40, 30, 5, 7);
    v.camera.apply();
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 5);
    EXPECT_EQ(viewport[1], 7);
    EXPECT_EQ(viewport[2], 40);
    EXPECT_EQ(viewport[3], 30);
    GLint mode = 0;
    // Drawing code multiplies its own transforms after apply, so the modelview stack has to be the
    // one left selected.
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    expectMatrixNear(glMatrix(GL_PROJECTION_MATRIX), v.camera.getProjectionMatrix(), "projection");
    expectMatrixNear(glMatrix(GL_MODELVIEW_MATRIX), v.camera.getViewMatrix(), "view");
}

// ---- window and world ----

TEST_F(CameraTest, ProjectToWindowAndUnprojectAgreeWithGlu)
{
    Viewer v;
    v.camera.setViewport(800, 600, 10, 20);
    GLdouble model[16], projection[16];
    for (int i = 0; i < 16; ++i) {
        model[i] = v.camera.getViewMatrix().m[i];
        projection[i] = v.camera.getProjectionMatrix().m[i];
    }
    // gluProject expects x, y, width, height. The origin is not zero, so a camera that left it out
    // of the window position would be 10 and 20 pixels off.
    const GLint viewport[4] = { 10, 20, 800, 600 };
    for (const Vector3d& p : { v.at(5000), v.at(300, 0.5, -0.25), v.at(20000, -0.9, 0.8) }) {
        GLdouble wx, wy, wz;
        ASSERT_EQ(gluProject(p.x, p.y, p.z, model, projection, viewport, &wx, &wy, &wz), GL_TRUE);
        const Vector3d window = v.camera.projectToWindow(p);
        EXPECT_NEAR(window.x, wx, 1e-6);
        EXPECT_NEAR(window.y, wy, 1e-6);
        EXPECT_NEAR((window.z + 1) / 2, wz, 1e-9); // -1..1 here, 0..1 for glu
        // unproject takes depth in 0 to 1, unlike the -1 to 1 that projectToWindow returns. A z
        // from projectToWindow must go through (z + 1) / 2 first, as the orthographic round trip
        // below does.
        const Vector3d back = v.camera.unproject(wx, wy, wz);
        EXPECT_NEAR((back - p).length(), 0.0, 1e-6 * (p - v.eye).length());
    }
    // Orthographic: the combined matrix has a tiny determinant but inverts.
    v.camera.setOrthoHeight(500);
    // The fractions refer to the perspective frustum, so this point is about 414 units above the
    // axis while the orthographic view reaches only 250. The round trip must hold outside the
    // visible area too.
    const Vector3d p = v.at(5000, 0.1, 0.2);
    const Vector3d window = v.camera.projectToWindow(p);
    EXPECT_NEAR((v.camera.unproject(window.x, window.y, (window.z + 1) / 2) - p).length(), 0.0, 1e-6);
}

TEST_F(CameraTest, PixelsPerUnitIsTheWindowSizeOfOneUnit)
{
    Viewer v;
    // The tile is 200 x 400 pixels and so has another aspect than the full view. Its pixel density
    // must still be the same, because it shows a smaller part of the frame with proportionally
    // fewer pixels.
    unsigned x0 = 100, y0 = 50, x1 = 299, y1 = 449;
    const Camera tile = v.camera.createSubCamera(x0, y0, x1, y1);
    Camera ortho = v.camera;
    // In the orthographic view the density does not depend on distance: 600 / 700, about 0.857
    // pixels per unit. In perspective at 2500 it is 600 / 2071, about 0.290.
    ortho.setOrthoHeight(700);
    // The casts give the list one element type: &tile is already a pointer to const, the other two
    // addresses are not.
    for (const Camera* camera : { static_cast<const Camera*>(&v.camera), &tile, static_cast<const Camera*>(&ortho) }) {
        const double distance = 2500;
        const Vector3d p = v.at(distance);
        const Vector3d a = camera->projectToWindow(p);
        // A step along the right axis keeps the distance to the eye plane, so the difference in
        // window position is the scale alone, with no perspective change mixed in.
        const Vector3d right = camera->projectToWindow(p + v.axes.s);
        const Vector3d up = camera->projectToWindow(p + v.axes.u);
        double x = 0, y = 0;
        camera->getPixelsPerUnit(x, y, distance);
        EXPECT_NEAR(x, right.x - a.x, 1e-6 * x);
        EXPECT_NEAR(y, up.y - a.y, 1e-6 * y);
        float xf = 0, yf = 0;
        camera->getPixelsPerUnitF(xf, yf, static_cast<float>(distance));
        EXPECT_FLOAT_EQ(xf, static_cast<float>(x));
        EXPECT_FLOAT_EQ(yf, static_cast<float>(y));
    }
}

TEST_F(CameraTest, StereoEyesShareTheFocalPlaneAndSeeFarPointsApart)
{
    Viewer v;
    v.camera.setFocalLength(3000);
    // Both eyes are copied after the focal length is set, so they share it and differ only in
    // their offset.
    Camera left = v.camera, right = v.camera;
    left.setEyeOffset(-50);
    right.setEyeOffset(50);
    // Zero parallax on the focal plane, as far as the eye's shift is concerned.
    const Vector3d focal = v.at(3000, 0.3, -0.2);
    EXPECT_NEAR(left.projectToWindow(focal).x, right.projectToWindow(focal).x, 1e-6);
    EXPECT_NEAR(left.projectToWindow(focal).y, right.projectToWindow(focal).y, 1e-6);
    // Beyond it the left eye sees a point further left; nearer, further right.
    EXPECT_LT(left.projectToWindow(v.at(9000)).x, right.projectToWindow(v.at(9000)).x);
    // With focal length 3000, a point straight ahead at 9000 lands about 8 pixels left of centre
    // for the left eye and 8 right for the right eye. At 1000 the order is reversed, with about 24
    // pixels to either side.
    EXPECT_GT(left.projectToWindow(v.at(1000)).x, right.projectToWindow(v.at(1000)).x);
}

TEST_F(CameraTest, ClipCodesOfPointsAroundTheFrustum)
{
    struct Case {
        double distance, x, y; // ahead; fractions of the half width and half height
        // Bit i is set when the point is outside plane i, in the order of getFrustumPlane: left 1,
        // right 2, bottom 4, top 8, near 16, far 32. A point outside several planes gets the sum,
        // so left and above is 1 + 8 = 9.
        unsigned code;
    };
    const Case cases[] = {
        { 5000, 0, 0, 0 },
        { 5000, 0.9, -0.9, 0 },
        { 5000, -1.5, 0, 1 },
        { 5000, 1.5, 0, 2 },
        { 5000, 0, -1.5, 4 },
        { 5000, 0, 1.5, 8 },
        { 5000, -1.5, 1.5, 9 },
        { 5000, 1.2, -1.2, 6 },
        { 50, 0, 0, 16 }, // nearer than the near plane
        { 200000, 0, 0, 32 }, // beyond the far plane
        { 200000, 2, 0, 34 },
    };
    Viewer v;
    for (const Case& c : cases)
        EXPECT_EQ(v.camera.clipCode(v.at(c.distance, c.x, c.y)), c.code)
            << "at " << c.distance << " (" << c.x << ", " << c.y << ")";
}

TEST_F(CameraTest, ClipSegmentFindsWhereTheSegmentLeavesTheSelectedPlanes)
{
    struct Case {
        const char* name;
        double fromDistance, fromX, fromY, toDistance, toX, toY;
        // The mask uses the clip code bits: 0x3F selects all six planes, 0x3D leaves out right and
        // 0x1F leaves out far.
        unsigned planes;
        // Measured from the first point, and 1 when the segment leaves through none of the
        // selected planes.
        double fraction;
    };
    // The smallest outward crossing wins: going to (2, 4) leaves the right plane at 1/2 but the
    // top at 1/4. Crossings into the frustum do not count. The fraction is not clamped at 0: from
    // 1.5 to 3 half widths, 1.5 + 1.5t = 1 gives t = -1/3, behind the start. The near case is
    // (5000 - 100) / (5000 - 50).
    const Case cases[] = {
        { "out through the right plane", 5000, 0, 0, 5000, 2, 0, 0x3F, 0.5 },
        { "right plane not selected", 5000, 0, 0, 5000, 2, 0, 0x3D, 1.0 },
        { "staying inside", 5000, 0, 0, 5000, 0.5, 0.5, 0x3F, 1.0 },
        { "moving inwards from the left", 5000, -1.5, 0, 5000, 0, 0, 0x01, 1.0 },
        { "right then top: the top comes first", 5000, 0, 0, 5000, 2, 4, 0x3F, 0.25 },
        { "from outside, moving further out", 5000, 1.5, 0, 5000, 3, 0, 0x02, -1.0 / 3 },
        { "towards the eye through the near plane", 5000, 0, 0, 50, 0, 0, 0x3F, 4900.0 / 4950 },
        { "away through the far plane", 5000, 0, 0, 200000, 0, 0, 0x3F, 95000.0 / 195000 },
        { "far plane not selected", 5000, 0, 0, 200000, 0, 0, 0x1F, 1.0 },
    };
    Viewer v;
    for (const Case& c : cases)
        EXPECT_NEAR(v.camera.clipSegment(v.at(c.fromDistance, c.fromX, c.fromY), v.at(c.toDistance, c.toX, c.toY),
                        c.planes),
            c.fraction, 1e-6)
            << c.name;
}

TEST_F(CameraTest, BoxInFrustumTellsVisibilityAndThePlanesThatStillCut)
{
    struct Case {
        const char* name;
        double orthoHeight;
        double distance, x, y, half; // centre ahead, in fractions; half size in units
        // The planes to test, in clip code bits. A plane with the whole box on its inner side is
        // cleared from the mask, so callers can skip it for anything contained in the box. Planes
        // that cut the box stay set, for example right and top as 0x02 + 0x08 = 0x0A. In
        // perspective the far bit passes through untested.
        unsigned maskIn;
        bool visible;
        unsigned maskOut; // only when visible
    };
    const Case cases[] = {
        { "inside", 0, 5000, 0, 0, 100, 0x1F, true, 0 },
        { "across the left plane", 0, 5000, -1, 0, 100, 0x1F, true, 0x01 },
        { "across the top and right corner", 0, 5000, 1, 1, 100, 0x1F, true, 0x0A },
        { "left of the frustum", 0, 5000, -3, 0, 100, 0x1F, false, 0 },
        { "below the frustum", 0, 5000, 0, -3, 100, 0x1F, false, 0 },
        { "left but the left plane is not asked", 0, 5000, -3, 0, 100, 0x1E, true, 0 },
        { "across the near plane", 0, 100, 0, 0, 10, 0x1F, true, 0x10 },
        { "behind the eye", 0, -1000, 0, 0, 100, 0x1F, false, 0 },
        { "beyond far: never tested in perspective", 0, 200000, 0, 0, 100, 0x3F, true, 0x20 },
        { "orthographic inside", 500, 5000, 0, 0, 100, 0x3F, true, 0 },
        { "orthographic beyond far", 500, 200000, 0, 0, 100, 0x3F, false, 0 },
        { "orthographic across the right edge", 500, 5000, 1, 0, 50, 0x3F, true, 0x02 },
        { "orthographic above", 500, 5000, 0, 3, 50, 0x3F, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own viewer, so an orthographic height cannot carry over into the next
        // one.
        Viewer v;
        v.camera.setOrthoHeight(c.orthoHeight);
        Vector3d centre;
        if (c.orthoHeight > 0)
            centre = v.eye + v.axes.f * c.distance + v.axes.s * (c.x * c.orthoHeight / 2 * v.aspect)
                + v.axes.u * (c.y * c.orthoHeight / 2);
        else
            centre = v.at(c.distance, c.x, c.y);
        Vector3d corners[8];
        Vector3f floatCorners[8];
        for (int i = 0; i < 8; ++i) {
            // The three low bits of i choose the side on each world axis: i = 5, binary 101, is
            // +x, -y, +z. The box follows the world axes, not the view, so its reach across a
            // slanted plane exceeds the half size.
            corners[i] = centre + Vector3d(i & 1 ? c.half : -c.half, i & 2 ? c.half : -c.half, i & 4 ? c.half : -c.half);
            floatCorners[i] = Vector3f(corners[i]);
        }
        unsigned mask = c.maskIn;
        EXPECT_EQ(boxInFrustum(corners, v.camera, mask), c.visible);
        if (c.visible) {
            EXPECT_EQ(mask, c.maskOut);
        }
        // The first call has already changed its mask, so the float version starts from a fresh
        // copy.
        unsigned floatMask = c.maskIn;
        EXPECT_EQ(boxInFrustum(floatCorners, v.camera, floatMask), c.visible);
        if (c.visible) {
            EXPECT_EQ(floatMask, c.maskOut);
        }
    }
}

TEST_F(CameraTest, PickDepthFindsTheDrawnSurfaceAndMissesTheBackground)
{
    Camera camera;
    camera.setViewport(64, 64);
    camera.setNearFar(100, 10000);
    camera.setLookAt({ 500, -300, 200 }, { 500, 700, 200 }, { 0, 0, 1 }); // looking along +y
    camera.apply();
    // Depth 1 is the far plane. Pixels that nothing is drawn on keep this value, and the miss
    // checked at the end depends on it.
    glClearDepth(1.0);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // GL writes no depth while the depth test is off, so without this the wall would leave nothing
    // for pickDepth to find.
    glEnable(GL_DEPTH_TEST);
    // A wall at y = 1700 (1000 ahead), covering the left half of the view.
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    // The view's right axis is +x here, so a wall ending at the eye's x of 500 stops at the middle
    // column, 32 of 64. In the other directions it reaches well beyond the view.
    glVertex3d(-2000, 1700, -2000);
    glVertex3d(500, 1700, -2000);
    glVertex3d(500, 1700, 2000);
    glVertex3d(-2000, 1700, 2000);
    glEnd();
    glDisable(GL_DEPTH_TEST);
    testsupport::savePicture(gl.grab(), "Camera_pickDepth");

    bool hit = false;
    // pickDepth reads the picture just drawn, so it must run while the depth buffer still holds it
    // and with the camera that drew it.
    const Vector3d onWall = camera.pickDepth(16, 40, hit); // window coordinates: left half
    EXPECT_TRUE(hit);
    EXPECT_NEAR(onWall.y, 1700, 0.05);
    EXPECT_LT(onWall.x, 500);
    // The same point as the ray through the pixel centre meets the wall.
    const Vector3d nearPoint = camera.unproject(16, 40, 0);
    const Vector3d ray = nearPoint - camera.getEyePosition();
    // Stretches the ray until its y reaches the wall. The near point is 100 ahead of the eye and
    // the wall 1700 + 300 = 2000, so the factor is about 20.
    const Vector3d expected = camera.getEyePosition() + ray * ((1700 - camera.getEyePosition().y) / ray.y);
    EXPECT_NEAR((onWall - expected).length(), 0.0, 0.05);

    // The hit flag is still true from the wall, so this call has to write it for a miss as well.
    const Vector3d background = camera.pickDepth(48, 40, hit);
    EXPECT_FALSE(hit);
    // A miss lies on the far plane.
    EXPECT_NEAR((background - camera.getEyePosition()).dot(camera.getViewDirection()), 10000, 1e-3);
}

// ---- state and setters ----

TEST_F(CameraTest, DefaultCameraAndFieldOfViewFromTheConfiguration)
{
    {
        // Built while FIELD_OF_VIEW is absent, so the 45 below is the built-in default.
        const Camera camera;
        int w = 0, h = 0;
        camera.getViewportSize(w, h);
        EXPECT_EQ(w, 1);
        EXPECT_EQ(h, 1);
        EXPECT_EQ(camera.getFieldOfView(), 45.0);
        EXPECT_EQ(camera.getAspect(), 4.0 / 3.0);
        EXPECT_EQ(camera.getNear(), 100.0);
        EXPECT_EQ(camera.getFar(), 4000000.0);
        EXPECT_EQ(camera.getFocalLength(), 2000.0);
        EXPECT_EQ(camera.getEyeOffset(), 0.0);
        EXPECT_EQ(camera.getOrthoHeight(), 0.0);
        EXPECT_TRUE(camera.isChanged());
        double l, r, t, b;
        camera.getSubFrustum(l, r, t, b);
        EXPECT_EQ(l, 0.0);
        EXPECT_EQ(r, 1.0);
        EXPECT_EQ(t, 1.0);
        EXPECT_EQ(b, 0.0);
        // Identity orientation at the origin: looking down -z.
        EXPECT_EQ(camera.getViewDirection(), Vector3d(0, 0, -1));
        // Perspective with aspect 4/3 until the first setViewport.
        const Matrix4d& p = camera.getProjectionMatrix();
        // Element (1, 1) is the vertical scale and (0, 0) the horizontal one, so their ratio is
        // the aspect. It is 4/3 although the initial viewport is 1 x 1.
        EXPECT_NEAR(p(1, 1) / p(0, 0), 4.0 / 3.0, 1e-6);
        EXPECT_EQ(p(3, 2), -1.0);
    }
    // The setting is read when a camera is constructed, so it must be in place before Camera()
    // runs.
    ini.set("FIELD_OF_VIEW", "60");
    EXPECT_EQ(Camera().getFieldOfView(), 60.0);
}

TEST_F(CameraTest, SettersMarkTheCameraChangedOnlyWhenTheyChangeSomething)
{
    Camera camera;
    camera.update();
    // Pending work is finished and the flag cleared before the change, so the flag read afterwards
    // stems from that change alone. The second update leaves the camera settled for the matrix
    // checks between the calls.
    auto changedBy = [&camera](auto&& change) {
        camera.update();
        camera.setChanged(false);
        change();
        const bool changed = camera.isChanged();
        camera.update();
        return changed;
    };
    // 800 x 600 keeps the aspect of 4/3: only the size is stored.
    EXPECT_FALSE(changedBy([&] { camera.setViewport(800, 600, 0, 0, 1.0); }));
    int w = 0, h = 0;
    camera.getViewportSize(w, h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_TRUE(changedBy([&] { camera.setViewport(800, 400, 0, 0, 1.0); }));
    EXPECT_EQ(camera.getAspect(), 2.0);
    EXPECT_TRUE(changedBy([&] { camera.setFieldOfView(camera.getFieldOfView()); })); // also when unchanged
    EXPECT_FALSE(changedBy([&] { camera.setEyeOffset(0.0); }));
    EXPECT_FALSE(changedBy([&] { camera.setSubFrustum(0, 1, 1, 0); }));

    // Without an eye offset the focal length changes nothing.
    const Matrix4d before = camera.getProjectionMatrix();
    // The frame's shift is offset * near / focal, which stays 0 for an offset of 0 whatever the
    // focal length. The new value is still stored for a later offset.
    EXPECT_FALSE(changedBy([&] { camera.setFocalLength(3000); }));
    EXPECT_EQ(camera.getProjectionMatrix(), before);
    EXPECT_EQ(camera.getFocalLength(), 3000.0);

    // With eye offset 50 and focal length 2000 the extents shift by -50 * near / 2000.
    camera.setFocalLength(2000);
    double l0, r0, b0, t0, l1, r1, b1, t1;
    camera.getFrustumExtents(l0, r0, b0, t0);
    EXPECT_TRUE(changedBy([&] { camera.setEyeOffset(50); }));
    camera.getFrustumExtents(l1, r1, b1, t1);
    // Near is still the default 100, so both edges move by -2.5 and the frame keeps its width.
    EXPECT_NEAR(l1 - l0, -50 * 100.0 / 2000, 1e-12);
    EXPECT_NEAR(r1 - r0, -50 * 100.0 / 2000, 1e-12);
    EXPECT_EQ(t1, t0);
    // The offset of 50 is still set, so halving the focal length doubles the shift to -5 and now
    // counts as a change.
    EXPECT_TRUE(changedBy([&] { camera.setFocalLength(1000); }));

    // Orthographic on, then off with 0 or any negative height.
    EXPECT_TRUE(changedBy([&] { camera.setOrthoHeight(500); }));
    EXPECT_TRUE(camera.isOrthographic());
    // The corner element tells the projections apart: 1 at (3, 3) keeps w constant for parallel
    // rays, while -1 at (3, 2) makes w the distance ahead for the perspective division.
    EXPECT_EQ(camera.getProjectionMatrix()(3, 3), 1.0);
    EXPECT_FALSE(changedBy([&] { camera.setOrthoHeight(500); }));
    EXPECT_TRUE(changedBy([&] { camera.setOrthoHeight(-3); }));
    EXPECT_EQ(camera.getOrthoHeight(), 0.0);
    EXPECT_FALSE(camera.isOrthographic());
    EXPECT_EQ(camera.getProjectionMatrix()(3, 2), -1.0);
    EXPECT_FALSE(changedBy([&] { camera.setOrthoHeight(0); }));
}

TEST_F(CameraTest, SetPositionAfterLookAtKeepsTheLookedAtOrientation)
{
    Camera camera;
    camera.setLookAt({ 0, -100, 0 }, { 0, 0, 0 }, { 0, 0, 1 }); // looking along +y
    camera.setPosition({ 50, 20, 30 });
    EXPECT_NEAR((camera.getViewDirection() - Vector3d(0, 1, 0)).length(), 0.0, 1e-15);
    EXPECT_NEAR((camera.getUpVector() - Vector3d(0, 0, 1)).length(), 0.0, 1e-15);
    EXPECT_EQ(camera.getPosition(), Vector3d(50, 20, 30));
    // The eye moved: the origin of the view is the new position.
    EXPECT_NEAR(camera.getViewMatrix().transformPoint({ 50, 20, 30 }).length(), 0.0, 1e-12);

    double orientation[9];
    camera.getOrientation(orientation);
    // Three axes of three numbers each. Looking along +y with z up, right is (1, 0, 0), up is (0,
    // 0, 1) and backward is (0, -1, 0).
    const double expected[9] = { 1, 0, 0, 0, 0, 1, 0, -1, 0 }; // right, up, backward
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(orientation[i], expected[i], 1e-15) << i;

    // A camera that never had a look-at must reach the same view from orientation and position
    // alone, so the nine numbers carry the full rotation.
    Camera copy;
    copy.setOrientation(orientation);
    copy.setPosition({ 50, 20, 30 });
    expectMatrixNear(copy.getViewMatrix(), camera.getViewMatrix(), "view from the orientation");
}

TEST_F(CameraTest, CopiesAreUpToDateAndIndependent)
{
    Viewer v;
    const Camera copy = v.camera; // the source is brought up to date first
    expectMatrixNear(copy.getCombinedMatrix(), v.camera.getCombinedMatrix(), "combined");
    // Left pending on purpose of the assignment below: the assigned camera must already show the
    // projection for 20 degrees.
    v.camera.setFieldOfView(20);
    EXPECT_EQ(copy.getFieldOfView(), 45.0);
    Camera assigned;
    assigned = v.camera;
    EXPECT_EQ(assigned.getFieldOfView(), 20.0);
    expectMatrixNear(assigned.getProjectionMatrix(), v.camera.getProjectionMatrix(), "projection");
}

TEST_F(CameraTest, SubCameraTilesTheViewport)
{
    Viewer v; // 800 x 600
    struct Case {
        unsigned x0, y0, x1, y1;
        unsigned ox0, oy0, ox1, oy1; // written back
        int width, height;
        // Fractions of the full frame, with 0 at the left and bottom and 1 at the right and top.
        // Rows count from the top, so top is 1 - y0 / 600 and bottom 1 - (y1 + 1) / 600: rows 300
        // to 599 give 0.5 and 0.
        double left, right, top, bottom;
    };
    const Case cases[] = {
        { 0, 0, 399, 299, 0, 0, 399, 299, 400, 300, 0, 0.5, 1, 0.5 },
        { 400, 300, 799, 599, 400, 300, 799, 599, 400, 300, 0.5, 1, 0.5, 0 },
        { 600, 0, 5000, 299, 600, 0, 799, 299, 200, 300, 0.75, 1, 1, 0.5 }, // x1 clamped
        { 399, 599, 0, 300, 0, 300, 399, 599, 400, 300, 0, 0.5, 0.5, 0 }, // swapped
        { 0, 0, 799, 599, 0, 0, 799, 599, 800, 600, 0, 1, 1, 0 },
    };
    for (const Case& c : cases) {
        unsigned x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1;
        const Camera tile = v.camera.createSubCamera(x0, y0, x1, y1);
        SCOPED_TRACE(std::to_string(c.x0) + "," + std::to_string(c.y0) + "," + std::to_string(c.x1) + ","
            + std::to_string(c.y1));
        EXPECT_EQ(x0, c.ox0);
        EXPECT_EQ(y0, c.oy0);
        EXPECT_EQ(x1, c.ox1);
        EXPECT_EQ(y1, c.oy1);
        // A tile's viewport starts at 0, 0 wherever the tile lies in the frame, so each one is
        // drawn into the same corner of the window.
        int x, y, w, h;
        tile.getViewport(x, y, w, h);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(tile.getAspect(), static_cast<double>(c.width) / c.height);
        double l, r, t, b;
        tile.getSubFrustum(l, r, t, b);
        EXPECT_EQ(l, c.left);
        EXPECT_EQ(r, c.right);
        EXPECT_EQ(t, c.top);
        EXPECT_EQ(b, c.bottom);
    }
    // A tile of a tile is a tile of the source's viewport, not composed.
    unsigned x0 = 0, y0 = 0, x1 = 399, y1 = 299;
    const Camera quarter = v.camera.createSubCamera(x0, y0, x1, y1);
    x0 = 0, y0 = 0, x1 = 199, y1 = 149;
    // The quarter's viewport is 400 x 300, so columns 0 to 199 make up half of it and the right
    // edge is 0.5. Composing the two tiles would give 0.25.
    const Camera eighth = quarter.createSubCamera(x0, y0, x1, y1);
    double l, r, t, b;
    eighth.getSubFrustum(l, r, t, b);
    EXPECT_EQ(l, 0.0);
    EXPECT_EQ(r, 0.5);
    EXPECT_EQ(t, 1.0);
    EXPECT_EQ(b, 0.5);
}

// Four tile cameras put together give the picture of the full camera, also
// for a stereo eye (the eye's shift moves the whole frame, every tile alike).
TEST(CameraTiles, FourTilesMakeTheFullPicture)
{
    constexpr int kWidth = 80, kHeight = 60;
    testsupport::GLTestContext gl(kWidth, kHeight);
    if (!gl.valid())
        GTEST_SKIP() << gl.error().toStdString();
    configtest::IniScope ini;

    // Each call clears the whole window, since glClear is not limited by the viewport. A tile's
    // picture therefore holds nothing of the tile drawn before it.
    auto drawScene = [](const Camera& camera) {
        camera.apply();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glBegin(GL_TRIANGLES);
        glColor3f(1, 0, 0); // large, across every tile border
        glVertex3d(-300, -200, -1000);
        glVertex3d(350, -150, -1000);
        glVertex3d(0, 300, -1000);
        glColor3f(0, 1, 0); // nearer, off centre
        glVertex3d(-60, -40, -300);
        glVertex3d(80, -10, -300);
        glVertex3d(10, 70, -300);
        glColor3f(0, 0, 1); // far, in the upper right
        glVertex3d(500, 300, -3000);
        glVertex3d(1500, 400, -3000);
        glVertex3d(900, 1100, -3000);
        glEnd();
        glDisable(GL_DEPTH_TEST);
    };

    for (double eyeOffset : { 0.0, 40.0 }) {
        SCOPED_TRACE("eye offset " + std::to_string(eyeOffset));
        Camera camera;
        camera.setViewport(kWidth, kHeight);
        camera.setNearFar(10, 10000);
        camera.setFocalLength(800);
        // For the offset of 40 the frame shifts by 40 * 10 / 800 = 0.5 on the near plane, which
        // every tile has to inherit.
        camera.setEyeOffset(eyeOffset);
        camera.setLookAt({ 0, 0, 0 }, { 0, 0, -1 }, { 0, 1, 0 });

        drawScene(camera);
        const QImage full = gl.grab();
        QImage stitched(kWidth, kHeight, QImage::Format_RGB32);
        for (unsigned ty = 0; ty < 2; ++ty) {
            for (unsigned tx = 0; tx < 2; ++tx) {
                unsigned x0 = tx * kWidth / 2, y0 = ty * kHeight / 2;
                // The corners are inclusive, so the columns are 0 to 39 and 40 to 79, with no gap
                // or overlap between tiles.
                unsigned x1 = x0 + kWidth / 2 - 1, y1 = y0 + kHeight / 2 - 1;
                drawScene(camera.createSubCamera(x0, y0, x1, y1));
                const QImage picture = gl.grab(); // the tile sits at the bottom left
                // The grabbed image has row 0 at the top, so a tile in the bottom left of the
                // window occupies image rows 30 to 59. That is why the source row is kHeight / 2 +
                // y, while the target uses the tile's own origin.
                for (int y = 0; y < kHeight / 2; ++y)
                    for (int x = 0; x < kWidth / 2; ++x)
                        stitched.setPixel(
                            static_cast<int>(x0) + x, static_cast<int>(y0) + y, picture.pixel(x, kHeight / 2 + y));
            }
        }
        const QString name = eyeOffset == 0 ? QStringLiteral("Camera_tiles") : QStringLiteral("Camera_tiles_eye");
        testsupport::savePicture(full, name + QStringLiteral("_full"));
        testsupport::savePicture(stitched, name + QStringLiteral("_stitched"));
        int differing = 0, coloured = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                differing += full.pixel(x, y) != stitched.pixel(x, y);
                coloured += QColor(full.pixel(x, y)) != QColor(Qt::black);
            }
        // More than 800 of the 4800 pixels must be coloured, because two black pictures would
        // agree without proving anything.
        EXPECT_GT(coloured, kWidth * kHeight / 6);
        // Edge pixels may round differently in a smaller viewport.
        EXPECT_LE(differing, 12) << "pixels that differ";
    }
}
