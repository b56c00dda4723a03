// The map server's LOD-mesh dataset: which one it finds beside the terrain,
// which files of its folder form its vertex pool, and how its channel joins
// the collection's channel list and its files the persistent files.
#include "tests/net/ClientTestSupport.h"
#include "tests/net/DiskCacheTestSupport.h"
#include "net/ConnectionData.h"
#include "net/DiskCache.h"
#include "net/VoskletClientProtocol.h"
#include "tools/mapserver/MapServer.h"
#include "tools/storewriter/StoreWriter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace mapserverlodmeshtest {

namespace {

namespace fs = std::filesystem;

// A one-channel store whose channel block names the channel, with one cell.
void writeStore(const fs::path& path, const std::string& channel)
{
    std::vector<std::uint8_t> block(16384, 0);
    std::copy(channel.begin(), channel.end(), block.begin() + 4);
    storewriter::IndexedStoreWriter writer(storewriter::IndexKind::Dense);
    const char cell[] = "cell";
    ASSERT_TRUE(writer.create(path.string(), 16384, { { 2, 0, block } }) && writer.writeCell(0, 0, 0, 0, cell, 4)
        && writer.finish())
        << writer.error();
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

class MapServerLODMesh : public testing::Test {
protected:
    void SetUp() override
    {
        folder = scratch.path();
        ASSERT_NO_FATAL_FAILURE(writeStore(folder / "alps.wb", "geometry"));
        ASSERT_NO_FATAL_FAILURE(writeStore(folder / "village.wb", "lod_meshes"));
        writeFile(folder / "village.bb", "boxes");
    }

    diskcachetest::ScratchFolder scratch;
    fs::path folder;
};

} // namespace

TEST_F(MapServerLODMesh, FindsTheLODMeshDatasetBesideTheTerrain)
{
    EXPECT_EQ(MapServer::findLODMeshDataset((folder / "alps").string()), (folder / "village").string());
    // A terrain store is no LOD-mesh dataset, and the dataset itself is not
    // looked at.
    EXPECT_EQ(MapServer::findLODMeshDataset((folder / "village").string()), "");
    // The first in name order.
    ASSERT_NO_FATAL_FAILURE(writeStore(folder / "hamlet.wb", "lod_meshes"));
    writeFile(folder / "hamlet.bb", "boxes");
    EXPECT_EQ(MapServer::findLODMeshDataset((folder / "alps").string()), (folder / "hamlet").string());
    // Without its box file a store is passed over.
    fs::remove(folder / "hamlet.bb");
    fs::remove(folder / "village.bb");
    EXPECT_EQ(MapServer::findLODMeshDataset((folder / "alps").string()), "");
}

TEST_F(MapServerLODMesh, ThePoolIsTheDatasetsNumberedVpFiles)
{
    for (const char* name : { "village-12.vp", "village-0.vp", "village-.vp", "village-1x.vp", "village-3.vpx",
             "villages-1.vp", "other-1.vp", "village-7.vp.bak", "village1.vp" })
        writeFile(folder / name, "pool");
    fs::create_directories(folder / "village-5.vp"); // a folder, not a file
    const std::vector<fs::path> expected { folder / "village-0.vp", folder / "village-12.vp" };
    EXPECT_EQ(MapServer::vertexPoolFiles((folder / "village").string()), expected);
    EXPECT_TRUE(MapServer::vertexPoolFiles((folder / "nothing").string()).empty());
}

TEST_F(MapServerLODMesh, ItsChannelJoinsTheTerrainsAndItsFilesThePersistentOnes)
{
    writeFile(folder / "village-0.vp", "pool zero");
    writeFile(folder / "village-3.vp", "pool three");
    writeFile(folder / "alps.bb", "terrain boxes");
    MapServer::Options options;
    options.lodMeshDataset = (folder / "village").string();
    MapServer server((folder / "alps").string(), options);
    ASSERT_TRUE(server.start());
    EXPECT_EQ(server.channels(), (std::vector<std::string> { "geometry", "lod_meshes" }));
    {
        voskletNet::ClientConnectionData data;
        clienttest::pointAt(data, server.port());
        voskletNet::VoskletClientProtocol protocol(data, 10.0f);
        ASSERT_TRUE(protocol.connect());
        voskletNet::DiskCache cache((scratch.path() / "cache").string(), (scratch.path() / "persistent").string());
        protocol.setDiskCache(&cache);
        ASSERT_TRUE(cache.synchronizePersistents(5.0f, 5.0f, nullptr));
        protocol.setDiskCache(nullptr);
    }
    const fs::path local = scratch.path() / "persistent";
    for (const char* name : { "alps.bb", "village.bb", "village-0.vp", "village-3.vp" }) {
        std::ifstream in(local / name, std::ios::binary);
        std::ifstream original(folder / name, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            std::string(std::istreambuf_iterator<char>(original), {}))
            << name;
    }

    // Without the option the server keeps to the terrain.
    MapServer plain((folder / "alps").string());
    ASSERT_TRUE(plain.start());
    EXPECT_EQ(plain.channels(), (std::vector<std::string> { "geometry" }));
    plain.stop();

    // A second "lod_meshes" is not served twice: the terrain's own stands.
    MapServer::Options twice;
    twice.lodMeshDataset = (folder / "village").string();
    ASSERT_NO_FATAL_FAILURE(writeStore(folder / "meshy.wb", "lod_meshes"));
    MapServer doubled((folder / "meshy").string(), twice);
    ASSERT_TRUE(doubled.start());
    EXPECT_EQ(doubled.channels(), (std::vector<std::string> { "lod_meshes" }));
    doubled.stop();
    server.stop();
}

// A long-running server keeps only its latest events, oldest first, while
// the counts that requestCount() and the waits read go on.
TEST_F(MapServerLODMesh, ABoundedEventLogKeepsCounting)
{
    writeFile(folder / "village-0.vp", "pool zero");
    int requests[2] = { 0, 0 };
    std::size_t kept[2] = { 0, 0 };
    std::vector<MapServer::Event> logs[2];
    for (int bounded = 0; bounded < 2; ++bounded) {
        MapServer::Options options;
        options.lodMeshDataset = (folder / "village").string();
        options.eventLogLimit = bounded ? 4 : 0;
        MapServer server((folder / "alps").string(), options);
        ASSERT_TRUE(server.start());
        {
            voskletNet::ClientConnectionData data;
            clienttest::pointAt(data, server.port());
            voskletNet::VoskletClientProtocol protocol(data, 10.0f);
            ASSERT_TRUE(protocol.connect());
            const fs::path local = scratch.path() / ("run" + std::to_string(bounded));
            voskletNet::DiskCache cache((local / "cache").string(), (local / "persistent").string());
            protocol.setDiskCache(&cache);
            ASSERT_TRUE(cache.synchronizePersistents(5.0f, 5.0f, nullptr));
            protocol.setDiskCache(nullptr);
        }
        EXPECT_TRUE(server.waitForRequests(server.requestCount(), 1.0f));
        requests[bounded] = server.requestCount();
        logs[bounded] = server.events();
        kept[bounded] = logs[bounded].size();
        server.stop();
    }
    EXPECT_GT(requests[0], 2);
    EXPECT_EQ(requests[1], requests[0]);
    EXPECT_GT(kept[0], 4u);
    EXPECT_EQ(kept[1], 4u);
    // The kept events follow each other in the whole log as they are listed
    // (the log went round).
    const auto same = [](const MapServer::Event& a, const MapServer::Event& b) {
        return a.kind == b.kind && a.type == b.type && a.identifier == b.identifier;
    };
    EXPECT_NE(std::search(logs[0].begin(), logs[0].end(), logs[1].begin(), logs[1].end(), same), logs[0].end());
}

} // namespace mapserverlodmeshtest
