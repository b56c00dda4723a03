// Drawing a decoded patch: the whole mesh hangs its skirt below the
// surface, the tail from the split index draws the surface alone; the GL
// buffers come at the first draw and go with freeGpuBuffers.
#include "engine/gl/GLExtensionQuery.h"
#include "engine/dataset/PatchDecode.h"
#include "engine/dataset/TerrainPatch.h"
#include "tests/GLTestSupport.h"
#include "tools/patchwriter/PatchWriter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A 65 x 65 sample patch (W1 = 7, so it spans 1 x 1) with a hill on a
// plain at 1000 m, heights in whole metres: the skirt hangs 128 m below.
std::unique_ptr<TerrainPatch> hillPatch()
{
    patchwriter::HeightGrid grid;
    grid.columns = grid.rows = 65;
    for (std::uint32_t r = 0; r < 65; ++r)
        for (std::uint32_t c = 0; c < 65; ++c) {
            const double d = std::hypot(c - 32.0, r - 32.0);
            grid.heights.push_back(1000 + std::max(0.0, 60 - 3 * d));
        }
    patchwriter::EncodedPatch encoded;
    std::string error;
    EXPECT_TRUE(patchwriter::encodeGrid(grid, 7, 4, 0, encoded, &error)) << error;
    std::unique_ptr<TerrainPatch> patch = decodeTerrainPatch(encoded.bytes.data(), encoded.bytes.size(), &error);
    EXPECT_TRUE(patch) << error;
    return patch;
}

// Columns of the matrix: screen x = x, screen y = z, depth = y.
void sideView()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-0.25, 1.25, 800, 1100, -2, 2);
    glMatrixMode(GL_MODELVIEW);
    const GLfloat m[16] = { 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1 };
    glLoadMatrixf(m);
}

void topView()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-0.25, 1.25, -1.25, 0.25, -2000, 2000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

QColor at(const QImage& picture, double x, double z)
{
    // Side view: x in [-0.25, 1.25], z in [800, 1100], top row first.
    const int px = int((x + 0.25) / 1.5 * picture.width());
    const int py = int((1100 - z) / 300 * picture.height());
    return QColor(picture.pixel(px, py));
}

} // namespace

TEST(TerrainPatchDraw, SkirtHangsBelowTheSurfaceOnlyInTheWholeDraw)
{
    testsupport::GLTestContext gl(150, 150);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    std::unique_ptr<TerrainPatch> patch = hillPatch();
    ASSERT_TRUE(patch);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    sideView();

    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 0, 0);
    patch->draw();
    EXPECT_TRUE(patch->mesh()->hasGpuBuffers());
    const QImage whole = gl.grab();
    testsupport::savePicture(whole, "TerrainPatchDraw_side_whole");

    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(0, 1, 0);
    patch->drawTail();
    const QImage tail = gl.grab();
    testsupport::savePicture(tail, "TerrainPatchDraw_side_surface");

    // The skirt: from 872 m up to the surface, across the patch, nothing beyond.
    EXPECT_EQ(at(whole, 0.1, 900), QColor(Qt::red));
    EXPECT_EQ(at(whole, 0.5, 880), QColor(Qt::red));
    EXPECT_EQ(at(whole, 0.5, 860), QColor(Qt::black));
    EXPECT_EQ(at(whole, -0.1, 900), QColor(Qt::black));
    EXPECT_EQ(at(whole, 1.1, 900), QColor(Qt::black));
    // The hill's top, seen from the side in both.
    EXPECT_EQ(at(whole, 0.5, 1040), QColor(Qt::red));
    EXPECT_EQ(at(tail, 0.5, 1040), QColor(Qt::green));
    EXPECT_EQ(at(tail, 0.5, 1070), QColor(Qt::black));
    // Without skirt nothing lies below the plain.
    EXPECT_EQ(at(tail, 0.1, 900), QColor(Qt::black));
    EXPECT_EQ(at(tail, 0.5, 880), QColor(Qt::black));

    patch->freeGpuBuffers();
    EXPECT_FALSE(patch->mesh()->hasGpuBuffers());
}

TEST(TerrainPatchDraw, SurfaceCoversThePatchSquareFromAbove)
{
    testsupport::GLTestContext gl(120, 120);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    std::unique_ptr<TerrainPatch> patch = hillPatch();
    ASSERT_TRUE(patch);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    topView();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(0, 0, 1);
    patch->drawTail();
    const QImage picture = gl.grab();
    testsupport::savePicture(picture, "TerrainPatchDraw_top_surface");
    // x in [-0.25, 1.25] over 120 pixels, y in [0.25, -1.25] top to bottom.
    auto pixel = [&](double x, double y) {
        return QColor(picture.pixel(int((x + 0.25) / 1.5 * 120), int((0.25 - y) / 1.5 * 120)));
    };
    for (double x : { 0.02, 0.5, 0.98 })
        for (double y : { -0.02, -0.5, -0.98 })
            EXPECT_EQ(pixel(x, y), QColor(Qt::blue)) << x << ", " << y;
    EXPECT_EQ(pixel(-0.1, -0.5), QColor(Qt::black));
    EXPECT_EQ(pixel(0.5, 0.1), QColor(Qt::black));
    EXPECT_EQ(pixel(1.1, -0.5), QColor(Qt::black));
    EXPECT_EQ(pixel(0.5, -1.1), QColor(Qt::black));

    // Freed and drawn again: the buffers come back.
    patch->freeGpuBuffers();
    glClear(GL_COLOR_BUFFER_BIT);
    patch->drawTail();
    EXPECT_EQ(QColor(gl.grab().pixel(60, 60)), QColor(Qt::blue));
    EXPECT_TRUE(patch->mesh()->hasGpuBuffers());
    patch->freeGpuBuffers();
}

// Without vertex buffer objects the patch draws from its own arrays.
TEST(TerrainPatchDraw, DrawsFromClientArraysWithoutBufferObjects)
{
    testsupport::GLTestContext gl(120, 120);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    GLExtensionOverride noBuffers([](const char* name) { return std::string(name) != "GL_ARB_vertex_buffer_object"; });
    std::unique_ptr<TerrainPatch> patch = hillPatch();
    ASSERT_TRUE(patch);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    topView();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 1, 0);
    patch->drawTail();
    EXPECT_FALSE(patch->mesh()->hasGpuBuffers());
    const QImage picture = gl.grab();
    EXPECT_EQ(QColor(picture.pixel(60, 60)), QColor(Qt::yellow));
    EXPECT_EQ(QColor(picture.pixel(5, 60)), QColor(Qt::black));
}
