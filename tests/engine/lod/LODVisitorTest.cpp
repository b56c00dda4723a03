// Terrain nodes and the LOD pass on a dataset written by the dataset writer,
// without GL: the drawing pass is faked and records what it would draw.

#include "tests/engine/LODTestSupport.h"

#include "foundation/Log.h"
#include "foundation/PerformanceCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

using namespace lodtest;

namespace {

class LodErrorLog {
public:
    LodErrorLog()
        : m_level(logging::errorLevel())
    {
        logging::setErrorLevel(1);
        testing::internal::CaptureStderr();
    }
    ~LodErrorLog()
    {
        // A capture left open makes the next test's capture abort.
        if (m_capturing)
            testing::internal::GetCapturedStderr();
        logging::setErrorLevel(m_level);
    }
    std::string text()
    {
        m_capturing = false;
        return testing::internal::GetCapturedStderr();
    }

private:
    unsigned m_level;
    bool m_capturing = true;
};

unsigned visitorCounterValue(const char* name)
{
    auto* c = dynamic_cast<perf::TypedPerformanceCounter<unsigned>*>(perf::PerformanceCounter::find(name));
    return c ? c->value() : 0u;
}

// A written terrain, opened, with a root node and both passes.
class LODTerrain : public testing::Test {
protected:
    void open(std::uint32_t geometryExtraLevels = 1)
    {
        const std::string path = writeTerrain(dir, geometryExtraLevels);
        ASSERT_TRUE(dataset.open(path)) << path;
        context = TerrainNodeContext::create(&dataset, &surface, "geometry");
        ASSERT_NE(context, nullptr);
        root = new TerrainQuadtreeNode(0, 0, 0, context.get());
        lod.setDataset(&dataset);
        lod.options.flags = RenderOptions::kDefaultFlags | RenderOptions::PROGRESSIVE_RENDERING;
        lod.pixelError = 16.0f;
        geometry = unsigned(dataset.channelIndex("geometry"));
        texture = unsigned(dataset.channelIndex("texturemap"));
        perf::PerformanceCounter::takeSnapshot();
    }
    void TearDown() override
    {
        delete root;
        root = nullptr;
        context.reset();
        dataset.close();
    }
    const GeoRefFactory& factory() const { return *dataset.geoRefFactory(); }

    // One frame: the LOD pass, the completion step, the drawing pass.
    void frame(const Camera& camera)
    {
        dataset.nextRequestFrame();
        lod.camera = camera;
        ASSERT_TRUE(lod.traverse(reinterpret_cast<QuadtreeNode**>(&root)));
        calls = dataset.takeCalls();
        dataset.completeRequestsAll();
        active.frameCamera = camera;
        active.options = lod.options;
        active.firstDataLevel = factory().firstDataLevel();
        ASSERT_TRUE(active.traverse(reinterpret_cast<QuadtreeNode**>(&root)));
    }

    TempDir dir;
    RecordingDataset dataset;
    std::vector<std::string> surface { "texturemap" };
    std::unique_ptr<TerrainNodeContext> context;
    TerrainQuadtreeNode* root = nullptr;
    FakeLODVisitor lod;
    FakeActiveVisitor active;
    std::vector<DataCall> calls;
    unsigned geometry = 0, texture = 0;
};

// Everything present from sub-level 0 up, for each channel.
void loadAll(RecordingDataset& dataset, TerrainQuadtreeNode& node, unsigned rounds)
{
    for (unsigned i = 0; i < rounds; ++i) {
        dataset.nextRequestFrame();
        node.updateGeometryRequests(1.5f, true);
        node.updateTextureRequests(1.5f, true);
        dataset.completeRequestsAll();
    }
}

std::string describe(const std::vector<DataCall>& calls)
{
    std::ostringstream out;
    for (const DataCall& c : calls)
        out << (c.release ? "release " : "request ") << c.channel << " " << c.x << "," << c.y << "," << c.level
            << (c.release ? "" : " sub " + std::to_string(c.subLevel)) << "; ";
    return out.str();
}

// ---- nodes ----

TEST_F(LODTerrain, NodeRequestsOneSubLevelPerCallAndReleasesFinestFirst)
{
    open(3);
    TerrainQuadtreeNode node(5, 6, 3, context.get()); // the last full level: sub-levels 0..3
    ASSERT_EQ(node.geometryLevelCount(), 4u);
    EXPECT_EQ(node.textureLevelCount(context->slotOf("texturemap")), 1u);
    node.setRequestedLevel(0xFFFFFFFFu);
    for (std::uint32_t d = 0; d < 4; ++d) {
        dataset.nextRequestFrame();
        EXPECT_FALSE(node.updateGeometryRequests(1.5f, true));
        dataset.completeRequestsAll();
        ASSERT_NE(node.geometryPiece(d), nullptr) << d;
    }
    const auto requested = dataset.takeCalls();
    ASSERT_EQ(requested.size(), 4u);
    for (std::uint32_t d = 0; d < 4; ++d)
        EXPECT_EQ(std::make_tuple(requested[d].release, requested[d].subLevel, requested[d].level),
            std::make_tuple(false, d, 3u));
    EXPECT_TRUE(node.updateGeometryRequests(1.5f, true)); // all there; nothing released at 0xFFFFFFFF
    EXPECT_TRUE(dataset.takeCalls().empty());

    node.setRequestedLevel(2);
    EXPECT_TRUE(node.updateGeometryRequests(1.5f, true));
    EXPECT_EQ(describe(dataset.takeCalls()), "release 0 5,6,3; ");
    EXPECT_EQ(node.geometryPiece(3), nullptr);
    ASSERT_NE(node.currentGeometry(), nullptr);
    EXPECT_EQ(node.currentGeometry(), node.geometryPiece(2));
    EXPECT_EQ(node.usedLevel(), 2u);

    node.setRequestedLevel(0);
    EXPECT_EQ(node.usedLevel(), 0u);
    EXPECT_TRUE(node.updateGeometryRequests(1.5f, true));
    EXPECT_EQ(describe(dataset.takeCalls()), "release 0 5,6,3; release 0 5,6,3; ");
    node.setRequestedLevel(2);
    EXPECT_FALSE(node.updateGeometryRequests(1.5f, true)); // pieces 0..0 present: asks for 1
    EXPECT_EQ(describe(dataset.takeCalls()), "request 0 5,6,3 sub 1; ");
    dataset.completeRequestsAll();
    node.releaseAll();
    EXPECT_EQ(describe(dataset.takeCalls()), "release 0 5,6,3; release 0 5,6,3; ");
    EXPECT_FALSE(node.hasGeometry());
}

TEST_F(LODTerrain, NodeAboveTheLastLevelHasOnePiecePerChannel)
{
    open(3);
    TerrainQuadtreeNode node(1, 1, 2, context.get());
    EXPECT_EQ(node.geometryLevelCount(), 1u);
    EXPECT_FALSE(node.isReady());
    for (std::uint32_t wanted : { 0u, 5u, 0xFFFFFFFFu }) {
        node.setRequestedLevel(wanted);
        loadAll(dataset, node, 3);
        const auto seen = dataset.takeCalls();
        EXPECT_EQ(seen.size(), wanted == 0 ? 2u : 0u) << describe(seen); // once: geometry and texture
    }
    EXPECT_TRUE(node.isReady());
    EXPECT_TRUE(node.texturesReady());
    const std::vector<void*> textures = node.currentTextures();
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(static_cast<datasettest::CellInstance*>(textures[0])->text, "texturemap 1 1 2");
}

TEST_F(LODTerrain, NodeCellQueriesFollowTheDomain)
{
    open();
    TerrainQuadtreeNode node(3, 3, 2, context.get());
    EXPECT_TRUE(node.tileExists());
    EXPECT_TRUE(node.hasChildren());
    EXPECT_TRUE(node.childExists(3));
    EXPECT_FLOAT_EQ(node.getWorldSampleSpacing(), 20.0f);
    TerrainQuadtreeNode last(7, 7, 3, context.get());
    EXPECT_FALSE(last.hasChildren());
    TerrainQuadtreeNode outside(4, 0, 2, context.get());
    EXPECT_FALSE(outside.tileExists());

    // The box is built once, with its transform, and kept until releaseAll.
    EXPECT_FALSE(node.hasBoundingBox());
    const Vector3f first = node.getBoundingBox()[0];
    EXPECT_TRUE(node.hasBoundingBox());
    ASSERT_NE(node.tileTransform(), nullptr);
    EXPECT_TRUE(node.tileTransform()->hasOrigin());
    node.getBoundingBox();
    EXPECT_EQ(dataset.boxes->calls, 1);
    EXPECT_EQ(node.getBoundingBox()[0], first);
    node.releaseAll();
    EXPECT_FALSE(node.hasBoundingBox());
    EXPECT_EQ(node.tileTransform(), nullptr);

    dataset.setFirstDataLevel(3);
    EXPECT_FALSE(node.tileExists());
}

TEST_F(LODTerrain, ContextCreationAndMissingChannels)
{
    open();
    const TerrainSurface* noSurface = nullptr;
    EXPECT_EQ(TerrainNodeContext::create(nullptr, noSurface, "geometry"), nullptr);
    EXPECT_EQ(TerrainNodeContext::create(&dataset, noSurface, ""), nullptr);
    EXPECT_EQ(dataset.boxes->transformFactoryCalls, 1); // the fixture's context
    std::vector<std::string> withMissing { "normalmap", "texturemap" };
    std::unique_ptr<TerrainNodeContext> other;
    std::string text;
    {
        LodErrorLog log;
        EXPECT_EQ(TerrainNodeContext::create(&dataset, noSurface, "heights"), nullptr);
        other = TerrainNodeContext::create(&dataset, &withMissing, "geometry");
        text = log.text();
    }
    EXPECT_NE(text.find("Channel heights not found!"), std::string::npos) << text;
    EXPECT_NE(text.find("Channel normalmap not found!"), std::string::npos) << text;
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->slotChannel(other->slotOf("normalmap")), -1);
    EXPECT_EQ(other->slotChannel(other->slotOf("texturemap")), int(texture));
    EXPECT_THROW(other->slotOf("shadowmap"), std::runtime_error);

    // The unbound slot is never requested; the bound one takes texture unit 0.
    TerrainQuadtreeNode node(0, 0, 1, other.get());
    loadAll(dataset, node, 2);
    const auto seen = dataset.takeCalls();
    EXPECT_EQ(describe(seen), "request 0 0,0,1 sub 0; request 1 0,0,1 sub 0; ");
    EXPECT_EQ(node.currentTextures().size(), 1u);

    std::vector<std::string> many;
    for (int i = 0; i < 21; ++i)
        many.push_back("channel" + std::to_string(i));
    LodErrorLog quiet;
    EXPECT_THROW(other->setSurface(&many), std::runtime_error);
    EXPECT_NE(quiet.text().find("Channel channel0 not found!"), std::string::npos);
}

// A surface bound after the node was made: the node's pieces keep their
// instances, the new slot's piece is requested and handed in, and each
// piece goes back to the channel it came from.
TEST_F(LODTerrain, SlotBoundAfterTheNodeWasMadeGetsItsPiecesAndKeepsTheOthers)
{
    open(3);
    const std::vector<std::string> none;
    context->setSurface(&none);
    TerrainQuadtreeNode node(5, 6, 3, context.get()); // sub-levels 0..3
    node.setRequestedLevel(1);
    loadAll(dataset, node, 3);
    EXPECT_EQ(describe(dataset.takeCalls()), "request 0 5,6,3 sub 0; request 0 5,6,3 sub 1; ");
    void* const first = node.geometryPiece(0);
    void* const second = node.geometryPiece(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(node.texturesReady()); // no slot bound

    const std::vector<std::string> textured { "texturemap" };
    context->setSurface(&textured);
    const unsigned slot = context->slotOf("texturemap");
    EXPECT_FALSE(node.texturesReady());
    node.setRequestedLevel(2);
    loadAll(dataset, node, 1);
    EXPECT_EQ(describe(dataset.takeCalls()), "request 0 5,6,3 sub 2; request 1 5,6,3 sub 0; ");
    EXPECT_EQ(node.geometryPiece(0), first);
    EXPECT_EQ(node.geometryPiece(1), second);
    ASSERT_NE(node.geometryPiece(2), nullptr);
    ASSERT_EQ(node.textureLevelCount(slot), 1u);
    ASSERT_NE(node.texturePiece(slot, 0), nullptr);
    EXPECT_TRUE(node.texturesReady());
    EXPECT_EQ(static_cast<datasettest::CellInstance*>(node.currentTextures().at(0))->text, "texturemap 5 6 3");
    EXPECT_EQ(node.currentGeometry(), node.geometryPiece(2));

    node.releaseAll();
    EXPECT_EQ(describe(dataset.takeCalls()),
        "release 0 5,6,3; release 0 5,6,3; release 0 5,6,3; release 1 5,6,3; ");
    EXPECT_FALSE(node.hasGeometry());
    EXPECT_EQ(node.texturePiece(slot, 0), nullptr);
}

// Requests that a frame's completion step had no time to wait for are
// completed on the cache's instantiation thread, which writes the pieces into
// the nodes' slots while the render thread keeps reading them (the LOD
// pass's readiness checks, the drawing pass's current pieces). Every such
// read is an atomic load of the slot itself: the thread checker's build
// reports any other read here.
TEST_F(LODTerrain, PiecesCompletedOnTheWorkerAreReadWhileTheyArrive)
{
    open(3);
    std::vector<std::unique_ptr<TerrainQuadtreeNode>> nodes;
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x)
            nodes.push_back(std::make_unique<TerrainQuadtreeNode>(x, y, 3, context.get()));
    const unsigned slot = context->slotOf("texturemap");
    // One pass over the nodes, as the LOD and drawing passes read them; the
    // number of nodes with all their pieces.
    const auto pass = [&] {
        std::size_t ready = 0;
        for (auto& each : nodes) {
            TerrainQuadtreeNode& node = *each;
            const bool geometry = node.hasGeometry();
            const bool all = node.isReady();
            // A piece once seen stays: nothing is released here.
            if (geometry) {
                EXPECT_NE(node.currentGeometry(), nullptr);
            }
            if (all) {
                EXPECT_NE(node.geometryPiece(0), nullptr);
                EXPECT_NE(node.texturePiece(slot, 0), nullptr);
                EXPECT_TRUE(node.updateTextureRequests(1.5f, false)); // settled: nothing asked
                ++ready;
            }
        }
        return ready;
    };
    // The frame's requests, and its completion step with no time to wait:
    // the worker hands the pieces in after the step, while passes read them.
    dataset.nextRequestFrame();
    for (auto& node : nodes) {
        node->setRequestedLevel(0);
        EXPECT_FALSE(node->updateGeometryRequests(1.5f, true));
        EXPECT_FALSE(node->updateTextureRequests(1.5f, true));
    }
    dataset.completeRequests(0.0f);
    // Then passes without a frame boundary until every piece is in.
    std::size_t ready = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while ((ready = pass()) < nodes.size() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::yield();
    ASSERT_EQ(ready, nodes.size()) << "the worker handed in only part of the pieces";
    for (auto& node : nodes) {
        EXPECT_NE(node->currentGeometry(), nullptr);
        EXPECT_NE(node->currentTextures().at(0), nullptr);
    }
    const auto seen = dataset.takeCalls();
    EXPECT_EQ(seen.size(), 2 * nodes.size()) << describe(seen); // one request per channel and node
    for (auto& node : nodes)
        node->releaseAll();
}

TEST_F(LODTerrain, DeletingANodeReleasesItsSubtreeAndCountsEachNode)
{
    open();
    auto* parent = new TerrainQuadtreeNode(0, 0, 1, context.get());
    loadAll(dataset, *parent, 1);
    for (unsigned idx = 0; idx < 4; ++idx) {
        ASSERT_TRUE(parent->childExists(idx));
        parent->createChild(idx);
        loadAll(dataset, *static_cast<TerrainQuadtreeNode*>(parent->children[idx]), 1);
    }
    dataset.takeCalls();
    perf::PerformanceCounter::takeSnapshot();
    delete parent;
    EXPECT_EQ(visitorCounterValue("Quadtree/deleted"), 5u);
    const std::string released = describe(dataset.takeCalls());
    EXPECT_EQ(released.rfind("release 0 0,0,1; release 1 0,0,1; ", 0), 0u) << released; // parent first
    EXPECT_EQ(std::count(released.begin(), released.end(), ';'), 10);
    EXPECT_EQ(dataset.pendingRequestCount(), 0);
}

// ---- the LOD visitor's measures ----

TEST_F(LODTerrain, WantedSubLevelFromTheProjectedSpacing)
{
    open();
    lod.camera = cameraAbove(factory(), 0.5f, 0.5f, 1000.0);
    ASSERT_TRUE(lod.begin());
    lod.end();
    const float p = 10.0f * lod.pixelsPerUnit() / lod.pixelError; // level 3: 10 m
    struct Case {
        float distance;
        std::uint32_t wanted;
    } cases[] = { { p, 0 }, { 2 * p, 0 }, { std::nextafter(p, 0.0f), 1 }, { p / 2, 1 }, { p / 3, 2 },
        { p / 1.0e12f, 32 }, { 0.0f, 0xFFFFFFFFu }, { -5.0f, 0xFFFFFFFFu } };
    for (const Case& c : cases)
        EXPECT_EQ(lod.computeWantedLevel(1, 1, 3, c.distance), c.wanted) << c.distance;

    // Against its definition, the halvings of p that still exceed the
    // distance: around every power of two from far below the smallest
    // normal number to far above p, and at the largest finite distance.
    auto halvings = [](float projected, float distance) {
        std::uint32_t n = 0;
        while (projected > distance && n < 32) {
            projected *= 0.5f;
            ++n;
        }
        return n;
    };
    for (int e = -149; e <= 128; ++e) {
        const float d = std::ldexp(p, e);
        for (float distance : { std::nextafter(d, 0.0f), d, std::nextafter(d, INFINITY), d * 0.75f, d * 1.5f })
            if (distance > 0.0f && std::isfinite(distance)) {
                EXPECT_EQ(lod.computeWantedLevel(1, 1, 3, distance), halvings(p, distance)) << distance;
            }
    }
    EXPECT_EQ(lod.computeWantedLevel(1, 1, 3, 3.4028235e38f), 0u);
    EXPECT_EQ(lod.computeWantedLevel(1, 1, 3, INFINITY), 0u);
}

TEST_F(LODTerrain, RequestPriorityLiesInOneToTwoAndIsFlatBelowTheFinestDistance)
{
    open();
    lod.camera = cameraAbove(factory(), 0.5f, 0.5f, 1000.0);
    ASSERT_TRUE(lod.begin());
    lod.end();
    // Deepest level 4 (the extra level) counts as the finest: 10 m.
    const float q = 10.0f * lod.pixelsPerUnit() / lod.pixelError;
    TerrainQuadtreeNode node(1, 1, 2, context.get());
    float previous = 2.0f;
    for (float distance : { q / 100, q / 2, q, 2 * q, 10 * q, 1e9f }) {
        node.distance = distance;
        const float priority = lod.requestPriority(1, 1, 2, &node);
        EXPECT_GE(priority, 1.0f);
        EXPECT_LT(priority, 2.0f);
        EXPECT_LE(priority, previous) << distance;
        previous = priority;
        if (distance <= q) {
            node.distance = q;
            EXPECT_EQ(priority, lod.requestPriority(1, 1, 2, &node)) << distance;
        }
    }
    node.distance = q;
    EXPECT_FLOAT_EQ(lod.requestPriority(1, 1, 2, &node), 2.0f - 1.0f / 3.0f); // level 2: 20 m, P = 2
}

// ---- the LOD pass along a camera path ----

struct FrameRow {
    unsigned considered, unconsidered, nodes, allocated, deleted;
    float leaves;
    unsigned geometryRequests, textureRequests, releases;
    bool refinementComplete;
    std::size_t drawn;
    bool cutComplete;
    bool operator==(const FrameRow& o) const
    {
        return std::tie(considered, unconsidered, nodes, allocated, deleted, leaves, geometryRequests,
                   textureRequests, releases, refinementComplete, drawn, cutComplete)
            == std::tie(o.considered, o.unconsidered, o.nodes, o.allocated, o.deleted, o.leaves, o.geometryRequests,
                o.textureRequests, o.releases, o.refinementComplete, o.drawn, o.cutComplete);
    }
};

std::ostream& operator<<(std::ostream& out, const FrameRow& r)
{
    return out << "{ " << r.considered << ", " << r.unconsidered << ", " << r.nodes << ", " << r.allocated << ", "
               << r.deleted << ", " << r.leaves << ", " << r.geometryRequests << ", " << r.textureRequests << ", "
               << r.releases << ", " << (r.refinementComplete ? "true" : "false") << ", " << r.drawn << ", "
               << (r.cutComplete ? "true" : "false") << " }";
}

void countMarks(const QuadtreeNode* node, unsigned& leaves, unsigned& inner, unsigned& all)
{
    if (!node)
        return;
    ++all;
    leaves += node->isLeaf;
    inner += node->isInner;
    for (const QuadtreeNode* c : node->children)
        countMarks(c, leaves, inner, all);
}

// The scripted path: in from far away towards the south-west corner, low
// over it, then up again. Each row is one frame's counters.
TEST_F(LODTerrain, CameraPathCountersRequestsAndReleases)
{
    open();
    struct Stop {
        float fx, fy;
        double height;
        int frames;
    } path[] = { { 0.5f, 0.5f, 20000.0, 2 }, { 0.3f, 0.3f, 3000.0, 3 }, { 0.1f, 0.1f, 600.0, 4 },
        { 0.05f, 0.05f, 150.0, 3 }, { 0.5f, 0.5f, 20000.0, 2 } };
    std::vector<FrameRow> rows;
    for (const Stop& stop : path) {
        const Camera camera = cameraAbove(factory(), stop.fx, stop.fy, stop.height);
        for (int i = 0; i < stop.frames; ++i) {
            perf::PerformanceCounter::takeSnapshot();
            frame(camera);
            FrameRow row {};
            row.considered = visitorCounterValue("Quadtree/considered");
            row.unconsidered = visitorCounterValue("Quadtree/unconsidered");
            row.nodes = visitorCounterValue("Quadtree/nodes");
            row.allocated = visitorCounterValue("Quadtree/allocated");
            row.deleted = visitorCounterValue("Quadtree/deleted");
            row.leaves = lod.leafCount;
            std::set<std::tuple<unsigned, std::uint32_t, std::uint32_t, std::uint32_t>> asked;
            for (const DataCall& c : calls) {
                if (c.release) {
                    ++row.releases;
                    continue;
                }
                (c.channel == geometry ? row.geometryRequests : row.textureRequests)++;
                // One sub-level per channel, node and frame, with a priority in [1, 2).
                EXPECT_TRUE(asked.insert({ c.channel, c.x, c.y, c.level }).second) << describe(calls);
                EXPECT_GE(c.priority, 1.0f);
                EXPECT_LT(c.priority, 2.0f);
                EXPECT_TRUE(c.waitInFrame);
                EXPECT_TRUE(c.subLevel == 0 || c.level == 3) << describe(calls);
            }
            row.refinementComplete = lod.refinementComplete;
            row.drawn = active.drawn.size();
            row.cutComplete = active.cutComplete;
            rows.push_back(row);

            // Two counts per visit; every considered node ends marked.
            EXPECT_EQ(row.nodes, 2 * (row.considered + row.unconsidered));
            unsigned leaves = 0, inner = 0, all = 0;
            countMarks(root, leaves, inner, all);
            EXPECT_EQ(row.considered, leaves + inner);
            EXPECT_EQ(row.leaves, float(leaves));
            EXPECT_GT(lod.farDepth, lod.nearDepth);
            if (stop.height == 600.0 && i == stop.frames - 1) {
                // The cut: finest under the eye, coarser far off, drawn whole.
                std::map<std::uint32_t, unsigned> leavesPerLevel;
                std::function<void(const QuadtreeNode*)> walk = [&](const QuadtreeNode* n) {
                    if (!n)
                        return;
                    if (n->isLeaf)
                        ++leavesPerLevel[n->level];
                    for (const QuadtreeNode* c : n->children)
                        walk(c);
                };
                walk(root);
                EXPECT_EQ(leavesPerLevel, (std::map<std::uint32_t, unsigned> { { 1, 1 }, { 2, 7 }, { 3, 8 } }));
                const QuadtreeNode* corner = root->children[0]->children[0]->children[0];
                ASSERT_NE(corner, nullptr);
                EXPECT_TRUE(corner->isLeaf);
                std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> drawn;
                for (const DrawnLeaf& d : active.drawn) {
                    EXPECT_TRUE(d.withTransform);
                    EXPECT_EQ(d.textures, 1u);
                    drawn.insert({ d.x, d.y, d.level });
                }
                EXPECT_TRUE(drawn.count({ 0u, 0u, 3u }));
            }
        }
    }
    // considered, unconsidered, nodes, allocated, deleted, leaf requests,
    // geometry and texture requests, releases, refinementComplete, drawn
    // leaves, cutComplete. Progressive rendering holds refinement back for
    // one frame wherever new children appear (their data arrive at that
    // frame's completion, so they are drawn at once); near the corner the
    // finest cells ask for their extra geometry level one frame later; in
    // the end the whole tree but the root goes, releasing every piece.
    const std::vector<FrameRow> expected = {
        { 1, 0, 2, 0, 0, 1, 1, 1, 0, false, 1, true },
        { 1, 0, 2, 0, 0, 1, 0, 0, 0, true, 1, true },
        { 5, 0, 10, 4, 0, 4, 4, 4, 0, false, 4, true },
        { 7, 2, 18, 4, 0, 5, 4, 4, 0, false, 5, true },
        { 7, 2, 18, 0, 0, 5, 0, 0, 0, true, 5, true },
        { 23, 6, 58, 20, 0, 16, 20, 20, 0, false, 16, true },
        { 23, 6, 58, 0, 0, 16, 6, 0, 0, true, 16, true },
        { 23, 6, 58, 0, 0, 16, 0, 0, 0, true, 16, true },
        { 23, 6, 58, 0, 0, 16, 0, 0, 0, true, 16, true },
        { 23, 6, 58, 0, 0, 16, 0, 0, 3, true, 16, true },
        { 23, 6, 58, 0, 0, 16, 0, 0, 0, true, 16, true },
        { 23, 6, 58, 0, 0, 16, 0, 0, 0, true, 16, true },
        { 1, 0, 2, 0, 28, 1, 0, 0, 59, true, 1, true },
        { 1, 0, 2, 0, 0, 1, 0, 0, 0, true, 1, true },
    };
    std::ostringstream table;
    for (const FrameRow& r : rows)
        table << "        " << r << ",\n";
    EXPECT_EQ(rows, expected) << table.str();
}

// ---- drawing ----

const TerrainQuadtreeNode* findNode(const QuadtreeNode* node, std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    if (!node || node->level > level)
        return nullptr;
    if (node->level == level)
        return node->x == x && node->y == y ? static_cast<const TerrainQuadtreeNode*>(node) : nullptr;
    const unsigned shift = level - node->level - 1;
    const unsigned idx = ((x >> shift) & 1) | (((y >> shift) & 1) << 1);
    return findNode(node->children[idx], x, y, level);
}

// Cells of 50 degrees and more get no tile transform: they are drawn with
// the frame camera, and the working camera comes back to it after tiles
// drawn relative to their origins.
TEST_F(LODTerrain, LeavesWithoutTileTransformAreDrawnWithTheFrameCamera)
{
    open();
    dataset.boxes->largeBelow = 2;
    const Camera far = cameraAbove(factory(), 0.5f, 0.5f, 20000.0);
    frame(far);
    frame(far);
    ASSERT_EQ(active.drawn.size(), 1u);
    EXPECT_FALSE(active.drawn[0].withTransform);
    EXPECT_EQ(active.drawn[0].eye, far.getPosition());

    const Camera near = cameraAbove(factory(), 0.1f, 0.1f, 600.0);
    for (int i = 0; i < 4; ++i)
        frame(near);
    bool sawBoth[2] = { false, false };
    for (const DrawnLeaf& d : active.drawn) {
        sawBoth[d.withTransform] = true;
        EXPECT_EQ(d.withTransform, d.level >= 2);
        const Vector3d expected = near.getPosition() - d.origin;
        EXPECT_NEAR((d.eye - expected).length(), 0.0, 1e-3) << d.x << "," << d.y << "," << d.level;
    }
    EXPECT_TRUE(sawBoth[0] && sawBoth[1]);
    // The frame camera at the start, then at most one camera per drawn tile.
    EXPECT_LE(active.cameraEyes.size(), active.drawn.size() + 1);

    // Through GLSL the shader gets the camera of the last tile drawn.
    GLSLProgramManager manager;
    active.programManager = &manager;
    active.isGLSL = true;
    ASSERT_TRUE(active.traverse(reinterpret_cast<QuadtreeNode**>(&root)));
    EXPECT_EQ(active.activations, int(active.drawn.size()));
    EXPECT_EQ(active.deactivations, 1);
    ASSERT_EQ(manager.uniforms().count("modelView"), 1u);
    ASSERT_EQ(manager.uniforms().count("modelViewProjection"), 1u);
    Camera last = near;
    last.setPosition(active.drawn.back().eye);
    const auto& modelView = manager.uniforms().at("modelView");
    EXPECT_EQ(modelView.kind, int(GLSLProgramManager::UniformValue::Matrix));
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(modelView.data.f[i], float(last.getViewMatrix().m[i]), 1e-3f * (1.0f + std::fabs(modelView.data.f[i]))) << i;
    for (const DrawnLeaf& d : active.drawn)
        EXPECT_FALSE(d.withTransform); // the shader places the tile
}

// With a first data level of 2 the coarser nodes never get data; with
// progressive rendering the cut below them is still drawn.
TEST_F(LODTerrain, FirstDataLevelTwoWithProgressiveRenderingStillDrawsTheCut)
{
    open();
    dataset.setFirstDataLevel(2);
    lod.setDataset(&dataset);
    ASSERT_TRUE(lod.options.hasFlag(RenderOptions::PROGRESSIVE_RENDERING));
    const Camera camera = cameraAbove(factory(), 0.5f, 0.5f, 20000.0);
    frame(camera);
    for (const DataCall& c : calls)
        EXPECT_GE(c.level, 2u) << describe(calls);
    EXPECT_FALSE(calls.empty());
    frame(camera);
    EXPECT_EQ(active.drawn.size(), 16u);
    for (const DrawnLeaf& d : active.drawn)
        EXPECT_EQ(d.level, 2u);
    EXPECT_TRUE(active.cutComplete);
    EXPECT_TRUE(lod.refinementComplete);
}

// A child that the cut uses but that cannot be drawn completely keeps its
// parent drawn in its place, and the cut counts as incomplete.
TEST_F(LODTerrain, ProgressiveDrawingHoldsBackUntilEveryChildIsReady)
{
    open();
    const Camera camera = cameraAbove(factory(), 0.5f, 0.5f, 3000.0);
    frame(camera);
    frame(camera);
    ASSERT_TRUE(root->isInner);
    ASSERT_EQ(active.drawn.size(), 4u);

    auto* child = static_cast<TerrainQuadtreeNode*>(root->children[3]);
    ASSERT_TRUE(child->isLeaf);
    child->releaseTextures();
    dataset.takeCalls();
    ASSERT_TRUE(active.traverse(reinterpret_cast<QuadtreeNode**>(&root)));
    ASSERT_EQ(active.drawn.size(), 1u);
    EXPECT_EQ(active.drawn[0].level, 0u);
    EXPECT_FALSE(active.cutComplete);

    // The next frame asks for the texture again and the children come back.
    frame(camera);
    EXPECT_EQ(describe(calls), "request 1 1,1,1 sub 0; ");
    EXPECT_EQ(active.drawn.size(), 4u);
    EXPECT_TRUE(active.cutComplete);

    // Without progressive rendering the children are drawn as they are.
    child->releaseTextures();
    active.options.setFlag(RenderOptions::PROGRESSIVE_RENDERING, false);
    ASSERT_TRUE(active.traverse(reinterpret_cast<QuadtreeNode**>(&root)));
    EXPECT_EQ(active.drawn.size(), 4u);
}

// A node the criterion does not refine is a leaf whatever its children: the
// pass asks the dataset for children only where it would refine. What it
// notes for a held-back refinement stays as it was: a node with children
// that lacks a piece leaves the cut incomplete.
TEST_F(LODTerrain, NodesTheCriterionKeepsAreNotAskedForChildren)
{
    open();
    const Camera far = cameraAbove(factory(), 0.5f, 0.5f, 1.0e7);
    dataset.childQuestions = 0;
    frame(far); // the root's pieces are asked for
    EXPECT_FALSE(root->isInner);
    EXPECT_EQ(dataset.childQuestions, 1u);
    EXPECT_FALSE(lod.refinementComplete);

    dataset.childQuestions = 0;
    frame(far); // all there now
    EXPECT_EQ(dataset.childQuestions, 0u);
    EXPECT_TRUE(lod.refinementComplete);
    EXPECT_TRUE(root->isLeaf);

    const Camera near = cameraAbove(factory(), 0.5f, 0.5f, 3000.0);
    frame(near);
    EXPECT_TRUE(root->isInner);
    EXPECT_GE(dataset.childQuestions, 1u);
}

// Nodes are made in memory that earlier nodes left: a node made where a
// deleted one lay knows nothing of it.
TEST_F(LODTerrain, ANodeMadeAfterOthersWereDeletedStartsAfresh)
{
    open();
    for (int round = 0; round < 3; ++round) {
        std::vector<TerrainQuadtreeNode*> inside;
        for (std::uint32_t i = 0; i < 4; ++i) {
            inside.push_back(new TerrainQuadtreeNode(i & 1, i >> 1, 1, context.get()));
            inside.back()->setRequestedLevel(0xFFFFFFFFu);
            loadAll(dataset, *inside.back(), 2);
            ASSERT_TRUE(inside.back()->tileExists());
            ASSERT_TRUE(inside.back()->inDomain(true));
            ASSERT_TRUE(inside.back()->hasChildren());
            ASSERT_TRUE(inside.back()->hasGeometry());
        }
        for (TerrainQuadtreeNode* node : inside)
            delete node;
        dataset.takeCalls();
        // Cells outside the dataset, made in the freed memory.
        for (std::uint32_t i = 0; i < 4; ++i) {
            TerrainQuadtreeNode outside(7 + i, 7, 1, context.get());
            std::unique_ptr<TerrainQuadtreeNode> made(new TerrainQuadtreeNode(5 + i, 9, 2, context.get()));
            for (const TerrainQuadtreeNode* node : { &outside, made.get() }) {
                EXPECT_FALSE(node->tileExists());
                EXPECT_FALSE(node->inDomain(true));
                EXPECT_FALSE(node->inDomain(false));
                EXPECT_FALSE(node->hasGeometry());
                EXPECT_EQ(node->requestedLevel(), 0u);
                EXPECT_FALSE(node->hasAnyChild());
            }
        }
        EXPECT_TRUE(dataset.takeCalls().empty());
    }
}

TEST_F(LODTerrain, MinimumLevelForcesRefinementWhateverTheDistance)
{
    open();
    LODVisitor::setMinimumLevel(3);
    const Camera camera = cameraAbove(factory(), 0.5f, 0.5f, 20000.0);
    frame(camera);
    LODVisitor::setMinimumLevel(0);
    unsigned leaves = 0, inner = 0, all = 0;
    countMarks(root, leaves, inner, all);
    EXPECT_EQ(leaves, 64u);
    EXPECT_EQ(lod.leafCount, 64.0f);
    EXPECT_EQ(active.drawn.size(), 64u);
}

TEST_F(LODTerrain, WithoutTextureMappingTexturesAreReleasedAndInnerNodesRequestNothing)
{
    open();
    lod.options.flags = RenderOptions::kDefaultFlags; // no progressive rendering
    const Camera camera = cameraAbove(factory(), 0.5f, 0.5f, 3000.0);
    frame(camera);
    ASSERT_TRUE(root->isInner);
    for (const DataCall& c : calls) {
        const TerrainQuadtreeNode* node = findNode(root, c.x, c.y, c.level);
        ASSERT_NE(node, nullptr);
        EXPECT_FALSE(node->isInner) << describe(calls);
    }
    EXPECT_FALSE(root->hasGeometry());
    frame(camera);
    const std::size_t textures = std::count_if(
        calls.begin(), calls.end(), [&](const DataCall& c) { return !c.release && c.channel == texture; });
    EXPECT_EQ(textures, 0u);

    lod.options.setFlag(RenderOptions::TEXTURE_MAPPING, false);
    frame(camera);
    unsigned leaves = 0, inner = 0, all = 0;
    countMarks(root, leaves, inner, all);
    const std::size_t released = std::count_if(
        calls.begin(), calls.end(), [&](const DataCall& c) { return c.release && c.channel == texture; });
    EXPECT_EQ(released, std::size_t(all - inner));
    for (const DataCall& c : calls)
        EXPECT_TRUE(c.release) << describe(calls);
    for (const DrawnLeaf& d : active.drawn)
        EXPECT_EQ(d.textures, 0u);
}

} // namespace
