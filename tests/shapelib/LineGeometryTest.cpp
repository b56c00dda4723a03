// The scene geometry of line and point objects: bands, stencil strips,
// extruded walls, point cylinders, fading and special render modes.

#include "shapelib/OrientedBoundingBox.h"
#include "shapelib/SHPLineString.h"
#include "shapelib/SHPPoint.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "tests/CapturedLog.h"
#include "tests/config/IniScope.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <gtest/gtest.h>

using namespace shapetest;

namespace {

// The settings scope and the terrain are declared before the renderer, so they exist when it is
// made and are still there when it is destroyed.
class SceneGeometry : public testing::Test {
protected:
    void SetUp() override
    {
        const float position[3] = { 46.94f, 10.31f, 0.0f };
        const float identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
        renderer.setReferenceFrame(position, identity, false);
    }
    // The first object of a file of one feature.
    shp::SHPObject* open(MemoryLayer& layer, shp::SHPRenderableShapefile& file)
    {
        // An EXPECT, since ASSERT returns without a value and cannot be used in a function that
        // returns a pointer. A failed opening is recorded and the call goes on.
        EXPECT_TRUE(layer.openIn(file));
        return firstObject(file);
    }
    configtest::IniScope ini;
    FlatTerrain terrain { 1000.0f, 1200.0f };
    shp::SHPShapefileRenderer renderer;
};

// Scene points along a line from the renderer's frame.
std::vector<Vector3f> scenePoints(const shp::SHPShapefileRenderer& r, const std::vector<std::pair<double, double>>& latLon)
{
    std::vector<Vector3f> out;
    for (const auto& [lat, lon] : latLon)
        out.push_back(Vector3f(r.geodeticToScene(lat, lon, 1000.0, true)));
    return out;
}

} // namespace

TEST_F(SceneGeometry, BandVertexCounts)
{
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> line;
        // Vertices on one side of the band. The first line vertex gives one and each later one
        // two, so n vertices give 1 + 2 * (n - 1): 3 for two, 5 for three. A turn straight back
        // gives one instead of two, so 1 + 1 + 2 = 4.
        std::size_t perSide;
    } cases[] = {
        { "two vertices: one at the first, two at the last", { { 46.94, 10.31 }, { 46.95, 10.31 } }, 3 },
        { "straight, three vertices", { { 46.94, 10.31 }, { 46.95, 10.31 }, { 46.96, 10.31 } }, 5 },
        { "doubling back: the vertex itself once", { { 46.94, 10.31 }, { 46.95, 10.31 }, { 46.94, 10.31 } }, 4 },
    };
    for (const Case& c : cases) {
        const std::vector<Vector3f> line = scenePoints(renderer, c.line);
        std::vector<Vector3f> minus, plus;
        shp::SHPLineString::buildBand(line, minus, plus, &renderer, 20.0f, true);
        EXPECT_EQ(plus.size(), c.perSide) << c.what;
        EXPECT_EQ(minus.size(), c.perSide) << c.what;
    }
    // Straight: at every vertex but the first both side vertices coincide,
    // half the width from the line.
    const std::vector<Vector3f> straight
        = scenePoints(renderer, { { 46.94, 10.31 }, { 46.95, 10.31 }, { 46.96, 10.31 } });
    std::vector<Vector3f> minus, plus;
    shp::SHPLineString::buildBand(straight, minus, plus, &renderer, 20.0f, true);
    // Index 0 belongs to the first vertex. After it the pairs (1, 2) and (3, 4) belong to vertices
    // 1 and 2, which (j + 1) / 2 recovers.
    for (std::size_t j = 1; j + 1 < plus.size(); j += 2) {
        EXPECT_LT((plus[j] - plus[j + 1]).length(), 1e-3f) << j;
        EXPECT_NEAR((plus[j] - straight[(j + 1) / 2]).length(), 10.0f, 0.05f) << j;
    }
    // Doubling back: the turning vertex lies on both sides.
    const std::vector<Vector3f> back = scenePoints(renderer, { { 46.94, 10.31 }, { 46.95, 10.31 }, { 46.94, 10.31 } });
    // The vectors still hold the straight band, so the checks at index 1 pass only if buildBand
    // replaces what it is given.
    shp::SHPLineString::buildBand(back, minus, plus, &renderer, 20.0f, true);
    EXPECT_EQ(plus[1], back[1]);
    EXPECT_EQ(minus[1], back[1]);
}

TEST_F(SceneGeometry, StencilStripAndExtrudedParts)
{
    MemoryLayer layer(wkbLineString);
    layer.add(line({ { 600000, 5200000 }, { 601000, 5200500 } }));
    shp::SHPRenderableShapefile file(&renderer);
    auto* object = dynamic_cast<shp::SHPLineString*>(open(layer, file));
    ASSERT_NE(object, nullptr);
    const std::vector<Vector3f>* strip = object->getStencilGeometry(&renderer);
    ASSERT_NE(strip, nullptr);
    // Two line vertices give 3 band vertices per side, hence 8 * 3 + 6 = 30. The last test of this
    // file expects the same 30 in Stencil mode.
    EXPECT_EQ(strip->size(), 8u * 3u + 6u);
    EXPECT_FALSE(object->geometryDirty());
    EXPECT_TRUE(object->bufferDirty());

    struct Mode {
        int mode;
        std::size_t parts;
    } modes[] = { { shp::SHPObject::Extruded, 1 }, { shp::SHPObject::Full3D, 2 } };
    for (const Mode& m : modes) {
        renderer.setRenderMode(m.mode);
        // The object already holds geometry from the step before. Marking it stale makes the
        // getter build for the mode just set.
        object->invalidate();
        const std::vector<Vector3f>* walls = object->getExtrudedGeometry(&renderer);
        ASSERT_EQ(object->partSizes().size(), m.parts) << m.mode;
        std::size_t total = 0;
        for (unsigned size : object->partSizes()) {
            // Three strips of 2k vertices make 6k, so k = 3 gives a part of 18. The sizes must
            // also add up to the whole list, or drawing by parts would miss its end or run past
            // it.
            EXPECT_EQ(size % 6u, 0u) << "three strips of 2k";
            total += size;
        }
        EXPECT_EQ(walls->size(), total);
    }
}

TEST_F(SceneGeometry, LinesOfFewerThanTwoVerticesHaveNoGeometry)
{
    MemoryLayer layer(wkbLineString);
    layer.add(line({ { 600000, 5200000 } }));
    shp::SHPRenderableShapefile file(&renderer);
    auto* object = dynamic_cast<shp::SHPLineString*>(open(layer, file));
    ASSERT_NE(object, nullptr);
    renderer.setRenderMode(shp::SHPObject::Extruded);
    testsupport::CapturedLog log(50);
    // The getter still returns a list, an empty one, while the box is a null pointer: callers have
    // to test the two results differently.
    EXPECT_TRUE(object->getExtrudedGeometry(&renderer)->empty());
    EXPECT_NE(log.take().find("invalid linestring"), std::string::npos);
    EXPECT_EQ(object->getBoundingBox(), nullptr);
}

TEST_F(SceneGeometry, PointCylinderAndItsBoxWithoutPoiPoints)
{
    MemoryLayer layer(wkbPoint25D, { { "POINT_SIZE", OFTReal } });
    layer.add(point(600000, 5200000, 11000), { { "POINT_SIZE", "8" } });
    shp::SHPRenderableShapefile file(&renderer);
    auto* object = dynamic_cast<shp::SHPPoint*>(open(layer, file));
    ASSERT_NE(object, nullptr);
    const std::vector<Vector3f>& v = *object->getStencilGeometry(&renderer);
    // 20 + 20 + 42 = 82: the strip has a pair for each of the 20 corners and repeats the first
    // pair to close. Corners 0 and 10 of a cap face each other, so their mean is its centre.
    ASSERT_EQ(v.size(), 82u);
    // Caps of 20 around the top and bottom, a strip of 42 between them.
    const Vector3f top = (v[0] + v[10]) * 0.5f, bottom = (v[20] + v[30]) * 0.5f;
    EXPECT_NEAR((top - bottom).length(), 1.0f, 0.05f);
    EXPECT_NEAR((v[0] - v[10]).length(), 8.0f, 0.05f) << "diameter pointSize";
    EXPECT_EQ(v[80], v[0]);
    EXPECT_EQ(v[81], v[40 + 1]);

    // With this setting the box does not follow the point size of 8: its half extents are 5 and
    // its radius is the half diagonal, sqrt(3 * 25), about 8.66.
    ini.set("SHOW_POI_POINTS", "false");
    object->invalidate();
    const OrientedBoundingBox* box = object->getBoundingBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->halfExtents, Vector3f(5, 5, 5));
    EXPECT_NEAR(box->radius, std::sqrt(75.0f), 1e-4f);
    for (int mode : { 1, 3, 5 }) {
        object->render(mode);
        EXPECT_EQ(object->cylinderDraws(), 0u) << mode;
    }
}

// The values fit (view - distance) / (view - fade) held between 0 and 1: at 2500 that is 1500 /
// 3000 = 0.5, at 200 it is 3800 / 3000, cut to 1. A fade distance of -1 bypasses this, as it would
// give about 0.25 at 3000.
TEST(LineFading, FadeFactorBetweenTheTwoDistances)
{
    struct Case {
        float distance, view, fade, expected;
    } cases[] = {
        { 5000, 4000, 1000, 0.0f }, // beyond the view distance
        { 4000, 4000, 1000, 0.0f },
        { 1000, 4000, 1000, 1.0f }, // at the fade distance
        { 2500, 4000, 1000, 0.5f }, // halfway
        { 200, 4000, 1000, 1.0f },
        { 3000, 4000, -1, 1.0f }, // no fading
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(shp::SHPLineString::fadeFactor(c.distance, c.view, c.fade), c.expected) << c.distance;
}

TEST_F(SceneGeometry, AnUnknownSpecialRenderModeHasNoStyle)
{
    MemoryLayer layer(wkbLineString, { { "SPRM", OFTInteger } });
    layer.add(line({ { 600000, 5200000 }, { 601000, 5200500 } }), { { "SPRM", "2" } });
    shp::SHPRenderableShapefile file(&renderer);
    auto* object = dynamic_cast<shp::SHPLineString*>(open(layer, file));
    ASSERT_NE(object, nullptr);
    {
        testsupport::CapturedLog log(10);
        // The feature asks for mode 2, yet the refused 3 leaves the object with no style rather
        // than falling back to 2.
        EXPECT_EQ(object->setSpecialRenderMode(3), nullptr);
        EXPECT_NE(log.take().find("Invalid special render mode passed!"), std::string::npos);
    }
    EXPECT_EQ(object->renderingStyle(), nullptr) << "no style: the plain mode draws";
    renderer.setRenderMode(shp::SHPObject::Stencil);
    EXPECT_EQ(object->getRenderGeometry(&renderer)->size(), 30u);
}
