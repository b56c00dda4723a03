// The biquadratic terrain-cell transform: the fit through nine points of a
// 20 km UTM cell against PROJ (cct) and against the render space, the
// coefficients of a planar mapping, the GLSL warp read back from the GPU,
// ARB and GLSL pictures of the same cell compared, the mask coordinates of
// the ARB program, the grid and ortho uniforms, and the per-context program
// registry.
#include "tests/GLTestSupport.h"
#include "tests/engine/ProjCommandLine.h"

#include "engine/gl/GridOptions.h"
#include "engine/gl/BiquadraticTransform.h"
#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/CoordinateTransformFactory.h"
#include "engine/gl/GLSLProgramManager.h"
#include "engine/gl/GLSLRenderProgram.h"
#include "engine/gl/GLSLShader.h"
#include "engine/gl/MaskTexture.h"
#include "engine/geo/MatrixTransform.h"
#include "engine/gl/OrthoProjectedTextureOptions.h"
#include "engine/geo/RenderSpace.h"
#include "engine/gl/VertexProgramRegistry.h"
#include "engine/geo/trProjection.h"
#include "foundation/Log.h"

#include <GL/glu.h>
#include "tests/engine/CapturedLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using enginetest::CapturedLog;

trProjection utm32()
{
    trProjection p;
    p.kind = trProjection::UTM;
    p.parameters.utm.zone = 32;
    p.parameters.utm.southern = 0;
    p.datum = Datum::defaultDatum();
    return p;
}

// A 20 km cell of UTM zone 32 north near 47 degrees: c0 north-west, c1
// north-east, c2 south-west, c3 south-east; 256 mesh units a side, heights
// in mesh units of 5 m.
struct Cell {
    RenderSpace space { utm32(), 47.0 };
    Vector2d c0 { 680000.0, 5250000.0 }, c1 { 700000.0, 5250000.0 };
    Vector2d c2 { 680000.0, 5230000.0 }, c3 { 700000.0, 5230000.0 };
    static constexpr float size = 256.0f;
    static constexpr float heightScale = 5.0f;

    // The radial directions at the corners: the sphere's normals.
    std::array<Vector3d, 4> normals() const
    {
        return { space.fromProjected(c0, 0.0), space.fromProjected(c1, 0.0), space.fromProjected(c2, 0.0),
            space.fromProjected(c3, 0.0) };
    }
    std::unique_ptr<BiquadraticTransform> make() const
    {
        return std::make_unique<BiquadraticTransform>(space, c0, c1, c2, c3, normals(), heightScale, size, size);
    }
    // The projected point at (s, t).
    Vector2d at(double s, double t) const
    {
        const Vector2d north = c0 + (c1 - c0) * s, south = c2 + (c3 - c2) * s;
        return north + (south - north) * t;
    }
};

const double fitST[9][2]
    = { { 0, 0 }, { 0, 0.5 }, { 0, 1 }, { 0.5, 0 }, { 0.5, 0.5 }, { 0.5, 1 }, { 1, 0 }, { 1, 0.5 }, { 1, 1 } };

// A transform whose cartesian space is a plane: (x, y) -> base + x e1 + y e2.
class PlanarTransform : public CoordinateTransform {
public:
    using CoordinateTransform::CoordinateTransform;
    using CoordinateTransform::projectedToCartesian;
    bool projectedToCartesian(const Vector2d& p, double height, bool round, Vector3d& out) const override
    {
        out = Vector3d(4.0e6, 3.0e5, 4.7e6) + Vector3d(0.8, 0.6, 0.0) * p.x + Vector3d(-0.3, 0.4, 0.5) * p.y
            + Vector3d(0.0, 0.0, 1.0) * height;
        if (round)
            for (int i = 0; i < 3; ++i)
                out[static_cast<std::size_t>(i)]
                    = std::floor(out[static_cast<std::size_t>(i)] / 10000.0 + 0.5) * 10000.0;
        return true;
    }
};

// The mesh of a cell: (n + 1)^2 vertices in mesh units with a hill of
// 200 units (1 km) in the middle, and its triangles.
struct Mesh {
    std::vector<float> positions; // x, y, z
    std::vector<float> colours; // s, t, 0.5
    std::vector<unsigned> indices;
    explicit Mesh(int n)
    {
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                const float s = static_cast<float>(i) / n, t = static_cast<float>(j) / n;
                const float z = 200.0f * std::sin(3.14159265f * s) * std::sin(3.14159265f * t);
                positions.insert(positions.end(), { s * Cell::size, -t * Cell::size, z });
                colours.insert(colours.end(), { s, t, 0.5f });
            }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const unsigned a = static_cast<unsigned>(j * (n + 1) + i), b = a + 1,
                               c = a + static_cast<unsigned>(n + 1), d = c + 1;
                indices.insert(indices.end(), { a, b, c, b, d, c });
            }
    }
};

// Looks at the cell from above and a little south, in coordinates relative
// to the render origin; leaves the matrices in GL.
void setCamera(const BiquadraticTransform& t, int width, int height)
{
    const Vector3d centre(t.localPoint(0.5f, 0.5f, 0.0f));
    const Vector3d up = (t.renderOrigin() + centre).normalized();
    const Vector3d north = (Vector3d(t.localPoint(0.5f, 0.0f, 0.0f)) - centre).normalized();
    const Vector3d eye = centre + up * 22000.0 - north * 12000.0;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, static_cast<double>(width) / height, 1000.0, 100000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(eye.x, eye.y, eye.z, centre.x, centre.y, centre.z, north.x, north.y, north.z);
}

Matrix4f currentMatrix(GLenum which)
{
    Matrix4f m;
    glGetFloatv(which, m.m);
    return m;
}

const char* const uvFragment = R"(#version 330
in vec2 terrain_uv_coordinate;
out vec4 colour;
void main()
{
    colour = vec4(terrain_uv_coordinate, 0.5, 1.0);
}
)";

// A fresh slot of the biquadratic registry made current, released at the end
// (before the test's GL context goes).
struct CurrentSlot {
    unsigned slot;
    CurrentSlot()
        : slot(VertexProgramRegistry::biquadratic().allocateWidgetSlot())
    {
        VertexProgramRegistry::biquadratic().setCurrentSlot(slot);
    }
    ~CurrentSlot()
    {
        VertexProgramRegistry::biquadratic().disableVertexProgram();
        VertexProgramRegistry::biquadratic().releaseWidgetSlot(slot);
    }
};

void drawArb(const BiquadraticTransform& transform, const Mesh& mesh)
{
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, mesh.positions.data());
    glColorPointer(3, GL_FLOAT, 0, mesh.colours.data());
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh.indices.size()), GL_UNSIGNED_INT, mesh.indices.data());
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    (void)transform;
}

void drawGlsl(const Mesh& mesh)
{
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, mesh.positions.data());
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh.indices.size()), GL_UNSIGNED_INT, mesh.indices.data());
    glDisableVertexAttribArray(0);
}

// Prepares the cell's GLSL program with the camera's matrices.
bool activateGlsl(
    BiquadraticTransform& transform, GLSLProgramManager& manager, const std::shared_ptr<GLSLFragmentShader>& fragment)
{
    transform.prepareShader(&manager);
    const Matrix4f modelView = currentMatrix(GL_MODELVIEW_MATRIX);
    manager.setUniformMatrix4("modelView", modelView);
    manager.setUniformMatrix4("modelViewProjection", currentMatrix(GL_PROJECTION_MATRIX) * modelView);
    manager.setFragmentShader(fragment);
    return manager.activate();
}

} // namespace

TEST(BiquadraticTransform, FitPointsMatchTheExactProjectionToCartesianSpace)
{
    const Cell cell;
    const std::unique_ptr<BiquadraticTransform> t = cell.make();
    const Vector3d origin = t->renderOrigin();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::fmod(origin[static_cast<std::size_t>(i)], 10000.0), 0.0) << origin;
    EXPECT_TRUE(t->hasOrigin());
    EXPECT_EQ(t->origin(), Vector3f(origin));

    // PROJ's own UTM inverse onto the sphere of the render space.
    testsupport::Rows points;
    for (const auto& st : fitST) {
        const Vector2d p = cell.at(st[0], st[1]);
        points.push_back({ p.x, p.y, 0.0 });
    }
    const testsupport::Rows exact = testsupport::cct(
        "+proj=pipeline +step +inv +proj=utm +zone=32 +ellps=WGS84 +step +proj=cart +R=6378137", points);
    ASSERT_EQ(exact.size(), 9u);
    const double tableTolerance = testsupport::utmTableTolerance(47.0);
    for (int k = 0; k < 9; ++k) {
        const float s = static_cast<float>(fitST[k][0]), tt = static_cast<float>(fitST[k][1]);
        ASSERT_GE(exact[static_cast<std::size_t>(k)].size(), 3u);
        const Vector3d expected(exact[static_cast<std::size_t>(k)][0], exact[static_cast<std::size_t>(k)][1],
            exact[static_cast<std::size_t>(k)][2]);
        // Relative to the render origin the fit holds to float precision of
        // offsets of about 10 km (a few millimetres).
        const Vector3d local(t->localPoint(s, tt, 0.0f));
        const Vector3d ours = cell.space.fromProjectedLocal(cell.at(fitST[k][0], fitST[k][1]), origin);
        EXPECT_LT((local - ours).length(), 0.004) << "s " << s << " t " << tt;
        EXPECT_LT((local + origin - expected).length(), tableTolerance + 0.004) << "s " << s << " t " << tt;
        // The processor form adds the origin in single precision (half a
        // metre at the earth's radius).
        const Vector3d absolute(t->transformPoint(Vector3f(s, tt, 0.0f)));
        EXPECT_LT((absolute - expected).length(), tableTolerance + 0.7) << "s " << s << " t " << tt;
    }
    // Corner points at height 0, exact.
    for (int k = 0; k < 4; ++k) {
        const std::size_t corner = static_cast<std::size_t>(k == 0 ? 0 : k == 1 ? 6 : k == 2 ? 2 : 8);
        const Vector3d expected(exact[corner][0], exact[corner][1], exact[corner][2]);
        EXPECT_LT((t->cornerPoints()[static_cast<std::size_t>(k)] - expected).length(), tableTolerance);
    }
    // Between the fit points the surface stays within centimetres.
    for (double s : { 0.25, 0.75 })
        for (double tt : { 0.1, 0.6, 0.9 }) {
            const Vector3d local(t->localPoint(static_cast<float>(s), static_cast<float>(tt), 0.0f));
            EXPECT_LT((local - cell.space.fromProjectedLocal(cell.at(s, tt), origin)).length(), 0.05) << s << " " << tt;
        }
    // Heights lift along the interpolated normal.
    const Vector3f lifted = t->localPoint(0.0f, 0.0f, 100.0f) - t->localPoint(0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(lifted.length(), 500.0f, 1e-2f);
    EXPECT_GT(Vector3d(lifted).normalized().dot(t->cornerPoints()[0].normalized()), 0.999999);
}

TEST(BiquadraticTransform, PlanarMappingHasNoQuadraticTerms)
{
    const std::uint32_t planarKind = 77;
    CoordinateTransformFactory::instance().registerCreator(
        planarKind, [](const trProjection& p) { return std::unique_ptr<CoordinateTransform>(new PlanarTransform(p)); });
    trProjection projection;
    projection.kind = planarKind;
    projection.datum = Datum::defaultDatum();
    const RenderSpace space(projection, 0.0);
    const std::array<Vector3d, 4> up = { Vector3d(0, 0, 1), Vector3d(0, 0, 1), Vector3d(0, 0, 1), Vector3d(0, 0, 1) };
    const BiquadraticTransform t(space, Vector2d(1000, 3000), Vector2d(2000, 3000), Vector2d(1000, 2000),
        Vector2d(2000, 2000), up, 1.0f, 64.0f, 64.0f);
    const std::array<Vector3f, 9>& k = t.coefficients();
    for (int i : { 2, 5, 6, 7, 8 })
        EXPECT_LT(k[static_cast<std::size_t>(i)].length(), 1e-3f)
            << "K[" << i << "] = " << k[static_cast<std::size_t>(i)];
    // Bilinear in s and t: linear terms are the cell's edges.
    EXPECT_LT((k[1] - Vector3f(800.0f, 600.0f, 0.0f)).length(), 1e-3f);
    EXPECT_LT((k[3] - Vector3f(300.0f, -400.0f, -500.0f)).length(), 1e-3f);
    const Vector3d corner = Vector3d(t.localPoint(1.0f, 1.0f, 0.0f)) + t.renderOrigin();
    Vector3d expected;
    space.transform().projectedToCartesian(Vector2d(2000, 2000), 0.0, false, expected);
    EXPECT_LT((corner - expected).length(), 1e-3);
}

TEST(BiquadraticTransform, GlslWarpOnTheGpuEqualsTheProcessorForm)
{
    testsupport::GLTestContext gl(16, 16);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    const Cell cell;
    const std::unique_ptr<BiquadraticTransform> t = cell.make();
    GLSLProgramManager manager;
    const auto fragment = std::make_shared<GLSLFragmentShader>("uv", uvFragment);
    setCamera(*t, 16, 16);
    ASSERT_TRUE(activateGlsl(*t, manager, fragment)) << manager.program()->log();

    // Relink the same program with relativePosition captured, then send the
    // cell's uniforms to it again.
    const GLuint program = manager.program()->programObject();
    const char* varyings[] = { "relativePosition" };
    glTransformFeedbackVaryings(program, 1, varyings, GL_INTERLEAVED_ATTRIBS);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_EQ(linked, GL_TRUE);
    ASSERT_TRUE(activateGlsl(*t, manager, fragment));
    ASSERT_EQ(manager.program()->programObject(), program);

    const Mesh mesh(8);
    const GLsizei count = static_cast<GLsizei>(mesh.positions.size() / 3);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, buffer);
    glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, count * 3 * sizeof(float), nullptr, GL_STATIC_READ);
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer);
    glEnable(GL_RASTERIZER_DISCARD);
    glBeginTransformFeedback(GL_POINTS);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, mesh.positions.data());
    glDrawArrays(GL_POINTS, 0, count);
    glDisableVertexAttribArray(0);
    glEndTransformFeedback();
    glDisable(GL_RASTERIZER_DISCARD);
    std::vector<float> captured(static_cast<std::size_t>(count) * 3);
    glGetBufferSubData(
        GL_TRANSFORM_FEEDBACK_BUFFER, 0, static_cast<GLsizeiptr>(captured.size() * sizeof(float)), captured.data());
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
    glDeleteBuffers(1, &buffer);
    manager.deactivate();

    for (GLsizei v = 0; v < count; ++v) {
        const float* p = &mesh.positions[static_cast<std::size_t>(v) * 3];
        const Vector3f gpu(captured[static_cast<std::size_t>(v) * 3], captured[static_cast<std::size_t>(v) * 3 + 1],
            captured[static_cast<std::size_t>(v) * 3 + 2]);
        const Vector3f cpu = t->localPoint(p[0] / Cell::size, -p[1] / Cell::size, p[2]);
        EXPECT_LT((gpu - cpu).length(), 0.01f) << "vertex " << v;
    }
    // The centre vertex through the processor form, origin included.
    const Vector3f centre = t->transformPoint(Vector3f(0.5f, 0.5f, 200.0f)); // the hill top
    const std::size_t middle = 4 * 9 + 4;
    EXPECT_LT(
        (Vector3d(centre)
            - (Vector3d(captured[middle * 3], captured[middle * 3 + 1], captured[middle * 3 + 2]) + t->renderOrigin()))
            .length(),
        0.7);
}

TEST(BiquadraticTransform, ArbAndGlslPathsDrawTheSamePicture)
{
    const int size = 128;
    testsupport::GLTestContext gl(size, size);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    ASSERT_TRUE(GLEW_ARB_vertex_program) << "the driver has no ARB vertex programs";
    const Cell cell;
    const std::unique_ptr<BiquadraticTransform> t = cell.make();
    const Mesh mesh(32);
    CurrentSlot slot;
    glEnable(GL_DEPTH_TEST);

    setCamera(*t, size, size);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    {
        CapturedLog log;
        t->push();
        EXPECT_TRUE(biquadraticTransformActive());
        drawArb(*t, mesh);
        t->pop();
        EXPECT_FALSE(biquadraticTransformActive());
        EXPECT_EQ(log.take(), ""); // the program text is accepted
    }
    EXPECT_TRUE(glIsEnabled(GL_VERTEX_PROGRAM_ARB)); // pop leaves it on
    VertexProgramRegistry::biquadratic().disableVertexProgram();
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_PROGRAM_ARB));
    const QImage arb = gl.grab();
    testsupport::savePicture(arb, "BiquadraticTransform_arb");

    GLSLProgramManager manager;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ASSERT_TRUE(activateGlsl(*t, manager, std::make_shared<GLSLFragmentShader>("uv", uvFragment)))
        << manager.program()->log();
    drawGlsl(mesh);
    manager.deactivate();
    const QImage glsl = gl.grab();
    testsupport::savePicture(glsl, "BiquadraticTransform_glsl");

    int covered = 0, different = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const QRgb a = arb.pixel(x, y), b = glsl.pixel(x, y);
            if (a != qRgb(0, 0, 0))
                ++covered;
            if (std::abs(qRed(a) - qRed(b)) > 2 || std::abs(qGreen(a) - qGreen(b)) > 2
                || std::abs(qBlue(a) - qBlue(b)) > 2)
                ++different;
        }
    EXPECT_GT(covered, size * size / 4);
    EXPECT_LE(different, size * size / 200) << covered << " pixels covered";

    // The processor form of the centre lands where both drew (s, t) = (0.5, 0.5).
    GLdouble modelView[16], projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    const Vector3d centre = Vector3d(t->transformPoint(Vector3f(0.5f, 0.5f, 200.0f))) - t->renderOrigin();
    GLdouble wx, wy, wz;
    ASSERT_TRUE(gluProject(centre.x, centre.y, centre.z, modelView, projection, viewport, &wx, &wy, &wz));
    const QRgb atCentre = arb.pixel(static_cast<int>(wx), size - 1 - static_cast<int>(wy));
    EXPECT_NEAR(qRed(atCentre), 128, 3);
    EXPECT_NEAR(qGreen(atCentre), 128, 3);
}

// The fixed-function fog over the ARB warp: the program hands on the eye
// depth, so exponential fog of a few kilometres turns the cell, seen from
// 25 km, into the fog's colour; a fog of a million km leaves it as it was.
TEST(BiquadraticTransform, ArbProgramGivesTheFogItsDepth)
{
    const int size = 96;
    testsupport::GLTestContext gl(size, size);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    const Cell cell;
    const std::unique_ptr<BiquadraticTransform> t = cell.make();
    const Mesh mesh(32);
    CurrentSlot slot;
    glEnable(GL_DEPTH_TEST);
    setCamera(*t, size, size);
    const GLfloat fogColour[4] = { 0.0f, 0.0f, 1.0f, 1.0f };
    glFogfv(GL_FOG_COLOR, fogColour);
    glFogi(GL_FOG_MODE, GL_EXP);

    const auto draw = [&](bool fog, float sight) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFogf(GL_FOG_DENSITY, 4.0f / sight);
        if (fog)
            glEnable(GL_FOG);
        t->push();
        drawArb(*t, mesh);
        t->pop();
        VertexProgramRegistry::biquadratic().disableVertexProgram();
        glDisable(GL_FOG);
        return gl.grab();
    };
    // The mean colour of the pixels the cell covers, and their count.
    const auto mean = [&](const QImage& picture, double& red, double& blue) {
        int covered = 0;
        red = blue = 0.0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QRgb c = picture.pixel(x, y);
                if (c == qRgb(0, 0, 0))
                    continue;
                ++covered;
                red += qRed(c);
                blue += qBlue(c);
            }
        if (covered) {
            red /= covered;
            blue /= covered;
        }
        return covered;
    };

    double clearRed = 0, clearBlue = 0, farRed = 0, farBlue = 0, thickRed = 0, thickBlue = 0;
    const QImage clear = draw(false, 3000.0f);
    const QImage far = draw(true, 1.0e9f);
    const QImage thick = draw(true, 3000.0f);
    testsupport::savePicture(clear, "BiquadraticTransform_arb_no_fog");
    testsupport::savePicture(thick, "BiquadraticTransform_arb_fog");
    ASSERT_GT(mean(clear, clearRed, clearBlue), size * size / 4);
    mean(far, farRed, farBlue);
    EXPECT_GT(mean(thick, thickRed, thickBlue), size * size / 4);
    EXPECT_NEAR(farRed, clearRed, 3.0);
    // 20 km and more through a fog of 3 km sight: the fog's blue alone.
    EXPECT_LT(thickRed, 5.0) << "without fog " << clearRed;
    EXPECT_GT(thickBlue, 250.0) << "without fog " << clearBlue;
}

TEST(BiquadraticTransform, ArbProgramCarriesTheMaskCoordinates)
{
    const int size = 96;
    testsupport::GLTestContext gl(size, size);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    const Cell cell;
    // A clear mask over the western half of the cell; outside it the border
    // keeps the terrain.
    MaskTexture mask(cell.c0.x, cell.c0.y, (cell.c0.x + cell.c1.x) / 2, cell.c2.y);
    const std::unique_ptr<BiquadraticTransform> t = cell.make();
    const Vector4f& m = t->maskScaleOffset();
    EXPECT_FLOAT_EQ(m.x, 2.0f);
    EXPECT_FLOAT_EQ(m.y, -1.0f);
    EXPECT_FLOAT_EQ(m.z, 0.0f);
    EXPECT_FLOAT_EQ(m.w, 0.0f);
    const Mesh mesh(32);
    CurrentSlot slot;

    setCamera(*t, size, size);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.01f);
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    ASSERT_TRUE(mask.bind());
    t->push();
    drawArb(*t, mesh);
    t->pop();
    VertexProgramRegistry::biquadratic().disableVertexProgram();
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_ALPHA_TEST);
    const QImage picture = gl.grab();
    testsupport::savePicture(picture, "BiquadraticTransform_mask");

    GLdouble modelView[16], projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    auto pixelAt = [&](float s, float tt) {
        const Vector3f p = t->localPoint(s, tt, 0.0f); // the hill is 0 at the borders
        GLdouble wx, wy, wz;
        gluProject(p.x, p.y, p.z, modelView, projection, viewport, &wx, &wy, &wz);
        return picture.pixel(static_cast<int>(wx), size - 1 - static_cast<int>(wy));
    };
    for (float tt : { 0.1f, 0.5f, 0.9f }) {
        EXPECT_EQ(pixelAt(0.02f, tt), qRgb(0, 0, 0)) << tt; // west: cut out
        EXPECT_EQ(pixelAt(0.45f, tt), qRgb(0, 0, 0)) << tt;
        EXPECT_NE(pixelAt(0.55f, tt), qRgb(0, 0, 0)) << tt; // east: the white border
        EXPECT_NE(pixelAt(0.98f, tt), qRgb(0, 0, 0)) << tt;
    }
    mask.deleteTexture();
}

TEST(BiquadraticTransform, GlslUniformsOfTheCellGridAndOrthos)
{
    const Cell cell;
    const std::unique_ptr<BiquadraticTransform> t = cell.make();
    GridOptions& grid = GridOptions::instance();
    const GridOptions saved = grid;
    OrthoProjectedTextureOptions& orthos = OrthoProjectedTextureOptions::instance();

    // Grid off, no orthos: only the warp's own uniforms.
    grid.enabled = false;
    {
        GLSLProgramManager manager;
        t->prepareShader(&manager);
        ASSERT_TRUE(manager.vertexShader());
        EXPECT_EQ(manager.vertexShader()->name(), "BiquadraticTransform");
        EXPECT_EQ(manager.vertexShader()->source().rfind("#version 330\n#define MAX_ORTHO_PROJECTED_TEXTURES 2\n"
                                                         "#define MAX_PROJECTED_TEXTURES 6\n",
                      0),
            0u);
        const auto& u = manager.uniforms();
        EXPECT_EQ(u.size(), 4u + 9u + 1u);
        EXPECT_TRUE(u.count("biquadratic.coeffs[8]"));
        EXPECT_TRUE(u.count("biquadratic.n[3]"));
        const GLSLProgramManager::UniformValue& scale = u.at("biquadratic.clip_xy_z_scale");
        EXPECT_EQ(scale.kind, GLSLProgramManager::UniformValue::Float);
        EXPECT_EQ(scale.count, 3);
        EXPECT_FLOAT_EQ(scale.data.f[0], 1.0f / 256.0f);
        EXPECT_FLOAT_EQ(scale.data.f[2], 5.0f);
        EXPECT_EQ(u.at("biquadratic.coeffs[4]").data.f[1], t->coefficients()[4].y);
        // The shader is registered once and then only selected.
        const auto shader = manager.vertexShader();
        t->prepareShader(&manager);
        EXPECT_EQ(manager.vertexShader(), shader);
    }

    // The grid in UTM zone 32: corners relative to the grid line below
    // corner 0, scales near one metre per metre.
    grid = GridOptions();
    grid.sizeX = 700.0f;
    grid.sizeY = 4000.0f;
    {
        GLSLProgramManager manager;
        t->prepareShader(&manager);
        const auto& u = manager.uniforms();
        ASSERT_TRUE(u.count("projectionCorners[3]"));
        const float* corner0 = u.at("projectionCorners[0]").data.f;
        const float* corner3 = u.at("projectionCorners[3]").data.f;
        const double tolerance = testsupport::utmTableTolerance(47.0) + 0.01;
        EXPECT_NEAR(corner0[0], 680000.0 - 679700.0, tolerance); // lines every 700 m
        EXPECT_NEAR(corner0[1], 5250000.0 - 5248000.0, tolerance); // and every 4 km
        EXPECT_NEAR(corner3[0], 700000.0 - 679700.0, tolerance);
        EXPECT_NEAR(corner3[1], 5230000.0 - 5248000.0, tolerance);
        const float* scale = u.at("projToCartesianScale").data.f;
        EXPECT_NEAR(scale[0], 1.0, 0.01);
        EXPECT_NEAR(scale[1], 1.0, 0.01);
    }
    const std::shared_ptr<CoordinateTransform> first = BiquadraticTransform::gridTransform();
    ASSERT_TRUE(first);

    // Other colour: the same transform; other hemisphere: a new one.
    grid.colorRed = 0.5f;
    {
        GLSLProgramManager manager;
        t->prepareShader(&manager);
    }
    EXPECT_EQ(BiquadraticTransform::gridTransform(), first);
    grid.southernHemisphere = true;
    {
        GLSLProgramManager manager;
        t->prepareShader(&manager);
    }
    EXPECT_NE(BiquadraticTransform::gridTransform(), first);
    EXPECT_EQ(BiquadraticTransform::gridTransform()->projection().parameters.utm.southern, 1);

    // Geographic grid: degrees, and metres per degree as the scale.
    grid = GridOptions();
    grid.targetProjection = GridOptions::Geographic;
    grid.sizeX = grid.sizeY = 0.1f;
    {
        GLSLProgramManager manager;
        t->prepareShader(&manager);
        const float* scale = manager.uniforms().at("projToCartesianScale").data.f;
        EXPECT_NEAR(scale[1], 6378137.0 * M_PI / 180.0, 200.0);
        const float* corner3 = manager.uniforms().at("projectionCorners[3]").data.f;
        EXPECT_GT(corner3[0], 0.2f); // 20 km east at 47 degrees: about 0.26 degrees
        EXPECT_LT(corner3[0], 0.4f);
    }
    // A target of neither kind passes the error on.
    grid.targetProjection = 2;
    {
        GLSLProgramManager manager;
        EXPECT_THROW(t->prepareShader(&manager), std::runtime_error);
    }

    // An ortho laid over the cell itself: its corners are the unit square.
    grid.enabled = false;
    OrthoProjectedTextureOptions::Slot& ortho = orthos.getTexture(1);
    ortho.used = true;
    ortho.corners = { cell.c0, cell.c1, cell.c2, cell.c3 };
    ortho.transform = std::shared_ptr<CoordinateTransform>(CoordinateTransformFactory::instance().create(utm32()));
    {
        GLSLProgramManager manager;
        t->prepareShader(&manager);
        const auto& u = manager.uniforms();
        EXPECT_FALSE(u.count("projectedOrthos[0].corners[0]"));
        const float expected[4][2] = { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } };
        for (int k = 0; k < 4; ++k) {
            const std::string name = "projectedOrthos[1].corners[" + std::to_string(k) + "]";
            ASSERT_TRUE(u.count(name)) << name;
            EXPECT_NEAR(u.at(name).data.f[0], expected[k][0], 1e-5) << name;
            EXPECT_NEAR(u.at(name).data.f[1], expected[k][1], 1e-5) << name;
        }
    }
    orthos.clearTexture(1);
    ortho.transform.reset();
    EXPECT_THROW(orthos.getTexture(2), std::runtime_error);
    grid = saved;
}

TEST(VertexProgramRegistry, SlotsHoldOneProgramPerContext)
{
    testsupport::GLTestContext gl(8, 8);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    VertexProgramRegistry& registry = VertexProgramRegistry::biquadratic();
    const unsigned liveBefore = registry.liveCount();
    const unsigned a = registry.allocateWidgetSlot();
    const unsigned b = registry.allocateWidgetSlot();
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(registry.liveCount(), liveBefore + 2);
    EXPECT_EQ(registry.program(a), 0u);

    const Cell cell;
    const std::unique_ptr<BiquadraticTransform> t = cell.make();
    registry.setCurrentSlot(a);
    VertexProgramRegistry::first().setBound(true);
    t->apply();
    EXPECT_TRUE(registry.bound());
    EXPECT_FALSE(VertexProgramRegistry::first().bound()); // the other program is switched off first
    const unsigned programA = registry.program(a);
    ASSERT_NE(programA, 0u);
    EXPECT_TRUE(glIsProgramARB(programA));
    t->apply(); // bound: nothing new
    registry.disableVertexProgram();
    EXPECT_FALSE(registry.bound());
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_PROGRAM_ARB));
    t->apply(); // bound again, same program
    EXPECT_EQ(registry.program(a), programA);
    GLfloat parameter[4];
    glGetProgramEnvParameterfvARB(GL_VERTEX_PROGRAM_ARB, 13, parameter);
    EXPECT_FLOAT_EQ(parameter[0], 1.0f / 256.0f);
    EXPECT_FLOAT_EQ(parameter[2], 5.0f);
    glGetProgramEnvParameterfvARB(GL_VERTEX_PROGRAM_ARB, 4, parameter);
    EXPECT_EQ(parameter[1], t->coefficients()[4].y);
    EXPECT_EQ(parameter[3], 1.0f);

    // Another slot (another context) gets a program of its own.
    registry.disableVertexProgram();
    registry.setCurrentSlot(b);
    t->apply();
    EXPECT_NE(registry.program(b), 0u);
    EXPECT_NE(registry.program(b), programA);
    registry.disableVertexProgram();

    // Releasing deletes the program; again, or beyond the last slot, nothing.
    registry.releaseWidgetSlot(a);
    EXPECT_FALSE(registry.isLive(a));
    EXPECT_EQ(registry.program(a), 0u);
    EXPECT_FALSE(glIsProgramARB(programA));
    EXPECT_EQ(registry.liveCount(), liveBefore + 1);
    registry.releaseWidgetSlot(a);
    registry.releaseWidgetSlot(static_cast<unsigned>(registry.slotCount()) + 5);
    EXPECT_EQ(registry.liveCount(), liveBefore + 1);
    registry.releaseWidgetSlot(b);
    EXPECT_EQ(registry.liveCount(), liveBefore);

    // No live slot current: no program is made, and the fault is reported.
    registry.setCurrentSlot(a);
    CapturedLog log;
    t->apply();
    t->apply();
    const std::string lines = log.take();
    EXPECT_FALSE(registry.bound());
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_PROGRAM_ARB));
    EXPECT_EQ(registry.program(a), 0u);
    const std::string line = " [e] BiquadraticTransform: no vertex-program slot is current for this GL context";
    EXPECT_NE(lines.find(line), std::string::npos) << lines;
    EXPECT_EQ(lines.find(line), lines.rfind(line)) << "reported once, not per cell: " << lines;

    // The other registries keep their own slots.
    VertexProgramRegistry& second = VertexProgramRegistry::second();
    const std::size_t slotsBefore = second.slotCount();
    const unsigned s = second.allocateWidgetSlot();
    EXPECT_EQ(s, slotsBefore);
    second.releaseWidgetSlot(s);
    EXPECT_FALSE(second.isLive(s));
}

TEST(BiquadraticTransform, MatrixTransformsStandStillWhileTheCellIsPushed)
{
    testsupport::GLTestContext gl(8, 8);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    const Cell cell;
    const std::unique_ptr<BiquadraticTransform> t = cell.make();
    CurrentSlot slot;
    glMatrixMode(GL_MODELVIEW);
    GLint depth = 0, before = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &before);
    t->push();
    RelativeMatrixTransform other(Matrix4f::translation(Vector3f(1, 2, 3)), Vector3f());
    other.push();
    EXPECT_EQ(other.pushCount(), 0);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, before);
    other.pop();
    t->pop();
    other.push();
    EXPECT_EQ(other.pushCount(), 1);
    other.pop();
    EXPECT_EQ(other.pushCount(), 0);
}
