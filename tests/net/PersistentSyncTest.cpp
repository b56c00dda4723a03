// Mirroring the server's persistent files: what is fetched, kept, deleted
// and only recorded for fetching on demand, with the map server serving a
// folder; failing fetches and names that would leave the folder.

#include "config/Crc32.h"
#include "net/DiskCache.h"
#include "net/Packet.h"
#include "net/PersistentResourceList.h"
#include "net/VoskletClientProtocol.h"
#include "tests/CapturedLog.h"
#include "tests/net/ClientTestSupport.h"
#include "tests/net/DiskCacheTestSupport.h"
#include "tools/mapserver/MapServer.h"
#include "tools/storewriter/StoreWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace persistentsynctest {

using namespace voskletNet;
using diskcachetest::readFile;
using diskcachetest::ScratchFolder;
using diskcachetest::writeFile;
namespace fs = std::filesystem;

class PersistentSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        served = scratch.path() / "served";
        local = scratch / "persistent";
        writeFile(served / ".conf",
            "#version 1\n"
            "ALL REQUIRED a.txt\n"
            "desktop optional opt.png\n"
            "TABLET REQUIRED tablet.html\n");
        writeFile(served / "a.txt", "alpha");
        writeFile(served / "sub" / "b.txt", "bravo!");
        writeFile(served / "opt.png", "PNGDATA");
        writeFile(served / "tablet.html", "<p>");
    }

    MapServer::Options options() const
    {
        MapServer::Options out;
        out.persistentsFolder = served.string();
        return out;
    }

    // One synchronisation against the server: its result, with the names of
    // the persistent files the server was asked for.
    bool sync(MapServer& server, std::vector<std::string>* fetched = nullptr, DiskCache::Progress* last = nullptr,
        const std::function<void(DiskCache&)>& after = nullptr)
    {
        const std::size_t before = server.events().size();
        ClientConnectionData data;
        clienttest::pointAt(data, server.port());
        VoskletClientProtocol protocol(data, 10.0f);
        EXPECT_TRUE(protocol.connect());
        DiskCache cache(scratch / "cache", local);
        protocol.setDiskCache(&cache);
        const bool result = cache.synchronizePersistents(5.0f, 5.0f, [&](const DiskCache::Progress& progress) {
            if (last)
                *last = progress;
        });
        // What the synchronisation asked for, before the on-demand request
        // below (sent without waiting) may reach the server or not.
        const std::vector<MapServer::Event> events = server.events();
        const int requestsBefore = server.requestCount();
        optionalAfter = cache.requestOnDemand("/icons/opt.png", 1.0f, nullptr);
        // An order that went out reaches the server while this connection
        // stands, not among the next run's requests.
        if (optionalAfter)
            server.waitForRequests(requestsBefore + 1, 5.0f);
        if (after)
            after(cache);
        if (fetched) {
            fetched->clear();
            for (std::size_t i = before; i < events.size(); ++i)
                if (events[i].kind == MapServer::Event::Request && events[i].type == "persistent_resource")
                    fetched->push_back(events[i].identifier);
            std::sort(fetched->begin(), fetched->end());
        }
        return result;
    }

    std::vector<std::string> localList() const
    {
        PersistentResourceList list;
        list.tryLoadFile(local + "/.persistent");
        std::vector<std::string> names;
        for (std::size_t i = 0; i < list.count(); ++i)
            names.push_back(list.name(i));
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchFolder scratch;
    fs::path served;
    std::string local;
    bool optionalAfter = false;
};

TEST_F(PersistentSync, MirrorsTheWantedFilesAndListsThemInTheLocalList)
{
    MapServer server(std::string(), options());
    ASSERT_TRUE(server.start());
    std::vector<std::string> fetched;
    DiskCache::Progress progress;
    ASSERT_TRUE(sync(server, &fetched, &progress));

    // The optional file is not fetched, the other platform's file not at all.
    EXPECT_FALSE(std::count(fetched.begin(), fetched.end(), "opt.png"));
    EXPECT_FALSE(std::count(fetched.begin(), fetched.end(), "tablet.html"));
    EXPECT_TRUE(std::count(fetched.begin(), fetched.end(), "a.txt"));
    EXPECT_TRUE(std::count(fetched.begin(), fetched.end(), "sub/b.txt"));
    EXPECT_EQ(readFile(local + "/a.txt"), "alpha");
    EXPECT_EQ(readFile(local + "/sub/b.txt"), "bravo!");
    EXPECT_FALSE(fs::exists(local + "/opt.png"));
    EXPECT_FALSE(fs::exists(local + "/tablet.html"));
    EXPECT_EQ(localList(), (std::vector<std::string> { ".conf", "a.txt", "sub/b.txt" }));
    // The local list carries the server's tag (CRC-32) and size.
    PersistentResourceList list;
    ASSERT_TRUE(list.tryLoadFile(local + "/.persistent"));
    EXPECT_EQ(list.getEntry("sub/b.txt"), (PersistentResourceList::Entry { "sub/b.txt", crc32("bravo!", 6), 6 }));
    EXPECT_EQ(progress.state, 3u);
    EXPECT_EQ(progress.doneCount, progress.totalCount);
    EXPECT_EQ(progress.doneBytes, progress.totalBytes);
    // The optional file can be ordered by its name alone.
    EXPECT_TRUE(optionalAfter);

    // Nothing changed: a second run fetches nothing.
    ASSERT_TRUE(sync(server, &fetched));
    EXPECT_EQ(fetched, std::vector<std::string>());
}

// After a synchronisation the handler writes the files of the server's list
// that arrive unasked, and no other name.
TEST_F(PersistentSync, TheHandlerWritesOnlyNamesOfTheServersLastList)
{
    MapServer server(std::string(), options());
    ASSERT_TRUE(server.start());
    const auto bytes = [](const char* text) { return SharedByteBufferRef::copyOf(text, std::uint32_t(std::strlen(text))); };
    ASSERT_TRUE(sync(server, nullptr, nullptr, [&](DiskCache& cache) {
        testsupport::CapturedLog log(1);
        cache.persistentHandler().handle("persistent_resource", "a.txt", bytes("alpha 2"), 0);
        cache.persistentHandler().handle("persistent_resource", "unlisted.txt", bytes("x"), 0);
        log.take();
    }));
    EXPECT_EQ(readFile(local + "/a.txt"), "alpha 2");
    EXPECT_FALSE(fs::exists(local + "/unlisted.txt"));
}

// A channel with a version file: its cells come with version + 1 as value,
// which the cache keeps; cells without a version come with 1.
TEST_F(PersistentSync, CellsOfAVersionedChannelCarryTheirVersionPlusOne)
{
    storewriter::VersionTree tree;
    tree.create(4, 4, 0, true);
    tree.set(0, 0, 0, std::uint16_t(6));
    tree.set(1, 0, 1, std::uint16_t(2));
    std::string error;
    ASSERT_TRUE(storewriter::writeVersionFile((served / "geometry.qversion").string(), tree, &error)) << error;
    MapServer server(clienttest::smallDataset(), options());
    ASSERT_TRUE(server.start());

    ClientConnectionData data;
    clienttest::pointAt(data, server.port());
    DiskCache cache(scratch / "cache", local);
    auto handler = std::make_shared<clienttest::RecordingHandler>("cell_request");
    const char* const names[] = { "0 0 0 geometry", "1 0 1 geometry", "0 1 1 geometry", "0 0 0 texturemap" };
    {
        VoskletClientProtocol protocol(data, 10.0f);
        protocol.setDiskCache(&cache);
        protocol.registerResourceHandler(handler);
        ASSERT_TRUE(protocol.connect());
        ASSERT_TRUE(protocol.startDispatching());
        for (const char* name : names)
            ASSERT_TRUE(protocol.requestResource("cell_request", name, true));
        ASSERT_TRUE(clienttest::eventually([&] { return handler->received().size() >= 4; }));
        ASSERT_TRUE(cache.waitUntilIdle(20.0f));
    }
    const std::uint32_t values[] = { 7, 3, 1, 1 };
    for (std::size_t i = 0; i < 4; ++i) {
        std::uint32_t value = 0;
        EXPECT_TRUE(cache.lookup(ResourceIdentifier("cell_request", names[i]), value)) << names[i];
        EXPECT_EQ(value, values[i]) << names[i];
    }
}

TEST_F(PersistentSync, DroppedFilesGoUnlistedOnesComeAgainAndStaleOptionalOnesAreDeleted)
{
    {
        MapServer first(std::string(), options());
        ASSERT_TRUE(first.start());
        ASSERT_TRUE(sync(first));
    }
    // The server drops a.txt and offers c.txt; locally sub/b.txt has the
    // right size but went missing from the local list, and a stale copy of
    // the optional file lies in the folder.
    fs::remove(served / "a.txt");
    writeFile(served / "c.txt", "charlie");
    PersistentResourceList list;
    ASSERT_TRUE(list.tryLoadFile(local + "/.persistent"));
    PersistentResourceList without;
    for (std::size_t i = 0; i < list.count(); ++i)
        if (list.name(i) != "sub/b.txt")
            without.setEntry(list.entry(i));
    without.saveFile(local + "/.persistent");
    writeFile(local + "/sub/b.txt", "BRAVO?");
    writeFile(local + "/opt.png", "old picture");

    MapServer second(std::string(), options());
    ASSERT_TRUE(second.start());
    std::vector<std::string> fetched;
    ASSERT_TRUE(sync(second, &fetched));
    EXPECT_EQ(fetched, (std::vector<std::string> { "c.txt", "sub/b.txt" }));
    EXPECT_FALSE(fs::exists(local + "/a.txt"));
    EXPECT_EQ(readFile(local + "/sub/b.txt"), "bravo!");
    EXPECT_EQ(readFile(local + "/c.txt"), "charlie");
    EXPECT_FALSE(fs::exists(local + "/opt.png"));
    EXPECT_TRUE(optionalAfter);
    EXPECT_EQ(localList(), (std::vector<std::string> { ".conf", "c.txt", "sub/b.txt" }));
}

TEST_F(PersistentSync, AFailingFetchEndsTheRunAndIsReportedOnce)
{
    MapServer server(std::string(), options());
    server.setAnswer("persistent_resource", "sub/b.txt", "");
    ASSERT_TRUE(server.start());
    testsupport::CapturedLog log(1);
    EXPECT_FALSE(sync(server));
    EXPECT_FALSE(sync(server));
    log.take();
    // What was fetched before the failure stays listed.
    const std::vector<std::string> listed = localList();
    EXPECT_TRUE(std::count(listed.begin(), listed.end(), "a.txt"));
    EXPECT_FALSE(std::count(listed.begin(), listed.end(), "sub/b.txt"));

    // The report flag: a failure of the same step is reported once.
    DiskCache cache(scratch / "cache", local);
    EXPECT_TRUE(cache.noteResult(false, "sub/b.txt"));
    EXPECT_FALSE(cache.noteResult(false, "sub/b.txt"));
    EXPECT_TRUE(cache.noteResult(true, "sub/b.txt"));
    EXPECT_TRUE(cache.noteResult(false, "c.txt"));
    EXPECT_TRUE(cache.noteResult(false, "sub/b.txt"));
}

TEST_F(PersistentSync, AFolderThatCannotBeMadeEndsTheRunAsAFailure)
{
    writeFile(local, "a file where the folder belongs");
    MapServer server(std::string(), options());
    ASSERT_TRUE(server.start());
    testsupport::CapturedLog log(1);
    EXPECT_FALSE(sync(server));
    EXPECT_NE(log.take().find("Error while synchronizing persistents: "), std::string::npos);
    EXPECT_EQ(readFile(local), "a file where the folder belongs");
}

TEST_F(PersistentSync, NamesLeavingTheFolderAreNeitherFetchedWrittenNorDeleted)
{
    // A list naming files outside the folder, and a local list naming one.
    const std::map<std::string, std::string> files
        = { { "../outside.txt", "x" }, { "/tmp/abs.txt", "x" }, { "sub/../../up.txt", "x" },
              { "sub\\..\\..\\win.txt", "x" }, { ".persistent", "x" }, { "fine.txt", "fine" } };
    SharedByteBufferRef body = SharedByteBufferRef::create(0);
    PacketWriter writer(body);
    writer.writeU32(std::uint32_t(files.size()));
    for (const auto& [name, bytes] : files) {
        writer.writeString(name);
        writer.writeU32(crc32(bytes.data(), int(bytes.size())));
        writer.writeU32(std::uint32_t(bytes.size()));
    }
    MapServer server;
    server.setAnswer("persistent_resource_list", "persistent_resource_list", body.toString());
    for (const auto& [name, bytes] : files)
        server.setAnswer("persistent_resource", name, bytes, 0, true);
    ASSERT_TRUE(server.start());

    writeFile(scratch / "victim.txt", "keep me");
    fs::create_directories(local);
    PersistentResourceList old;
    old.addEntry("../victim.txt", 1, 7);
    old.saveFile(local + "/.persistent");

    testsupport::CapturedLog log(1);
    std::vector<std::string> fetched;
    ASSERT_TRUE(sync(server, &fetched));
    const std::string text = log.take();
    EXPECT_NE(text.find("refusing persistent resource name '../outside.txt'"), std::string::npos) << text;
    EXPECT_EQ(fetched, std::vector<std::string> { "fine.txt" });
    EXPECT_EQ(readFile(scratch / "victim.txt"), "keep me");
    EXPECT_FALSE(fs::exists(scratch / "outside.txt"));
    EXPECT_FALSE(fs::exists(scratch / "up.txt"));
    EXPECT_EQ(readFile(local + "/fine.txt"), "fine");
    EXPECT_EQ(localList(), std::vector<std::string> { "fine.txt" });
}

} // namespace persistentsynctest
