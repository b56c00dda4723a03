// The LOD-mesh stage over the mesh maker's village: a fly-in that refines
// the cells (progressive and waiting), the minimum level, the cell boxes and
// transforms, the offset, and the opacity state of the meshes.
#include "tests/CapturedLog.h"
#include "tests/GLTestSupport.h"
#include "tests/engine/LODMeshTestSupport.h"

#include "engine/dataset/GeoRefFactory.h"
#include "engine/dataset/LODMesh.h"
#include "engine/dataset/LODMeshAtlas.h"
#include "engine/dataset/LODMeshDataset.h"
#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/MatrixTransform.h"
#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "engine/lod/LODMeshNode.h"
#include "engine/render/LODMeshRenderer.h"
#include "engine/render/LODMeshVisitor.h"
#include "foundation/PerformanceCounter.h"
#include "terrain-support/BoundingBoxFile.h"
#include "tools/makemesh/lib/LODMeshVillage.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <functional>
#include <memory>

using namespace lodmeshtest;

namespace {

constexpr int kSize = 256;

// Counts the cell lookups the nodes make, by level.
class CountingDataset : public LODMeshDataset {
public:
    bool hasCell(unsigned channel, std::uint32_t x, std::uint32_t y, std::uint32_t level) override
    {
        ++asked[std::min<std::uint32_t>(level, 9)];
        return LODMeshDataset::hasCell(channel, x, y, level);
    }
    unsigned asked[10] = {};
};

class LODMeshStage : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        meshmaker::LODMeshVillageOptions options;
        options.houses = 24;
        std::string error;
        ASSERT_TRUE(meshmaker::writeLODMeshVillage(s_dir->file("village"), options, error)) << error;
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
        ASSERT_TRUE(stage.open(s_dir->file("village"), false));
    }

    // Looking at the village's centre from the south, `distance` metres away
    // and `distance` / 2 up.
    Camera cameraAt(double distance) const
    {
        const CoordinateTransform* t = stage.dataset()->coordinateTransform();
        const Vector3d c = meshmaker::lodVillageCentre();
        Vector3d centre, south, up;
        t->projectedToCartesian(Vector2d(c.x, c.y), c.z, false, centre);
        t->projectedToCartesian(Vector2d(c.x, c.y - distance), c.z, false, south);
        up = centre * (1.0 / std::sqrt(centre.dot(centre)));
        const Vector3d eye = south + up * (distance / 2);
        Camera camera;
        camera.setViewport(kSize, kSize);
        camera.setFieldOfView(45.0);
        camera.setNearFar(1.0, 50000.0);
        camera.setLookAt(eye, centre, up);
        return camera;
    }

    void frame(const Camera& camera, const RenderOptions& options)
    {
        gl.bind();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        stage.onUpdate(camera, options);
        stage.onRender(camera, 0);
    }

    QImage picture(const char* name)
    {
        QImage image = testsupport::readBackBuffer(kSize, kSize);
        testsupport::savePicture(image, name);
        // The read-back leaves a GL error of its own behind; the frames'
        // checks look only at what the stage does.
        while (glGetError() != GL_NO_ERROR) {
        }
        return image;
    }

    static void walk(QuadtreeNode* node, const std::function<void(LODMeshNode&)>& visit)
    {
        if (!node)
            return;
        visit(static_cast<LODMeshNode&>(*node));
        for (QuadtreeNode* child : node->children)
            walk(child, visit);
    }

    // The deepest level among the marked leaves that have their mesh.
    int deepestDrawn()
    {
        int deepest = -1;
        walk(stage.root(), [&](LODMeshNode& n) {
            if (n.isLeaf && n.mesh())
                deepest = std::max(deepest, int(n.level));
        });
        return deepest;
    }

    // Marked leaves from the minimum level on that lack their mesh.
    int leavesWaiting()
    {
        int waiting = 0;
        walk(stage.root(), [&](LODMeshNode& n) {
            waiting += n.isLeaf && n.level >= 4 && !n.mesh();
        });
        return waiting;
    }

    static long litPixels(const QImage& image, double* centroidRow = nullptr)
    {
        long lit = 0;
        double rows = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) > 8) {
                    ++lit;
                    rows += y;
                }
        if (centroidRow)
            *centroidRow = lit ? rows / double(lit) : 0.0;
        return lit;
    }

    static TempDir* s_dir;
    testsupport::GLTestContext gl { kSize, kSize };
    LODMeshRenderer stage;
};

TempDir* LODMeshStage::s_dir = nullptr;

} // namespace

// Flying in, the cells refine down to the finest level. With progressive
// rendering a frame does not wait: until the cells arrive a parent stands in
// and the stage asks for more frames; once it asks for none, every leaf has
// its mesh. Without it every frame waits for its cells.
TEST_F(LODMeshStage, AFlyInRefinesTheCells)
{
    RenderOptions options;
    int previous = -1;
    for (double distance : { 3000.0, 700.0, 120.0 }) {
        options.flags |= RenderOptions::PROGRESSIVE_RENDERING;
        const Camera camera = cameraAt(distance);
        int frames = 0;
        do {
            frame(camera, options);
            ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << distance;
        } while (stage.needsRedraw() && ++frames < 500);
        ASSERT_FALSE(stage.needsRedraw()) << distance;
        EXPECT_EQ(leavesWaiting(), 0) << distance;
        const int deepest = deepestDrawn();
        EXPECT_GE(deepest, previous) << distance;
        previous = deepest;
        const QImage image = picture(("LODMeshStage_flyin_" + std::to_string(int(distance))).c_str());
        EXPECT_GT(litPixels(image), 0) << distance;
    }
    EXPECT_EQ(previous, 6) << "the finest level near the houses";

    // Without progressive rendering each frame waits for what it asked for.
    LODMeshRenderer waiting;
    ASSERT_TRUE(waiting.open(s_dir->file("village"), false));
    options.flags &= ~RenderOptions::PROGRESSIVE_RENDERING;
    for (double distance : { 3000.0, 120.0 }) {
        gl.bind();
        waiting.onUpdate(cameraAt(distance), options);
        waiting.onRender(cameraAt(distance), 0);
        EXPECT_FALSE(waiting.needsRedraw()) << distance;
        int missing = 0;
        walk(waiting.root(), [&](LODMeshNode& n) { missing += n.isLeaf && n.level >= 4 && !n.mesh(); });
        EXPECT_EQ(missing, 0) << distance;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(LODMeshStage, NothingAboveTheMinimumLevelIsRequestedOrDrawn)
{
    RenderOptions options;
    options.flags &= ~RenderOptions::PROGRESSIVE_RENDERING;
    frame(cameraAt(120.0), options);
    EXPECT_EQ(stage.cullingVisitor().minimumLevel, 4);
    int coarse = 0, fine = 0;
    walk(stage.root(), [&](LODMeshNode& n) {
        if (n.level < 4)
            coarse += n.mesh() != nullptr;
        else
            fine += n.mesh() != nullptr;
        if (n.level <= 2) {
            EXPECT_FALSE(n.tileExists()) << "levels 0 to 2 are never drawn";
        }
    });
    EXPECT_EQ(coarse, 0);
    EXPECT_GT(fine, 0);

    // childExists asks the dataset only for children below level 2.
    auto* dataset = new CountingDataset;
    ASSERT_TRUE(dataset->open(s_dir->file("village")));
    stage.setDataset(dataset);
    auto* frameOfTree = new LODMeshFrame(dataset);
    {
        LODMeshNode two(0, 0, 2, frameOfTree), three(1, 1, 3, frameOfTree);
        frameOfTree->release();
        EXPECT_TRUE(two.childExists(3));
        EXPECT_EQ(dataset->asked[3], 0u);
        three.childExists(0);
        EXPECT_EQ(dataset->asked[4], 1u);
    }
}

TEST_F(LODMeshStage, BoxesAndTransformsFollowTheDatasetsCoordinates)
{
    auto* frameOfTree = new LODMeshFrame(stage.dataset());
    const CoordinateTransform* t = stage.dataset()->coordinateTransform();
    const LODMeshBoxTree& boxes = stage.dataset()->boundingBoxes();
    int checked = 0;
    for (std::uint32_t level : { 4u, 5u, 6u }) {
        for (std::uint32_t y = 0; y < (1u << level) && checked < 6 * int(level - 3); ++y)
            for (std::uint32_t x = 0; x < (1u << level); ++x) {
                if (!stage.dataset()->hasCell(0, x, y, level))
                    continue;
                float minXY[2], maxXY[2], minZ, maxZ;
                ASSERT_TRUE(getBox(boxes, x, y, level, minXY, minZ, maxXY, maxZ));
                LODMeshNode node(x, y, level, frameOfTree);
                const Vector3f* corners = node.getBoundingBox();
                ASSERT_TRUE(node.hasBoundingBox());
                // Corner 1: (min x, min y, min z); corner 6: (max x, max y, max z).
                Vector2d projected;
                double height = 0;
                ASSERT_TRUE(t->cartesianToProjected(Vector3d(corners[1].x, corners[1].y, corners[1].z), projected, height));
                EXPECT_NEAR(projected.x, frameOfTree->originX + minXY[0], 0.5);
                EXPECT_NEAR(projected.y, frameOfTree->originY + minXY[1], 0.5);
                EXPECT_NEAR(height, minZ, 0.5);
                ASSERT_TRUE(t->cartesianToProjected(Vector3d(corners[6].x, corners[6].y, corners[6].z), projected, height));
                EXPECT_NEAR(projected.x, frameOfTree->originX + maxXY[0], 0.5);
                EXPECT_NEAR(projected.y, frameOfTree->originY + maxXY[1], 0.5);
                EXPECT_NEAR(height, maxZ, 0.5);

                // The transform maps the box's far corner (x, height, y) to
                // the same place, relative to the render origin.
                auto* transform = dynamic_cast<RelativeMatrixTransform*>(node.updateTransform());
                ASSERT_NE(transform, nullptr);
                const Vector3f local = transform->transformPoint(Vector3f(maxXY[0], maxZ, maxXY[1]));
                const Vector3d world = Vector3d(local.x, local.y, local.z) + Vector3d(transform->origin().x,
                    transform->origin().y, transform->origin().z);
                EXPECT_NEAR(world.x, corners[6].x, 1.0);
                EXPECT_NEAR(world.y, corners[6].y, 1.0);
                EXPECT_NEAR(world.z, corners[6].z, 1.0);
                ++checked;
            }
    }
    EXPECT_GE(checked, 6);
    // A cell beyond the box tree has no box: no transform, nothing drawn.
    LODMeshNode beyond(0, 0, 9, frameOfTree);
    EXPECT_EQ(beyond.updateTransform(), nullptr);
    frameOfTree->release();
}

TEST(LODMeshTransform, AFlatBoxGivesAFiniteTransform)
{
    TempDir dir;
    SmallDataset flat;
    flat.boxMaxZ = 0.0f;
    const std::string path = writeSmallDataset(dir, "flat", flat);
    ASSERT_FALSE(path.empty());
    LODMeshDataset dataset;
    ASSERT_TRUE(dataset.open(path));
    auto* frameOfTree = new LODMeshFrame(&dataset);
    {
        LODMeshNode node(0, 0, 2, frameOfTree);
        frameOfTree->release();
        auto* transform = dynamic_cast<MatrixTransform*>(node.updateTransform());
        ASSERT_NE(transform, nullptr);
        const float* m = transform->matrix().m;
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE(std::isfinite(m[i])) << i;
        // The height column is the unit up direction.
        EXPECT_NEAR(std::sqrt(m[4] * m[4] + m[5] * m[5] + m[6] * m[6]), 1.0, 1e-3);
        EXPECT_NEAR(std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]), 1.0, 1e-2);
    }
}

// An offset of 10 m up lifts every house: the village moves up in the
// picture.
TEST_F(LODMeshStage, AnOffsetLiftsTheMeshesAlongTheLocalUp)
{
    RenderOptions options;
    options.flags &= ~RenderOptions::PROGRESSIVE_RENDERING;
    const Camera camera = cameraAt(150.0);
    frame(camera, options);
    double restingRow = 0, liftedRow = 0;
    const long resting = litPixels(picture("LODMeshStage_offset_0"), &restingRow);
    stage.offset = Vector3d(0, 0, 10);
    frame(camera, options);
    const long lifted = litPixels(picture("LODMeshStage_offset_10"), &liftedRow);
    ASSERT_GT(resting, 100);
    ASSERT_GT(lifted, 100);
    EXPECT_LT(liftedRow, restingRow - 3.0) << "rows grow downwards in the picture";
}

TEST_F(LODMeshStage, OpacityStateAndTheMeshCounter)
{
    gl.bind();
    struct Case {
        float opacity;
        GLint mode;
        bool blend;
        float colour;
    };
    for (const Case& c : { Case { 1.5f, GL_REPLACE, false, 1.0f }, Case { -0.2f, GL_MODULATE, true, 0.0f },
             Case { 0.5f, GL_MODULATE, true, 0.5f } }) {
        LODMesh::setTextureOpacity(c.opacity);
        GLint mode = 0;
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
        GLfloat colour[4] = {};
        glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
        EXPECT_EQ(mode, c.mode) << c.opacity;
        EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, c.blend) << c.opacity;
        EXPECT_FLOAT_EQ(colour[3], c.colour) << c.opacity;
    }

    // A cell of the village: nothing drawn at opacity 0, its meshes counted
    // at 1.
    RenderOptions options;
    options.flags &= ~RenderOptions::PROGRESSIVE_RENDERING;
    frame(cameraAt(120.0), options);
    LODMesh* mesh = nullptr;
    walk(stage.root(), [&](LODMeshNode& n) {
        if (!mesh && n.mesh() && n.mesh()->meshCount() > 0)
            mesh = n.mesh();
    });
    ASSERT_NE(mesh, nullptr);
    auto* counter = perf::getTypedCounter("LODMesh/meshes", 0u, 0x17, "#meshes", 0, "");
    ASSERT_NE(counter, nullptr);
    const unsigned before = counter->value();
    mesh->renderWithOpacity(0.0f);
    EXPECT_EQ(counter->value(), before);
    mesh->renderWithOpacity(1.0f);
    EXPECT_EQ(counter->value(), before + mesh->meshCount());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The pass draws the cells' meshes from shared texture pages, a few binds
// for the whole village; the picture is the one each mesh drawn with its
// own texture gives (a few pixels at the textures' edges may differ, where
// the own texture repeats and the page holds a neighbour).
TEST_F(LODMeshStage, TheBatchedPassDrawsThePictureOfTheMeshesOwnTextures)
{
    RenderOptions options;
    options.flags &= ~RenderOptions::PROGRESSIVE_RENDERING;
    const Camera camera = cameraAt(250.0);
    for (int i = 0; i < 20 && (i == 0 || stage.needsRedraw()); ++i)
        frame(camera, options);
    ASSERT_FALSE(stage.needsRedraw());
    stage.drawingVisitor().batching = false;
    frame(camera, options);
    const QImage own = picture("lodmesh-own-textures");
    stage.drawingVisitor().batching = true;
    frame(camera, options);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const QImage batched = picture("lodmesh-batched");

    unsigned meshes = 0;
    walk(stage.root(), [&](LODMeshNode& n) {
        if (n.isLeaf && n.mesh())
            meshes += n.mesh()->meshCount();
    });
    const auto& atlas = stage.drawingVisitor().atlas();
    ASSERT_TRUE(atlas);
    EXPECT_EQ(unsigned(atlas->slotsInUse()), meshes);
    EXPECT_LE(atlas->pageCount(), 4);

    const long lit = litPixels(own);
    ASSERT_GT(lit, 500);
    long differing = 0;
    for (int y = 0; y < own.height(); ++y)
        for (int x = 0; x < own.width(); ++x) {
            const QRgb a = own.pixel(x, y), b = batched.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 24 || std::abs(qGreen(a) - qGreen(b)) > 24
                || std::abs(qBlue(a) - qBlue(b)) > 24)
                ++differing;
        }
    EXPECT_LT(differing, lit / 100) << differing << " of " << lit << " lit pixels differ";

    // A cell given back frees its slots.
    LODMesh* held = nullptr;
    walk(stage.root(), [&](LODMeshNode& n) {
        if (!held && n.isLeaf && n.mesh() && n.mesh()->meshCount() > 0)
            held = n.mesh();
    });
    ASSERT_NE(held, nullptr);
    const int before = atlas->slotsInUse();
    held->releaseGL();
    EXPECT_EQ(atlas->slotsInUse(), before - int(held->meshCount()));
    EXPECT_TRUE(held->batchRanges().empty());
}

namespace {

// Converts as the dataset's own transform does, except east of a line
// (points of the cell's far side): those fail.
class FailingEastTransform : public CoordinateTransform {
public:
    FailingEastTransform(const CoordinateTransform& real, double failFromX)
        : CoordinateTransform(real.projection())
        , m_real(real)
        , m_failFromX(failFromX)
    {
    }
    bool projectedToCartesian(const Vector2d& p, double height, bool round, Vector3d& out) const override
    {
        if (p.x >= m_failFromX)
            return false;
        return m_real.projectedToCartesian(p, height, round, out);
    }

private:
    const CoordinateTransform& m_real;
    double m_failFromX;
};

class FailingEastDataset : public LODMeshDataset {
public:
    CoordinateTransform* coordinateTransform() const override { return failing.get(); }
    std::unique_ptr<FailingEastTransform> failing;
};

} // namespace

// A cell whose box has a point that does not convert gets no transform
// (logged once, however often it is asked) and is not drawn, and its box
// keeps to the corners that converted; the cells west of the failing line
// still draw.
TEST_F(LODMeshStage, ACellWhoseBoxDoesNotConvertIsNotDrawn)
{
    // The camera placed with the transform that converts everything.
    const Camera camera = cameraAt(120.0);
    auto* dataset = new FailingEastDataset;
    ASSERT_TRUE(dataset->open(s_dir->file("village")));
    // The easternmost level-5 cell that exists; conversion fails from the
    // middle of its box eastwards.
    const LODMeshBoxTree& boxes = dataset->boundingBoxes();
    std::uint32_t cx = 0, cy = 0;
    bool found = false;
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 32; ++x)
            if (dataset->hasCell(0, x, y, 5) && (!found || x > cx)) {
                cx = x;
                cy = y;
                found = true;
            }
    ASSERT_TRUE(found);
    float minXY[2], maxXY[2], minZ, maxZ;
    ASSERT_TRUE(getBox(boxes, cx, cy, 5, minXY, minZ, maxXY, maxZ));
    const Vector2d origin = meshmaker::lodVillageOrigin();
    dataset->failing = std::make_unique<FailingEastTransform>(
        *static_cast<LODMeshDataset*>(dataset)->LODMeshDataset::coordinateTransform(),
        origin.x + 0.5 * (double(minXY[0]) + maxXY[0]));
    stage.setDataset(dataset);

    auto* frameOfTree = new LODMeshFrame(dataset);
    ASSERT_TRUE(frameOfTree->renderOriginValid) << "the dataset's origin lies west of the line";
    {
        LODMeshNode node(cx, cy, 5, frameOfTree);
        frameOfTree->release();
        testing::internal::CaptureStderr();
        EXPECT_EQ(node.updateTransform(), nullptr);
        EXPECT_EQ(node.updateTransform(), nullptr);
        const std::string log = testing::internal::GetCapturedStderr();
        const std::string line = "Error determining LODMeshNode transform in cell " + std::to_string(cx) + ","
            + std::to_string(cy) + "@5";
        const std::size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "logged once: " << log;

        // Its box keeps to the corners that converted: none of them lies
        // far from the data (a projected value taken for a cartesian point
        // would be thousands of kilometres off).
        const Vector3f* corners = node.getBoundingBox();
        ASSERT_TRUE(node.hasBoundingBox());
        for (int i = 0; i < 8; ++i) {
            const Vector3d d = Vector3d(corners[i].x, corners[i].y, corners[i].z) - frameOfTree->renderOrigin;
            EXPECT_LT(d.length(), 5000.0) << "corner " << i;
        }
    }

    // Near the village the cells west of the line draw; the depth range
    // stays that of the village.
    RenderOptions options;
    options.flags &= ~RenderOptions::PROGRESSIVE_RENDERING;
    testing::internal::CaptureStderr();
    frame(camera, options);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_GT(stage.drawingVisitor().drawnLeaves, 0u);
    float nearDepth = 0, farDepth = 0;
    ASSERT_TRUE(stage.getDepthRange(nearDepth, farDepth));
    EXPECT_GT(nearDepth, -1000.0f);
    EXPECT_LT(farDepth, 3000.0f);
}
