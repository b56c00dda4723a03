// Shape objects: their start state, selection colours, bounding boxes and
// view-distance test; the colour helpers.

#include "shapelib/OrientedBoundingBox.h"
#include "shapelib/SHPColor.h"
#include "shapelib/SHPLineString.h"
#include "shapelib/SHPPoint.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "tests/CapturedLog.h"
#include "tests/config/IniScope.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace shapetest;

namespace {

// Checks shape objects on layers built in memory: a test fills a layer, opens it in a shapefile
// and takes the objects from there. The fixture gives its renderer a reference frame before each
// test body runs. A file constructed on that renderer can compute bounding boxes, while the plain
// file type has no renderer and its object returns none. Several tests change one object step by
// step, so their checks depend on the order of the calls. The colour helpers need none of this and
// are tested without the fixture.
class ShapeObjects : public testing::Test {
protected:
    void SetUp() override
    {
        const float position[3] = { 47.0f, 9.0f, 0.0f };
        const float identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
        renderer.setReferenceFrame(position, identity, false);
    }
    // Members are built in this order and destroyed in reverse, so the settings scope is in place
    // before the terrain and the renderer exist and outlasts both.
    configtest::IniScope ini;
    FlatTerrain terrain { 1000.0f, 1200.0f };
    shp::SHPShapefileRenderer renderer;
};

void expectColor(const shp::RGBA& c, float r, float g, float b, float a = 1.0f)
{
    EXPECT_NEAR(c.x, r, 1e-4f);
    EXPECT_NEAR(c.y, g, 1e-4f);
    EXPECT_NEAR(c.z, b, 1e-4f);
    EXPECT_NEAR(c.w, a, 1e-4f);
}

} // namespace

TEST_F(ShapeObjects, StartStateAndConsecutiveIds)
{
    MemoryLayer layer(wkbLineString);
    layer.add(line({ { 600000, 5200000 }, { 600500, 5200000 } }));
    layer.add(line({ { 600000, 5201000 }, { 600500, 5201000 } }));
    // Must be read before the file is opened: the first object is expected to get exactly this
    // value, so asking for the id does not use it up.
    const std::uint32_t first = shp::nextObjectId();
    shp::SHPShapefile file;
    ASSERT_TRUE(layer.openIn(file));
    ASSERT_EQ(file.objectCount(), 2u);
    std::uint32_t expected = first;
    // The running count holds only if the container yields the objects by rising id. Its key must
    // equal the object's own id.
    for (const auto& [id, object] : file.objects()) {
        EXPECT_EQ(object->getId(), expected++);
        EXPECT_EQ(std::uint32_t(id), object->getId());
        EXPECT_FALSE(object->isVisible());
        EXPECT_TRUE(object->isActive());
        EXPECT_TRUE(object->isPickable());
        EXPECT_EQ(object->getSelectionState(), 0u);
        EXPECT_EQ(object->hoverX(), -1);
        EXPECT_EQ(object->hoverY(), -1);
        EXPECT_TRUE(object->geometryDirty());
        EXPECT_FALSE(object->bufferDirty());
    }
    EXPECT_EQ(dynamic_cast<shp::SHPLineString*>(firstObject(file)) != nullptr, true);
}

TEST_F(ShapeObjects, SelectionStatesSetTheCurrentColour)
{
    MemoryLayer layer(wkbLineString, { { "COLOR", OFTString }, { "SEL_COLOR", OFTString }, { "HIG_COLOR", OFTString } });
    layer.add(line({ { 600000, 5200000 }, { 600500, 5200000 } }),
        { { "COLOR", "#ff0000" }, { "SEL_COLOR", "#00ff00" }, { "HIG_COLOR", "#0000ff" } });
    shp::SHPShapefile file;
    ASSERT_TRUE(layer.openIn(file));
    shp::SHPObject& object = *firstObject(file);
    // The steps run in order on one object. State 7 has no colour of its own, so its green is what
    // state 1 left behind; placed after state 3 it would have to be blue.
    struct Step {
        std::uint32_t state;
        shp::RGBA colour;
    } steps[] = {
        { 1, shp::RGBA(0, 1, 0, 1) },
        { 7, shp::RGBA(0, 1, 0, 1) }, // stored, colour kept
        { 3, shp::RGBA(0, 0, 1, 1) },
        { 2, shp::RGBA(1, 0, 0, 1) }, // editing shows the normal colour
        { 0, shp::RGBA(1, 0, 0, 1) },
    };
    for (const Step& s : steps) {
        object.setSelectionState(s.state);
        EXPECT_EQ(object.getSelectionState(), s.state);
        EXPECT_EQ(object.currentColor(), s.colour) << s.state;
    }
    // The last step left state 0 and the red colour, so the blue read here comes from hovering
    // alone and not from a selection state.
    object.setHovered(true);
    shp::RGBA c;
    object.getColor(c);
    EXPECT_EQ(c, shp::RGBA(0, 0, 1, 1)) << "hovered objects show the highlight";
}

TEST_F(ShapeObjects, ActivatingTellsTheFileOnlyOnAChange)
{
    MemoryLayer layer(wkbLineString);
    layer.add(line({ { 600000, 5200000 }, { 600500, 5200000 } }));
    shp::SHPRenderableShapefile file(&renderer);
    ASSERT_TRUE(layer.openIn(file));
    shp::SHPObject& object = *firstObject(file);
    // Brings the file's bounds to a clean state first. Otherwise the dirty flag left from opening
    // could pass for the effect of setActive below.
    file.getBoundingBox();
    file.rebuildBounds();
    ASSERT_FALSE(file.boundsDirty());
    object.setActive(true);
    EXPECT_FALSE(file.boundsDirty()) << "already active";
    object.setActive(false);
    EXPECT_FALSE(file.boundsDirty()) << "deactivating tells nobody";
    EXPECT_EQ(object.getBoundingBox(), nullptr) << "inactive objects have no box";
    // A real change from inactive to active, unlike the first call, so the file's bounds become
    // dirty.
    object.setActive(true);
    EXPECT_TRUE(file.boundsDirty());
}

TEST_F(ShapeObjects, EmptyGeometryHasNoBoxAndIsInView)
{
    MemoryLayer layer(wkbLineString);
    layer.add(new OGRLineString());
    shp::SHPRenderableShapefile file(&renderer);
    ASSERT_TRUE(layer.openIn(file));
    shp::SHPObject& object = *firstObject(file);
    EXPECT_EQ(object.getBoundingBox(), nullptr);
    // Having no box is a finished result for an empty geometry: the flag is cleared although the
    // pointer is null.
    EXPECT_FALSE(object.boundingBoxDirty());
    // The translation sits in elements 12 to 14, so this view shifts by 1e9 along x. The object
    // still counts as in view, because there is no box whose distance could be measured.
    const float far[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1e9f, 0, 0, 1 };
    EXPECT_TRUE(object.isWithinViewDistance(far));
}

TEST_F(ShapeObjects, BoxOfAPointCylinderAndTheViewDistance)
{
    MemoryLayer layer(wkbPoint25D, { { "DISTANCE", OFTReal } });
    layer.add(point(600000, 5200000, 11000), { { "DISTANCE", "1000" } }); // 1100 m after the height scale
    shp::SHPRenderableShapefile file(&renderer);
    ASSERT_TRUE(layer.openIn(file));
    shp::SHPObject& object = *firstObject(file);
    const OrientedBoundingBox* box = object.getBoundingBox();
    ASSERT_NE(box, nullptr);
    // The half diagonal of a box with half sides 1.5, 1.5 and 0.5 is the root of 4.75, about 2.18;
    // the tolerance admits 1.68 to 2.68.
    EXPECT_NEAR(box->halfExtents.length(), std::sqrt(1.5f * 1.5f * 2 + 0.5f * 0.5f), 0.5f);
    const Vector3f c = box->worldCentre();
    // Identity view: the distance from the scene origin.
    const float identity[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
    EXPECT_FALSE(object.isWithinViewDistance(identity)) << c.length();
    // A view that moves the centre to the eye.
    const float atEye[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -c.x, -c.y, -c.z, 1 };
    EXPECT_TRUE(object.isWithinViewDistance(atEye));
    // The eye plane through the box centre: w = x - c.x is 0 there.
    const float eyePlane[16] = { 1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, -c.x, -c.y, -c.z, -c.x };
    // The centre's x, y and z come out as 0 here just as with the matrix before. Only w differs, 1
    // there and 0 here, and a w of 0 must not count as near.
    EXPECT_FALSE(object.isWithinViewDistance(eyePlane));
}

TEST_F(ShapeObjects, WithoutARendererNothingIsComputed)
{
    MemoryLayer layer(wkbLineString);
    layer.add(line({ { 600000, 5200000 }, { 600500, 5200000 } }));
    shp::SHPShapefile file;
    ASSERT_TRUE(layer.openIn(file));
    testsupport::CapturedLog log(10);
    EXPECT_EQ(firstObject(file)->getBoundingBox(), nullptr);
    // Unlike for an empty geometry, the box stays dirty, since the computation was skipped and not
    // completed.
    EXPECT_TRUE(firstObject(file)->boundingBoxDirty());
    EXPECT_NE(log.take().find("skipped - shapefile not renderable"), std::string::npos);
}

TEST(ShapeColours, HexTextsContrastAndGrey)
{
    // Channels are cut, not rounded: 0.5 times 255 is 127.5 and gives 7f. The three bytes are
    // written as one number without leading zeros, so pure blue is "#ff" and black "#0".
    struct Hex {
        float r, g, b;
        const char* text;
    } hex[] = { { 1, 0.5f, 0, "#ff7f00" }, { 0, 0, 1, "#ff" }, { 0, 0, 0, "#0" }, { 0, 1, 0.5f, "#ff7f" } };
    for (const Hex& h : hex)
        EXPECT_EQ(shp::colorToHexString(h.r, h.g, h.b), h.text);
    expectColor(shp::hexStringToColor("#00ff80"), 0, 1, 0.50196f);
    // Short texts are read as one number too, so what the writer shortened to "#ff" comes back as
    // blue. Texts without hex digits give black.
    expectColor(shp::hexStringToColor("#ff"), 0, 0, 1);
    expectColor(shp::hexStringToColor(""), 0, 0, 0);
    expectColor(shp::hexStringToColor("#"), 0, 0, 0);
    expectColor(shp::hexStringToColor("#zz"), 0, 0, 0);

    // The input's alpha passes through unchanged: red at 0.5 becomes yellow at 0.5.
    struct Contrast {
        shp::RGBA in;
        shp::RGBA out;
    } contrast[] = {
        { shp::RGBA(1, 0, 0, 0.5f), shp::RGBA(1, 1, 0, 0.5f) },
        { shp::RGBA(0.1f, 0.1f, 0.9f, 1), shp::RGBA(0, 1, 1, 1) },
        // Mid grey lies nearer the last palette entry than black or white,
        // and is darker than it: the entry itself.
        { shp::RGBA(0.5f, 0.5f, 0.5f, 1), shp::RGBA(0.082f, 0.96f, 0.31f, 1) },
        { shp::RGBA(0.1f, 0.1f, 0.1f, 1), shp::RGBA(0.5f, 0.5f, 0.5f, 1) }, // near black: its companion
        { shp::RGBA(0.6f, 0.6f, 0.6f, 1), shp::RGBA(1, 1, 1, 1) }, // far from white and darker: the entry
    };
    for (const Contrast& c : contrast) {
        const shp::RGBA r = shp::contrastColor(c.in);
        expectColor(r, c.out.x, c.out.y, c.out.z, c.out.w);
    }
    // 0.299 is the usual luma weight of red; alpha is kept.
    expectColor(shp::toGrey(shp::RGBA(1, 0, 0, 0.25f), 0, 1), 0.299f, 0.299f, 0.299f, 0.25f);
    // The foot of the perpendicular, the origin, lies within the segment, so the distance is the
    // plain height of 5.
    EXPECT_DOUBLE_EQ(shp::pointSegmentDistance(Vector3d(0, 5, 0), Vector3d(-1, 0, 0), Vector3d(1, 0, 0)), 5.0);
    // Here the foot falls beyond the end at the origin, so the distance runs to that end: the root
    // of 16 + 9 is 5, where the endless line would give 3.
    EXPECT_DOUBLE_EQ(shp::pointSegmentDistance(Vector3d(4, 3, 0), Vector3d(-1, 0, 0), Vector3d(0, 0, 0)), 5.0);
}
