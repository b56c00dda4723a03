// Datasets written by the dataset writer, opened channel by channel: one
// tile cache per channel over the shared cache group, the georeference from
// the main channel, a headless frame loop of requests, completions and
// releases, and the channels that fail to load skipped.
#include "tests/CapturedLog.h"
#include "tests/engine/DatasetTestSupport.h"

#include "engine/dataset/GeoRefFactory.h"
#include "engine/geo/Datum.h"
#include "engine/geo/PixelGeoTransform.h"
#include "quadstore/CacheBudgets.h"
#include "quadstore/CacheGroup.h"
#include "quadstore/QuadtreeCache.h"
#include "tests/GLTestSupport.h"
#include "tests/config/IniScope.h"
#include "tests/foundation/TestSupport.h"

#include <gtest/gtest.h>

using namespace datasettest;

namespace {

// Each entry gives name, tile edge and number of extra levels. The order here is the channel index
// in the file, which the tests use as 0, 1 and 2.
const std::vector<WrittenChannel> kThreeChannels = { { "geometry", 64, 1 }, { "texturemap", 256, 0 },
    { "normalmap", 128, 0 } };

// The search goes on one character after each hit, so overlapping occurrences count too: "aa" is
// found twice in "aaa".
int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Slots are untyped, and the cast holds only for instances made by the test's own instantiators. A
// null slot gives "(none)", so a comparison fails with a readable text instead of crashing.
std::string instanceText(void* instance)
{
    return instance ? static_cast<CellInstance*>(instance)->text : std::string("(none)");
}

// The slot receives the cell's instance. Its address is passed to requestNode, so a Request must
// not move in memory between its request and the completion.
struct Request {
    unsigned channel;
    std::uint32_t x, y, level;
    void* slot = nullptr;
};

// Every cell of a level that the channel holds.
std::vector<Request> requestsOfLevel(GeoReferencedDataset& dataset, unsigned channel, std::uint32_t level)
{
    std::vector<Request> requests;
    // A level is a square of 2^level cells per side, while the raster fills only part of it: at
    // level 3 geometry holds 8 x 5 of 64 cells. hasCell drops the rest.
    const std::uint32_t side = 1u << level;
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x)
            if (dataset.hasCell(channel, x, y, level))
                requests.push_back({ channel, x, y, level });
    return requests;
}

} // namespace

TEST(GeoReferencedDataset, OpensOneCachePerChannelOverTheSharedCacheGroup)
{
    TempDir dir;
    const std::string path = writeDataset(dir, "alps", kThreeChannels);
    TestDataset dataset;
    ASSERT_TRUE(dataset.open(path)) << path;
    EXPECT_TRUE(dataset.isOpen());
    // open takes the path without extension, but path() reports the file that was really opened.
    EXPECT_EQ(dataset.path(), path + ".wb");
    EXPECT_EQ(dataset.channelCount(), 3u);
    EXPECT_EQ(dataset.channelNames(), (std::vector<std::string> { "geometry", "texturemap", "normalmap" }));
    EXPECT_EQ(dataset.channelIndex("normalmap"), 2);
    // Unknown names are answered, not treated as errors: index -1 here, 0 levels and a refused
    // header copy further down.
    EXPECT_EQ(dataset.channelIndex("lod_meshes"), -1);
    EXPECT_TRUE(dataset.hasChannel("texturemap"));
    EXPECT_EQ(dataset.channelRole("geometry"), 1);
    EXPECT_EQ(dataset.channelRole("texturemap"), 0);

    // 500 x 300 pixels: tiles of 64 need 4 levels, of 256 two, of 128 three.
    EXPECT_EQ(dataset.levelCount("geometry"), 4u);
    // The longer side decides. 500 pixels are 8 tiles of 64, 2 of 256 and 4 of 128, which halve to
    // one tile in 3, 1 and 2 steps.
    EXPECT_EQ(dataset.levelCount("texturemap"), 2u);
    EXPECT_EQ(dataset.levelCount("normalmap"), 3u);
    EXPECT_EQ(dataset.levelCount("lod_meshes"), 0u);
    // Geometry's regular levels are 0 to 3, so its extra level lies directly below level 3 and is
    // not reported for level 2.
    EXPECT_EQ(dataset.extraLevelsBelow(0, 0, 3, "geometry"), 1u);
    EXPECT_EQ(dataset.extraLevelsBelow(0, 0, 2, "geometry"), 0u);

    // This reference is kept on purpose: after close() it must be the only one left, which the use
    // count at the end checks.
    auto group = GeoReferencedDataset::sharedCacheGroup();
    ASSERT_NE(group, nullptr);
    for (unsigned i = 0; i < 3; ++i) {
        ASSERT_NE(dataset.channelCache(i), nullptr);
        EXPECT_EQ(dataset.channelCache(i)->group(), group.get());
        EXPECT_EQ(&dataset.channelCache(i)->keeper(), GeoReferencedDataset::sharedCompressedCache().get());
    }
    EXPECT_EQ(group->cacheCount(), 3u);

    // The georeference of the main channel, from its repaired header.
    const TerrainQuadtreeHeader& main = *dataset.headerByName("geometry");
    EXPECT_EQ(main.extentX(), 5120.0); // rounded to whole tiles of 64
    // Only the width was rounded, from 500 to 512 pixels. The height stays at 300 pixels, although
    // it takes 5 tiles, or 320 pixels, to cover it.
    EXPECT_EQ(main.extentY(), -3000.0);
    EXPECT_EQ(main.datumKind(), 0u);
    const Datum datum = dataset.mainChannelHeader();
    const std::uint32_t datumKind = datum.kind; // a packed field: read, not referenced
    EXPECT_EQ(datumKind, 0u);
    EXPECT_EQ(datum.semiMajorAxis(), 6378137.0);
    const GeoRefFactory* factory = dataset.geoRefFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->levels, 4u);
    EXPECT_EQ(factory->extraLevels, 1u);
    // 512 / 64 gives 8 tiles across, and 300 / 64 rounded up gives 5 down.
    EXPECT_EQ(factory->tilesX, 8u);
    EXPECT_EQ(factory->tilesY, 5u);
    const PixelGeoTransform* raster = dataset.rasterGeoreference();
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->width(), 512u);
    EXPECT_EQ(raster->height(), 300u);
    // Pixels are 10 units wide (5120 / 512) and rows run downwards, so pixel (100, 10) lies 1000
    // to the right of the origin and 100 below it.
    EXPECT_EQ(raster->pixelToProjected(100, 10).x, 601000.0);
    EXPECT_EQ(raster->pixelToProjected(100, 10).y, 5199900.0);
    EXPECT_NE(dataset.coordinateTransform(), nullptr);

    // The call gets no size, so the buffer must have room for a whole header of kSize bytes.
    std::vector<std::uint8_t> copy(TerrainQuadtreeHeader::kSize);
    ASSERT_TRUE(dataset.copyChannelHeader("texturemap", copy.data()));
    EXPECT_EQ(0, std::memcmp(copy.data(), dataset.channelHeader(1).data(), copy.size()));
    EXPECT_FALSE(dataset.copyChannelHeader("lod_meshes", copy.data()));

    dataset.close();
    EXPECT_FALSE(dataset.isOpen());
    EXPECT_EQ(dataset.channelCount(), 0u);
    EXPECT_EQ(dataset.geoRefFactory(), nullptr);
    EXPECT_EQ(group.use_count(), 1); // the caches let it go
}

TEST(GeoReferencedDataset, ServesAHeadlessFrameLoopAndDefersTextureDeletionsToTheGLThread)
{
    // Declared before the dataset and therefore destroyed after it, so the context outlives
    // whatever still refers to its textures.
    testsupport::GLTestContext gl(16, 16);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    configtest::IniScope ini;
    // A small instance cache, so that released cells are evicted.
    ini.set("INSTANCE_CACHE_NODES", "6");
    TempDir dir;
    const std::string path = writeDataset(dir, "alps", kThreeChannels);
    // The budget is read when the shared group is created, so the setting above has to come before
    // open. A group still held from elsewhere would keep its old budget, which the assertion on 6
    // entries would reveal.
    TestDataset dataset;
    ASSERT_TRUE(dataset.open(path));
    ASSERT_EQ(GeoReferencedDataset::sharedCacheGroup()->entryBudget(), 6u);
    // Deletions left over from earlier work are carried out first, so that the counter read next
    // is a true starting point for the balance at the end.
    flushTextureDeletes();
    const int deletedBefore = CellTextInstantiator::deletedTextures();
    int texturesMade = 0;
    std::vector<GLuint> textures;

    // Twelve frames run through levels 0 to 3 three times. The changing cells push each other out
    // of a cache of 6 entries.
    for (int frame = 0; frame < 12; ++frame) {
        SCOPED_TRACE(frame);
        const std::uint32_t level = std::uint32_t(frame % 4);
        dataset.nextRequestFrame();
        std::vector<Request> requests;
        for (unsigned channel = 0; channel < 3; ++channel) {
            // Channels with fewer levels stay at their finest one: the texture channel has 2
            // levels and is asked for level 1 when the frame is at level 3.
            auto more = requestsOfLevel(dataset, channel, std::min(level, dataset.channelCache(channel)->levelCount() - 1));
            requests.insert(requests.end(), more.begin(), more.end());
        }
        ASSERT_FALSE(requests.empty());
        // The vector is complete before the first request is made, so the slot addresses stay
        // valid until the completion. At level 3 geometry alone asks for 40 cells; the budget of 6
        // must not take away cells that are in use.
        for (Request& r : requests)
            ASSERT_TRUE(dataset.requestNode(r.channel, r.x, r.y, r.level, 0, &r.slot, 1.0f, true));
        EXPECT_EQ(dataset.requestCount(), int(requests.size()));
        // The slots are read only after this has returned true, since the requests above were
        // allowed to finish later.
        ASSERT_TRUE(dataset.completeRequests(60.0f));
        const char* names[] = { "geometry", "texturemap", "normalmap" };
        for (Request& r : requests) {
            // All slots are checked while all cells are still held, which would show an instance
            // delivered to the wrong slot or evicted too early.
            ASSERT_EQ(instanceText(r.slot), cellText(names[r.channel], r.x, r.y, r.level));
            // The GL thread binds the texture channels' cells.
            if (r.channel == 1) {
                auto* cell = static_cast<CellInstance*>(r.slot);
                // An instance that stayed in the cache since an earlier frame still has its
                // texture. Only new instances get one, so texturesMade counts each texture once.
                if (!cell->texture) {
                    glGenTextures(1, &cell->texture);
                    glBindTexture(GL_TEXTURE_2D, cell->texture);
                    textures.push_back(cell->texture);
                    ++texturesMade;
                }
            }
        }
        // Completion does not lower this count. A cell that has been delivered remains counted
        // until it is released.
        EXPECT_EQ(dataset.pendingRequestCount(), int(requests.size()));
        for (const Request& r : requests)
            ASSERT_TRUE(dataset.releaseNode(r.channel, r.x, r.y, r.level, r.slot));
        EXPECT_EQ(dataset.requestCount(), 0);
        EXPECT_EQ(dataset.pendingRequestCount(), 0);
    }
    // Textures of evicted cells wait in the queue; none was deleted before
    // the GL thread's next completion.
    dataset.nextRequestFrame();
    // Releasing only makes cells evictable. The textures of those evicted so far are queued, and
    // this is the number the next completion has to delete.
    const std::size_t waiting = deferredDeleteCount();
    EXPECT_GT(waiting, 0u);
    EXPECT_GT(texturesMade, 0);
    const int deletedBeforeFlush = CellTextInstantiator::deletedTextures();
    // No requests are outstanding and the argument is 0, yet the queue must be emptied: deletion
    // does not depend on there being cells to wait for.
    EXPECT_TRUE(dataset.completeRequests(0.0f));
    EXPECT_EQ(deferredDeleteCount(), 0u);
    EXPECT_EQ(CellTextInstantiator::deletedTextures() - deletedBeforeFlush, int(waiting));
    // OpenGL calls act on the context current in the calling thread, so the deletions must have
    // run here and not on a loading thread.
    EXPECT_EQ(CellTextInstantiator::deletingThread(), std::this_thread::get_id());
    // Closing (which may run on a loading thread) queues the textures still
    // cached and leaves their deletion to the GL thread.
    dataset.nextRequestFrame();
    // The finest texture level has 2 x 2 cells, which fit into the 6 entries. They can stay cached
    // after their release, so close() finds textures to queue.
    std::vector<Request> last = requestsOfLevel(dataset, 1, 1);
    for (Request& r : last)
        ASSERT_TRUE(dataset.requestNode(r.channel, r.x, r.y, r.level, 0, &r.slot, 1.0f, true));
    ASSERT_TRUE(dataset.completeRequests(60.0f));
    for (Request& r : last) {
        auto* cell = static_cast<CellInstance*>(r.slot);
        ASSERT_NE(cell, nullptr);
        if (!cell->texture) {
            glGenTextures(1, &cell->texture);
            textures.push_back(cell->texture);
            ++texturesMade;
        }
        // Everything is released before close(), so what closing queues comes from the cache and
        // not from cells in use.
        ASSERT_TRUE(dataset.releaseNode(r.channel, r.x, r.y, r.level, r.slot));
    }
    const int deletedBeforeClose = CellTextInstantiator::deletedTextures();
    dataset.close();
    EXPECT_GT(deferredDeleteCount(), 0u);
    // The counter must not have moved: close() may only queue, never delete.
    EXPECT_EQ(CellTextInstantiator::deletedTextures(), deletedBeforeClose);
    flushTextureDeletes();
    // The balance over the whole test: as many deletions as textures made, whether their cells
    // were evicted in the loop or dropped by closing.
    EXPECT_EQ(CellTextInstantiator::deletedTextures() - deletedBefore, texturesMade);
    for (GLuint texture : textures)
        EXPECT_FALSE(glIsTexture(texture)) << texture;
}

TEST(GeoReferencedDataset, RequestsThatFinishBeforeReturningAndChannelsOutOfRange)
{
    TempDir dir;
    TestDataset dataset;
    ASSERT_TRUE(dataset.open(writeDataset(dir, "alps", kThreeChannels)));
    dataset.nextRequestFrame();
    void* slot = nullptr;
    // The last argument, false, makes the request finish before it returns, so the slot can be
    // read at once. x and y already belong to the summed level 2 and are not scaled: the cell is
    // (1, 0, 2), and it is released under that level.
    ASSERT_TRUE(dataset.requestNode(2, 1, 0, 1, 1, &slot, 1.0f, false)); // level 1 + sub-level 1
    EXPECT_EQ(instanceText(slot), "normalmap 1 0 2");
    EXPECT_EQ(dataset.requestCount(), 1);
    void* other = nullptr;
    // Valid indices are 0 to 2. A refused request or release must leave the count of outstanding
    // requests as it was, here 1.
    EXPECT_FALSE(dataset.requestNode(3, 0, 0, 0, 0, &other, 1.0f, true));
    EXPECT_FALSE(dataset.releaseNode(3, 0, 0, 0, slot));
    EXPECT_EQ(dataset.requestCount(), 1);
    EXPECT_FALSE(dataset.hasCell(3, 0, 0, 0));
    EXPECT_TRUE(dataset.hasChildren(0, 0, 0, 0));
    EXPECT_FALSE(dataset.hasChildren(1, 1, 0, 1)); // the finest texture level
    // This returns true at once even with no time allowed, because the only request is already
    // finished. The cell itself is still held until the release below.
    EXPECT_TRUE(dataset.completeRequests(0.0f));
    ASSERT_TRUE(dataset.releaseNode(2, 1, 0, 2, slot));
    EXPECT_EQ(dataset.pendingRequestCount(), 0);
}

TEST(GeoReferencedDataset, SelectedChannelsAreTheOnesRequestsReach)
{
    TempDir dir;
    TestDataset dataset;
    ASSERT_TRUE(dataset.open(writeDataset(dir, "alps", kThreeChannels)));

    // Not while requests are outstanding.
    dataset.nextRequestFrame();
    // Requests name their channel by index. If the order changed while this cell is held, its
    // release would go to another channel, so selectChannels must refuse and leave the order
    // alone.
    void* held = nullptr;
    ASSERT_TRUE(dataset.requestNode(0, 0, 0, 0, 0, &held, 1.0f, false));
    EXPECT_FALSE(dataset.selectChannels({ "normalmap", "geometry" }));
    EXPECT_EQ(dataset.channelIndex("geometry"), 0);
    ASSERT_TRUE(dataset.releaseNode(0, 0, 0, 0, held));

    ASSERT_TRUE(dataset.selectChannels({ "normalmap", "geometry" }));
    EXPECT_EQ(dataset.channelCount(), 3u);
    // The selected names come first in the order given, and the channels not named follow them
    // instead of being dropped.
    EXPECT_EQ(dataset.channelNames(), (std::vector<std::string> { "normalmap", "geometry", "texturemap" }));
    EXPECT_EQ(dataset.channelIndex("normalmap"), 0);
    EXPECT_EQ(dataset.channelIndex("geometry"), 1);
    EXPECT_EQ(dataset.channelIndex("texturemap"), 2);
    EXPECT_EQ(dataset.levelCount("normalmap"), 3u);
    EXPECT_EQ(dataset.channelHeader(0).channelName(), "normalmap");
    // The texts carry the names written into the file, so they prove that each new position leads
    // to the right store and not only to the right label.
    const char* expected[] = { "normalmap 0 0 0", "geometry 0 0 0", "texturemap 0 0 0" };
    dataset.nextRequestFrame();
    for (unsigned channel = 0; channel < 3; ++channel) {
        void* slot = nullptr;
        ASSERT_TRUE(dataset.requestNode(channel, 0, 0, 0, 0, &slot, 1.0f, false));
        EXPECT_EQ(instanceText(slot), expected[channel]);
        ASSERT_TRUE(dataset.releaseNode(channel, 0, 0, 0, slot));
    }
    EXPECT_TRUE(dataset.completeRequests(1.0f));

    // A requested name without a channel leaves an empty position; the
    // channels behind it are reached at their new positions.
    ASSERT_TRUE(dataset.selectChannels({ "lod_meshes", "texturemap" }));
    EXPECT_EQ(dataset.channelCount(), 4u);
    EXPECT_EQ(dataset.channelIndex("lod_meshes"), -1);
    EXPECT_EQ(dataset.channelIndex("texturemap"), 1);
    // The channels not named follow in file order, geometry before normalmap, and not in the order
    // of the previous selection, which had them the other way round.
    EXPECT_EQ(dataset.channelIndex("geometry"), 2);
    EXPECT_EQ(dataset.channelIndex("normalmap"), 3);
    dataset.nextRequestFrame();
    void* slot = nullptr;
    // Position 0 counts as a channel but has nothing behind it, so a request there is refused like
    // one out of range.
    EXPECT_FALSE(dataset.requestNode(0, 0, 0, 0, 0, &slot, 1.0f, false));
    ASSERT_TRUE(dataset.requestNode(3, 0, 0, 1, 0, &slot, 1.0f, false));
    EXPECT_EQ(instanceText(slot), "normalmap 0 0 1");
    ASSERT_TRUE(dataset.releaseNode(3, 0, 0, 1, slot));
    EXPECT_TRUE(dataset.completeRequests(1.0f));
    // The empty position shows up as an empty name, not as "lod_meshes", so the list keeps the
    // same indices as the channels.
    EXPECT_EQ(dataset.channelNames(), (std::vector<std::string> { "", "texturemap", "geometry", "normalmap" }));
    // The georeference stays with the main channel.
    EXPECT_EQ(dataset.headerByName("geometry")->tileEdge(), 64u);

    dataset.close();
    // A closed dataset has no channels to arrange and refuses any selection.
    EXPECT_FALSE(dataset.selectChannels({ "geometry" }));
}

TEST(GeoReferencedDataset, ChannelsThatFailAreSkippedAndTheRestLoads)
{
    testsupport::LogLevelGuard levels(10);
    TempDir dir;
    // Channel 2 repeats a name, channel 3 has no instantiator, channel 4 a
    // header without tile edge.
    const std::string path = writeDataset(dir, "alps",
        { { "geometry", 64 }, { "texturemap", 256 }, { "texturemap", 128 }, { "elevation2", 64 },
            { "normalmap", 0, 0, 2 } });
    TestDataset dataset;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(dataset.open(path));
    const std::string log = testing::internal::GetCapturedStderr();
    // Messages are counted, not just searched for: each failing channel must be reported exactly
    // once.
    EXPECT_EQ(count(log, "Channel with name texturemap encountered twice! Skipping!"), 1) << log;
    EXPECT_EQ(count(log, "Error initialising instantiator for channel elevation2! Skipping!"), 1) << log;
    EXPECT_EQ(count(log, "Invalid header for channel normalmap: tile edge is 0"), 1) << log;
    EXPECT_EQ(count(log, "Error reading header for channel 4 in " + path + ".wb. Skipping channel."), 1) << log;
    // Skipped channels keep their positions. Closing the gaps would make the later indices differ
    // from those in the file.
    EXPECT_EQ(dataset.channelCount(), 5u);
    // The first of two equal names keeps the name; the second still has a
    // cache, reachable by index only.
    EXPECT_EQ(dataset.channelIndex("texturemap"), 1);
    ASSERT_NE(dataset.channelCache(2), nullptr);
    EXPECT_EQ(dataset.channelCache(3), nullptr);
    EXPECT_EQ(dataset.channelCache(4), nullptr);
    // The name list goes by position, so the repeated name appears twice although channelIndex
    // finds only the first, and the two skipped channels are empty.
    EXPECT_EQ(dataset.channelNames(), (std::vector<std::string> { "geometry", "texturemap", "texturemap", "", "" }));
    dataset.nextRequestFrame();
    void* slot = nullptr;
    // Level 2 exists only with tiles of 128; the first texturemap, with tiles of 256, ends at
    // level 1. The cell can therefore have come only from the second channel of that name.
    ASSERT_TRUE(dataset.requestNode(2, 1, 0, 2, 0, &slot, 1.0f, false));
    EXPECT_EQ(instanceText(slot), "texturemap 1 0 2");
    ASSERT_TRUE(dataset.releaseNode(2, 1, 0, 2, slot));
    EXPECT_FALSE(dataset.requestNode(4, 0, 0, 0, 0, &slot, 1.0f, false));
    EXPECT_TRUE(dataset.completeRequests(0.0f));
}

TEST(GeoReferencedDataset, WithoutAUsableMainChannelNothingLoads)
{
    testsupport::LogLevelGuard levels(10);
    TempDir dir;
    // Each case gives the channels to write and the message that must name the cause of the
    // refusal.
    struct Case {
        const char* what;
        std::vector<WrittenChannel> channels;
        const char* message;
    };
    const Case cases[] = {
        { "no main channel", { { "texturemap", 256 } },
            "The main channel (geometry), required for georeferencing, has not been found." },
        { "main header refused", { { "geometry", 0, 0, 2 }, { "texturemap", 256 } },
            "Invalid header for channel geometry: tile edge is 0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases write to the same path. The dataset is local to the loop body, so the file is
        // no longer open when the next case replaces it.
        const std::string path = writeDataset(dir, "case", c.channels);
        TestDataset dataset;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(dataset.open(path));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        // Two messages are expected: the cause, and then the dataset that failed because of it.
        EXPECT_NE(log.find("Failed to open dataset " + path + ".wb"), std::string::npos) << log;
        EXPECT_FALSE(dataset.isOpen());
        // The texture channel is valid in both cases, but nothing of it may remain: a failed open
        // leaves the dataset as if closed.
        EXPECT_EQ(dataset.channelCount(), 0u);
        EXPECT_EQ(dataset.geoRefFactory(), nullptr);
    }
    // A store whose channel blocks are not headers.
    {
        storewriter::IndexedStoreWriter writer(storewriter::IndexKind::Dense);
        // The store itself is well formed, but its channel blocks have 64 bytes, too few for a
        // header. The refusal must come from the size check, before any field is read.
        ASSERT_TRUE(writer.create(dir.file("small.wb"), 64, { { 2, 0, {} } }));
        ASSERT_TRUE(writer.finish());
    }
    // One object serves for all the remaining attempts, so a failed open must leave it ready for
    // the next.
    TestDataset dataset;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(dataset.open(dir.file("small")));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Header size is: 64, should be 16384"), std::string::npos) << log;
    EXPECT_NE(log.find("Error reading header for channel 0"), std::string::npos) << log;
    // A store file of no channels has no channel 0 to open.
    TempDir::write(dir.file("empty.wb"),
        { 0xAF, 0xBE, 0xAD, 0xDE, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0 });
    testing::internal::CaptureStderr();
    EXPECT_FALSE(dataset.open(dir.file("empty")));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error reading terrain quadtree " + dir.file("empty.wb")),
        std::string::npos);
    // No file at all.
    testing::internal::CaptureStderr();
    // A missing file is reported with the same message as one that cannot be read as a store.
    EXPECT_FALSE(dataset.open(dir.file("missing")));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error reading terrain quadtree " + dir.file("missing.wb")),
        std::string::npos);
}

TEST(GeoReferencedDataset, DatasetsShareOneCacheGroupWhileAnyHoldsIt)
{
    TempDir dir;
    const std::string path = writeDataset(dir, "alps", kThreeChannels);
    configtest::IniScope ini;
    ini.set("INSTANCE_CACHE_NODES", "100");
    ini.set("INSTANCE_CACHE_SIZE_MB", "3");
    {
        // Both live in this block, so that the group loses its last holders at the closing brace.
        TestDataset first, second;
        ASSERT_TRUE(first.open(path));
        // Changed between the two opens to show that the second dataset joins the existing group:
        // its budget remains 100.
        ini.set("INSTANCE_CACHE_NODES", "200");
        ASSERT_TRUE(second.open(path));
        EXPECT_EQ(first.channelCache(0)->group(), second.channelCache(0)->group());
        EXPECT_EQ(&first.channelCache(0)->keeper(), &second.channelCache(0)->keeper());
        EXPECT_EQ(GeoReferencedDataset::sharedCacheGroup()->entryBudget(), 100u);
        EXPECT_EQ(GeoReferencedDataset::sharedCacheGroup()->byteBudget(), 3ull << 20);
        // Two datasets with three channels each: every channel has its own tile cache, and only
        // the group and the compressed cache are shared.
        EXPECT_EQ(GeoReferencedDataset::sharedCacheGroup()->cacheCount(), 6u);
    }
    // The group lives only as long as a dataset holds it; the shared access does not keep it
    // alive.
    EXPECT_EQ(GeoReferencedDataset::sharedCacheGroup(), nullptr);
    // The compressed cache, in contrast, outlasts the datasets, and the third one must get the
    // same object again.
    const auto keeper = GeoReferencedDataset::sharedCompressedCache();
    EXPECT_NE(keeper, nullptr);
    TestDataset third;
    ASSERT_TRUE(third.open(path));
    // With the old group gone, a new one is created and takes up the setting of 200 that the
    // second open had ignored.
    EXPECT_EQ(GeoReferencedDataset::sharedCacheGroup()->entryBudget(), 200u);
    EXPECT_EQ(GeoReferencedDataset::sharedCompressedCache(), keeper);
}

// The budgets come from the cache budgets of the tile caches: a size beyond
// 32 bits in bytes keeps its value, a count that is no number gives the
// default with a warning, and the dataset opens all the same.
TEST(GeoReferencedDataset, SizesItsCachesByTheCacheBudgets)
{
    TempDir dir;
    const std::string path = writeDataset(dir, "alps", kThreeChannels);
    configtest::IniScope ini;
    // The value begins with digits, but it must be refused as a whole and not be read as 12.
    ini.set("INSTANCE_CACHE_NODES", "12abc");
    ini.set("INSTANCE_CACHE_SIZE_MB", "6144");
    // Capturing has to begin before open, because the warning is given while the caches are being
    // set up.
    testsupport::CapturedLog captured(1);
    TestDataset dataset;
    ASSERT_TRUE(dataset.open(path));
    const std::string log = captured.take();
    // Checked against the budget reader and against the plain number, so a changed default cannot
    // pass unnoticed on both sides.
    EXPECT_EQ(GeoReferencedDataset::sharedCacheGroup()->entryBudget(), readCacheBudgets().instanceNodes);
    EXPECT_EQ(GeoReferencedDataset::sharedCacheGroup()->entryBudget(), 16384u);
    // 6144 MB are 6442450944 bytes. Cut to 32 bits, that would leave 2147483648, hence the 64-bit
    // constant in the comparison.
    EXPECT_EQ(GeoReferencedDataset::sharedCacheGroup()->byteBudget(), 6144ull << 20);
    EXPECT_NE(log.find("INSTANCE_CACHE_NODES = \"12abc\" is not a valid number"), std::string::npos) << log;
}
