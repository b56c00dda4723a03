// The refinement traversal and the frustum visitor on a flat test world:
// cells of a square of 1024 units at z = 0..10, spacing cell size / 64.

#include "engine/lod/FrustumQuadtreeVisitor.h"
#include "engine/lod/QuadtreeNode.h"
#include "foundation/PerformanceCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

unsigned counterValue(const char* name)
{
    auto* c = dynamic_cast<perf::TypedPerformanceCounter<unsigned>*>(perf::PerformanceCounter::find(name));
    return c ? c->value() : 0u;
}

// Ends the frame of the per-frame counters.
void resetCounters()
{
    perf::PerformanceCounter::takeSnapshot();
}

struct World {
    std::uint32_t maxLevel = 4;
    std::function<bool(std::uint32_t, std::uint32_t, std::uint32_t)> tileExists
        = [](std::uint32_t, std::uint32_t, std::uint32_t) { return true; };
    std::function<bool(std::uint32_t, std::uint32_t, std::uint32_t)> childExists
        = [](std::uint32_t, std::uint32_t, std::uint32_t) { return true; };
    // Boxes moved away by this much (to put them out of sight).
    std::function<float(std::uint32_t, std::uint32_t, std::uint32_t)> lift
        = [](std::uint32_t, std::uint32_t, std::uint32_t) { return 0.0f; };
};

class FlatNode : public QuadtreeNode {
public:
    FlatNode(std::uint32_t cx, std::uint32_t cy, std::uint32_t cl, const World* world)
        : QuadtreeNode(cx, cy, cl)
        , m_world(world)
    {
        const float size = 1024.0f / float(1u << level);
        const float z = world->lift(x, y, level);
        for (unsigned k = 0; k < 8; ++k) {
            const unsigned g = k >> 1;
            m_box[k] = Vector3f((x + (g & 1)) * size, (y + (g >> 1)) * size, z + ((k & 1) ? 10.0f : 0.0f));
        }
    }
    const Vector3f* getBoundingBox() override { return m_box; }
    float getWorldSampleSpacing() const override { return 1024.0f / float(1u << level) / 64.0f; }
    bool tileExists() const override { return m_world->tileExists(x, y, level); }
    bool createChild(unsigned idx) override
    {
        children[idx] = new FlatNode(2 * x + (idx & 1), 2 * y + (idx >> 1), level + 1, m_world);
        return true;
    }
    bool childExists(unsigned idx) const override
    {
        return m_world->childExists(2 * x + (idx & 1), 2 * y + (idx >> 1), level + 1);
    }
    bool hasChildren() const override { return level < m_world->maxLevel; }

private:
    const World* m_world;
    Vector3f m_box[8];
};

// Records the hooks as "kind x,y,level" lines.
class RecordingVisitor : public FrustumQuadtreeVisitor {
public:
    std::vector<std::string> events;
    std::function<bool(std::uint32_t, std::uint32_t, std::uint32_t)> refine;

    bool needsRefinement(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override
    {
        events.push_back("refine? " + at(x, y, level));
        return refine ? refine(x, y, level) : FrustumQuadtreeVisitor::needsRefinement(x, y, level, node);
    }
    void visitInnerNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override
    {
        events.push_back("inner " + at(x, y, level));
        FrustumQuadtreeVisitor::visitInnerNode(x, y, level, node);
    }
    bool visitLeafNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override
    {
        events.push_back("leaf " + at(x, y, level));
        return FrustumQuadtreeVisitor::visitLeafNode(x, y, level, node);
    }
    void visitUnconsideredNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override
    {
        events.push_back("unconsidered " + at(x, y, level));
        FrustumQuadtreeVisitor::visitUnconsideredNode(x, y, level, node);
    }
    static std::string at(std::uint32_t x, std::uint32_t y, std::uint32_t level)
    {
        return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(level);
    }
};

Camera lookingDown(const Vector3d& eye, const Vector3d& target)
{
    Camera camera;
    camera.setViewport(800, 600);
    camera.setFieldOfView(45.0);
    camera.setLookAt(eye, target, Vector3d(0, 1, 0));
    return camera;
}

std::size_t treeSize(const QuadtreeNode* node)
{
    if (!node)
        return 0;
    std::size_t n = 1;
    for (const QuadtreeNode* c : node->children)
        n += treeSize(c);
    return n;
}

TEST(QuadtreeTraversal, ChildOrderFollowsTheNearestCornersLowBits)
{
    using Order = std::array<unsigned, 4>;
    const Order expected[4] = { { 0, 2, 1, 3 }, { 1, 3, 0, 2 }, { 2, 0, 3, 1 }, { 3, 1, 2, 0 } };
    for (unsigned c = 0; c < 8; ++c)
        EXPECT_EQ(QuadtreeVisitor::childOrder(c), expected[c & 3]) << "corner " << c;
}

// Eye above and before the (0, 0) corner: the nearest box corner is the top
// of ground corner 0, corner 1, so children go 1, 3, 0, 2 (the order takes
// the corner index as it is, whatever the node kind's corner layout).
TEST(QuadtreeTraversal, CutChildOrderAndCounters)
{
    World world;
    world.maxLevel = 3;
    QuadtreeNode* root = new FlatNode(0, 0, 0, &world);
    RecordingVisitor visitor;
    visitor.camera = lookingDown(Vector3d(-50, -50, 200), Vector3d(300, 300, 0));
    visitor.pixelError = 1.0f;
    visitor.refine = [](std::uint32_t x, std::uint32_t y, std::uint32_t level) { return x == 0 && y == 0 && level < 2; };
    resetCounters();
    ASSERT_TRUE(visitor.traverse(&root));
    const std::vector<std::string> expected = { "refine? 0,0,0", "refine? 1,0,1", "leaf 1,0,1", "refine? 1,1,1",
        "leaf 1,1,1", "refine? 0,0,1", "refine? 1,0,2", "leaf 1,0,2", "refine? 1,1,2", "leaf 1,1,2", "refine? 0,0,2",
        "leaf 0,0,2", "refine? 0,1,2", "leaf 0,1,2", "inner 0,0,1", "refine? 0,1,1", "leaf 0,1,1", "inner 0,0,0" };
    EXPECT_EQ(visitor.events, expected);
    EXPECT_EQ(counterValue("Quadtree/nodes"), 2u * 9u);
    EXPECT_EQ(counterValue("Quadtree/considered"), 9u);
    EXPECT_EQ(counterValue("Quadtree/unconsidered"), 0u);
    EXPECT_EQ(counterValue("Quadtree/allocated"), 8u);
    EXPECT_EQ(treeSize(root), 9u);
    EXPECT_TRUE(root->isInner);
    EXPECT_FALSE(root->isLeaf);
    EXPECT_TRUE(root->children[0]->children[3]->isLeaf);
    EXPECT_EQ(root->nearestCorner, 1u);

    // The next pass keeps the nodes: nothing allocated.
    resetCounters();
    visitor.events.clear();
    ASSERT_TRUE(visitor.traverse(&root));
    EXPECT_EQ(counterValue("Quadtree/allocated"), 0u);

    // Stopping refinement deletes the whole subtree in the same pass.
    resetCounters();
    visitor.refine = [](std::uint32_t, std::uint32_t, std::uint32_t) { return false; };
    ASSERT_TRUE(visitor.traverse(&root));
    EXPECT_EQ(treeSize(root), 1u);
    EXPECT_EQ(counterValue("Quadtree/deleted"), 8u);
    delete root;
}

// The eye beyond the far corner turns the order round.
TEST(QuadtreeTraversal, NearestCornerThreeVisitsChildThreeFirst)
{
    World world;
    world.maxLevel = 1;
    QuadtreeNode* root = new FlatNode(0, 0, 0, &world);
    RecordingVisitor visitor;
    visitor.camera = lookingDown(Vector3d(1100, 1100, 300), Vector3d(500, 500, 0));
    visitor.refine = [](std::uint32_t, std::uint32_t, std::uint32_t level) { return level == 0; };
    ASSERT_TRUE(visitor.traverse(&root));
    EXPECT_EQ(root->nearestCorner & 6, 6u); // ground corner 3
    const std::vector<std::string> expected
        = { "refine? 0,0,0", "leaf 1,1,1", "leaf 1,0,1", "leaf 0,1,1", "leaf 0,0,1", "inner 0,0,0" };
    EXPECT_EQ(visitor.events, expected);
    delete root;
}

TEST(QuadtreeTraversal, NodeWithoutDatasetChildrenIsALeafWithoutAskingTheCriterion)
{
    World world;
    world.maxLevel = 0;
    QuadtreeNode* root = new FlatNode(0, 0, 0, &world);
    RecordingVisitor visitor;
    visitor.camera = lookingDown(Vector3d(500, 500, 20), Vector3d(500, 510, 0));
    ASSERT_TRUE(visitor.traverse(&root));
    EXPECT_EQ(visitor.events, std::vector<std::string> { "leaf 0,0,0" });
    delete root;
}

// Children that are all culled: the parent ends unconsidered, keeps them,
// stays counted as considered and is not counted as unconsidered.
TEST(QuadtreeTraversal, RefinedNodeWithoutVisitedChildEndsUnconsidered)
{
    World world;
    world.maxLevel = 2;
    world.lift = [](std::uint32_t, std::uint32_t, std::uint32_t level) { return level == 1 ? 1e7f : 0.0f; };
    QuadtreeNode* root = new FlatNode(0, 0, 0, &world);
    RecordingVisitor visitor;
    visitor.camera = lookingDown(Vector3d(500, 500, 900), Vector3d(500, 510, 0));
    visitor.refine = [](std::uint32_t, std::uint32_t, std::uint32_t) { return true; };
    resetCounters();
    ASSERT_TRUE(visitor.traverse(&root));
    EXPECT_EQ(visitor.events, (std::vector<std::string> { "refine? 0,0,0", "unconsidered 1,0,1", "unconsidered 1,1,1",
                                  "unconsidered 0,0,1", "unconsidered 0,1,1", "unconsidered 0,0,0" }));
    EXPECT_EQ(treeSize(root), 5u);
    EXPECT_EQ(counterValue("Quadtree/considered"), 1u);
    EXPECT_EQ(counterValue("Quadtree/unconsidered"), 4u);
    EXPECT_EQ(counterValue("Quadtree/nodes"), 10u);
    EXPECT_FALSE(root->isInner || root->isLeaf);
    delete root;
}

// Tiles that do not exist and children that do not exist.
TEST(QuadtreeTraversal, MissingTilesAndChildren)
{
    World world;
    world.maxLevel = 1;
    world.tileExists = [](std::uint32_t x, std::uint32_t, std::uint32_t level) { return !(level == 1 && x == 1); };
    world.childExists = [](std::uint32_t, std::uint32_t y, std::uint32_t) { return y == 0; };
    QuadtreeNode* root = new FlatNode(0, 0, 0, &world);
    RecordingVisitor visitor;
    visitor.camera = lookingDown(Vector3d(-50, -50, 200), Vector3d(300, 300, 0));
    visitor.refine = [](std::uint32_t, std::uint32_t, std::uint32_t level) { return level == 0; };
    resetCounters();
    ASSERT_TRUE(visitor.traverse(&root));
    EXPECT_EQ(visitor.events,
        (std::vector<std::string> { "refine? 0,0,0", "unconsidered 1,0,1", "leaf 0,0,1", "inner 0,0,0" }));
    EXPECT_EQ(counterValue("Quadtree/considered"), 2u);
    EXPECT_EQ(counterValue("Quadtree/unconsidered"), 1u);
    EXPECT_EQ(counterValue("Quadtree/allocated"), 2u);
    EXPECT_EQ(counterValue("Quadtree/nodes"), 6u);
    delete root;
}

// ---- the frustum visitor ----

TEST(FrustumQuadtreeVisitor, ScreenSpaceCriterionAtItsThreshold)
{
    World world;
    FlatNode node(0, 0, 2, &world); // spacing 4
    FrustumQuadtreeVisitor visitor;
    visitor.camera = lookingDown(Vector3d(0, 0, 1000), Vector3d(0, 1, 0));
    visitor.pixelError = 2.0f;
    ASSERT_TRUE(visitor.begin());
    float px, py;
    visitor.camera.getPixelsPerUnitF(px, py, 1.0f);
    const float ppu = std::max(px, py);
    EXPECT_EQ(visitor.pixelsPerUnit(), ppu);
    const float threshold = 4.0f * ppu / 2.0f;
    struct Case {
        float distance;
        bool refined;
    } cases[] = { { threshold, false }, { std::nextafter(threshold, 0.0f), true }, { 2 * threshold, false },
        { -1.0f, true } };
    for (const Case& c : cases) {
        node.distance = c.distance;
        EXPECT_EQ(visitor.needsRefinement(0, 0, 2, &node), c.refined) << c.distance;
    }
    // Never below the minimum sample spacing, however near.
    visitor.minSampleSpacing = 4.0f;
    node.distance = 0.001f;
    EXPECT_FALSE(visitor.needsRefinement(0, 0, 2, &node));
}

// Orthographic: the distance does not count; a level is refined or not.
TEST(FrustumQuadtreeVisitor, OrthographicCriterionIgnoresDistance)
{
    World world;
    FrustumQuadtreeVisitor visitor;
    visitor.camera = lookingDown(Vector3d(0, 0, 1000), Vector3d(0, 1, 0));
    visitor.camera.setOrthoHeight(600.0); // one pixel per unit
    visitor.pixelError = 2.0f;
    ASSERT_TRUE(visitor.begin());
    for (std::uint32_t level = 0; level < 6; ++level) {
        FlatNode node(0, 0, level, &world);
        const bool expected = node.getWorldSampleSpacing() * visitor.pixelsPerUnit() >= 2.0f;
        for (float distance : { 1.0f, 1e6f }) {
            node.distance = distance;
            EXPECT_EQ(visitor.needsRefinement(0, 0, level, &node), expected) << level;
        }
    }
}

// A box wholly inside the side planes clears the mask of its depth; the
// children get the cleared mask and are not tested again (an out-of-sight
// child then still counts as visible).
TEST(FrustumQuadtreeVisitor, PlaneMasksPerDepth)
{
    World world;
    FrustumQuadtreeVisitor visitor;
    visitor.camera = lookingDown(Vector3d(512, 512, 5000), Vector3d(512, 513, 0));
    ASSERT_TRUE(visitor.begin());
    EXPECT_EQ(visitor.planeMask(0), 15u);
    FlatNode root(0, 0, 0, &world);
    ASSERT_TRUE(visitor.consider(0, 0, 0, &root));
    EXPECT_EQ(visitor.planeMask(0), 0u);
    visitor.preChild(0, 0, 0, &root, 0);
    EXPECT_EQ(visitor.planeMask(1), 0u);
    World far;
    far.lift = [](std::uint32_t, std::uint32_t, std::uint32_t) { return 1e8f; };
    FlatNode hidden(0, 0, 1, &far);
    EXPECT_TRUE(visitor.consider(0, 0, 1, &hidden));

    // Seen from near, the root cuts some side planes: those bits stay.
    visitor.camera = lookingDown(Vector3d(100, 100, 300), Vector3d(100, 101, 0));
    ASSERT_TRUE(visitor.begin());
    ASSERT_TRUE(visitor.consider(0, 0, 0, &root));
    const unsigned rootMask = visitor.planeMask(0);
    EXPECT_NE(rootMask, 0u);
    EXPECT_EQ(rootMask & ~15u, 0u);
    visitor.preChild(0, 0, 0, &root, 3);
    EXPECT_EQ(visitor.planeMask(1), rootMask);
    FlatNode farChild(1, 1, 1, &far);
    EXPECT_FALSE(visitor.consider(1, 1, 1, &farChild));
}

TEST(FrustumQuadtreeVisitor, DistanceAndNearestCornerAndDepthRange)
{
    World world;
    FrustumQuadtreeVisitor visitor;
    visitor.camera = lookingDown(Vector3d(2000, 512, 100), Vector3d(0, 512, 100));
    ASSERT_TRUE(visitor.begin());
    EXPECT_EQ(visitor.nearDepth, 3.4028235e38f);
    EXPECT_EQ(visitor.farDepth, -3.4028235e38f);
    EXPECT_EQ(visitor.camera.getNear(), 1.0);
    FlatNode root(0, 0, 0, &world);
    visitor.consider(0, 0, 0, &root);
    EXPECT_FLOAT_EQ(root.distance, 2000.0f - 1024.0f);
    EXPECT_EQ(root.nearestCorner, 2u); // ground corner 1 (x side), bottom; the top ties and comes later
    visitor.visitLeafNode(0, 0, 0, &root);
    EXPECT_FLOAT_EQ(visitor.nearDepth, 976.0f);
    EXPECT_FLOAT_EQ(visitor.farDepth, 2000.0f);
    EXPECT_TRUE(root.isLeaf);
    EXPECT_FALSE(root.isInner);
}

// The nearest and the farthest corner, the first of equal ones, seen from
// along each axis and from slanted eyes: the node's distance and nearest
// corner, and the depth range of the leaf from the far corner.
TEST(FrustumQuadtreeVisitor, NearestAndFarthestCornerAreTheFirstOfEqualOnes)
{
    World world;
    const Vector3d centre(512, 512, 5);
    // Along x, ties between the four corners of a face; from y (slightly
    // raised, the camera's up being y), between pairs.
    const Vector3d eyes[] = { { 3000, 512, 5 }, { -3000, 512, 5 }, { 512, 3000, 600 }, { 512, -3000, 600 },
        { 512, 512.5, 3000 }, { 512, 512.5, -3000 }, { 3000, 2500, 900 }, { -2000, 2600, -700 },
        { 2500, -3000, 40 } };
    for (const Vector3d& eye : eyes) {
        FrustumQuadtreeVisitor visitor;
        visitor.camera = lookingDown(eye, centre);
        ASSERT_TRUE(visitor.begin());
        FlatNode node(0, 0, 0, &world);
        visitor.consider(0, 0, 0, &node);
        // The corners' depths as the visitor measures them, in float.
        const Vector3d view = visitor.camera.getViewDirection().normalized();
        const Vector3f direction(float(view.x), float(view.y), float(view.z));
        const float offset = float(view.dot(visitor.camera.getEyePosition()));
        const Vector3f* box = node.getBoundingBox();
        unsigned nearest = 0, farthest = 0;
        for (unsigned k = 1; k < 8; ++k) {
            const float depth = direction.dot(box[k]) - offset;
            if (depth < direction.dot(box[nearest]) - offset)
                nearest = k;
            if (depth > direction.dot(box[farthest]) - offset)
                farthest = k;
        }
        EXPECT_EQ(node.nearestCorner, nearest) << eye.x << " " << eye.y << " " << eye.z;
        EXPECT_EQ(node.distance, direction.dot(box[nearest]) - offset);
        visitor.visitLeafNode(0, 0, 0, &node);
        auto depthOf = [&](unsigned k) {
            return float((Vector3d(box[k].x, box[k].y, box[k].z) - visitor.camera.getEyePosition()).dot(view));
        };
        EXPECT_EQ(visitor.nearDepth, depthOf(nearest));
        EXPECT_EQ(visitor.farDepth, depthOf(farthest));
    }
}

// In stereo a box seen by the right eye only is visible; the masks below it
// keep the planes neither eye cleared.
// The pass's depth range is that of every corner of every leaf it keeps,
// measured in double, whatever corners the single-precision culling picked.
TEST(FrustumQuadtreeVisitor, DepthRangeCoversEveryCornerOfTheKeptLeaves)
{
    struct Case {
        Vector3d eye, target;
    };
    const Case cases[] = {
        { Vector3d(2000, 512, 100), Vector3d(0, 512, 100) },
        { Vector3d(-50, -50, 200), Vector3d(300, 300, 0) },
        { Vector3d(512, 512, 3000), Vector3d(520, 530, 0) },
        { Vector3d(1100, -300, 40), Vector3d(400, 700, 5) },
    };
    for (const Case& c : cases) {
        World world;
        QuadtreeNode* root = new FlatNode(0, 0, 0, &world);
        RecordingVisitor visitor;
        visitor.camera = lookingDown(c.eye, c.target);
        visitor.pixelError = 4.0f;
        ASSERT_TRUE(visitor.traverse(&root));
        const Vector3d eye = visitor.camera.getEyePosition();
        const Vector3d direction = visitor.camera.getViewDirection().normalized();
        double nearest = 1e300, farthest = -1e300;
        unsigned leaves = 0;
        std::function<void(QuadtreeNode*)> collect = [&](QuadtreeNode* node) {
            if (!node)
                return;
            if (node->isLeaf) {
                ++leaves;
                const Vector3f* box = node->getBoundingBox();
                for (unsigned k = 0; k < 8; ++k) {
                    const double depth = (Vector3d(box[k].x, box[k].y, box[k].z) - eye).dot(direction);
                    nearest = std::min(nearest, depth);
                    farthest = std::max(farthest, depth);
                }
            }
            for (QuadtreeNode* child : node->children)
                collect(child);
        };
        collect(root);
        ASSERT_GT(leaves, 0u) << c.eye.x;
        EXPECT_NEAR(visitor.nearDepth, nearest, 1e-3 * std::fabs(nearest) + 1e-3) << c.eye.x << " " << leaves;
        EXPECT_NEAR(visitor.farDepth, farthest, 1e-3 * std::fabs(farthest) + 1e-3) << c.eye.x << " " << leaves;
        delete root;
    }

    // A leaf visited without being considered just before counts with all
    // its corners, not with the corners found for the node considered last.
    World world;
    FrustumQuadtreeVisitor visitor;
    visitor.camera = lookingDown(Vector3d(2000, 512, 100), Vector3d(0, 512, 100));
    ASSERT_TRUE(visitor.begin());
    FlatNode considered(0, 0, 1, &world);
    FlatNode other(1, 1, 1, &world);
    visitor.consider(0, 0, 1, &considered);
    visitor.visitLeafNode(1, 1, 1, &other);
    EXPECT_FLOAT_EQ(visitor.nearDepth, 2000.0f - 1024.0f);
    EXPECT_FLOAT_EQ(visitor.farDepth, 2000.0f - 512.0f);
}

TEST(FrustumQuadtreeVisitor, StereoCullingUsesEitherEye)
{
    World world;
    FrustumQuadtreeVisitor visitor;
    visitor.camera = lookingDown(Vector3d(0, 0, 1000), Vector3d(0, 0.001, 0));
    visitor.stereo = true;
    visitor.eyeSeparation = 2000.0f;
    visitor.focalLength = 1e6f; // nearly parallel eyes
    ASSERT_TRUE(visitor.begin());
    EXPECT_EQ(visitor.rightCamera.getEyeOffset(), 1000.0);
    EXPECT_EQ(visitor.leftCamera.getEyeOffset(), -1000.0);
    // A small box to the right, outside the mono view's and the left eye's frustum.
    struct Small : FlatNode {
        using FlatNode::FlatNode;
        Vector3f box[8];
        const Vector3f* getBoundingBox() override { return box; }
    } node(0, 0, 6, &world);
    for (unsigned k = 0; k < 8; ++k)
        node.box[k] = Vector3f(1400.0f + (k & 1) * 10.0f, (k & 2) * 5.0f, (k & 4) * 2.5f);
    unsigned mono = 15, left = 15, rightMask = 15;
    ASSERT_FALSE(boxInFrustum(node.box, visitor.camera, mono));
    ASSERT_FALSE(boxInFrustum(node.box, visitor.leftCamera, left));
    ASSERT_TRUE(boxInFrustum(node.box, visitor.rightCamera, rightMask));
    EXPECT_TRUE(visitor.consider(0, 0, 0, &node));
    EXPECT_EQ(visitor.planeMask(0), 15u & rightMask);
}

} // namespace
