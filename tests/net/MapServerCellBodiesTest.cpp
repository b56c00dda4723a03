// The map server's answer bodies of a dataset's cells are made once per
// cell store and kept beside it: a second server on the same store reads
// them instead of compressing again, every answer decodes to the stored
// bytes, cells that do not compress go out as they are kept, and a file
// that is damaged or older than its store is made again.

#include "config/IniCipherTable.h"
#include "net/ChannelNames.h"
#include "net/ConnectionData.h"
#include "net/NetBase.h"
#include "net/Packet.h"
#include "net/ResourceBody.h"
#include "terrain-support/SharedByteBuffer.h"
#include "tools/mapserver/CellBodyFile.h"
#include "tools/mapserver/MapServer.h"
#include "tools/storewriter/StoreWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kLevel = 3; // 8 x 8 cells
constexpr std::uint32_t kCellBytes = 3000;

// A store of one "geometry" channel; the cells of even x compress well,
// those of odd x are noise that does not.
class CellStore {
public:
    CellStore()
    {
        std::string pattern = (fs::temp_directory_path() / "velmarok-cellbodies-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            folder = pattern;
        dataset = folder + "/cells";
        std::vector<std::uint8_t> block(16384, 0);
        std::memcpy(block.data() + 4, "geometry", 8);
        storewriter::IndexedStoreWriter writer(storewriter::IndexKind::Dense);
        writer.create(dataset + ".wb", 16384, { { 4, 0, block } });
        std::uint32_t seed = 99;
        for (std::uint32_t y = 0; y < 8; ++y)
            for (std::uint32_t x = 0; x < 8; ++x) {
                std::string bytes(kCellBytes, '\0');
                for (std::uint32_t i = 0; i < kCellBytes; ++i) {
                    seed = seed * 1103515245u + 12345u;
                    bytes[i] = char(x % 2 ? seed >> 16 : (i / 100 + x + y) & 0xff);
                }
                writer.writeCell(0, x, y, kLevel, reinterpret_cast<const std::uint8_t*>(bytes.data()), kCellBytes);
                cells[name(x, y)] = bytes;
            }
        made = writer.finish();
    }
    ~CellStore()
    {
        std::error_code ignored;
        if (!folder.empty())
            fs::remove_all(folder, ignored);
    }
    static std::string name(std::uint32_t x, std::uint32_t y)
    {
        return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(kLevel) + " geometry";
    }
    std::string bodiesPath() const { return CellBodyFile::pathFor(dataset + ".wb"); }

    std::string folder;
    std::string dataset;
    std::map<std::string, std::string> cells;
    bool made = false;
};

// Every cell's answer decodes to its stored bytes; from the cell body file
// the noise cells travel uncompressed (their wire body as long as the
// cell).
void expectAnswersDecode(MapServer& server, const CellStore& store, bool fromFile = true)
{
    const voskletNet::ResourceBodySettings settings = voskletNet::ResourceBodySettings::fromConfiguration();
    for (const auto& [name, bytes] : store.cells) {
        std::string wire;
        ASSERT_TRUE(server.cellAnswerBody(name, wire)) << name;
        SharedByteBufferRef body = SharedByteBufferRef::copyOf(wire.data(), std::uint32_t(wire.size()));
        voskletNet::decodeResourceBodyInPlace(body, "cell_request", name, settings);
        EXPECT_EQ(body.toString(), bytes) << name;
        voskletNet::CellRequest request;
        ASSERT_TRUE(voskletNet::decodeCellRequest(name, request));
        if (!fromFile)
            continue;
        if (request.x % 2)
            EXPECT_EQ(wire.size(), bytes.size()) << name << " is sent as it is kept";
        else
            EXPECT_LT(wire.size(), bytes.size() / 2) << name << " is sent compressed";
    }
    std::string none;
    EXPECT_FALSE(server.cellAnswerBody("9 9 3 geometry", none));
    EXPECT_FALSE(server.cellAnswerBody("0 0 3 texturemap", none));
}

} // namespace

TEST(MapServerCellBodies, AreMadeOnceForTheStoreAndReadByTheNextServer)
{
    voskletNet::ensureResourceCipher();
    CellStore store;
    ASSERT_TRUE(store.made);
    {
        MapServer first(store.dataset);
        ASSERT_TRUE(first.start());
        EXPECT_TRUE(first.madeCellBodies());
        expectAnswersDecode(first, store);
        EXPECT_EQ(first.compressedOnRequestCount(), 0);
    }
    ASSERT_TRUE(fs::is_regular_file(store.bodiesPath()));
    const auto written = fs::last_write_time(store.bodiesPath());
    MapServer second(store.dataset);
    ASSERT_TRUE(second.start());
    EXPECT_FALSE(second.madeCellBodies());
    expectAnswersDecode(second, store);
    EXPECT_EQ(second.compressedOnRequestCount(), 0);
    EXPECT_EQ(fs::last_write_time(store.bodiesPath()), written);
}

TEST(MapServerCellBodies, ADamagedOrOutdatedFileIsMadeAgain)
{
    voskletNet::ensureResourceCipher();
    struct Damage {
        const char* what;
        void (*apply)(const CellStore&);
    };
    const Damage damages[] = {
        { "cut short", [](const CellStore& s) { fs::resize_file(s.bodiesPath(), 20); } },
        { "cut within the bodies", [](const CellStore& s) { fs::resize_file(s.bodiesPath(), fs::file_size(s.bodiesPath()) - 10); } },
        { "another magic",
            [](const CellStore& s) {
                std::fstream f(s.bodiesPath(), std::ios::in | std::ios::out | std::ios::binary);
                f.write("XXXX", 4);
            } },
        { "an entry pointing beyond the file",
            [](const CellStore& s) {
                // The first entry's offset (after the 32-byte header and
                // the entry's six numbers).
                std::fstream f(s.bodiesPath(), std::ios::in | std::ios::out | std::ios::binary);
                f.seekp(32 + 24);
                const char beyond[8] = { 0, 0, 0, 0, 0, 0, 0, 0x10 };
                f.write(beyond, 8);
            } },
        { "a count larger than the file holds",
            [](const CellStore& s) {
                std::fstream f(s.bodiesPath(), std::ios::in | std::ios::out | std::ios::binary);
                f.seekp(24);
                f.write("\xff\xff\xff\x0f", 4);
            } },
        { "the store written after it",
            [](const CellStore& s) {
                struct timeval times[2] = { { 2000000000, 0 }, { 2000000000, 0 } };
                ::utimes((s.dataset + ".wb").c_str(), times);
            } },
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        CellStore store;
        ASSERT_TRUE(store.made);
        {
            MapServer first(store.dataset);
            ASSERT_TRUE(first.start());
        }
        damage.apply(store);
        MapServer second(store.dataset);
        ASSERT_TRUE(second.start());
        EXPECT_TRUE(second.madeCellBodies());
        expectAnswersDecode(second, store);
        EXPECT_EQ(second.compressedOnRequestCount(), 0);
    }
}

TEST(MapServerCellBodies, WithoutAWritableFolderTheCellsAreCompressedOnRequest)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the folder's permissions do not bind the superuser";
    voskletNet::ensureResourceCipher();
    CellStore store;
    ASSERT_TRUE(store.made);
    ::chmod(store.folder.c_str(), 0555);
    MapServer server(store.dataset);
    const bool started = server.start();
    ::chmod(store.folder.c_str(), 0755);
    ASSERT_TRUE(started);
    EXPECT_FALSE(server.madeCellBodies());
    expectAnswersDecode(server, store, false);
    EXPECT_EQ(server.compressedOnRequestCount(), int(store.cells.size()));
}

// A client of the stateless HTTP road, as the program's networked store is,
// connected to the server on that port.
struct StatelessClient {
    explicit StatelessClient(int port)
        : client(configured(data))
        , connected(client.openTransport("127.0.0.1", port))
    {
    }
    // The answers as they came, until there are count of them (fewer when
    // none came for 20 seconds).
    std::deque<voskletNet::ResourcePacket> answers(std::size_t count)
    {
        std::deque<voskletNet::ResourcePacket> packets;
        while (packets.size() < count && client.waitForPackets(packets, 20.0f)) {
        }
        return packets;
    }
    static voskletNet::ClientConnectionData& configured(voskletNet::ClientConnectionData& data)
    {
        data.setServerName("127.0.0.1");
        data.setCollection("default_collection");
        data.setLanguage("DE");
        data.setStateless(true);
        data.setHttp(true);
        return data;
    }
    voskletNet::ClientConnectionData data;
    voskletNet::NetBase client;
    const bool connected;
};

// Over a connection the dataset's cells are answered as their requests
// arrive, the others (an answer the owner set, the keep-alive) by the
// connection's worker: every answer still comes back in the order of its
// request, whole, and each answered request is logged once.
TEST(MapServerCellBodies, AnswersOverTheWireKeepTheOrderOfTheirRequests)
{
    voskletNet::ensureResourceCipher();
    CellStore store;
    ASSERT_TRUE(store.made);
    MapServer server(store.dataset);
    ASSERT_TRUE(server.start());
    const std::string owners = CellStore::name(0, 0);
    server.setAnswer("cell_request", owners, "the owner's", 5);

    StatelessClient link(server.port());
    ASSERT_TRUE(link.connected);
    voskletNet::NetBase& client = link.client;
    std::vector<std::pair<std::string, std::string>> asked;
    for (int round = 0; round < 4; ++round) {
        asked.emplace_back("cell_request", owners);
        for (const auto& [name, bytes] : store.cells)
            if (name != owners)
                asked.emplace_back("cell_request", name);
        asked.emplace_back("keep-alive", "message");
    }
    for (const auto& [type, identifier] : asked)
        ASSERT_TRUE(client.sendResourceRequest(type, identifier));
    const std::deque<voskletNet::ResourcePacket> packets = link.answers(asked.size());
    ASSERT_EQ(packets.size(), asked.size()) << "answers arrived";
    for (std::size_t i = 0; i < asked.size(); ++i) {
        voskletNet::ReceivedResource resource;
        ASSERT_TRUE(packets[i].readHeader(resource));
        ASSERT_EQ(resource.type + "/" + resource.identifier, asked[i].first + "/" + asked[i].second) << i;
        const std::string body = client.decodeResourceBody(resource).toString();
        if (resource.type == "keep-alive")
            EXPECT_EQ(body, "");
        else if (resource.identifier == owners)
            EXPECT_EQ(body, "the owner's");
        else
            EXPECT_EQ(body, store.cells.at(resource.identifier)) << resource.identifier;
    }
    const std::vector<std::string> lines = server.logLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "answered 1 cell_request/" + CellStore::name(1, 0)), 4);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.rfind("request ", 0) == 0; }),
        int(asked.size()));
}

// Requests that arrive together, many more than the server answers in one
// step of its transport (it sends the first answers before it reads the
// rest out of what it received): every answer comes back whole, once and
// in the order of the requests.
TEST(MapServerCellBodies, ManyRequestsReadTogetherAreAnsweredWholeAndInOrder)
{
    voskletNet::ensureResourceCipher();
    CellStore store;
    ASSERT_TRUE(store.made);
    MapServer server(store.dataset);
    ASSERT_TRUE(server.start());

    StatelessClient link(server.port());
    ASSERT_TRUE(link.connected);
    voskletNet::NetBase& client = link.client;
    std::vector<std::string> asked;
    std::vector<voskletNet::ResourcePacket> requests;
    for (int round = 0; round < 5; ++round)
        for (const auto& [name, bytes] : store.cells) {
            asked.push_back(name);
            requests.push_back(voskletNet::makeResourceRequest("cell_request", name));
        }
    // One hand-over: the transport writes them in a few large writes.
    ASSERT_TRUE(client.queuePackets(requests));
    const std::deque<voskletNet::ResourcePacket> packets = link.answers(asked.size());
    ASSERT_EQ(packets.size(), asked.size()) << "answers arrived";
    for (std::size_t i = 0; i < asked.size(); ++i) {
        voskletNet::ReceivedResource resource;
        ASSERT_TRUE(packets[i].readHeader(resource));
        ASSERT_EQ(resource.identifier, asked[i]) << i;
        EXPECT_EQ(client.decodeResourceBody(resource).toString(), store.cells.at(asked[i])) << i;
    }
    EXPECT_EQ(server.requestCount(), int(asked.size()));
}
