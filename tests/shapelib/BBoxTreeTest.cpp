// The box tree over the objects of a shapefile: where the splits fall and
// which objects each child holds, what a query hands out for a camera, and
// the tree a renderable shapefile keeps for its passes (objects without a
// box handed out always, the depth bounded).

#include "engine/gl/Camera.h"
#include "shapelib/SHPBBoxTree.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPShapefile.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "tests/config/IniScope.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include "config/IniParameter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace shapetest;

namespace {

OrientedBoundingBox box(Vector3f centre, Vector3f half)
{
    OrientedBoundingBox b;
    b.centre = centre;
    b.setExtents(half * 2.0f);
    return b;
}

// Stand-ins for objects: the tree only hands the pointers to its access,
// which answers from these tables.
class FakeObjects : public shp::SHPBBoxTree::ObjectAccess {
public:
    explicit FakeObjects(std::size_t n)
        : m_storage(n)
    {
    }
    shp::SHPObject* at(std::size_t i) { return reinterpret_cast<shp::SHPObject*>(&m_storage[i]); }
    std::vector<shp::SHPObject*> all()
    {
        std::vector<shp::SHPObject*> out;
        for (std::size_t i = 0; i < m_storage.size(); ++i)
            out.push_back(at(i));
        return out;
    }
    void setBox(std::size_t i, const OrientedBoundingBox& b) { boxes[at(i)] = b; }
    bool isEnabled(shp::SHPObject* object) const override { return object && !disabled.count(object); }
    const OrientedBoundingBox* boundingBox(shp::SHPObject* object) const override
    {
        auto found = boxes.find(object);
        return found == boxes.end() ? nullptr : &found->second;
    }
    std::map<shp::SHPObject*, OrientedBoundingBox> boxes;
    std::set<shp::SHPObject*> disabled;

private:
    struct Slot {
        char byte;
    };
    std::vector<Slot> m_storage;
};

// The (index, straddling) pairs of a node's entries.
std::vector<std::pair<int, bool>> entriesOf(const shp::SHPBBoxTreeNode* node)
{
    std::vector<std::pair<int, bool>> out;
    if (node)
        for (const auto& e : node->entries())
            out.emplace_back(e.index, e.straddling);
    return out;
}

using Entries = std::vector<std::pair<int, bool>>;

// A camera at (0, 0, height) looking straight down at the origin, y up in
// the picture.
Camera lookingDown(double height, double x = 0.0)
{
    Camera camera;
    camera.setViewport(200, 200);
    camera.setNearFar(1, 100000);
    camera.setLookAt(Vector3d(x, 0, height), Vector3d(x, 0, 0), Vector3d(0, 1, 0));
    camera.update();
    return camera;
}

} // namespace

TEST(BBoxTree, SplitsAtTheMedianOfTheCentresAlongTheLongestAxis)
{
    // Objects along x (centre, half extent in x; 1 in y and z) in a root
    // box as wide as they are, unless a case gives its own root box.
    struct Object {
        float c;
        float half;
        float y = 0.0f;
    };
    struct Case {
        const char* what;
        std::vector<Object> objects;
        std::optional<OrientedBoundingBox> root;
        unsigned depth;
        std::function<void(const shp::SHPBBoxTree&)> check;
    };
    const Case cases[] = {
        { "depth 0 builds no split", { { 0, 1 }, { 10, 1 }, { 20, 1 } }, std::nullopt, 0,
            [](const shp::SHPBBoxTree& t) {
                EXPECT_TRUE(t.root().isLeaf());
                EXPECT_EQ(t.root().entries().size(), 3u);
            } },
        { "one entry stays a leaf", { { 5, 1 } }, std::nullopt, 3,
            [](const shp::SHPBBoxTree& t) {
                EXPECT_TRUE(t.root().isLeaf());
                EXPECT_EQ(entriesOf(&t.root()), (Entries { { 0, false } }));
            } },
        { "centres 0, 10, 20 split at 10, the middle one copied left", { { 0, 1 }, { 10, 1 }, { 20, 1 } },
            std::nullopt, 1,
            [](const shp::SHPBBoxTree& t) {
                ASSERT_FALSE(t.root().isLeaf());
                const auto& l = t.root().left()->box();
                const auto& r = t.root().right()->box();
                EXPECT_FLOAT_EQ(l.centre.x + l.halfExtents.x, 10.0f);
                EXPECT_FLOAT_EQ(r.centre.x - r.halfExtents.x, 10.0f);
                EXPECT_EQ(entriesOf(t.root().left()), (Entries { { 0, false }, { 1, true } }));
                EXPECT_EQ(entriesOf(t.root().right()), (Entries { { 1, false }, { 2, false } }));
                EXPECT_EQ(t.root().entries().size(), 3u) << "a split node keeps its entries";
            } },
        { "centres 0 to 30 split at 15", { { 30, 1 }, { 0, 1 }, { 20, 1 }, { 10, 1 } }, std::nullopt, 1,
            [](const shp::SHPBBoxTree& t) {
                ASSERT_FALSE(t.root().isLeaf());
                const auto& l = t.root().left()->box();
                EXPECT_FLOAT_EQ(l.centre.x + l.halfExtents.x, 15.0f);
                EXPECT_EQ(entriesOf(t.root().left()), (Entries { { 1, false }, { 3, false } }));
                EXPECT_EQ(entriesOf(t.root().right()), (Entries { { 2, false }, { 0, false } }));
            } },
        { "hi = s stays left, lo = s is copied left", { { 0, 5 }, { 10, 5 } }, std::nullopt, 1,
            [](const shp::SHPBBoxTree& t) {
                ASSERT_FALSE(t.root().isLeaf());
                EXPECT_EQ(entriesOf(t.root().left()), (Entries { { 0, false }, { 1, true } }));
                EXPECT_EQ(entriesOf(t.root().right()), (Entries { { 1, false } }));
            } },
        { "equal x and y extents split on x", { { -5, 1, 5 }, { 5, 1, -5 } },
            box(Vector3f(0, 0, 0), Vector3f(10, 10, 1)), 1,
            [](const shp::SHPBBoxTree& t) {
                ASSERT_FALSE(t.root().isLeaf());
                const auto& l = t.root().left()->box();
                EXPECT_FLOAT_EQ(l.halfExtents.x, 5.0f);
                EXPECT_FLOAT_EQ(l.halfExtents.y, 10.0f);
                EXPECT_EQ(entriesOf(t.root().left()), (Entries { { 0, false } }));
            } },
        // The root splits at 0 (S's centre goes right), the right child at
        // 2.5 (S home on the left, reaching over into the right), and the
        // right one's right child at 5: its left child then holds two
        // copies of objects living elsewhere, and is not split again.
        { "a node of straddling entries only stays a leaf", { { -5, 0.5f }, { 0, 3 }, { 5, 0.5f } },
            box(Vector3f(5, 0, 0), Vector3f(15, 1, 1)), 4,
            [](const shp::SHPBBoxTree& t) {
                const shp::SHPBBoxTreeNode* rr = t.root().right() ? t.root().right()->right() : nullptr;
                ASSERT_NE(rr, nullptr);
                ASSERT_NE(rr->left(), nullptr);
                EXPECT_EQ(entriesOf(rr->left()), (Entries { { 2, true }, { 1, true } }));
                EXPECT_TRUE(rr->left()->isLeaf());
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto access = std::make_unique<FakeObjects>(c.objects.size());
        float lo = std::numeric_limits<float>::max(), hi = -lo;
        for (std::size_t i = 0; i < c.objects.size(); ++i) {
            const Object& o = c.objects[i];
            access->setBox(i, box(Vector3f(o.c, o.y, 0), Vector3f(o.half, 1, 1)));
            lo = std::min(lo, o.c - o.half);
            hi = std::max(hi, o.c + o.half);
        }
        const std::vector<shp::SHPObject*> objects = access->all();
        shp::SHPBBoxTree tree(std::move(access));
        const OrientedBoundingBox root = c.root ? *c.root : box(Vector3f((lo + hi) / 2, 0, 0), Vector3f((hi - lo) / 2, 1, 1));
        tree.rebuild(objects, root, c.depth);
        c.check(tree);
    }
}

TEST(BBoxTree, DepthIsBounded)
{
    // 2^17 objects would split 17 times; the tree stops at its bound.
    const std::size_t n = std::size_t(1) << 17;
    auto access = std::make_unique<FakeObjects>(n);
    for (std::size_t i = 0; i < n; ++i)
        access->setBox(i, box(Vector3f(float(i), 0, 0), Vector3f(0.25f, 0.25f, 0.25f)));
    const std::vector<shp::SHPObject*> objects = access->all();
    shp::SHPBBoxTree tree(std::move(access));
    tree.rebuild(objects, box(Vector3f(float(n) / 2, 0, 0), Vector3f(float(n) / 2 + 1, 1, 1)), 40);
    unsigned levels = 0;
    for (const shp::SHPBBoxTreeNode* node = &tree.root(); node->left(); node = node->left())
        ++levels;
    EXPECT_EQ(levels, shp::SHPBBoxTree::kMaxDepth);
}

TEST(BBoxTree, QueryHandsOutTheObjectsOfTheNodesInView)
{
    // Eleven small objects from x = -5000 to 5000, one disabled, one
    // without a box and one with a box that is not finite.
    const std::size_t n = 14;
    auto access = std::make_unique<FakeObjects>(n);
    FakeObjects* fake = access.get();
    for (std::size_t i = 0; i < 11; ++i)
        fake->setBox(i, box(Vector3f(-5000.0f + 1000.0f * float(i), 0, 0), Vector3f(1, 1, 1)));
    fake->disabled.insert(fake->at(11));
    fake->setBox(11, box(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
    // 12: no box (a polygon); 13: an infinite box.
    fake->setBox(13, box(Vector3f(std::numeric_limits<float>::infinity(), 0, 0), Vector3f(1, 1, 1)));
    const std::vector<shp::SHPObject*> objects = fake->all();
    shp::SHPBBoxTree tree(std::move(access));
    tree.rebuild(objects, box(Vector3f(0, 0, 0), Vector3f(5001, 1, 1)), 3);
    EXPECT_EQ(tree.root().entries().size(), 13u) << "the disabled object is not in the tree";
    EXPECT_EQ(tree.unboxedObjects(), 2u);
    auto indicesOf = [&objects](const std::vector<shp::SHPObject*>& found) {
        std::vector<int> out;
        for (shp::SHPObject* o : found)
            out.push_back(int(std::find(objects.begin(), objects.end(), o) - objects.begin()));
        return out;
    };

    std::vector<shp::SHPObject*> found;
    // High above: the root lies inside all four side planes; everything is
    // handed out without testing a child.
    tree.query(lookingDown(90000), found);
    EXPECT_EQ(indicesOf(found), (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13 }));
    EXPECT_EQ(tree.testedNodes(), 1u);

    // Low over the middle: the leaves around x = 0 only, and those without a box.
    tree.query(lookingDown(500), found);
    const std::vector<int> near = indicesOf(found);
    EXPECT_TRUE(std::count(near.begin(), near.end(), 5)) << "the object under the camera";
    EXPECT_FALSE(std::count(near.begin(), near.end(), 0));
    EXPECT_FALSE(std::count(near.begin(), near.end(), 10));
    EXPECT_TRUE(std::count(near.begin(), near.end(), 12));
    EXPECT_TRUE(std::count(near.begin(), near.end(), 13));
    EXPECT_FALSE(std::count(near.begin(), near.end(), 11));
    EXPECT_GT(tree.testedNodes(), 1u);

    // Over empty ground far away: only those without a box.
    tree.query(lookingDown(500, 90000), found);
    EXPECT_EQ(indicesOf(found), (std::vector<int> { 12, 13 }));

    // Disabled after the rebuild: still handed out, for the caller's tests.
    fake->disabled.insert(fake->at(0));
    tree.query(lookingDown(500, 90000), found);
    EXPECT_EQ(indicesOf(found), (std::vector<int> { 0, 12, 13 }));

    // The boxes tested are collected for the debug view, in test order.
    std::vector<OrientedBoundingBox> tested;
    tree.query(lookingDown(500), found, &tested);
    EXPECT_EQ(tested.size(), tree.testedNodes());
    ASSERT_FALSE(tested.empty());
    EXPECT_FLOAT_EQ(tested.front().halfExtents.x, 5001.0f) << "the root first";
}

TEST(BBoxTree, NonFiniteRootBoxHandsOutEverything)
{
    auto access = std::make_unique<FakeObjects>(3);
    for (std::size_t i = 0; i < 3; ++i)
        access->setBox(i, box(Vector3f(float(i) * 10, 0, 0), Vector3f(1, 1, 1)));
    const std::vector<shp::SHPObject*> objects = access->all();
    shp::SHPBBoxTree tree(std::move(access));
    tree.rebuild(objects, box(Vector3f(std::nanf(""), 0, 0), Vector3f(20, 1, 1)), 3);
    EXPECT_TRUE(tree.root().isLeaf());
    std::vector<shp::SHPObject*> found;
    tree.query(lookingDown(500, 90000), found);
    EXPECT_EQ(found, objects);
}

// ---- the tree of a shapefile ----

class ShapefileTree : public testing::Test {
protected:
    void SetUp() override
    {
        const float position[3] = { 46.94f, 10.31f, 0.0f };
        const float identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
        renderer.setReferenceFrame(position, identity, false);
    }
    configtest::IniScope ini;
    shp::SHPShapefileRenderer renderer;
};

TEST_F(ShapefileTree, PassesVisitTheObjectsInViewAndAlwaysThoseWithoutABox)
{
    // Points in a row 10 km long and a polygon (which has no box) at the
    // far end: with a tree a camera over one end draws that end and the
    // polygon; the points at the other end are not even tested.
    MemoryLayer points(wkbPoint25D, { { "DISTANCE", OFTReal } });
    for (int i = 0; i < 20; ++i)
        points.add(point(590000 + 500.0 * i, 5195000, 15000), { { "DISTANCE", "-1" } });
    auto* file = new shp::SHPRenderableShapefile(&renderer); // the renderer deletes it
    ASSERT_TRUE(points.openIn(*file));
    auto* polygon = new OGRPolygon();
    auto* ring = new OGRLinearRing();
    ring->addPoint(599000, 5195000);
    ring->addPoint(599100, 5195000);
    ring->addPoint(599100, 5195100);
    ring->addPoint(599000, 5195000);
    polygon->addRingDirectly(ring);
    OGRFeature* feature = OGRFeature::CreateFeature(file->layer()->GetLayerDefn());
    feature->SetGeometryDirectly(polygon);
    feature->SetFID(1000);
    shp::SHPObject* area = shp::createShapeObject(file, feature);
    ASSERT_NE(area, nullptr);
    for (const auto& entry : file->objects())
        entry.second->setVisible(true);

    // Above the first point, looking down.
    const Vector3d origin = shp::SHPShapefileRenderer::sceneOrigin();
    shp::SHPObject* first = file->objects().begin()->second;
    ASSERT_NE(first->getBoundingBox(), nullptr);
    const Vector3f centre = first->getBoundingBox()->worldCentre();
    const Vector3d below(centre.x, centre.y, centre.z);
    Camera camera;
    camera.setViewport(200, 200);
    camera.setNearFar(10, 100000);
    const Vector3d up = (below + origin).normalized();
    camera.setLookAt(below + up * 2000.0, below, Vector3d(0, 0, 1).cross(up).normalized());
    camera.update();
    float modelView[16];
    for (int i = 0; i < 16; ++i)
        modelView[i] = float(camera.getViewMatrix().m[i]);

    std::vector<shp::SHPObject*> flat, treed;
    file->collectVisibleObjects(camera, modelView, flat);
    file->setBBoxTreeDepth(3);
    file->collectVisibleObjects(camera, modelView, treed);
    ASSERT_NE(file->bboxTree(), nullptr);
    EXPECT_EQ(file->bboxTree()->unboxedObjects(), 1u) << "the polygon";
    EXPECT_EQ(treed, flat) << "the tree finds what testing every object finds";
    EXPECT_TRUE(std::count(treed.begin(), treed.end(), first));
    EXPECT_TRUE(std::count(treed.begin(), treed.end(), area));
    EXPECT_LT(treed.size(), file->objectCount());
    EXPECT_GT(file->bboxTree()->testedNodes(), 1u);

    // A disabled object leaves the tree at the next rebuild; one enabled
    // again comes back.
    shp::SHPObject* second = std::next(file->objects().begin())->second;
    ASSERT_TRUE(std::count(treed.begin(), treed.end(), second));
    second->setActive(false);
    file->setBBoxTreeDepth(2);
    file->collectVisibleObjects(camera, modelView, treed);
    EXPECT_FALSE(std::count(treed.begin(), treed.end(), second));
    second->setActive(true);
    file->collectVisibleObjects(camera, modelView, treed);
    EXPECT_TRUE(std::count(treed.begin(), treed.end(), second));

    // Forced rendering bypasses the tree: everything is drawn.
    file->setForceRender(true);
    file->collectVisibleObjects(camera, modelView, treed);
    EXPECT_EQ(treed.size(), file->objectCount());
    file->setForceRender(false);

    // Depth 0: no tree.
    file->setBBoxTreeDepth(0);
    file->collectVisibleObjects(camera, modelView, treed);
    EXPECT_EQ(file->bboxTree(), nullptr);
}

TEST_F(ShapefileTree, ConfiguredDepthIsBounded)
{
    // SHAPEFILE_BBOX_DEPTH as the shell reads it: 40, and -1 (which reads
    // as the largest unsigned number), are both held to the tree's bound.
    const ini_parameters::IniParameter<unsigned> depthKey("SHAPEFILE_BBOX_DEPTH", 3u);
    shp::SHPRenderableShapefile file(nullptr);
    for (const char* text : { "40", "-1" }) {
        SCOPED_TRACE(text);
        unsigned depth = 0;
        try {
            depth = depthKey.parse(text);
        } catch (const std::exception&) {
            depth = 3u;
        }
        file.setBBoxTreeDepth(depth);
        EXPECT_EQ(file.bboxTreeDepth(), shp::SHPBBoxTree::kMaxDepth);
    }
    file.setBBoxTreeDepth(5);
    EXPECT_EQ(file.bboxTreeDepth(), 5u);
}
