// Linked terrain datasets over datasets and link files written by the
// project's writers: a frame loop of requests through the resolver with one
// shared deadline, the counters, the default-first questions, the
// compatibility open and its messages, further link files, and the
// destinations that cannot be served.
#include "tests/engine/CapturedLog.h"
#include "tests/engine/LinkTestSupport.h"

#include "config/INIFile.h"
#include "engine/dataset/BBFactory.h"
#include "engine/gl/Engine.h"
#include "engine/dataset/GeoRefFactory.h"
#include "engine/dataset/LinkResolver.h"
#include "engine/dataset/LinkedTerrainDataset.h"
#include "engine/dataset/SparseLinkTree.h"
#include "engine/dataset/TerrainPatch.h"
#include "foundation/Timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>

using linktest::destination;
using linktest::patchTriangles;
using linktest::writeLinks;
using linktest::writeTerrain;

namespace {

// The overview (4 x 4 tiles at level 2, patches of 17 x 17 heights at
// 1000 m) and "local" (16 x 16 tiles at level 4, 9 x 9 heights at 2000 m),
// with a link file that gives the overview's south-east quarter at level 2
// to local's tiles (4..5, 4..5) at level 3.
struct LinkedPair {
    // overview and local are dataset paths without a suffix, to which tests append one such as
    // ".tlk", while linkFile is the complete path of a file.
    TempDir dir;
    std::string overview, local, linkFile;

    LinkedPair()
    {
        overview = writeTerrain(dir, "overview", 256, 17, 1000.0f);
        local = writeTerrain(dir, "local", 1024, 9, 2000.0f);
        auto quarter = destination("local", 2, 2, 2, 4, 4, 3);
        // The extent of 2 x 2 covers columns and rows 2 to 3, and offsets carry over, so (3, 3, 2)
        // leads to (5, 5, 3) in local.
        quarter.extentX = quarter.extentY = 2;
        storewriter::LinkFileContent links;
        links.sourceDataset = "overview";
        links.trunkLevels = 3;
        links.destinations = { quarter };
        linkFile = writeLinks(dir, "overview.tlk", links);
    }

    // Each call opens a fresh dataset, because initLinkResolver() takes ownership of the one it is
    // given. EXPECT_TRUE is used since the ASSERT macros of GoogleTest cannot stand in a function
    // that returns a value.
    std::unique_ptr<TerrainDataset> openOverview() const
    {
        auto dataset = std::make_unique<TerrainDataset>();
        EXPECT_TRUE(dataset->open(overview));
        return dataset;
    }
};

// Valid for cells of level 2, whose columns and rows end at 3; there is no upper bound in the test
// itself.
bool inLocal(std::uint32_t x, std::uint32_t y)
{
    return x >= 2 && y >= 2;
}

// Sets LINKFILE_COMPAT_HACK for the life of the object.
class CompatibilityScope {
public:
    CompatibilityScope() { INIFile::instance().setString("LINKFILE_COMPAT_HACK", "1"); }
    // The key is erased and not set back to an earlier value, so scopes must not be nested: the
    // inner one would switch the mode off for the outer.
    ~CompatibilityScope() { INIFile::instance().erase("LINKFILE_COMPAT_HACK"); }
    CompatibilityScope(const CompatibilityScope&) = delete;
    CompatibilityScope& operator=(const CompatibilityScope&) = delete;
};

} // namespace

TEST(LinkedTerrainDataset, ServesAFrameLoopThroughTheResolver)
{
    linktest::LinkRegistryScope scope;
    LinkedPair pair;
    LinkedTerrainDataset linked;
    EXPECT_FALSE(linked.isOpen());
    ASSERT_TRUE(linked.initLinkResolver(pair.openOverview(), pair.linkFile, false, ""));
    ASSERT_TRUE(linked.isOpen());
    ASSERT_EQ(linked.channelCount(), 1u);
    const int geometry = linked.channelIndex("geometry");
    ASSERT_EQ(geometry, 0);
    // The count is that of the overview, levels 0 to 2, although local has deeper levels.
    EXPECT_EQ(linked.levelCount("geometry"), 3u);
    EXPECT_EQ(linked.channelNames(), std::vector<std::string>({ "geometry" }));
    EXPECT_TRUE(linked.resolver()->destinations().empty()); // opened on first use

    // Three times: frames with the shared deadline until all 16 cells of
    // level 2 have arrived (a cell late for its frame is asked for again in
    // the next one, as the level-of-detail pass does), then all released.
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        // The address of each slot is handed to requestNode() and may be filled by a later
        // completeRequests(), so the array has to stay in place until its cells have arrived. A
        // null slot means not yet arrived.
        std::array<void*, 16> cells {};
        for (int frame = 0; std::count(cells.begin(), cells.end(), nullptr) > 0; ++frame) {
            // Without a bound, a cell that is never delivered would keep the loop running forever.
            ASSERT_LT(frame, 2000);
            linked.nextRequestFrame();
            for (std::uint32_t i = 0; i < 16; ++i)
                if (!cells[i]) {
                    ASSERT_TRUE(linked.requestNode(0, i % 4, i / 4, 2, 0, &cells[i], 1.0f, true));
                }
            linked.completeRequests(0.05f);
        }
        // Cells that have arrived still count as pending for as long as they are held.
        EXPECT_EQ(linked.pendingRequestCount(), 16);
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < 4; ++x) {
                auto* patch = static_cast<TerrainPatch*>(cells[y * 4 + x]);
                // The number of triangles tells which dataset served the cell: patches have 9 x 9
                // heights in local and 17 x 17 in the overview.
                EXPECT_EQ(patch->triangleCount(), patchTriangles(inLocal(x, y) ? 9 : 17)) << x << " " << y;
            }
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < 4; ++x)
                EXPECT_TRUE(linked.releaseNode(0, x, y, 2, cells[y * 4 + x]));
        // Releasing brings the request count down at once. The pending count is checked only after
        // completeRequestsAll() has finished the outstanding work.
        EXPECT_EQ(linked.requestCount(), 0);
        linked.completeRequestsAll();
        EXPECT_EQ(linked.pendingRequestCount(), 0);
    }
    ASSERT_EQ(linked.resolver()->destinations().size(), 1u);
    TerrainDataset* local = linked.resolver()->destinations().at("local").get();

    // Held cells are counted by the dataset that holds them.
    void* held[2] = {};
    linked.nextRequestFrame();
    ASSERT_TRUE(linked.requestNode(0, 0, 0, 2, 0, &held[0], 1.0f, false));
    ASSERT_TRUE(linked.requestNode(0, 3, 3, 2, 0, &held[1], 1.0f, false));
    linked.completeRequestsAll();
    // One cell is held in each dataset, so the linked dataset reports the sum of both counts.
    EXPECT_EQ(linked.pendingRequestCount(), linked.defaultDataset()->requestCount() + local->requestCount());
    EXPECT_EQ(local->requestCount(), 1);
    EXPECT_TRUE(linked.releaseNode(0, 0, 0, 2, held[0]));
    EXPECT_TRUE(linked.releaseNode(0, 3, 3, 2, held[1]));
    linked.completeRequestsAll();

    // Domain and boxes come from the dataset that owns the cell.
    const GeoRefFactory& geo = *linked.geoRefFactory();
    EXPECT_TRUE(geo.contains(3, 3, 2, false));
    // (2, 2, 2) is the first cell of the linked quarter and leads to (4, 4, 3) in local, so both
    // calls have to give the same corner.
    const Vector2d corner = geo.cellToProjected(2, 2, 2, 0.0f, 0.0f);
    const Vector2d expected = local->geoRefFactory()->cellToProjected(4, 4, 3, 0.0f, 0.0f);
    EXPECT_DOUBLE_EQ(corner.x, expected.x);
    EXPECT_DOUBLE_EQ(corner.y, expected.y);
    // The extent as a whole stays that of the default dataset, whatever the links lead to.
    EXPECT_EQ(geo.extent().x, linked.defaultDataset()->geoRefFactory()->extent().x);
    double rectangle[4];
    float zMin = 0, zMax = 0;
    // The lowest height gives the owner away: 2000 m for the linked cell, 1000 m for the
    // overview's own.
    linked.boundingBoxFactory()->getBox(3, 3, 2, 0, rectangle, zMin, zMax);
    EXPECT_EQ(zMin, 2000.0f);
    linked.boundingBoxFactory()->getBox(1, 0, 2, 0, rectangle, zMin, zMax);
    EXPECT_EQ(zMin, 1000.0f);
    float corners[24];
    std::unique_ptr<Transform> transform;
    // Column 4 is past the last column of level 2. The array was not initialised, so the zero
    // checked below has to be written by the call.
    linked.boundingBoxFactory()->getCorners(4, 0, 2, 0, corners, &transform); // outside everything
    EXPECT_EQ(corners[0], 0.0f);
    EXPECT_EQ(transform, nullptr);

    // An installed transform factory makes the tile transforms of cells in
    // the default dataset and in the destination alike.
    struct CountingTransforms : TileTransformFactory {
        std::unique_ptr<Transform> create(const RenderSpace&, const Vector2f&, const std::array<Vector2d, 4>&,
            const std::array<GeodCoordd, 4>&, const std::array<Vector3d, 4>&) override
        {
            // The factory only counts and makes no transform; its callers have to accept a null
            // result.
            ++made;
            return nullptr;
        }
        int made = 0;
    } transforms;
    // Set once on the linked dataset, the factory has to reach the overview and the already opened
    // destination, which gives one call for each of the two cells below.
    linked.boundingBoxFactory()->setTransformFactory(&transforms);
    linked.boundingBoxFactory()->getCorners(0, 0, 2, 0, corners, &transform);
    linked.boundingBoxFactory()->getCorners(3, 3, 2, 0, corners, &transform);
    EXPECT_EQ(transforms.made, 2);
    // The transforms object is declared after the linked dataset and so is destroyed before it.
    // Both datasets have to drop their pointer to it first.
    linked.defaultDataset()->boundingBoxFactory()->setTransformFactory(nullptr);
    local->boundingBoxFactory()->setTransformFactory(nullptr);

    // Default first: the overview stores (3, 3, 2) itself.
    EXPECT_TRUE(linked.hasCell(0, 3, 3, 2));
    EXPECT_TRUE(linked.hasCell(0, 4, 4, 3)); // past the overview: (4, 4, 3) lies in local as (8, 8, 4)
    // The overview ends at level 2 and no link covers this cell, so neither side can supply it.
    EXPECT_FALSE(linked.hasCell(0, 0, 0, 3));
    EXPECT_TRUE(linked.hasChildren(0, 3, 3, 2)); // local's (5, 5, 3) has children
    EXPECT_FALSE(linked.hasChildren(0, 0, 0, 2));
}

TEST(LinkedTerrainDataset, DestinationsShareTheFramesDeadline)
{
    linktest::LinkRegistryScope scope;
    LinkedPair pair;
    // The resolver looks for the files of a destination before it makes a dataset, so p and q have
    // to exist on disk even though the recording datasets read nothing from them.
    linktest::writeEmptyDataset(pair.dir, "p");
    linktest::writeEmptyDataset(pair.dir, "q");
    // The engine provides the process timer that Engine::timer() returns.
    Engine engine(nullptr, nullptr, "LinkedDeadline");
    ASSERT_TRUE(engine.initTimer());
    TimerAPI* timer = Engine::timer();
    // The process timer stands still while the test runs.
    struct Frozen {
        explicit Frozen(TimerAPI* t)
            : timer(t)
        {
            // With the timer paused, time moves only where the test sets it, which makes the
            // remaining time predictable. The destructor resumes it even when an ASSERT leaves the
            // test early.
            timer->pause();
            timer->setTime(100.0);
        }
        ~Frozen() { timer->resume(); }
        TimerAPI* timer;
    } frozen(timer);

    // The default dataset takes 0.02 s of the frame.
    struct SlowDataset : TerrainDataset {
        bool completeRequests(float limit) override
        {
            // The clock is moved on before the base class runs, as if the work had taken that
            // long.
            Engine::timer()->setTime(Engine::timer()->getTime() + 0.02);
            return TerrainDataset::completeRequests(limit);
        }
    };
    struct RecordingDataset : TerrainDataset {
        explicit RecordingDataset(std::vector<float>& limits)
            : m_limits(limits)
        {
        }
        // Opening succeeds without reading, so the resolver keeps these datasets as usable
        // destinations.
        bool open(const std::string&) override { return true; }
        bool completeRequests(float limit) override
        {
            // p and q write into the same vector, owned by the test, so it holds their limits in
            // the order of the calls.
            m_limits.push_back(limit);
            return true;
        }
        std::vector<float>& m_limits;
    };
    auto slow = std::make_unique<SlowDataset>();
    ASSERT_TRUE(slow->open(pair.overview));
    storewriter::LinkFileContent links;
    links.sourceDataset = "overview";
    links.trunkLevels = 3;
    links.destinations = { destination("p", 0, 0, 1), destination("q", 1, 0, 1) };
    LinkedTerrainDataset linked;
    ASSERT_TRUE(linked.initLinkResolver(std::move(slow), writeLinks(pair.dir, "pq.tlk", links), false, ""));
    std::vector<float> limits;
    linked.resolver()->setDatasetMaker([&](bool) { return std::make_unique<RecordingDataset>(limits); });
    // Asking for the destinations by name opens them without a cell request, so both are present
    // before the first completion call.
    ASSERT_NE(linked.resolver()->destinationDataset("p", false), nullptr);
    ASSERT_NE(linked.resolver()->destinationDataset("q", false), nullptr);

    EXPECT_TRUE(linked.completeRequests(0.01f));
    // The default dataset used 0.02 s of a 0.01 s limit. The remainder is held at 0 and not passed
    // on as -0.01, and the destinations are still called.
    EXPECT_EQ(limits, std::vector<float>({ 0.0f, 0.0f }));
    limits.clear();
    linked.completeRequests(0.05f);
    ASSERT_EQ(limits.size(), 2u);
    // 0.05 - 0.02 leaves 0.03 s. Both destinations get the full remainder and not a share of it,
    // because the first takes no time on the stopped clock. The tolerance allows for rounding to
    // float.
    EXPECT_NEAR(limits[0], 0.03f, 1e-4);
    EXPECT_NEAR(limits[1], 0.03f, 1e-4);
}

TEST(LinkedTerrainDataset, UncoveredAndUnservedCells)
{
    linktest::LinkRegistryScope scope;
    LinkedPair pair;
    linktest::writeEmptyDataset(pair.dir, "broken");
    storewriter::LinkFileContent links;
    links.sourceDataset = "overview";
    links.trunkLevels = 3;
    // The link covers (0, 0, 1) and so columns and rows 0 to 1 of level 2, which contains the cell
    // (1, 1, 2) requested below.
    links.destinations = { destination("broken", 0, 0, 1) };
    LinkedTerrainDataset linked;
    ASSERT_TRUE(linked.initLinkResolver(pair.openOverview(), writeLinks(pair.dir, "b.tlk", links), false, ""));

    enginetest::CapturedLog log;
    for (int frame = 0; frame < 10; ++frame) {
        void* cell = nullptr;
        linked.nextRequestFrame();
        // The overview stores this cell too, but a linked cell is not served from there when its
        // destination fails. The refused request leaves the count at 0.
        EXPECT_FALSE(linked.requestNode(0, 1, 1, 2, 0, &cell, 1.0f, true)); // linked to "broken"
        EXPECT_EQ(linked.requestCount(), 0);
        ASSERT_TRUE(linked.requestNode(0, 3, 1, 2, 0, &cell, 1.0f, true)); // the overview's own
        EXPECT_EQ(linked.requestCount(), 1);
        EXPECT_EQ(linked.defaultDataset()->requestCount(), 1);
        linked.completeRequestsAll();
        ASSERT_NE(cell, nullptr);
        EXPECT_TRUE(linked.releaseNode(0, 3, 1, 2, cell));
        EXPECT_EQ(linked.requestCount(), 0);
        // (0, 0, 3) falls under the link to "broken", so there is no dataset to take the cell
        // back, and the call returns false.
        EXPECT_FALSE(linked.releaseNode(0, 0, 0, 3, cell)); // nobody's cell
    }
    const std::string text = log.take();
    const std::size_t first = text.find("Linked dataset broken");
    EXPECT_NE(first, std::string::npos);
    // Ten frames asked for the cell, and the failure was logged once.
    EXPECT_EQ(text.find("Linked dataset broken", first + 1), std::string::npos);
    EXPECT_FALSE(linked.geoRefFactory()->contains(1, 1, 2, true));
    // A cell that nobody serves has a coverage of zero, not the coverage the overview would give
    // for it.
    EXPECT_EQ(linked.geoRefFactory()->cellCoverage(1, 1, 2).x, 0.0f);

    // Wrapping fails without an open dataset or a readable link file; the
    // dataset stays unopened.
    LinkedTerrainDataset unopened;
    EXPECT_FALSE(unopened.initLinkResolver(nullptr, pair.linkFile, false, ""));
    // Handing over a dataset object is not enough: it has to be open already.
    EXPECT_FALSE(unopened.initLinkResolver(std::make_unique<TerrainDataset>(), pair.linkFile, false, ""));
    {
        enginetest::CapturedLog quiet;
        EXPECT_FALSE(unopened.initLinkResolver(pair.openOverview(), pair.dir.file("none.tlk"), false, ""));
    }
    EXPECT_FALSE(unopened.isOpen());
    void* cell = nullptr;
    EXPECT_FALSE(unopened.requestNode(0, 0, 0, 0, 0, &cell, 1.0f, false));
    // With nothing to wait for, completion reports true even on an unopened dataset, so the result
    // does not tell whether there is one.
    EXPECT_TRUE(unopened.completeRequests(0.01f));
}

TEST(LinkedTerrainDataset, FurtherLinkFilesJoinTheSameTree)
{
    linktest::LinkRegistryScope scope;
    LinkedPair pair;
    LinkedTerrainDataset linked;
    ASSERT_TRUE(linked.initLinkResolver(pair.openOverview(), pair.linkFile, false, ""));
    std::uint32_t x = 0, y = 0, level = 2;
    std::string name;
    // Asking once before the second file is loaded makes the resolver keep "default" as its answer
    // for this cell. The same cell is asked for again below, so loadLinks() must not leave that
    // answer in force.
    EXPECT_EQ(linked.resolver()->resolve(x, y, level, name), linked.defaultDataset());

    storewriter::LinkFileContent more;
    more.sourceDataset = "overview";
    more.trunkLevels = 5; // the first file's three levels stay
    auto again = destination("local", 0, 0, 4); // listed twice, read once
    again.section = false;
    more.destinations = { destination("local", 0, 0, 2, 0, 0, 3), again };
    {
        enginetest::CapturedLog log;
        ASSERT_TRUE(linked.loadLinks(writeLinks(pair.dir, "more.tlk", more), false, ""));
    }
    // The tree keeps the size it got from the first file, even though this one states 5 levels.
    EXPECT_EQ(linked.linkTree()->levels(), 3u);
    // The coordinates have to be set again before each call, since resolve() overwrites them with
    // the destination's.
    x = 0, y = 0, level = 2;
    TerrainDataset* local = linked.resolver()->resolve(x, y, level, name);
    ASSERT_EQ(linked.resolver()->destinations().count("local"), 1u);
    EXPECT_EQ(local, linked.resolver()->destinations().at("local").get());
    EXPECT_EQ(name, "local");
    EXPECT_EQ(level, 3u);
    x = 3, y = 3, level = 2;
    linked.resolver()->resolve(x, y, level, name);
    // The link from the first file is still there: (3, 3) lies one cell from (2, 2), so column 4 +
    // 1 = 5 at level 3.
    EXPECT_EQ(x, 5u);
    EXPECT_EQ(level, 3u);
}

TEST(LinkedTerrainDataset, CompatibilityOpen)
{
    linktest::LinkRegistryScope scope;
    LinkedPair pair;
    {
        // Without LINKFILE_COMPAT_HACK: false at once, nothing read or logged.
        enginetest::CapturedLog log;
        LinkedTerrainDataset linked;
        // A link file for the overview does lie beside it, so it is the missing setting that makes
        // open() fail.
        EXPECT_FALSE(linked.open(pair.overview));
        EXPECT_EQ(log.take(), "");
    }
    // From here to the end of the test the compatibility open is enabled.
    CompatibilityScope compatibility;
    {
        LinkedTerrainDataset linked;
        enginetest::CapturedLog log;
        // The dataset itself is sound and opens elsewhere in these tests; the lack of a link file
        // alone makes the call fail.
        EXPECT_FALSE(linked.open(pair.local)); // no local.tlk
        const std::string text = log.take();
        EXPECT_NE(text.find(" [e] Error opening link file " + pair.local + ".tlk\n"), std::string::npos);
        EXPECT_NE(text.find(" [w 10] Default linkfile not found!\n"), std::string::npos);
        EXPECT_FALSE(linked.isOpen());
    }
    {
        // overview.tlk beside overview.wb.
        LinkedTerrainDataset linked;
        ASSERT_TRUE(linked.open(pair.overview));
        void* cell = nullptr;
        linked.nextRequestFrame();
        ASSERT_TRUE(linked.requestNode(0, 2, 3, 2, 0, &cell, 1.0f, false));
        // The last argument of the request was false, and the cell is there without a completion
        // call in between.
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(static_cast<TerrainPatch*>(cell)->triangleCount(), patchTriangles(9));
        EXPECT_TRUE(linked.releaseNode(0, 2, 3, 2, cell));
        linked.completeRequestsAll();
    }
    {
        // Registered link files take the place of the default file.
        storewriter::LinkFileContent other;
        other.sourceDataset = "overview";
        other.trunkLevels = 3;
        other.destinations = { destination("local", 0, 0, 2, 7, 7, 3) };
        // Registration comes before open(), which asks for the registered files of its source when
        // it builds the tree.
        ASSERT_TRUE(registerLinkFile(writeLinks(pair.dir, "registered.tlk", other), false, ""));
        LinkedTerrainDataset linked;
        ASSERT_TRUE(linked.open(pair.overview));
        EXPECT_TRUE(linked.linkTree()->hasLink(0, 0, 2));
        // This link is in overview.tlk, which still lies beside the dataset. Its absence shows
        // that the default file is not merged with the registered one.
        EXPECT_FALSE(linked.linkTree()->hasLink(2, 2, 2));
    }
}

TEST(LinkedTerrainDataset, LinkedDestinationsThatLinkBackAreRefused)
{
    linktest::LinkRegistryScope scope;
    CompatibilityScope compatibility;
    TempDir dir;
    // The patch sizes of 17, 9 and 5 heights differ, so a triangle count tells which dataset
    // delivered a cell. The three are written before any link file, because registration looks for
    // the destinations.
    writeTerrain(dir, "a", 256, 17, 1000.0f);
    writeTerrain(dir, "b", 256, 9, 2000.0f);
    writeTerrain(dir, "c", 256, 5, 3000.0f);
    auto linkTo = [&](const std::string& source, std::vector<storewriter::LinkDestination> list) {
        storewriter::LinkFileContent links;
        links.sourceDataset = source;
        links.trunkLevels = 3;
        links.destinations = std::move(list);
        EXPECT_TRUE(registerLinkFile(writeLinks(dir, source + ".tlk", links), false, ""));
    };
    // a's level 1 is b's, whose (0, 0, 1) is a's again and whose (1, 1, 1)
    // is c's.
    auto all = destination("b", 0, 0, 1, 0, 0, 1);
    // An extent of 2 x 2 at level 1 hands the whole level to b.
    all.extentX = all.extentY = 2;
    linkTo("a", { all });
    linkTo("b", { destination("a", 0, 0, 1, 0, 0, 1), destination("c", 1, 1, 1, 1, 1, 1) });

    LinkedTerrainDataset linked;
    // Opening a does not yet open b; that happens with the first request, which is why the log is
    // captured from here on.
    ASSERT_TRUE(linked.open(dir.file("a")));
    enginetest::CapturedLog log;
    void* cell = nullptr;
    linked.nextRequestFrame();
    // The way leads from a to b and from there back to a. Refusing the second a ends the chain,
    // which would otherwise open datasets without end.
    EXPECT_FALSE(linked.requestNode(0, 0, 0, 1, 0, &cell, 1.0f, false));
    EXPECT_NE(log.take().find("Linked dataset a (" + dir.file("a") + ".wb) links back to a dataset that links to it"),
        std::string::npos);
    // The refusal costs b one destination and not its others: (1, 1, 1) still passes through b to
    // c.
    ASSERT_TRUE(linked.requestNode(0, 1, 1, 1, 0, &cell, 1.0f, false));
    ASSERT_NE(cell, nullptr);
    // A patch of 5 x 5 heights can come only from c, so links are followed across more than one
    // dataset.
    EXPECT_EQ(static_cast<TerrainPatch*>(cell)->triangleCount(), patchTriangles(5));
    EXPECT_TRUE(linked.releaseNode(0, 1, 1, 1, cell));
    linked.completeRequestsAll();
}
