// The LOD-mesh passes over a small quadtree of test cells standing in for a
// LOD-mesh dataset: the refinement pass asks for meshes only from the
// minimum level on and drops cells that project too small; the drawing pass
// fades meshes in by their projected height (the 3 pixel case) and, with
// progressive rendering, keeps drawing a parent while a child's mesh is
// missing.
#include "tests/GLTestSupport.h"

#include "engine/dataset/LODMesh.h"
#include "engine/geo/MatrixTransform.h"
#include "engine/lod/LODMeshNode.h"
#include "engine/render/LODMeshVisitor.h"
#include "engine/gl/RenderOptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

const double kTan = std::tan(22.5 * 3.14159265358979323846 / 180.0);

struct Request {
    std::uint32_t level;
    float priority;
    bool waitInFrame;
};

class RecordingMesh : public LODMesh {
public:
    void renderWithOpacity(float fade) override { fades.push_back(fade); }
    std::vector<float> fades;
};

// Cells of a square of side `size` on the ground (x from -size/2, y from
// y0), z from 0 to height, down to maxLevel. A cell holds a mesh once asked
// for when `loads` is set.
struct Tree {
    double size = 4096.0;
    double y0 = 1000.0;
    double height = 100.0;
    std::uint32_t maxLevel = 3;
    bool loads = false;
    std::vector<Request> requests;
    std::vector<std::unique_ptr<RecordingMesh>> meshes;
};

class TestCell : public LODMeshNode {
public:
    TestCell(Tree& tree, std::uint32_t x, std::uint32_t y, std::uint32_t level)
        : LODMeshNode(x, y, level, nullptr)
        , m_tree(tree)
    {
        const double cell = tree.size / double(1u << level);
        const float x0 = float(-tree.size / 2 + x * cell), x1 = float(x0 + cell);
        const float y0 = float(tree.y0 + y * cell), y1 = float(y0 + cell);
        const float z[2] = { 0.0f, float(tree.height) };
        for (int k = 0; k < 2; ++k) {
            m_box[4 * k + 0] = Vector3f(x1, y0, z[k]);
            m_box[4 * k + 1] = Vector3f(x0, y0, z[k]);
            m_box[4 * k + 2] = Vector3f(x1, y1, z[k]);
            m_box[4 * k + 3] = Vector3f(x0, y1, z[k]);
        }
        m_spacing = float(cell / 16.0);
    }
    const Vector3f* getBoundingBox() override { return m_box; }
    bool hasBoundingBox() const override { return true; }
    float getWorldSampleSpacing() const override { return m_spacing; }
    bool createChild(unsigned idx) override
    {
        children[idx] = new TestCell(m_tree, 2 * x + (idx & 1), 2 * y + (idx >> 1), level + 1);
        return true;
    }
    bool childExists(unsigned) const override { return level < m_tree.maxLevel; }
    bool hasChildren() const override { return level < m_tree.maxLevel; }

    // The test cells draw wherever they stand.
    bool tileExists() const override { return true; }
    void requestData(float priority, bool waitInFrame) override
    {
        if (m_meshSlot)
            return;
        m_tree.requests.push_back({ level, priority, waitInFrame });
        if (m_tree.loads)
            m_meshSlot = new RecordingMesh;
    }
    Transform* updateTransform() override { return &m_identity; }

    void setBox(const Vector3f box[8])
    {
        for (int i = 0; i < 8; ++i)
            m_box[i] = box[i];
    }
    void giveMesh(RecordingMesh* mesh) { m_meshSlot = mesh; }
    ~TestCell() override
    {
        delete static_cast<RecordingMesh*>(m_meshSlot);
        m_meshSlot = nullptr;
    }

private:
    Tree& m_tree;
    Vector3f m_box[8];
    float m_spacing;
    RelativeMatrixTransform m_identity;
};

// At the origin, 50 m up, looking along +y (or -y) with z up; 100 x 100
// pixels, 45 degrees high.
Camera groundCamera(double lookY = 1.0)
{
    Camera camera;
    camera.setViewport(100, 100);
    camera.setFieldOfView(45.0);
    camera.setLookAt(Vector3d(0, 0, 50), Vector3d(0, lookY, 50), Vector3d(0, 0, 1));
    return camera;
}

} // namespace

TEST(LODMeshVisitor, FadeRampsFromThePixelErrorOverTheRamp)
{
    struct Case {
        float height, error, ramp, fade;
    };
    const Case cases[] = { { 3, 1, 4, 0.5f }, { 1, 1, 4, 0.0f }, { 5, 1, 4, 1.0f }, { 12, 2, 4, 1.25f },
        { 0.5f, 1, 4, -0.125f } };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(LODMeshRenderVisitor::fade(c.height, c.error, c.ramp), c.fade) << c.height;
}

// A leaf whose box stands `pixels` high in the window, 1000 m ahead: with
// the default pixel error 1 and ramp 4 it is drawn with fade 0, 0.5 and 1
// at 1, 3 and 5 pixels.
TEST(LODMeshVisitor, MeshesFadeInByTheirProjectedHeight)
{
    testsupport::GLTestContext gl(100, 100);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    Tree tree;
    for (float pixels : { 1.0f, 3.0f, 5.0f }) {
        // Pixels per metre at 1000 m: 100 / (2 * 1000 * tan 22.5).
        const float length = float(pixels * 2000.0 * kTan / 100.0);
        Vector3f box[8];
        for (int i = 0; i < 8; ++i)
            box[i] = Vector3f((i & 1) ? -1.0f : 1.0f, 1000.0f, 50.0f + ((i & 4) ? length : 0.0f));
        QuadtreeNode* root = new TestCell(tree, 0, 0, 0);
        auto* cell = static_cast<TestCell*>(root);
        cell->setBox(box);
        cell->isLeaf = 1;
        auto* mesh = new RecordingMesh;
        cell->giveMesh(mesh);

        LODMeshRenderVisitor visitor;
        visitor.frameCamera = groundCamera();
        visitor.options.flags = RenderOptions::RENDER_LODMESHES | RenderOptions::VIEW_DEPENDENT_LODMESHES;
        EXPECT_NEAR(visitor.projectedHeight(root), pixels, 1e-3);
        visitor.traverse(&root);
        EXPECT_EQ(visitor.drawnLeaves, 1u);
        EXPECT_TRUE(visitor.cutComplete);
        ASSERT_EQ(mesh->fades.size(), 1u);
        EXPECT_NEAR(mesh->fades[0], (pixels - 1.0f) / 4.0f, 1e-3) << pixels << " pixels";

        // Without view-dependent meshes every mesh is drawn whole.
        visitor.options.flags = RenderOptions::RENDER_LODMESHES;
        visitor.traverse(&root);
        ASSERT_EQ(mesh->fades.size(), 2u);
        EXPECT_EQ(mesh->fades[1], 1.0f);
        EXPECT_EQ(visitor.drawnLeaves, 1u) << "counted per pass";
        // Without RENDER_LODMESHES nothing is drawn.
        visitor.options.flags = 0;
        visitor.traverse(&root);
        EXPECT_EQ(mesh->fades.size(), 2u);
        EXPECT_EQ(visitor.drawnLeaves, 0u);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        delete root;
    }
}

TEST(LODMeshVisitor, RequestsStartAtTheMinimumLevel)
{
    Tree tree;
    QuadtreeNode* root = new TestCell(tree, 0, 0, 0);
    LODMeshVisitor visitor;
    EXPECT_EQ(visitor.minimumLevel, 4) << "the default";
    visitor.minimumLevel = 2;
    visitor.camera = groundCamera();
    visitor.pixelError = 1.0f;
    visitor.traverse(&root);
    ASSERT_FALSE(tree.requests.empty());
    bool deepest = false;
    for (const Request& r : tree.requests) {
        EXPECT_GE(r.level, 2u);
        EXPECT_TRUE(r.waitInFrame);
        EXPECT_FLOAT_EQ(r.priority, 1.0f) << "no dataset";
        deepest |= r.level == 3;
    }
    EXPECT_TRUE(deepest);
    EXPECT_TRUE(root->isInner);

    // Looking away: the coarse levels are still refined (not culled), and
    // still ask for nothing.
    tree.requests.clear();
    visitor.camera = groundCamera(-1.0);
    visitor.traverse(&root);
    EXPECT_TRUE(root->hasAnyChild());
    EXPECT_TRUE(root->children[0]->hasAnyChild());
    for (const Request& r : tree.requests)
        EXPECT_GE(r.level, 2u);
    delete root;
}

TEST(LODMeshVisitor, CellsProjectingTooSmallAreDroppedAndNotRequested)
{
    Tree tree;
    QuadtreeNode* root = new TestCell(tree, 0, 0, 0);
    LODMeshVisitor visitor;
    visitor.minimumLevel = 1;
    visitor.camera = groundCamera();
    visitor.viewDependent = true;
    // 100 m high cells at more than 1000 m never reach 50 pixels.
    visitor.meshPixelError = 50.0f;
    visitor.traverse(&root);
    EXPECT_TRUE(tree.requests.empty());
    EXPECT_FALSE(root->isInner);

    // With a pixel error they reach, the same cells are kept and asked for.
    visitor.meshPixelError = 1.0f;
    visitor.traverse(&root);
    EXPECT_FALSE(tree.requests.empty());
    delete root;
}

TEST(LODMeshVisitor, ProgressiveRenderingDrawsTheParentWhileAChildMeshIsMissing)
{
    Tree tree;
    LODMeshRenderVisitor visitor;
    visitor.minimumLevel = 2;
    visitor.options.flags = RenderOptions::PROGRESSIVE_RENDERING;
    for (std::uint32_t level : { 1u, 2u }) {
        TestCell parent(tree, 0, 0, level);
        parent.isInner = 1;
        parent.createChild(0);
        parent.createChild(1);
        parent.children[0]->isLeaf = 1;
        parent.children[1]->isLeaf = 1;
        static_cast<TestCell*>(parent.children[0])->giveMesh(new RecordingMesh);
        // One marked child without its mesh: below the minimum level the
        // parent is refined all the same.
        EXPECT_EQ(visitor.needsRefinement(0, 0, level, &parent), level < 2) << level;
        static_cast<TestCell*>(parent.children[1])->giveMesh(new RecordingMesh);
        EXPECT_TRUE(visitor.needsRefinement(0, 0, level, &parent)) << level;
    }
    TestCell leaf(tree, 0, 0, 3);
    leaf.isLeaf = 1;
    EXPECT_FALSE(visitor.needsRefinement(0, 0, 3, &leaf));
}
