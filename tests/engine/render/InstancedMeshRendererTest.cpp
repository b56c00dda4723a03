// The instanced-mesh stage: the box tree over the instances, the static
// batches, the placement of instances (rotation, 10 km origins), culling
// with a scripted camera (counted without GL), rebuilding on changes, the
// meshes that contribute nothing, and under Xvfb the demo forest on the
// generated relief through the engine.
#include "engine/render/InstancedMeshRenderer.h"

#include "engine/dataset/TerrainDataset.h"
#include "engine/geo/UTMGeoRefTransform.h"
#include "engine/gl/Camera.h"
#include "engine/mesh/InstanceableMesh.h"
#include "engine/mesh/InstanceableMeshPool.h"
#include "engine/mesh/Mesh.h"
#include "engine/mesh/MeshInstanceList.h"
#include "engine/mesh/SimpleMesh.h"
#include "engine/render/Terrain.h"
#include "engine/render/TerrainEngine.h"
#include "tests/engine/FaceCulling.h"
#include "tests/GLTestSupport.h"
#include "tests/engine/CapturedLog.h"
#include "tests/engine/ReliefSupport.h"
#include "tests/engine/TerrainStageSupport.h"
#include "tests/terrain-support/TempDir.h"
#include "tools/makemesh/lib/DemoModels.h"
#include "tools/makemesh/lib/InstanceLists.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Internal = InstancedMeshRenderer::InternalInstanceList;
using Leaf = InstancedMeshRenderer::StaticMeshLeaf;

// A mesh of the given vertices (a column 1 m wide and `height` tall) and
// triangles in parts of `perPart` triangles.
std::unique_ptr<SimpleMesh> columnMesh(unsigned vertices, unsigned triangles, unsigned perPart = 0, float height = 10)
{
    auto mesh = std::make_unique<SimpleMesh>();
    for (unsigned v = 0; v < vertices; ++v)
        mesh->vertices.push_back({ float(v % 2) - 0.5f, float((v / 2) % 2) - 0.5f, height * float(v % 3) / 2, 0, 0 });
    if (perPart == 0)
        perPart = std::max(triangles, 1u);
    for (unsigned done = 0; done < triangles; done += perPart) {
        SimpleMesh::Part part;
        part.triangleCount = std::min(perPart, triangles - done);
        for (unsigned t = 0; t < part.triangleCount * 3; ++t)
            part.indices.push_back(vertices ? (done * 3 + t) % vertices : 0);
        mesh->parts.push_back(part);
    }
    if (vertices > 0)
        mesh->recomputeBoundingBox();
    return mesh;
}

// Instances of one mesh on a grid of `spacing` metres from (northing, easting).
void addGrid(MeshInstanceList& list, const std::string& mesh, unsigned count, double northing, double easting,
    double spacing = 10.0, unsigned columns = 40)
{
    for (unsigned i = 0; i < count; ++i) {
        MeshInstance* instance = list.addInstance(mesh, mesh + std::to_string(i));
        instance->setPosition(northing + spacing * (i / columns), easting + spacing * (i % columns), 500.0);
        instance->setScale(1, 1, 1);
    }
}

struct PoolWith {
    InstanceableMeshPool pool;
    explicit PoolWith(std::unique_ptr<SimpleMesh> tree, const std::string& name = "tree.mesh")
    {
        EXPECT_TRUE(pool.add(name, tree.release()));
    }
};

std::size_t instancesUnder(const Internal&, const InstancedMeshRenderer::Node& node)
{
    return static_cast<const Leaf*>(node.object)->instanceCount();
}

TEST(InstancedMeshTree, EightHundredInstancesMakeOneLeafAndOneMoreSplitsThemInHalves)
{
    for (unsigned count : { 800u, 801u }) {
        PoolWith fixture(columnMesh(8, 12));
        MeshInstanceList list;
        addGrid(list, "tree.mesh", count, 5200000, 600000);
        Internal internal(&list, &fixture.pool);
        ASSERT_EQ(internal.records().size(), count);
        const auto& tree = internal.tree();
        if (count == 800) {
            ASSERT_EQ(tree.size(), 1u);
            ASSERT_TRUE(tree[0].leaf);
            EXPECT_EQ(instancesUnder(internal, tree[0]), 800u);
            continue;
        }
        ASSERT_EQ(tree.size(), 3u);
        ASSERT_FALSE(tree[0].leaf);
        EXPECT_EQ(tree[0].firstChild, 1u);
        ASSERT_TRUE(tree[1].leaf && tree[2].leaf);
        EXPECT_EQ(instancesUnder(internal, tree[1]), 400u);
        EXPECT_EQ(instancesUnder(internal, tree[2]), 401u);
        // The root holds both halves; the halves split along the grid's
        // longer side (easting: 40 columns against 21 rows) without overlap
        // of their centres.
        for (int i = 0; i < 3; ++i) {
            EXPECT_LE(tree[0].min[i], std::min(tree[1].min[i], tree[2].min[i]));
            EXPECT_GE(tree[0].max[i], std::max(tree[1].max[i], tree[2].max[i]));
        }
    }
}

TEST(InstancedMeshBatches, BatchSizeAsTable)
{
    const struct {
        std::uint64_t vertices, triangles;
        unsigned copies;
    } cases[] = {
        { 300, 100, 218 }, // 65536 / 300 against 65535 / 100 = 655
        { 4, 2, 16384 }, { 3, 65535, 1 }, { 65536, 1, 1 }, // the most 16-bit indices address
        { 65537, 1, 0 }, { 3, 65536, 0 }, // too many for one batch
        { 0, 5, 0 }, { 5, 0, 0 }, // nothing to draw
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstancedMeshRenderer::batchSize(c.vertices, c.triangles), c.copies)
            << c.vertices << " " << c.triangles;
}

TEST(InstancedMeshBatches, AMeshOfThreeHundredVerticesIsBatched218AtATimePerPart)
{
    // Two parts of 60 and 40 triangles.
    PoolWith fixture(columnMesh(300, 100, 60));
    MeshInstanceList list;
    addGrid(list, "tree.mesh", 500, 5200000, 600000);
    Internal internal(&list, &fixture.pool);
    ASSERT_EQ(internal.tree().size(), 1u);
    const auto* leaf = static_cast<const Leaf*>(internal.tree()[0].object);
    // 218 + 218 + 64.
    ASSERT_EQ(leaf->batches().size(), 3u);
    const unsigned chunks[] = { 218, 218, 64 };
    ASSERT_EQ(leaf->drawRecords().size(), 6u);
    for (unsigned b = 0; b < 3; ++b) {
        const IndexedMesh* batch = leaf->batches()[b];
        EXPECT_EQ(batch->positionCount(), chunks[b] * 300);
        EXPECT_EQ(batch->indexCount(), chunks[b] * 100 * 3);
        const auto& first = leaf->drawRecords()[2 * b];
        const auto& second = leaf->drawRecords()[2 * b + 1];
        EXPECT_EQ(first.batch, batch);
        EXPECT_EQ(first.firstIndex, 0u);
        EXPECT_EQ(first.indexCount, chunks[b] * 60 * 3);
        EXPECT_EQ(second.firstIndex, chunks[b] * 60 * 3);
        EXPECT_EQ(second.indexCount, chunks[b] * 40 * 3);
        const auto* indices = batch->indices();
        EXPECT_LT(*std::max_element(indices, indices + batch->indexCount()), chunks[b] * 300);
    }
}

TEST(InstancedMeshBatches, CopiesAreTransformedAndKeepTheMeshsWinding)
{
    PoolWith fixture(columnMesh(4, 2));
    MeshInstanceList list;
    addGrid(list, "tree.mesh", 2, 5200000, 600000, 100.0);
    Internal internal(&list, &fixture.pool);
    const auto* leaf = static_cast<const Leaf*>(internal.tree()[0].object);
    const IndexedMesh* batch = leaf->batches()[0];
    const SimpleMesh& mesh = *fixture.pool.find("tree.mesh");
    for (unsigned k = 0; k < 2; ++k)
        for (unsigned v = 0; v < 4; ++v) {
            const SimpleMesh::Vertex& in = mesh.vertices[v];
            const Vector3f expected = internal.records()[k].matrix.transformPoint(Vector3f(in.x, in.y, in.z));
            const Vector3f got = batch->positions()[k * 4 + v];
            EXPECT_NEAR((got - expected).length(), 0.0, 1e-3);
        }
    // Corners last to first, as the mesh draws them; the second copy's
    // indices are moved by the vertex count.
    const std::vector<std::uint16_t> indices(batch->indices(), batch->indices() + batch->indexCount());
    EXPECT_EQ(indices, (std::vector<std::uint16_t> { 2, 1, 0, 1, 0, 3, 6, 5, 4, 5, 4, 7 }));
}

TEST(InstancedMeshList, UnloadableMeshesAndInvisibleInstancesAreSkipped)
{
    PoolWith fixture(columnMesh(8, 12));
    MeshInstanceList list;
    addGrid(list, "tree.mesh", 5, 5200000, 600000);
    addGrid(list, "gone.mesh", 3, 5200000, 600000);
    list.instances[1].visible = false;
    enginetest::CapturedLog log;
    Internal internal(&list, &fixture.pool);
    ASSERT_EQ(internal.meshes().size(), 2u);
    EXPECT_NE(internal.meshes()[0], nullptr);
    EXPECT_EQ(internal.meshes()[1], nullptr);
    EXPECT_EQ(internal.records().size(), 4u);
    for (const auto& record : internal.records())
        EXPECT_EQ(record.meshIndex, 0u);
    EXPECT_NE(log.take().find("gone.mesh"), std::string::npos);

    // A list with nothing drawable has no tree and draws nothing.
    MeshInstanceList none;
    addGrid(none, "gone.mesh", 3, 5200000, 600000);
    Internal empty(&none, &fixture.pool);
    EXPECT_TRUE(empty.tree().empty());
    EXPECT_FALSE(empty.hasOrigin());
    Camera camera;
    empty.update(camera);
    EXPECT_EQ(empty.drawList(), nullptr);
}

// Meshes that no 16-bit batch can hold, or that hold nothing, contribute
// nothing and are reported once, however often the list is rebuilt; the
// other meshes of the list are drawn.
TEST(InstancedMeshList, MeshesThatCannotBeBatchedContributeNothingAndAreReportedOnce)
{
    const struct {
        const char* name;
        unsigned vertices, triangles;
    } cases[] = { { "novertices.mesh", 0, 4 }, { "notriangles.mesh", 8, 0 }, { "huge.mesh", 65537, 2 },
        { "manytriangles.mesh", 3, 65536 } };
    for (const auto& c : cases) {
        InstanceableMeshPool pool;
        ASSERT_TRUE(pool.add("tree.mesh", columnMesh(8, 12).release()));
        ASSERT_TRUE(pool.add(c.name, columnMesh(c.vertices, c.triangles).release()));
        MeshInstanceList list;
        addGrid(list, c.name, 10, 5200000, 600000);
        addGrid(list, "tree.mesh", 2, 5200000, 600000);
        enginetest::CapturedLog log;
        Internal internal(&list, &pool);
        EXPECT_EQ(internal.records().size(), 2u) << c.name;
        ASSERT_EQ(internal.tree().size(), 1u);
        list.instances[0].setPosition(5200001, 600001, 500);
        Camera camera;
        internal.update(camera);
        EXPECT_EQ(internal.rebuildCount(), 2u);
        const std::string text = log.take();
        const std::size_t first = text.find(c.name);
        EXPECT_NE(first, std::string::npos) << c.name;
        EXPECT_EQ(text.find(c.name, first + 1), std::string::npos) << text;
    }
}

// ---- placement ----

TEST(InstancedMeshPlacement, RotationIsRzRxRyForATableOfAngles)
{
    const float angles[][3] = { { 0, 0, 0 }, { 0, 0, 1.2f }, { 0.3f, 0, 0 }, { 0, -0.7f, 0 }, { 0.4f, 1.1f, -2.5f },
        { 3.0f, -0.2f, 0.9f } };
    const double toDegrees = 180.0 / M_PI;
    for (const auto& a : angles) {
        const Matrix3f expected = Matrix3f::rotationZ(float(a[2] * toDegrees))
            * Matrix3f::rotationX(float(a[1] * toDegrees)) * Matrix3f::rotationY(float(a[0] * toDegrees));
        const Matrix3f got = InstancedMeshRenderer::rotation(a[0], a[1], a[2]);
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(got.m[i], expected.m[i], 1e-5) << a[0] << " " << a[1] << " " << a[2] << " element " << i;
    }
    // The third angle alone turns x towards y about the vertical.
    const Vector3f turned = InstancedMeshRenderer::rotation(0, 0, float(M_PI / 2)) * Vector3f(1, 0, 0);
    EXPECT_NEAR(turned.y, 1.0, 1e-6);
}

TEST(InstancedMeshPlacement, InstancesInOtherTenKilometreSquaresLandWhereTheirGeoreferencePutsThem)
{
    PoolWith fixture(columnMesh(8, 12));
    MeshInstanceList list;
    const double places[][3] = { { 5206500, 601500, 900 }, { 5235000, 640000, 1200 }, { 5171000, 571000, 400 },
        { 5206510, 601490, 905 } };
    for (const auto& p : places) {
        MeshInstance* instance = list.addInstance("tree.mesh", "t");
        instance->setPosition(p[0], p[1], p[2]);
        instance->setScale(2, 2, 3);
        instance->setRotation(0, 0, 0.8f);
    }
    Internal internal(&list, &fixture.pool);
    ASSERT_TRUE(internal.hasOrigin());
    ASSERT_EQ(internal.records().size(), 4u);
    const UTMGeoRefTransform first(32, false, places[0][0], places[0][1], places[0][2]);
    EXPECT_EQ(Vector3d(internal.origin()), first.renderOrigin());
    bool otherSquare = false;
    for (std::size_t i = 0; i < 4; ++i) {
        const UTMGeoRefTransform alone(32, false, places[i][0], places[i][1], places[i][2]);
        otherSquare = otherSquare || alone.renderOrigin() != first.renderOrigin();
        // A point of the mesh, turned and scaled in the mesh's frame.
        const Vector3f local(0.5f, -0.5f, 10.0f);
        const Vector3f inMesh = InstancedMeshRenderer::rotation(0, 0, 0.8f) * Vector3f(1.0f, -1.0f, 30.0f);
        const Vector3d expected = alone.transformPointDouble(inMesh);
        const Vector3d got = Vector3d(internal.records()[i].matrix.transformPoint(local)) + Vector3d(internal.origin());
        EXPECT_LT((got - expected).length(), 0.02) << "instance " << i;
    }
    EXPECT_TRUE(otherSquare) << "the places span more than one 10 km square";
}

// ---- culling, counted without GL ----

// Two clusters of 801 trees 30 km apart: a root, one inner node per cluster
// and two leaves under each.
struct TwoClusters {
    PoolWith fixture;
    MeshInstanceList list;
    std::unique_ptr<Internal> internal;
    explicit TwoClusters(std::unique_ptr<SimpleMesh> tree = columnMesh(8, 12))
        : fixture(std::move(tree))
    {
        addGrid(list, "tree.mesh", 801, 5200000, 600000);
        addGrid(list, "tree.mesh", 801, 5200000, 630000);
        internal = std::make_unique<Internal>(&list, &fixture.pool);
    }
    // The centre of a node's box.
    Vector3d centre(std::size_t node) const
    {
        const auto& n = internal->tree()[node];
        return Vector3d((n.min[0] + n.max[0]) / 2, (n.min[1] + n.max[1]) / 2, (n.min[2] + n.max[2]) / 2);
    }
    std::size_t drawRecords() const
    {
        std::size_t n = 0;
        for (const auto* r = internal->drawList(); r; r = r->next)
            ++n;
        return n;
    }
};

// A camera at eye looking at target with the up vector (render space).
Camera lookingAt(const Vector3d& eye, const Vector3d& target, const Vector3d& up, double fieldOfView)
{
    Camera camera;
    camera.setViewport(400, 300);
    camera.setFieldOfView(fieldOfView);
    camera.setNearFar(10, 200000);
    camera.setLookAt(eye, target, up);
    return camera;
}

TEST(InstancedMeshCulling, LeavesOutsideAPlaneAndEverythingUnderAnOuterNodeAreNotDrawn)
{
    TwoClusters scene;
    const auto& tree = scene.internal->tree();
    ASSERT_EQ(tree.size(), 7u);
    ASSERT_FALSE(tree[0].leaf);
    const std::size_t a = tree[0].firstChild, b = a + 1;
    ASSERT_FALSE(tree[a].leaf);
    ASSERT_FALSE(tree[b].leaf);
    const Vector3d ca = scene.centre(a), cb = scene.centre(b);
    const Vector3d up = ca * (1.0 / ca.length());
    // From 3 km above cluster A, looking down on it: cluster B, 30 km away,
    // lies outside the side planes, so neither of its leaves is visited.
    const Camera above = lookingAt(ca + up * 3000.0, ca, (cb - ca) * (1.0 / (cb - ca).length()), 40);
    scene.internal->update(above);
    EXPECT_EQ(scene.internal->collectedLeaves(), 2u);
    // Each leaf of the small column mesh draws one batch of one part.
    EXPECT_EQ(scene.drawRecords(), 2u);

    // From beside B looking away from A: A is behind the near plane.
    const Vector3d away = (cb - ca) * (1.0 / (cb - ca).length());
    const Camera besideB = lookingAt(cb - away * 1000.0 + up * 200.0, cb + away * 1000.0, up, 60);
    scene.internal->update(besideB);
    EXPECT_EQ(scene.internal->collectedLeaves(), 2u);

    // Looking at the sky: nothing.
    const Camera sky = lookingAt(ca + up * 2000.0, ca + up * 10000.0, away, 40);
    scene.internal->update(sky);
    EXPECT_EQ(scene.internal->collectedLeaves(), 0u);
    EXPECT_EQ(scene.internal->drawList(), nullptr);
}

TEST(InstancedMeshCulling, ALeafThatStraddlesAPlaneIsDrawnAndOneBesideItIsNot)
{
    TwoClusters scene;
    const auto& tree = scene.internal->tree();
    const std::size_t a = tree[0].firstChild;
    const std::size_t leaf0 = tree[a].firstChild, leaf1 = leaf0 + 1;
    ASSERT_TRUE(tree[leaf0].leaf && tree[leaf1].leaf);
    const Vector3d c0 = scene.centre(leaf0), c1 = scene.centre(leaf1);
    const Vector3d up = c0 * (1.0 / c0.length());
    const Vector3d across = (c1 - c0) * (1.0 / (c1 - c0).length());
    // Low above the far edge of leaf 0 (away from leaf 1), looking down with
    // a narrow view: the view covers part of leaf 0 only, whose box straddles
    // the side planes; leaf 1 lies outside the one towards it.
    const Vector3d edge = c0 - across * 0.5 * std::fabs((c1 - c0).dot(across));
    const Camera camera = lookingAt(edge + up * 300.0, edge, across.cross(up), 10);
    scene.internal->update(camera);
    EXPECT_EQ(scene.internal->collectedLeaves(), 1u);
    ASSERT_EQ(scene.drawRecords(), 1u);
    const auto* drawn = scene.internal->drawList();
    const auto* leaf = static_cast<const Leaf*>(tree[leaf0].object);
    EXPECT_EQ(drawn, &leaf->drawRecords()[0]);
}

// ---- stand-ins far away ----

// A cone of `sides` triangles around its tip over a ring of radius 2 and
// height 10, one part; its ring's vertices crowd into few grid boxes.
std::unique_ptr<SimpleMesh> coneMesh(unsigned sides)
{
    auto mesh = std::make_unique<SimpleMesh>();
    mesh->vertices.push_back({ 0, 0, 10, 0.5f, 1 });
    for (unsigned k = 0; k < sides; ++k) {
        const float a = 6.2831853f * float(k) / float(sides);
        mesh->vertices.push_back({ 2 * std::cos(a), 2 * std::sin(a), 0, float(k) / float(sides), 0 });
    }
    SimpleMesh::Part part;
    part.triangleCount = sides;
    for (unsigned k = 0; k < sides; ++k)
        part.indices.insert(part.indices.end(), { 0, 1 + k, 1 + (k + 1) % sides });
    mesh->parts.push_back(part);
    mesh->recomputeBoundingBox();
    return mesh;
}

// The signed area of a triangle's projection on the xy plane: its turn seen
// from above.
float turnFromAbove(const InstancedMeshRenderer::DistantMesh& mesh, std::size_t part, std::size_t t)
{
    const auto& a = mesh.vertices[mesh.parts[part][3 * t]];
    const auto& b = mesh.vertices[mesh.parts[part][3 * t + 1]];
    const auto& c = mesh.vertices[mesh.parts[part][3 * t + 2]];
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

TEST(InstancedMeshDistant, StandInsMergeOnTheGridAndKeepWhatStaysATriangleOnceInItsTurn)
{
    // A cube's eight corners lie in the eight boxes of a 2-grid: the
    // stand-in is the cube, triangle for triangle; on a 1-grid everything
    // is one vertex.
    SimpleMesh cube;
    for (int v = 0; v < 8; ++v)
        cube.vertices.push_back({ float(v & 1), float((v >> 1) & 1), float(v >> 2), 0, 0 });
    SimpleMesh::Part faces;
    faces.indices = { 0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4, 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1,
        3, 5, 3, 7, 5 };
    faces.triangleCount = 12;
    cube.parts.push_back(faces);
    cube.recomputeBoundingBox();
    const auto same = InstancedMeshRenderer::distantVersion(cube, 2);
    ASSERT_EQ(same.vertices.size(), 8u);
    ASSERT_EQ(same.parts.size(), 1u);
    EXPECT_EQ(same.parts[0], faces.indices);
    for (int v = 0; v < 8; ++v)
        EXPECT_EQ(same.vertices[v].x + 2 * same.vertices[v].y + 4 * same.vertices[v].z, float(v));
    const auto one = InstancedMeshRenderer::distantVersion(*coneMesh(16), 1);
    EXPECT_EQ(one.vertices.size(), 1u);
    EXPECT_EQ(one.triangles, 0u);

    // The cone on finer and finer grids: never more triangles than it has,
    // each kept one turning as its original (counter-clockwise from above),
    // no triangle twice; on a grid as fine as its vertices, all of them.
    const auto cone = coneMesh(16);
    struct Case {
        int cells;
        bool fewer;
    };
    for (const Case c : { Case { 3, true }, Case { 4, true }, Case { 64, false } }) {
        const auto d = InstancedMeshRenderer::distantVersion(*cone, c.cells);
        ASSERT_EQ(d.parts.size(), 1u);
        EXPECT_EQ(d.triangles, d.parts[0].size() / 3);
        EXPECT_GT(d.triangles, 0u) << c.cells;
        EXPECT_EQ(d.triangles < 16u, c.fewer) << c.cells << ": " << d.triangles;
        std::set<std::vector<std::uint32_t>> seen;
        for (std::size_t t = 0; t < d.triangles; ++t) {
            EXPECT_GT(turnFromAbove(d, 0, t), 0.0f) << c.cells << " triangle " << t;
            std::vector<std::uint32_t> corners(d.parts[0].begin() + 3 * t, d.parts[0].begin() + 3 * t + 3);
            std::rotate(corners.begin(), std::min_element(corners.begin(), corners.end()), corners.end());
            EXPECT_TRUE(seen.insert(corners).second) << c.cells << " triangle " << t;
        }
        for (const auto& v : d.vertices) {
            EXPECT_LE(std::hypot(v.x, v.y), 2.0f + 1e-4f);
            EXPECT_GE(v.z, 0.0f);
            EXPECT_LE(v.z, 10.0f);
        }
    }
}

TEST(InstancedMeshDistant, LeavesFarAwayDrawTheStandInsAndNearOnesTheMeshes)
{
    TwoClusters scene(coneMesh(16));
    const auto& tree = scene.internal->tree();
    const std::size_t a = tree[0].firstChild, b = a + 1;
    const std::size_t leaf0 = tree[a].firstChild;
    const auto* leaf = static_cast<const Leaf*>(tree[leaf0].object);
    ASSERT_FALSE(leaf->distantBatches().empty());
    ASSERT_EQ(leaf->distantDrawRecords().size(), leaf->drawRecords().size());
    EXPECT_LT(leaf->distantBatches()[0]->indexCount(), leaf->batches()[0]->indexCount());
    const Vector3d ca = scene.centre(a), cb = scene.centre(b);
    const Vector3d up = ca * (1.0 / ca.length());
    const Vector3d across = (cb - ca) * (1.0 / (cb - ca).length());
    const auto drawsFrom = [&scene](const std::vector<InstancedMeshRenderer::DrawRecord>& records) {
        std::size_t n = 0;
        for (const auto* r = scene.internal->drawList(); r; r = r->next)
            n += r >= records.data() && r < records.data() + records.size();
        return n;
    };

    // From 3 km above, a 10 m cone covers a few pixels: every leaf in view
    // draws its stand-ins.
    scene.internal->update(lookingAt(ca + up * 3000.0, ca, across, 40));
    EXPECT_EQ(scene.internal->collectedLeaves(), 2u);
    EXPECT_EQ(scene.internal->distantLeaves(), 2u);
    EXPECT_EQ(drawsFrom(leaf->distantDrawRecords()), leaf->distantDrawRecords().size());
    EXPECT_EQ(drawsFrom(leaf->drawRecords()), 0u);

    // Among the trees, 30 m above them, the leaf below draws the cones.
    const Vector3d inLeaf = scene.centre(leaf0);
    scene.internal->update(lookingAt(inLeaf + up * 30.0, inLeaf, across, 60));
    EXPECT_LT(scene.internal->distantLeaves(), scene.internal->collectedLeaves());
    EXPECT_EQ(drawsFrom(leaf->drawRecords()), leaf->drawRecords().size());
    EXPECT_EQ(drawsFrom(leaf->distantDrawRecords()), 0u);

    // A mesh whose stand-in saves nothing (eight different triangles between
    // vertices in eight boxes) has none: far away it draws itself.
    TwoClusters columns(columnMesh(8, 8));
    const auto& columnTree = columns.internal->tree();
    const auto* columnLeaf = static_cast<const Leaf*>(columnTree[columnTree[a].firstChild].object);
    EXPECT_TRUE(columnLeaf->distantBatches().empty());
    columns.internal->update(lookingAt(ca + up * 3000.0, ca, across, 40));
    EXPECT_EQ(columns.drawRecords(), 2u);
}

TEST(InstancedMeshList, MovingAnInstanceRebuildsBeforeTheNextFrame)
{
    PoolWith fixture(columnMesh(8, 12));
    MeshInstanceList list;
    addGrid(list, "tree.mesh", 3, 5200000, 600000);
    Internal internal(&list, &fixture.pool);
    EXPECT_EQ(internal.rebuildCount(), 1u);
    const auto boxOf = [&internal] {
        const auto& root = internal.tree()[0];
        return std::vector<float> { root.min[0], root.min[1], root.min[2], root.max[0], root.max[1], root.max[2] };
    };
    const std::vector<float> before = boxOf();
    list.instances[2].setPosition(5200000, 600500, 500);
    list.instances[1].setPosition(5200000, 600400, 500);
    Camera camera;
    internal.update(camera);
    // One rebuild for both moves, before the frame.
    EXPECT_EQ(internal.rebuildCount(), 2u);
    EXPECT_NE(boxOf(), before);
    list.clear();
    internal.update(camera);
    EXPECT_TRUE(internal.tree().empty());
    EXPECT_TRUE(internal.records().empty());
}

TEST(InstancedMeshStage, ListsAreAddedInOrderAndTheEngineKeepsThem)
{
    InstanceableMeshPool pool;
    ASSERT_TRUE(pool.add("tree.mesh", columnMesh(8, 12).release()));
    MeshInstanceList first, second;
    addGrid(first, "tree.mesh", 2, 5200000, 600000);
    InstancedMeshRenderer renderer;
    renderer.setMeshPool(&pool);
    EXPECT_EQ(renderer.addInstanceList(&first), 0);
    EXPECT_EQ(renderer.addInstanceList(&second), 1);
    ASSERT_EQ(renderer.lists().size(), 2u);
    EXPECT_EQ(renderer.lists()[0]->records().size(), 2u);
    EXPECT_TRUE(renderer.lists()[1]->records().empty());
}

// ---- the demo forest on the relief ----

constexpr int kWidth = 480;
constexpr int kHeight = 320;

struct ForestFolder {
    TempDir dir;
    std::string list = dir.file("forest.shp");
    explicit ForestFolder(unsigned trees)
    {
        std::string error;
        EXPECT_TRUE(meshmaker::writeDemoModels(dir.path(), error)) << error;
        meshmaker::ForestOptions options;
        options.trees = trees;
        EXPECT_TRUE(meshmaker::writeForest(list, options, error)) << error;
    }
};

// Marks the window rectangles of every drawn instance's box (with a margin
// for the rasteriser's edges).
std::vector<char> treeMask(const Camera& view, const Internal& internal, const InstanceableMeshPool& pool,
    const MeshInstanceList& list)
{
    std::vector<char> mask(kWidth * kHeight, 0);
    for (const auto& record : internal.records()) {
        const SimpleMesh* mesh = pool.find(list.meshNames[record.meshIndex]);
        const Vector3f& lo = mesh->boundingBoxMin();
        const Vector3f& hi = mesh->boundingBoxMax();
        int x0 = kWidth, y0 = kHeight, x1 = -1, y1 = -1;
        bool behind = false;
        for (int c = 0; c < 8; ++c) {
            const Vector3f corner(c & 1 ? hi.x : lo.x, c & 2 ? hi.y : lo.y, c & 4 ? hi.z : lo.z);
            const Vector3d world
                = Vector3d(record.matrix.transformPoint(corner)) + Vector3d(internal.origin());
            const Vector3d w = view.projectToWindow(world);
            behind = behind || w.z > 1.0 || w.z < -1.0;
            const int x = int(std::floor(w.x)), y = kHeight - 1 - int(std::floor(w.y));
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
        if (behind)
            continue;
        for (int y = std::max(0, y0 - 2); y <= std::min(kHeight - 1, y1 + 2); ++y)
            for (int x = std::max(0, x0 - 2); x <= std::min(kWidth - 1, x1 + 2); ++x)
                mask[y * kWidth + x] = 1;
    }
    return mask;
}

TEST(InstancedMeshForest, TheDemoForestChangesThePictureOnlyWhereTreesStand)
{
    const std::string& path = relieftest::sharedRelief();
    ASSERT_FALSE(path.empty());
    testsupport::GLTestContext gl(kWidth, kHeight);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    stagetest::RegistrySlots registries;
    stagetest::GlslChoice glsl(true);
    auto engine = stagetest::makeEngine(kWidth, kHeight);
    auto* terrain = new Terrain;
    ASSERT_TRUE(terrain->load(path));
    engine->addTerrain(terrain);
    const GeoRefFactory& factory = *terrain->dataset()->geoRefFactory();

    // From the valley floor north of the forest, 150 m above it, looking
    // south at the wooded slope.
    const Vector3d centre = meshmaker::hamletCentre();
    const Vector3d eye(centre.x - 100, centre.y + 150, centre.z + 150);
    const Vector3d target(centre.x, centre.y - 400, centre.z + 40);
    relieftest::placeCamera(engine->getCamera(), factory, eye, target, kWidth, kHeight);

    stagetest::renderUntilStill(gl, *engine, 40);
    const QImage without = gl.grab();
    ForestFolder folder(2000);
    enginetest::CapturedLog log;
    ASSERT_TRUE(engine->addInstancedMeshRenderer(folder.list, folder.dir.path()));
    ASSERT_NE(engine->getInstancedMeshStage(), nullptr);
    ASSERT_EQ(engine->getInstanceLists().size(), 1u);
    stagetest::renderUntilStill(gl, *engine, 40);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const QImage with = gl.grab();
    testsupport::savePicture(without, "InstancedMeshForest_relief");
    testsupport::savePicture(with, "InstancedMeshForest_forest");

    const Internal& internal = *engine->getInstancedMeshStage()->lists()[0];
    MeshInstanceList& list = *engine->getInstanceLists()[0];
    ASSERT_EQ(internal.records().size(), 2000u);
    ASSERT_EQ(internal.meshes().size(), 2u) << "firs and broadleaf trees";
    const std::vector<char> mask = treeMask(engine->getCamera(), internal, *engine->getInstanceableMeshPool(), list);
    int changedOutside = 0, changedInside = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (with.pixel(x, y) != without.pixel(x, y))
                ++(mask[y * kWidth + x] ? changedInside : changedOutside);
    EXPECT_EQ(changedOutside, 0);
    EXPECT_GT(changedInside, 3000);

    // The trees are closed: drawn with both sides they look the same.
    QImage bothSides;
    {
        facetest::BothSides both;
        stagetest::renderUntilStill(gl, *engine, 40);
        bothSides = gl.grab();
    }
    testsupport::savePicture(bothSides, "InstancedMeshForest_both_sides");
    EXPECT_LE(facetest::differingPixels(with, bothSides), changedInside / 50) << "a tree shows its inside";

    // Moving the trees 300 m east shows them there in the next frame.
    for (MeshInstance& instance : list.instances) {
        const Vector3d p = instance.position();
        instance.setPosition(p.x, p.y + 300.0, p.z + 30.0);
    }
    stagetest::renderUntilStill(gl, *engine, 40);
    const QImage moved = gl.grab();
    testsupport::savePicture(moved, "InstancedMeshForest_moved");
    const std::vector<char> movedMask
        = treeMask(engine->getCamera(), internal, *engine->getInstanceableMeshPool(), list);
    int movedOutside = 0, movedInside = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (moved.pixel(x, y) != without.pixel(x, y))
                ++(movedMask[y * kWidth + x] ? movedInside : movedOutside);
    EXPECT_EQ(movedOutside, 0);
    EXPECT_GT(movedInside, 3000);
    EXPECT_NE(moved, with);

    // The engine refuses an empty path and a list that does not read.
    EXPECT_FALSE(engine->addInstancedMeshRenderer("", folder.dir.path()));
    EXPECT_FALSE(engine->addInstancedMeshRenderer(folder.dir.file("none.shp"), folder.dir.path()));
    EXPECT_EQ(engine->getInstanceLists().size(), 1u);
}

} // namespace
