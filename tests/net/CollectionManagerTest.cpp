// Opening a collection of our map server: the fixed order of the steps,
// version stores against index trees, the LOD-mesh dataset, the failures,
// and the network datasets' answers from the index sources.
#include "net/ChannelTables.h"
#include "net/ConnectionData.h"
#include "net/ConnectionError.h"
#include "net/DiskCache.h"
#include "net/NetworkCollectionManager.h"
#include "net/NetworkLODMeshDataset.h"
#include "net/NetworkTerrainDataset.h"
#include "net/NetworkedQuadtreeIO.h"
#include "engine/dataset/AABBFactory.h"
#include "net/Packet.h"
#include "net/PersistentResourceList.h"
#include "net/VoskletClientProtocol.h"
#include "terrain-support/BoundingBoxFile.h"
#include "terrain-support/OpenQuadtreeIO.h"
#include "terrain-support/QuadtreeIO.h"
#include "terrain-support/SparseQuadtree.h"
#include "terrain-support/VersionStore.h"
#include "tests/CapturedLog.h"
#include "tests/config/IniScope.h"
#include "tests/net/ClientTestSupport.h"
#include "tests/net/DiskCacheTestSupport.h"
#include "tools/mapserver/MapServer.h"
#include "tools/storewriter/StoreWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

using namespace voskletNet;
namespace fs = std::filesystem;

namespace {

// Records the steps and owns the disk cache, as the program's adaptor does.
class CollectionListener : public ConnectionListener {
public:
    // The cache is built on the first attach, from the paths in the protocol's connection data,
    // and later attaches hand over the same one. The protocol gets a plain pointer; ownership
    // stays with this listener.
    void attach(VoskletClientProtocol* protocol) override
    {
        if (!cache)
            cache = std::make_unique<DiskCache>(protocol->connectionData().diskCachePath(),
                protocol->connectionData().persistentsPath());
        protocol->setDiskCache(cache.get());
        add("attach");
    }
    void keepAlive() override { }
    void reportStatistics() override { }
    void noteFromServer(const NoteFromServer&) override { add("note"); }
    // Steps go into their own list, so a test can compare the whole sequence without the named
    // calls mixed in.
    void loadingStarted(int step) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        steps.push_back(step);
    }
    void connectionLost(const ConnectionError&, bool& stop) override { stop = true; }
    void setDownloadRange(std::uint32_t, std::uint32_t) override { add("range"); }
    void downloadProgress(const std::string&, std::uint32_t, std::uint32_t, std::uint32_t) override { }
    // Destroys the cache, so the pointer given out in attach is dead from here on. A later attach
    // would build a new cache.
    void detach() override { cache.reset(); }
    void persistentDataReady() override { add("persistentDataReady"); }
    void tocLoaded() override { add("tocLoaded"); }

    void add(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }
    // Held while steps and calls are appended to.
    std::mutex mutex;
    std::vector<int> steps;
    std::vector<std::string> calls;
    std::unique_ptr<DiskCache> cache;
};

// The version file of a channel: every cell of the small dataset's first
// three levels gets version 4, cell (1, 1, 1) none.
void writeVersions(const fs::path& path, std::uint32_t levels, std::uint32_t extra)
{
    storewriter::VersionTree tree;
    tree.create(4, levels, extra, true);
    // Stops at three levels or at the channel's own depth, whichever is smaller. With three or
    // more levels the loops visit 1 + 4 + 16 = 21 cells and set 20 of them.
    for (std::uint32_t level = 0; level < 3 && level < levels; ++level)
        for (std::uint32_t y = 0; y < (1u << level); ++y)
            for (std::uint32_t x = 0; x < (1u << level); ++x)
                if (!(level == 1 && x == 1 && y == 1))
                    tree.set(x, y, level, std::uint16_t(4));
    std::string error;
    // A failed ASSERT leaves just this function; the calling test carries on unless it checks for
    // the failure itself.
    ASSERT_TRUE(storewriter::writeVersionFile(path.string(), tree, &error)) << error;
}

// What a test needs to announce a channel like an existing one: the fields of a channel list
// entry, and the raw header block to copy and patch.
struct ChannelShape {
    std::string name;
    std::uint32_t levels;
    std::uint32_t extra;
    std::string block;
};

// Opens the store once per channel index and stops at the first index that does not open or lies
// beyond the channel count. With two channels the loop ends at c = 2; at most eight are read.
std::vector<ChannelShape> datasetChannels(const std::string& dataset)
{
    std::vector<ChannelShape> shapes;
    for (std::uint32_t c = 0; c < 8; ++c) {
        std::unique_ptr<MultiChannelIO> store = openQuadtreeIO(dataset + ".wb", c, true);
        if (!store || c >= store->channelCount())
            break;
        // The string has to have its full size before the read, because readChannelBlock writes
        // straight into its buffer.
        std::string block(store->channelBlockSize(), '\0');
        store->readChannelBlock(reinterpret_cast<std::uint8_t*>(&block[0]));
        // The name starts at byte 4 of the block and ends at its first zero byte. The whole block
        // is kept beside it.
        shapes.push_back({ std::string(block.c_str() + 4), store->levelCount(), store->extraLevelCount(), block });
    }
    return shapes;
}

class CollectionManagerTest : public testing::Test {
protected:
    // Puts a geometry version file into the served folder for each test of the fixture. Geometry
    // has to be channel 0, because its levels and extra levels are taken from channels[0] here and
    // in the tests.
    void SetUp() override
    {
        served = scratch.path() / "served";
        fs::create_directories(served);
        channels = datasetChannels(clienttest::smallDataset());
        ASSERT_GE(channels.size(), 2u);
        ASSERT_EQ(channels[0].name, "geometry");
        writeVersions(served / "geometry.qversion", channels[0].levels, channels[0].extra);
    }

    MapServer::Options serverOptions() const
    {
        MapServer::Options options;
        options.persistentsFolder = served.string();
        return options;
    }

    // Each call makes new connection data over the same cache and persistent folders, so a second
    // connection within one test finds what the first one left on disk.
    std::shared_ptr<ClientConnectionData> connectionData(int port) const
    {
        auto data = std::make_shared<ClientConnectionData>();
        clienttest::pointAt(*data, port);
        data->setDiskCachePath((scratch.path() / "cache").string());
        data->setPersistentsPath((scratch.path() / "persistent").string());
        // Names the local copy in the persistent folder, which does not exist until opening the
        // collection has fetched small.bb from the server.
        data->datasetBoundingBoxName = (scratch.path() / "persistent" / "small.bb").string();
        return data;
    }

    // Brings the manager to the point just before open(), which is left to the test so that it can
    // check the result or catch the error. The server must already be started, since its port is
    // read here.
    void connect(NetworkCollectionManager& manager, MapServer& server)
    {
        manager.init(10.0f, 10.0f, 30.0f);
        ASSERT_TRUE(manager.createConnection(connectionData(server.port()), &listener));
        manager.registerNoteHandler();
    }

    // Keeps the server's event order and drops events of other kinds. A request of type "shapetoc"
    // for "tocfile" becomes "shapetoc/tocfile".
    std::vector<std::string> requested(const MapServer& server) const
    {
        std::vector<std::string> lines;
        for (const MapServer::Event& event : server.events())
            if (event.kind == MapServer::Event::Request)
                lines.push_back(event.type + "/" + event.identifier);
        return lines;
    }

    // Declared first and therefore destroyed last: the listener's disk cache is gone before the
    // folder holding its files is.
    diskcachetest::ScratchFolder scratch;
    fs::path served;
    std::vector<ChannelShape> channels;
    // As a fixture member it outlives the managers local to a test body, which were given its
    // address.
    CollectionListener listener;
};

// Compares whole lines, so both the type and the identifier have to match exactly.
bool contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace

TEST_F(CollectionManagerTest, OpensInItsFixedOrderWithVersionStoresBeforeIndexTrees)
{
    MapServer server(clienttest::smallDataset(), serverOptions());
    ASSERT_TRUE(server.start());
    NetworkCollectionManager manager;
    connect(manager, server);
    ASSERT_TRUE(manager.open());

    // Compared as one sequence, so a missing, repeated or swapped step fails. Step 2 comes before
    // step 1.
    EXPECT_EQ(listener.steps, (std::vector<int> { 0, 2, 1, 3 }));
    const std::vector<std::string> calls = listener.calls;
    const auto toc = std::find(calls.begin(), calls.end(), "tocLoaded");
    const auto ready = std::find(calls.begin(), calls.end(), "persistentDataReady");
    // Both searches must succeed before the positions mean anything: if "persistentDataReady" were
    // missing, its iterator would be the end and toc < ready would still hold.
    EXPECT_TRUE(toc != calls.end() && ready != calls.end() && toc < ready);

    // The persistent files arrived, the version file took the place of the
    // geometry channel's index tree.
    const std::vector<std::string> lines = requested(server);
    EXPECT_TRUE(contains(lines, "shapetoc/tocfile"));
    EXPECT_TRUE(contains(lines, "persistent_resource/geometry.qversion"));
    EXPECT_TRUE(contains(lines, "persistent_resource/small.bb"));
    EXPECT_TRUE(contains(lines, "sparse_index_tree/node_index_texturemap"));
    // The absence matters as much as the requests above: fetching the geometry tree as well would
    // mean the version file had not replaced it.
    EXPECT_FALSE(contains(lines, "sparse_index_tree/node_index_geometry"));
    EXPECT_TRUE(fs::is_regular_file(scratch.path() / "persistent" / "small.bb"));

    const ChannelTables& tables = manager.protocol()->channelList();
    EXPECT_TRUE(tables.loaded());
    const ChannelTables::IndexSource geometry = tables.indexSource("geometry");
    // An index source is a pair with one side filled: second for a version store, as here, and
    // first for an index tree, as for texturemap below.
    EXPECT_TRUE(geometry.second && !geometry.first);
    const ChannelTables::IndexSource texture = tables.indexSource("texturemap");
    EXPECT_TRUE(texture.first && !texture.second);
    // Asking for the tree of a channel that has a version store throws instead of returning
    // something empty.
    EXPECT_THROW(tables.indexTree("geometry"), std::runtime_error);
    // A try block instead of EXPECT_THROW, because the message is compared too; ADD_FAILURE
    // catches the case where nothing is thrown.
    try {
        tables.header("lod_meshes");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no TerrainQuadtreeHeader available for channel 'lod_meshes'");
    }

    NetworkTerrainDataset* terrain = manager.terrainDataset();
    ASSERT_NE(terrain, nullptr);
    EXPECT_TRUE(terrain->isOpen());
    EXPECT_NE(terrain->boundingBoxFactory(), nullptr);
    EXPECT_EQ(manager.lodMeshDataset(), nullptr); // the server offers no "lod_meshes"

    // Cells from the 16-bit versions (0xFFFF absent) and from the byte tree.
    const unsigned g = unsigned(terrain->channelIndex("geometry"));
    // Indexes are looked up by name, so the checks below do not depend on the order in which the
    // dataset holds its channels.
    const unsigned t = unsigned(terrain->channelIndex("texturemap"));
    EXPECT_TRUE(terrain->hasCell(g, 0, 0, 0));
    EXPECT_TRUE(terrain->hasCell(g, 1, 0, 1));
    // This is the cell writeVersions leaves out. The texturemap channel has it in the next check,
    // which shows that the gap comes from the version file and not from the dataset.
    EXPECT_FALSE(terrain->hasCell(g, 1, 1, 1));
    EXPECT_TRUE(terrain->hasCell(t, 1, 1, 1));
    EXPECT_TRUE(terrain->hasChildren(g, 0, 0, 0));
    // An unknown channel name yields zero, not an exception.
    EXPECT_EQ(terrain->extraLevelsBelow(0, 0, 0, "nochannel"), 0u);

    // Leaving the streaming state closes the dataset for its users.
    manager.protocol()->disconnect();
    // The pointer is still good here because the datasets have not been closed; disconnecting
    // changes the state of the dataset but does not delete it.
    EXPECT_FALSE(terrain->isOpen());
}

TEST_F(CollectionManagerTest, FailuresOfOpenAreThrownWithTheirCodes)
{
    {
        // The inner scope destroys this manager before a second one is given the same listener.
        NetworkCollectionManager manager;
        try {
            // Without a connection open() throws ServerNotReachable; it does not return false.
            manager.open();
            ADD_FAILURE() << "no error";
        } catch (const ConnectionError& e) {
            EXPECT_EQ(e.code(), ConnectionError::ServerNotReachable);
        }
        manager.init(2.0f, 2.0f, 2.0f);
        EXPECT_THROW(manager.createConnection(connectionData(clienttest::closedPort()), &listener), ConnectionError);
        // A failed createConnection leaves no protocol behind, so the open() after it throws just
        // as it did before the attempt.
        EXPECT_EQ(manager.protocol(), nullptr);
        EXPECT_THROW(manager.open(), ConnectionError);
    }
    // A persistent file that never arrives: the essential data are missing.
    MapServer server(clienttest::smallDataset(), serverOptions());
    // Replaces the answer for this one file with an empty one; the other persistent files are
    // still served as usual. It is set before the server starts.
    server.setAnswer("persistent_resource", "small.bb", "");
    ASSERT_TRUE(server.start());
    NetworkCollectionManager manager;
    connect(manager, server);
    testsupport::CapturedLog log(1);
    try {
        manager.open();
        ADD_FAILURE() << "no error";
    } catch (const ConnectionError& e) {
        EXPECT_STREQ(e.what(), "Fehler beim herunterladen essenzieller Daten");
        EXPECT_EQ(e.code(), 1);
        // detail() tells errors apart beyond their code, and this one must leave it unset.
        EXPECT_FALSE(e.detail());
    }
    // The failure happens early enough that no terrain dataset is left for the caller.
    EXPECT_EQ(manager.terrainDataset(), nullptr);
    log.take();
}

TEST_F(CollectionManagerTest, ALodMeshChannelGivesTheLodMeshDatasetWhichFailsAloneWithoutItsBoxes)
{
    // The server lists a third channel "lod_meshes" with the geometry's
    // shape and a version file of its own.
    SharedByteBufferRef list = SharedByteBufferRef::create(0);
    PacketWriter writer(list);
    // The list is a count followed by name, levels and extra levels per channel. The count must
    // include the entry appended after the loop: two dataset channels give 3.
    writer.writeU32(std::uint32_t(channels.size() + 1));
    for (const ChannelShape& shape : channels) {
        writer.writeString(shape.name);
        writer.writeU32(shape.levels);
        writer.writeU32(shape.extra);
    }
    writer.writeString("lod_meshes");
    writer.writeU32(channels[0].levels);
    writer.writeU32(channels[0].extra);
    // Starting from the geometry block keeps the rest of the header valid; just the name and the
    // fields patched below differ.
    std::string block = channels[0].block;
    // Clears the old name before writing the new one. The ten bytes of "lod_meshes" fill 4 to 13,
    // and the zeros from byte 14 on end the string.
    std::memset(&block[4], 0, 64);
    std::memcpy(&block[4], "lod_meshes", 10);
    // No vertex pool, no flipped texture coordinates.
    const std::uint32_t noPool = 1;
    // Copied bytewise, since the field lies inside a character buffer. These two patches reach up
    // to byte 5904, so the block must be at least that long.
    std::memcpy(&block[5892], &noPool, 4);
    std::memset(&block[5896], 0, 8);
    writeVersions(served / "lod_meshes.qversion", channels[0].levels, channels[0].extra);

    MapServer server(clienttest::smallDataset(), serverOptions());
    // Both answers are needed together: the list announces the channel, and the header request
    // that follows for it has no counterpart in the dataset.
    server.setAnswer("channel_list", "channel_list", list.toString());
    server.setAnswer("terrain_quadtree_header", "channel_header_lod_meshes", block);
    ASSERT_TRUE(server.start());

    // Lies outside the served and persistent folders, so fetching persistent files neither creates
    // nor removes it.
    const fs::path boxes = scratch.path() / "village.bb";
    struct Case {
        const char* what;
        bool boxFile;
    } cases[] = { { "box file missing", false }, { "box file present", true } };
    // The order of the cases matters. The box file stays in the scratch folder once written, so
    // the case without it has to run first.
    for (const Case& c : cases) {
        if (c.boxFile) {
            LODMeshBoxTree tree;
            tree.create(4, channels[0].levels, channels[0].extra, true);
            // Gives a box to the root cell, the one that has(0, 0, 0) asks for further down.
            tree.set(0, 0, 0, lod_mesh_bb_t { 0, 0, 0, 1, 1, 1 });
            ASSERT_TRUE(storewriter::writeLODMeshBoundingBoxFile(boxes.string(), tree));
        }
        configtest::IniScope ini;
        // Must be set before open(), which is when the box file is looked for.
        ini.set("LODMESH_BBNAME", boxes.string());
        // A listener per pass gives each connection its own disk cache object. Declared before the
        // manager, it is also destroyed after it.
        CollectionListener own;
        NetworkCollectionManager manager;
        manager.init(10.0f, 10.0f, 30.0f);
        ASSERT_TRUE(manager.createConnection(connectionData(server.port()), &own)) << c.what;
        manager.registerNoteHandler();
        testsupport::CapturedLog log(1);
        // Succeeds in both cases: a missing box file is logged but does not stop the collection
        // from opening.
        ASSERT_TRUE(manager.open()) << c.what;
        const std::string text = log.take();
        ASSERT_NE(manager.terrainDataset(), nullptr) << c.what;
        EXPECT_TRUE(manager.terrainDataset()->isOpen()) << c.what;
        NetworkLODMeshDataset* meshes = manager.lodMeshDataset();
        // The LOD-mesh dataset exists even without its box file; it then simply has no boxes.
        ASSERT_NE(meshes, nullptr) << c.what;
        // Checks both directions at once: the message must be there when the file is missing and
        // must not be there when it is present.
        EXPECT_EQ(text.find("Error reading LOD mesh bounding box information.") != std::string::npos, !c.boxFile)
            << c.what;
        EXPECT_EQ(meshes->boundingBoxes().has(0, 0, 0), c.boxFile) << c.what << ": " << text;
        // 2 deletes the LOD-mesh dataset only, 3 both.
        manager.closeDatasets(2);
        EXPECT_EQ(manager.lodMeshDataset(), nullptr);
        EXPECT_NE(manager.terrainDataset(), nullptr);
        // Also covers closing a dataset that is already gone, since the LOD-mesh dataset was
        // deleted by the call before.
        manager.closeDatasets(3);
        EXPECT_EQ(manager.terrainDataset(), nullptr);
    }
}

TEST_F(CollectionManagerTest, TheTerrainDatasetOpensOrFailsByWhatTheServerGives)
{
    // Each row switches on one disturbance and states whether the dataset still opens and which
    // text the log must contain. Only the foreign channel list is fatal; the other two cost a
    // channel or the boxes.
    struct Case {
        const char* what;
        bool foreignChannelList; // the list names no channel of a terrain
        bool refuseTextureStore;
        bool boxFileMissing;
        bool opens;
        const char* logged;
    } cases[] = {
        { "no channel of the dataset", true, false, false, false, "INIT FAILED" },
        { "a store that does not open", false, true, false, true, "Error opening channel texturemap. Skipping!" },
        { "no box file", false, false, true, true, "error while reading bounding box file" },
    };
    for (const Case& c : cases) {
        MapServer server(clienttest::smallDataset(), serverOptions());
        if (c.foreignChannelList) {
            SharedByteBufferRef list = SharedByteBufferRef::create(0);
            PacketWriter writer(list);
            writer.writeU32(1);
            // The single channel is a well-formed entry with the geometry's shape, so it is the
            // name alone that the terrain dataset cannot use.
            writer.writeString("elevation");
            writer.writeU32(channels[0].levels);
            writer.writeU32(channels[0].extra);
            server.setAnswer("channel_list", "channel_list", list.toString());
        }
        ASSERT_TRUE(server.start());
        if (c.refuseTextureStore)
            VoskletClientProtocol::setCellStoreFactory([](VoskletClientProtocol& protocol, const std::string& channel) {
                // For texturemap a store is constructed directly from the channel name, bypassing
                // createFor, and it does not open. Other channels get the store createFor makes.
                return channel == "texturemap" ? std::make_shared<NetworkedQuadtreeIO>(channel)
                                               : NetworkedQuadtreeIO::createFor(protocol, channel);
            });
        CollectionListener own;
        NetworkCollectionManager manager;
        manager.init(10.0f, 10.0f, 30.0f);
        std::shared_ptr<ClientConnectionData> data = connectionData(server.port());
        if (c.boxFileMissing)
            data->datasetBoundingBoxName = (scratch.path() / "nothing.bb").string();
        ASSERT_TRUE(manager.createConnection(data, &own)) << c.what;
        manager.registerNoteHandler();
        testsupport::CapturedLog log(10);
        // Stays false when open() throws, so a thrown error and a returned false count the same in
        // the comparison with c.opens.
        bool opened = false;
        try {
            opened = manager.open();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "error opening terrain dataset") << c.what;
        }
        const std::string text = log.take();
        // The factory is static and would carry over into the next case and later tests. It is
        // reset ahead of the ASSERT below, which could leave the test early.
        VoskletClientProtocol::setCellStoreFactory(nullptr);
        EXPECT_EQ(opened, c.opens) << c.what;
        EXPECT_NE(text.find(c.logged), std::string::npos) << c.what << "\n" << text;
        NetworkTerrainDataset* terrain = manager.terrainDataset();
        ASSERT_NE(terrain, nullptr) << c.what; // kept until closeDatasets
        EXPECT_EQ(terrain->isOpen(), c.opens) << c.what;
        // Losing one channel must not affect the other: geometry stays usable while texturemap
        // disappears from the dataset.
        if (c.refuseTextureStore) {
            EXPECT_TRUE(terrain->hasChannel("geometry"));
            EXPECT_FALSE(terrain->hasChannel("texturemap"));
        }
        if (c.boxFileMissing) {
            auto* boxes = dynamic_cast<AABBFactory*>(terrain->boundingBoxFactory());
            ASSERT_NE(boxes, nullptr);
            // The factory is still created without a box file, but it holds no levels.
            EXPECT_EQ(boxes->levels(), 0u);
        }
        // 1 deletes the terrain dataset, which fits 2 for the LOD-mesh dataset and 3 for both.
        manager.closeDatasets(1);
        EXPECT_EQ(manager.terrainDataset(), nullptr);
    }
}

// A second run over the same cache folder: the disk cache delivers the
// cells on its thread while the dispatch thread runs, and the manager goes
// away in the middle of it.
TEST_F(CollectionManagerTest, DestroyingTheManagerWhileTheDiskCacheDeliversIsClean)
{
    MapServer server(clienttest::smallDataset(), serverOptions());
    ASSERT_TRUE(server.start());
    // All cells of three levels for two channels: (1 + 4 + 16) * 2 = 42 requests.
    std::vector<CellRequest> cells;
    for (std::uint32_t level = 0; level < 3; ++level)
        for (std::uint32_t y = 0; y < (1u << level); ++y)
            for (std::uint32_t x = 0; x < (1u << level); ++x)
                for (const char* channel : { "geometry", "texturemap" })
                    cells.push_back({ x, y, level, channel });
    // Run 0 fills the cache folder and run 1 reads from it. Server and folder are shared, while
    // listener, cache object and manager are new each time.
    for (int run = 0; run < 2; ++run) {
        // Must outlive the manager, because it owns the disk cache the protocol is using;
        // manager.reset() below runs while it still exists.
        CollectionListener own;
        auto manager = std::make_unique<NetworkCollectionManager>();
        manager->init(10.0f, 10.0f, 30.0f);
        ASSERT_TRUE(manager->createConnection(connectionData(server.port()), &own));
        manager->registerNoteHandler();
        ASSERT_TRUE(manager->open());
        ASSERT_TRUE(manager->protocol()->startDispatching());
        // Taken after open(), so the requests made while opening do not count towards the 42
        // awaited below.
        const int before = server.requestCount();
        for (const CellRequest& cell : cells)
            manager->protocol()->requestCell(cell);
        if (run == 0) {
            // Every cell answered and kept before the first run ends.
            ASSERT_TRUE(server.waitForRequests(before + int(cells.size()), 20.0f));
            // The server having seen the requests does not mean the answers are stored. The
            // received count is tested first, because a cache that is idle before the answers
            // arrive proves nothing.
            ASSERT_TRUE(clienttest::eventually([&] {
                return manager->protocol()->connectionData().receivedCount.load() >= cells.size()
                    && own.cache->waitUntilIdle(1.0f);
            }));
        }
        testsupport::CapturedLog log(1);
        // Run 1 gets here without waiting, straight after its requests, so the cache may still be
        // delivering when the manager is destroyed.
        manager.reset();
        log.take();
        if (run == 1) {
            // The server's events cover both runs. A total of 42 cell requests is what run 0 alone
            // sent, so run 1 was answered from the disk cache.
            int asked = 0;
            for (const MapServer::Event& event : server.events())
                asked += event.kind == MapServer::Event::Request && event.type == "cell_request";
            EXPECT_EQ(asked, int(cells.size())) << "the second run asked the server again";
        }
    }
}

// The persistents folder mirrors the server's list: a file the server
// dropped goes, a right-sized file the local list does not name is fetched
// again, an optional file is not fetched (its stale copy goes) but can be
// ordered on demand by its file name.
TEST_F(CollectionManagerTest, ThePersistentsFolderFollowsTheServersList)
{
    // Creates missing parent folders, which "maps/deep.txt" needs. The temporary stream closes at
    // the end of its statement, so the bytes are written before the server starts.
    const auto write = [](const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    };
    // Names just two of the files. refetched.txt and maps/deep.txt have no line here and are
    // fetched all the same.
    write(served / ".conf", "#version 1\nALL REQUIRED kept.txt\nALL OPTIONAL logo.png\n");
    write(served / "kept.txt", "kept on the server");
    write(served / "refetched.txt", "same size");
    write(served / "logo.png", "a picture");
    write(served / "maps" / "deep.txt", "in a folder");
    const fs::path local = scratch.path() / "persistent";
    write(local / "dropped.txt", "the server no longer has it");
    // Nine bytes, like the served "same size", so the size cannot reveal the difference; the
    // missing entry in the local list has to cause the fetch.
    write(local / "refetched.txt", "SAME SIZE");
    write(local / "logo.png", "an older picture");
    PersistentResourceList old;
    // 27 is the length of the text written to dropped.txt above. refetched.txt and logo.png are on
    // disk but deliberately not listed.
    old.addEntry("dropped.txt", 1, 27);
    old.saveFile((local / ".persistent").string());

    MapServer server(clienttest::smallDataset(), serverOptions());
    ASSERT_TRUE(server.start());
    NetworkCollectionManager manager;
    connect(manager, server);
    ASSERT_TRUE(manager.open());

    const std::vector<std::string> lines = requested(server);
    for (const char* name : { "kept.txt", "refetched.txt", "maps/deep.txt", ".conf" })
        EXPECT_TRUE(contains(lines, std::string("persistent_resource/") + name)) << name;
    EXPECT_FALSE(contains(lines, "persistent_resource/logo.png"));
    EXPECT_FALSE(fs::exists(local / "dropped.txt"));
    EXPECT_FALSE(fs::exists(local / "logo.png"));
    std::ifstream in(local / "refetched.txt", std::ios::binary);
    // The lower-case text proves that the server's bytes replaced the local ones.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "same size");
    EXPECT_TRUE(fs::is_regular_file(local / "maps" / "deep.txt"));
    PersistentResourceList mirrored;
    // Reads the list back from disk, so it checks what the next start would find and not just the
    // state in memory.
    ASSERT_TRUE(mirrored.tryLoadFile((local / ".persistent").string()));
    EXPECT_TRUE(mirrored.contains("maps/deep.txt"));
    EXPECT_FALSE(mirrored.contains("dropped.txt"));
    EXPECT_FALSE(mirrored.contains("logo.png"));

    DiskCache* cache = manager.protocol()->getDiskCache();
    ASSERT_NE(cache, nullptr);
    // deep.txt exists on the server but is not optional, so it cannot be ordered. logo.png can,
    // although the folder "icons" does not match where the server keeps it.
    EXPECT_FALSE(cache->requestOnDemand("icons/deep.txt", 1.0f, nullptr));
    EXPECT_TRUE(cache->requestOnDemand("icons/logo.png", 1.0f, nullptr));

    // The same failing step is reported once.
    EXPECT_TRUE(cache->noteResult(false, "kept.txt"));
    EXPECT_FALSE(cache->noteResult(false, "kept.txt"));
    EXPECT_TRUE(cache->noteResult(false, "other.txt"));
    EXPECT_TRUE(cache->noteResult(true, "other.txt"));
}
