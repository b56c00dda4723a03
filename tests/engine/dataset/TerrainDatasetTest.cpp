// Terrain datasets written by the dataset tools: geometry, texture and
// normal-map channels with their instantiators, the ".bb" file read into the
// bounding-box factory, and the ways an open fails and leaves it closed.
#include "tests/engine/ChannelDatasetSupport.h"

#include "engine/dataset/AABBFactory.h"
#include "engine/gl/DeferredDeleteQueue.h"
#include "engine/dataset/GeoRefFactory.h"
#include "engine/dataset/TerrainDataset.h"
#include "engine/geo/RenderSpace.h"
#include "engine/dataset/TerrainPatch.h"
#include "tests/GLTestSupport.h"
#include "tests/foundation/TestSupport.h"
#include "engine/gl/TextureMap.h"
#include "tools/patchwriter/PatchWriter.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace channeldataset;

TEST(TerrainDataset, OpensWithItsChannelsAndBoundingBoxes)
{
    // Declared before the terrain and therefore destroyed after it, so the context still exists
    // while the dataset gives up its textures. The same order keeps the temporary directory until
    // the dataset is gone.
    testsupport::GLTestContext gl(8, 8);
    ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
    testsupport::LogLevelGuard levels(10);
    TempDir dir;
    const std::string path = writeTerrain(dir, "alps", { { "geometry" }, { "texturemap" }, { "normalmap" } });
    ASSERT_TRUE(std::filesystem::exists(path + ".bb"));

    TerrainDataset terrain;
    EXPECT_EQ(terrain.boundingBoxFactory(), nullptr);
    EXPECT_EQ(terrain.mainChannelName(), "geometry");
    ASSERT_TRUE(terrain.open(path));
    EXPECT_TRUE(terrain.isOpen());
    for (const char* name : { "geometry", "texturemap", "normalmap" }) {
        SCOPED_TRACE(name);
        // Checked before the cast to unsigned below, which would turn a negative index into a huge
        // one.
        ASSERT_GE(terrain.channelIndex(name), 0);
        EXPECT_NE(terrain.channelCache(unsigned(terrain.channelIndex(name))), nullptr);
    }
    // Role 1 is the geometry, 2 the main texture, and 0 stands for the remaining channels as well
    // as for a name the dataset does not have.
    EXPECT_EQ(terrain.channelRole("geometry"), 1);
    EXPECT_EQ(terrain.channelRole("texturemap"), 2);
    EXPECT_EQ(terrain.channelRole("normalmap"), 0);
    EXPECT_EQ(terrain.channelRole("texturemap2"), 0);

    // The bounding boxes are the geometry channel's, on its georeference.
    auto* boxes = dynamic_cast<AABBFactory*>(terrain.boundingBoxFactory());
    ASSERT_NE(boxes, nullptr);
    EXPECT_EQ(boxes->levels(), terrain.levelCount("geometry"));
    double rectangle[4];
    float zMin = 0, zMax = 0;
    const GeoRefFactory& geo = *terrain.geoRefFactory();
    const std::uint32_t finest = geo.levels - 1;
    boxes->getBox(1, 1, finest, 0, rectangle, zMin, zMax);
    EXPECT_EQ(zMin, 1000.0f);
    EXPECT_EQ(zMax, 1060.0f);
    // Cell (1, 1) begins one cell of 640 m from the origin in both directions. Slot 0 is its left
    // edge and slot 3 its upper edge, since y falls from row to row.
    EXPECT_NEAR(rectangle[0], 600000.0 + 640.0, 1e-6);
    EXPECT_NEAR(rectangle[3], 5200000.0 - 640.0, 1e-6);
    // Eight corners with three coordinates each.
    float corners[24];
    std::unique_ptr<Transform> transform;
    boxes->getCorners(1, 1, finest, 0, corners, &transform);
    EXPECT_NE(transform, nullptr);
    // The first corner is the cell point (0, 0) at the box's lowest height, 1000, taken through
    // the georeference into render space. The comparison allows a difference of 1 because the
    // corners are floats while this path computes in doubles.
    const Vector3d bottom = geo.renderSpace()->fromProjected(geo.cellToProjected(1, 1, finest, 0, 0), 1000.0);
    EXPECT_NEAR(corners[0], bottom.x, 1.0);
    EXPECT_NEAR(corners[1], bottom.y, 1.0);
    EXPECT_NEAR(corners[2], bottom.z, 1.0);

    // Cells arrive as a terrain patch and as textures.
    void* instances[3] = {};
    const unsigned channels[3] = { unsigned(terrain.channelIndex("geometry")),
        unsigned(terrain.channelIndex("texturemap")), unsigned(terrain.channelIndex("normalmap")) };
    // The order matters: start a frame, place the requests, then complete them. Each request takes
    // the address of its slot, so the array has to stay in place until completeRequestsAll
    // returns, and the slots are read only after that.
    terrain.nextRequestFrame();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(terrain.requestNode(channels[i], 0, 0, 0, 0, &instances[i], 1.0f, true));
    terrain.completeRequestsAll();
    ASSERT_NE(instances[0], nullptr);
    // The slots are untyped, and the channel alone decides what they point to: a patch for
    // geometry, a texture for the other two. A wrong pairing would not be noticed by static_cast.
    EXPECT_GT(static_cast<TerrainPatch*>(instances[0])->triangleCount(), 0u);
    for (int i = 1; i < 3; ++i) {
        ASSERT_NE(instances[i], nullptr);
        EXPECT_EQ(static_cast<TextureMap*>(instances[i])->getWidth(), 4u);
    }
    // Each instance goes back with the same channel and cell it was requested for, before the
    // dataset is closed.
    for (int i = 0; i < 3; ++i)
        terrain.releaseNode(channels[i], 0, 0, 0, instances[i]);
    terrain.completeRequestsAll();

    terrain.close();
    EXPECT_FALSE(terrain.isOpen());
    EXPECT_EQ(terrain.boundingBoxFactory(), nullptr);
    // Closing leaves the textures' deletion to the GL thread's next completion.
    flushTextureDeletes();
    EXPECT_EQ(deferredDeleteCount(), 0u);
}

TEST(TerrainDataset, FailedOpensAreLoggedAndLeaveItClosed)
{
    testsupport::LogLevelGuard levels(10);
    TempDir dir;
    // Each row gives the main channel, the file stem and the channels to write, then whether a box
    // file is written and by how many levels its quadtree is shifted, and last the errors expected
    // in the log.
    struct Case {
        std::string main;
        std::string stem;
        std::vector<Channel> channels;
        bool boxes;
        std::uint32_t boxLevelShift;
        std::vector<std::string> messages;
    } cases[] = {
        // Loads with the texture channel as main channel, but has no geometry.
        { "texturemap", "textures", { { "texturemap" } }, true, 0, { "No valid geometry channel found." } },
        { "geometry", "nobb", { { "geometry" }, { "texturemap" } }, false, 0,
            { "error while reading bounding box file " + dir.file("nobb.bb"),
                "Failed to read bounding boxes index file " + dir.file("nobb.bb"),
                "Failed to load bounding box index " + dir.file("nobb.bb") } },
        { "geometry", "deeper", { { "geometry" } }, true, 1,
            { "bounding box quadtree format does not match.",
                "Failed to load bounding box index " + dir.file("deeper.bb") } },
    };
    const std::string good = writeTerrain(dir, "good", { { "geometry" } });
    // One dataset object serves all the cases, so anything a failed open left behind would show up
    // in the next one.
    TerrainDataset terrain;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        const std::string path = writeTerrain(dir, c.stem, c.channels, c.boxes, c.boxLevelShift);
        // Set before open, because the main channel is chosen while the file is being opened.
        terrain.setMainChannelName(c.main);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(terrain.open(path));
        const std::string log = testing::internal::GetCapturedStderr();
        // Looks for each message behind the error tag; neither the order of the messages nor
        // additional output matters.
        for (const std::string& message : c.messages)
            EXPECT_NE(log.find(" [e] " + message), std::string::npos) << message << "\n" << log;
        EXPECT_FALSE(terrain.isOpen());
        EXPECT_EQ(terrain.boundingBoxFactory(), nullptr);
        EXPECT_EQ(terrain.channelCount(), 0u);
        // Still usable for the next open.
        terrain.setMainChannelName("geometry");
        // Opening a good file on the same object right after the failure shows that the closed
        // state is complete; the main channel has to be set back first, as the first case changed
        // it.
        EXPECT_TRUE(terrain.open(good));
        EXPECT_NE(terrain.boundingBoxFactory(), nullptr);
        terrain.close();
    }
}

// Another main channel gives the georeference; the geometry channel keeps
// its role and still provides the boxes.
TEST(TerrainDataset, MainChannelNameChoosesTheGeoreferenceOnly)
{
    testsupport::LogLevelGuard levels(10);
    TempDir dir;
    // The second value is the tile edge. Giving the channels different edges makes it visible
    // which of them a result came from.
    const std::string path = writeTerrain(dir, "alps", { { "geometry", 64 }, { "texturemap", 256 } });
    TerrainDataset terrain;
    terrain.setMainChannelName("texturemap");
    ASSERT_TRUE(terrain.open(path));
    EXPECT_EQ(terrain.mainChannelName(), "texturemap");
    EXPECT_EQ(terrain.geoRefFactory()->tileEdge, 256u);
    EXPECT_EQ(terrain.channelRole("geometry"), 1);
    EXPECT_EQ(terrain.channelRole("texturemap"), 2);
    auto* boxes = dynamic_cast<AABBFactory*>(terrain.boundingBoxFactory());
    ASSERT_NE(boxes, nullptr);
    EXPECT_EQ(boxes->levels(), terrain.levelCount("geometry"));
    // The level counts must differ here, otherwise the check above would also pass if the boxes
    // followed the main channel's georeference.
    EXPECT_NE(boxes->levels(), terrain.geoRefFactory()->levels);
}

// Texture channels "texturemap2" to "texturemap19" get instantiators;
// other names ("texturemap20", "lod_meshes") get no cache.
TEST(TerrainDataset, ChannelsWithoutFactoryAreSkipped)
{
    testsupport::LogLevelGuard levels(10);
    TempDir dir;
    const std::string path = writeTerrain(dir, "alps",
        { { "geometry" }, { "texturemap2" }, { "texturemap19" }, { "texturemap20" }, { "lod_meshes" } });
    TerrainDataset terrain;
    testing::internal::CaptureStderr();
    // A channel without an instantiator is logged and left without a cache, but does not make the
    // open fail.
    ASSERT_TRUE(terrain.open(path));
    const std::string log = testing::internal::GetCapturedStderr();
    for (const char* name : { "texturemap2", "texturemap19" })
        EXPECT_NE(terrain.channelCache(unsigned(terrain.channelIndex(name))), nullptr) << name;
    for (const char* name : { "texturemap20", "lod_meshes" }) {
        EXPECT_EQ(terrain.channelCache(unsigned(terrain.channelIndex(name))), nullptr) << name;
        EXPECT_NE(log.find("Error initialising instantiator for channel " + std::string(name)), std::string::npos)
            << log;
    }
}
