// The disk cache front and its thread: what is kept and what is not, the
// cell-version check, stopping with tasks queued, the index written every
// 64th change, left-over files of a killed run, and a client that gets its
// cells from disk on its second run over the same folder.

#include "net/DiskCache.h"
#include "net/ResourceBody.h"
#include "net/VoskletClientProtocol.h"
#include "terrain-support/VersionStore.h"
#include "tests/CapturedLog.h"
#include "tests/net/ClientTestSupport.h"
#include "tests/net/DiskCacheTestSupport.h"
#include "tests/net/FlippingProxy.h"
#include "tools/mapserver/MapServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

// Named, not anonymous: the tests of a module build in unity batches.
namespace diskcachefronttest {

using namespace voskletNet;
using diskcachetest::cell;
using diskcachetest::little;
using diskcachetest::ScratchFolder;
namespace fs = std::filesystem;

// The name under which a cell is requested, as in "2 3 4 geometry" for cellName(2, 3, 4). It has
// to spell the same resource as cell(2, 3, 4), since the tests store by name and look up by
// identifier.
std::string cellName(unsigned x, unsigned y, unsigned level, const char* channel = "geometry")
{
    return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(level) + " " + channel;
}

SharedByteBufferRef bytes(const std::string& text)
{
    return SharedByteBufferRef::copyOf(text.data(), std::uint32_t(text.size()));
}

std::string fileOf(const DiskCache& cache, const ResourceIdentifier& identifier)
{
    SharedByteBufferRef data;
    if (!cache.readFile(identifier, data))
        return "<none>";
    return data.toString();
}

// Takes the entry count from the four bytes at offset 12 of a saved index. A text under 16 bytes
// does not reach the end of that field and counts as 0.
std::uint64_t indexCount(const std::string& path)
{
    const std::string text = diskcachetest::readFile(path);
    return text.size() >= 16 ? little(text, 12, 4) : 0;
}

// The cache opens its files relative to the root folder it holds open; a
// root replaced while it runs (removed and made again) is still where its
// files go and come from, under their paths.
TEST(DiskCacheFront, ARootReplacedWhileRunningIsUsedByItsPath)
{
    ScratchFolder folder;
    const std::string root = folder / "cache";
    DiskCache cache(root, folder / "persistent");
    cache.store("cell_request", cellName(2, 3, 4), 5, bytes("before"), 0);
    // store only queues the work for the cache's thread, so each look at the folder has to wait
    // for the queue to run dry.
    ASSERT_TRUE(cache.waitUntilIdle(20.0f));
    EXPECT_EQ(fileOf(cache, cell(2, 3, 4)), "before");

    // The new folder has the old path but is a different directory; a handle still open on the old
    // one would lead to a place that no path reaches.
    fs::remove_all(root);
    fs::create_directories(root);
    // The cell was stored in the folder that is gone, so its read has to fail rather than find the
    // old bytes.
    EXPECT_EQ(fileOf(cache, cell(2, 3, 4)), "<none>");
    cache.store("cell_request", cellName(6, 7, 8), 5, bytes("after"), 0);
    ASSERT_TRUE(cache.waitUntilIdle(20.0f));
    // Read by path and not through the cache: this shows that the bytes landed in the new folder,
    // and the next check that the cache finds them there too.
    EXPECT_EQ(diskcachetest::readFile(cache.filePath(cell(6, 7, 8))), "after");
    EXPECT_EQ(fileOf(cache, cell(6, 7, 8)), "after");
}

TEST(DiskCacheFront, KeepsPayloadsWithAValueAcrossRuns)
{
    ScratchFolder folder;
    {
        DiskCache cache(folder.path().string(), folder / "persistent");
        // A value of 0 marks an answer that is not to be kept; the second run finds no entry for
        // this cell.
        cache.store("cell_request", cellName(1, 0, 1), 0, bytes("never"), 0);
        // The last argument is the number of leading bytes to leave out, so "HEADpayload" with 4
        // is written as "payload".
        cache.store("cell_request", cellName(0, 1, 1), 7, bytes("HEADpayload"), 4);
        // Here the skipped bytes are the whole buffer. What remains is an empty payload, which is
        // still a valid entry with size 0 and checksum 0.
        cache.store("cell_request", cellName(1, 1, 1), 3, bytes("HEAD"), 4);
        ASSERT_TRUE(cache.waitUntilIdle(20.0f));
    }
    // The first cache has been destroyed by now. Its few changes are far below the 64 that trigger
    // a write while running, so the entries found here come from the index saved on stopping.
    DiskCache cache(folder.path().string(), folder / "persistent");
    EXPECT_FALSE(cache.hasEntry(cell(1, 0, 1)));
    // The front answers false for a null identifier, although the manager's own hasEntry throws
    // for one.
    EXPECT_FALSE(cache.hasEntry(ResourceIdentifier()));
    std::uint32_t value = 0;
    ASSERT_TRUE(cache.lookup(cell(0, 1, 1), value));
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(fileOf(cache, cell(0, 1, 1)), "payload");
    EXPECT_EQ(fileOf(cache, cell(1, 1, 1)), "");
    DiskCacheManager::Entry entry;
    ASSERT_TRUE(cache.manager().findEntry(cell(1, 1, 1), entry));
    EXPECT_EQ(entry.size, 0u);
    EXPECT_EQ(entry.crc, 0u);
    // The file sits at hhhhhhhh/llllllll under the root.
    const fs::path path = cache.filePath(cell(0, 1, 1));
    EXPECT_EQ(path.parent_path().parent_path(), folder.path());
    EXPECT_EQ(path.filename().string().size(), 8u);
    EXPECT_EQ(path.parent_path().filename().string().size(), 8u);
}

// There is no wait before the closing brace on purpose: the destructor itself has to work off the
// three stores and save the index. Otherwise the second cache would not find the cells.
TEST(DiskCacheFront, StopRunsEveryQueuedTask)
{
    ScratchFolder folder;
    {
        DiskCache cache(folder.path().string(), folder / "persistent");
        for (unsigned x = 0; x < 3; ++x)
            cache.store("cell_request", cellName(x, 0, 2), 1, bytes("cell" + std::to_string(x)), 0);
    }
    DiskCache cache(folder.path().string(), folder / "persistent");
    for (unsigned x = 0; x < 3; ++x)
        EXPECT_EQ(fileOf(cache, cell(x, 0, 2)), "cell" + std::to_string(x));
}

// Either side of the link may go first: a cache destroyed while its
// protocol still points at it unlinks itself, so that the protocol neither
// uses nor unlinks it later.
TEST(DiskCacheFront, ACacheDestroyedBeforeItsProtocolUnlinksItself)
{
    ScratchFolder folder;
    ClientConnectionData data;
    // Nothing listens on this port, so no server can stand in for the cache in the checks below.
    clienttest::pointAt(data, clienttest::closedPort());
    VoskletClientProtocol protocol(data, 2.0f);
    // Held by pointer so that it can be destroyed while the protocol, declared earlier, lives on.
    auto cache = std::make_unique<DiskCache>(folder.path().string(), folder / "persistent");
    protocol.setDiskCache(cache.get());
    EXPECT_EQ(cache->clientProtocol(), &protocol);
    cache.reset();
    EXPECT_EQ(protocol.getDiskCache(), nullptr);
    // With neither cache nor connection the request has nowhere to go and is refused. The removal
    // after it must simply do nothing, as touching the destroyed cache would be a use after free.
    EXPECT_FALSE(protocol.requestResource("cell_request", cellName(0, 0, 2), true));
    protocol.removeFromDiskCache("cell_request", cellName(0, 0, 2));

    // A protocol linked to another cache keeps that one.
    DiskCache other(folder / "other", folder / "other-persistent");
    auto third = std::make_unique<DiskCache>(folder / "third", folder / "third-persistent");
    protocol.setDiskCache(third.get());
    // third is replaced while it still exists, so its destructor runs when the protocol already
    // points at other. It may clear the link only if the link is still its own.
    protocol.setDiskCache(&other);
    third.reset();
    EXPECT_EQ(protocol.getDiskCache(), &other);
    // Unlinking from the protocol's side has to clear the cache's pointer back as well.
    protocol.setDiskCache(nullptr);
    EXPECT_EQ(other.clientProtocol(), nullptr);
}

TEST(DiskCacheFront, ACachedCellIsServedOnlyWhenItsVersionIsCurrent)
{
    struct Case {
        bool withStore;
        std::uint16_t version;
        bool served;
    };
    // The cell is stored with value 5, which stands for version 4: a value is one more than its
    // version, leaving 0 free for answers that are not kept. Version 4 in the store therefore
    // serves the copy and version 5 makes it stale. Without a store there is nothing to compare
    // with and the copy is served.
    for (const Case& c : { Case { false, 0, true }, Case { true, 4, true }, Case { true, 5, false } }) {
        SCOPED_TRACE(std::to_string(c.withStore) + " version " + std::to_string(c.version));
        ScratchFolder folder;
        DiskCache cache(folder.path().string(), folder / "persistent");
        cache.store("cell_request", cellName(2, 3, 2), 5, bytes("cell"), 0);
        ASSERT_TRUE(cache.waitUntilIdle(20.0f));
        if (c.withStore) {
            auto store = std::make_shared<VersionStore>();
            store->tree()->create(2, 4, 0, false);
            ASSERT_TRUE(store->tree()->set(2, 3, 2, c.version));
            cache.setVersionStore("geometry", store);
        }
        logging::setLevels(0);
        // For a stale copy the request does more than return false: it also has the entry and its
        // file removed. The file goes on the cache's thread, hence the second wait before the
        // checks.
        EXPECT_EQ(cache.request("cell_request", cellName(2, 3, 2)), c.served);
        ASSERT_TRUE(cache.waitUntilIdle(20.0f));
        EXPECT_EQ(cache.hasEntry(cell(2, 3, 2)), c.served);
        EXPECT_EQ(fs::exists(cache.filePath(cell(2, 3, 2))), c.served);
    }
}

TEST(DiskCacheFront, TheIndexIsWrittenOnEvery64thChange)
{
    ScratchFolder folder;
    DiskCache cache(folder.path().string(), folder / "persistent");
    const std::string index = folder / "index.dat";
    // Counts on across the calls of storeSome, so that each store names a new cell: number 63 is
    // "63 0 6 geometry" and number 64 is "0 1 6 geometry".
    unsigned next = 0;
    auto storeSome = [&](unsigned count) {
        for (unsigned i = 0; i < count; ++i, ++next)
            cache.store("cell_request", cellName(next % 64, next / 64, 6), 1, bytes("c"), 0);
        return cache.waitUntilIdle(20.0f);
    };
    // One change short of the first write, so there must be no index yet.
    ASSERT_TRUE(storeSome(63));
    EXPECT_FALSE(fs::exists(index));
    ASSERT_TRUE(storeSome(1));
    EXPECT_EQ(indexCount(index), 64u);
    // 127 changes in all: the index on disk still describes the first 64.
    ASSERT_TRUE(storeSome(63));
    EXPECT_EQ(indexCount(index), 64u);
    ASSERT_TRUE(storeSome(1));
    // The 128th change writes the index again, and the one it replaces, with 64 entries, is kept
    // as index.bak.
    EXPECT_EQ(indexCount(index), 128u);
    EXPECT_EQ(indexCount(folder / "index.bak"), 64u);
}

TEST(DiskCacheFront, LayoutFilesNoIndexNamesAreDeletedAtStart)
{
    ScratchFolder folder;
    {
        DiskCache cache(folder.path().string(), folder / "persistent");
        cache.store("cell_request", cellName(0, 0, 0), 1, bytes("kept"), 0);
    }
    // Both parts of this path are proper layout names, so only its absence from the index tells it
    // from a cached cell.
    diskcachetest::writeFile(folder.path() / "0123abcd" / "00000001", "left by a killed run");
    diskcachetest::writeFile(folder.path() / "notes.txt", "not ours");
    DiskCache cache(folder.path().string(), folder / "persistent");
    // Gives the thread a task to finish, so that the wait covers its work since the start before
    // the folder is examined.
    cache.store("cell_request", cellName(1, 0, 1), 1, bytes("x"), 0);
    ASSERT_TRUE(cache.waitUntilIdle(20.0f));
    // The folder goes along with the only file in it, while notes.txt stays because its name is
    // not in the layout.
    EXPECT_FALSE(fs::exists(folder.path() / "0123abcd"));
    EXPECT_TRUE(fs::exists(folder.path() / "notes.txt"));
    EXPECT_EQ(fileOf(cache, cell(0, 0, 0)), "kept");
}

// A copy that cannot be loaded goes: the server is asked until a fresh
// copy has been stored.
TEST(DiskCacheFront, AfterAFailedLoadTheServerIsAskedUntilAFreshCopyIsStored)
{
    ScratchFolder folder;
    DiskCache cache(folder.path().string(), folder / "persistent");
    const std::string name = cellName(3, 1, 2);
    cache.store("cell_request", name, 2, bytes("first"), 0);
    ASSERT_TRUE(cache.waitUntilIdle(20.0f));
    // Deleted behind the cache's back: the manager's entry remains and promises a file that is no
    // longer there.
    fs::remove(cache.filePath(cell(3, 1, 2)));
    logging::setLevels(0);
    EXPECT_TRUE(cache.request("cell_request", name)); // still listed: a read is queued
    ASSERT_TRUE(cache.waitUntilIdle(20.0f));
    // The failed read has dropped the entry, which is what sends the following requests to the
    // server.
    EXPECT_FALSE(cache.hasEntry(cell(3, 1, 2)));
    EXPECT_FALSE(cache.request("cell_request", name));
    // Asked twice, because a refused request must not bring the entry back by itself.
    EXPECT_FALSE(cache.request("cell_request", name));
    // The same name and value as before: the failed load must not leave a mark that keeps a fresh
    // copy out.
    cache.store("cell_request", name, 2, bytes("fresh"), 0);
    ASSERT_TRUE(cache.waitUntilIdle(20.0f));
    EXPECT_TRUE(cache.request("cell_request", name));
    ASSERT_TRUE(cache.waitUntilIdle(20.0f));
    EXPECT_EQ(fileOf(cache, cell(3, 1, 2)), "fresh");
}

// Throws from inside the cache's thread, where an exception that nobody catches would end the
// whole process.
class FailingTask : public DiskCacheTask {
public:
    void execute(DiskCache&) override { throw std::runtime_error("no room on the volume"); }
};

// Takes cell answers; the first one it gets throws.
class ThrowingHandler : public ResourceHandler {
public:
    ThrowingHandler()
        : ResourceHandler("cell_request")
    {
    }
    bool accepts(const std::string&) const override { return true; }
    // Runs on the cache's thread while the test owns the object, hence the lock. The flag is set
    // before the throw, so only the first call fails, and that cell never reaches the received
    // list.
    bool handle(const std::string&, const std::string& identifier, const SharedByteBufferRef&, std::uint32_t) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!thrown) {
            thrown = true;
            throw std::runtime_error("handler broke on " + identifier);
        }
        received.push_back(identifier);
        return true;
    }
    std::mutex mutex;
    bool thrown = false;
    std::vector<std::string> received;
};

// A task that throws, and a delivery whose handler throws: each is logged
// and the thread runs the tasks after it.
TEST(DiskCacheFront, ATaskThatThrowsIsLoggedAndTheThreadGoesOn)
{
    ScratchFolder folder;
    // The stored bodies have to be encoded with the configured key word, because a delivery
    // decodes the body before it reaches the handler.
    const std::uint32_t key = ResourceBodySettings::fromConfiguration().keyWord;
    DiskCache cache(folder.path().string(), folder / "persistent");
    {
        testsupport::CapturedLog log(1);
        // Queued ahead of the three stores: their entries, checked below, exist only if the thread
        // survived this task.
        cache.thread().enqueue(std::make_unique<FailingTask>());
        for (unsigned x = 0; x < 3; ++x)
            cache.store("cell_request", cellName(x, 0, 2), 1, bytes(encodeResourceBody("c", false, key)), 0);
        ASSERT_TRUE(cache.waitUntilIdle(20.0f));
        const std::string text = log.take();
        EXPECT_NE(text.find("[e] DiskCache: task failed: no room on the volume"), std::string::npos) << text;
    }
    for (unsigned x = 0; x < 3; ++x)
        EXPECT_TRUE(cache.hasEntry(cell(x, 0, 2)));

    ClientConnectionData data;
    clienttest::pointAt(data, clienttest::closedPort());
    // Shared with the protocol, so that the list can still be read after the protocol has been
    // destroyed.
    auto handler = std::make_shared<ThrowingHandler>();
    {
        VoskletClientProtocol protocol(data, 2.0f);
        protocol.registerResourceHandler(handler);
        protocol.setDiskCache(&cache);
        testsupport::CapturedLog log(1);
        // True means that the cache has the cell and has queued its delivery; no server takes
        // part.
        for (unsigned x = 0; x < 3; ++x)
            EXPECT_TRUE(cache.request("cell_request", cellName(x, 0, 2)));
        ASSERT_TRUE(cache.waitUntilIdle(20.0f));
        const std::string text = log.take();
        EXPECT_NE(text.find("handler broke on " + cellName(0, 0, 2)), std::string::npos) << text;
    }
    std::lock_guard<std::mutex> lock(handler->mutex);
    // The deliveries run in the order of the requests. Cell 0 is absent since the handler threw on
    // it, and the other two show that the thread went on.
    EXPECT_EQ(handler->received, (std::vector<std::string> { cellName(1, 0, 2), cellName(2, 0, 2) }));
}

// ---- persistent files on demand ----

TEST(DiskCachePersistents, UnsafeNamesAreRefused)
{
    // Refused are absolute paths, backslashes, drive letters, empty, "." and ".." segments, a
    // trailing slash, and the name of the list file itself, which a download must not overwrite.
    for (const char* name : { "", "/etc/passwd", "\\share\\x", "C:/x", "a//b", "../x", "a/../../x", "a\\..\\x", "a/./b",
             "a/", ".persistent" })
        EXPECT_FALSE(DiskCache::isSafePersistentName(name)) << name;
    // Dots are fine as long as they do not make up a whole segment, as in ".conf" and "a..b".
    for (const char* name : { "logo.png", "icons/logo.png", ".conf", "geometry.qversion", "a..b" })
        EXPECT_TRUE(DiskCache::isSafePersistentName(name)) << name;
}

TEST(DiskCachePersistents, OnDemandFindsTheFileByItsNameAloneAndListsItOnArrival)
{
    ScratchFolder folder;
    const std::string persistents = folder / "persistent";
    DiskCache cache(folder / "cache", persistents);
    fs::create_directories(persistents);
    // A list with one entry is on disk beforehand, so that the end of the test can tell adding to
    // the list from replacing it.
    PersistentResourceList list;
    list.addEntry("kept.txt", 1, 3);
    list.saveFile(persistents + "/.persistent");
    cache.addOptionalPersistent({ "logo.png", 9, 4 });
    cache.addOptionalPersistent({ "icons/logo.png", 9, 4 });
    cache.addOptionalPersistent({ "../evil.png", 9, 4 });

    // The name alone would be evil.png, yet the only optional file like it climbs out of the
    // folder, so there is nothing to order.
    EXPECT_FALSE(cache.requestOnDemand("/some/where/evil.png", 1.0f, nullptr));
    std::vector<std::string> arrived;
    // Only the last part of the requested path counts: this orders logo.png and not
    // icons/logo.png. The callback runs on arrival and is handed the path as it was requested,
    // together with the number 2.5.
    EXPECT_TRUE(cache.requestOnDemand("/textures/icons/logo.png", 2.5f, [&](const DiskCache::OnDemandRequest& request) {
        arrived.push_back(request.path + " " + std::to_string(request.number));
    }));
    // Ordered once: a second request does not find it among the optional files.
    EXPECT_FALSE(cache.requestOnDemand("logo.png", 1.0f, nullptr));

    logging::setLevels(0);
    // Not ordered, and unsafe: neither is written.
    cache.persistentHandler().handle("persistent_resource", "other.png", bytes("x"), 0);
    cache.persistentHandler().handle("persistent_resource", "../outside.png", bytes("x"), 0);
    EXPECT_FALSE(fs::exists(persistents + "/other.png"));
    // The spot that "../outside.png" would reach from the persistent folder.
    EXPECT_FALSE(fs::exists(folder / "outside.png"));

    // Handing the answer straight to the handler takes the place of a server. Because logo.png was
    // ordered above, it is written, listed and reported.
    cache.persistentHandler().handle("persistent_resource", "logo.png", bytes("PNG!"), 0);
    EXPECT_EQ(diskcachetest::readFile(persistents + "/logo.png"), "PNG!");
    EXPECT_EQ(arrived, (std::vector<std::string> { "/textures/icons/logo.png " + std::to_string(2.5f) }));
    PersistentResourceList after;
    ASSERT_TRUE(after.tryLoadFile(persistents + "/.persistent"));
    // kept.txt remains the first entry and logo.png follows it, with the numbers 9 and 4 it was
    // offered with.
    ASSERT_EQ(after.count(), 2u);
    EXPECT_EQ(after.entry(1), (PersistentResourceList::Entry { "logo.png", 9, 4 }));
}

// ---- a client over the cache ----

class CachedClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The four cells of level 1, from (0, 0) to (1, 1). They are served with value 1, since a
        // value of 0 would keep them out of the cache.
        for (unsigned i = 0; i < 4; ++i) {
            names.push_back(cellName(i % 2, i / 2, 1));
            server.setAnswer("cell_request", names.back(), "body of cell " + std::to_string(i), 1, true);
        }
        ASSERT_TRUE(server.start());
    }

    // One run of a client over the cache folder: every cell requested once;
    // what the handler received, in sorted order.
    std::vector<std::string> run(std::uint32_t* diskHits = nullptr, int port = 0)
    {
        ClientConnectionData data;
        // Port 0 stands for the server itself; a test that puts a proxy in between passes the
        // proxy's port.
        clienttest::pointAt(data, port ? port : server.port());
        // Declared before the protocol and so destroyed after it. Its destructor saves the index
        // on return, which is how one run hands its cells to the next.
        DiskCache cache(folder.path().string(), folder / "persistent");
        auto handler = std::make_shared<clienttest::RecordingHandler>("cell_request");
        {
            VoskletClientProtocol protocol(data, 10.0f);
            protocol.setDiskCache(&cache);
            protocol.registerResourceHandler(handler);
            EXPECT_TRUE(protocol.connect());
            EXPECT_TRUE(protocol.startDispatching());
            for (const std::string& name : names)
                EXPECT_TRUE(protocol.requestResource("cell_request", name, true));
            // Answers arrive on other threads, so the handler's list is polled until each
            // requested cell has one.
            EXPECT_TRUE(clienttest::eventually([&] { return handler->received().size() >= names.size(); }));
            // The handler may have its cells before they are written. Waiting here lets the stores
            // finish while the protocol is still linked.
            EXPECT_TRUE(cache.waitUntilIdle(20.0f));
        }
        // The protocol has been destroyed by now and must have taken itself out of the cache.
        EXPECT_EQ(cache.clientProtocol(), nullptr);
        if (diskHits)
            *diskHits = data.diskCacheHitCount.load();
        std::vector<std::string> received = handler->received();
        // Cells from the network and from disk arrive in no fixed order, so both this list and the
        // expected one are sorted.
        std::sort(received.begin(), received.end());
        return received;
    }

    // Counts over the whole test and not for one run, because the server and its events outlive
    // each client. A run served from disk leaves the number as it was.
    int cellRequests() const
    {
        int count = 0;
        for (const MapServer::Event& event : server.events())
            count += event.kind == MapServer::Event::Request && event.type == "cell_request";
        return count;
    }

    // The handler records an answer as name, "=" and body, so an empty body would show as the name
    // with a bare "=".
    std::vector<std::string> expected() const
    {
        std::vector<std::string> out;
        for (unsigned i = 0; i < names.size(); ++i)
            out.push_back(names[i] + "=body of cell " + std::to_string(i));
        std::sort(out.begin(), out.end());
        return out;
    }

    MapServer server;
    ScratchFolder folder;
    std::vector<std::string> names;
};

TEST_F(CachedClient, TheSecondRunGetsItsCellsFromDisk)
{
    EXPECT_EQ(run(), expected());
    EXPECT_EQ(cellRequests(), 4);
    std::uint32_t hits = 0;
    EXPECT_EQ(run(&hits), expected());
    // Still the four requests of the first run: the second one took its four cells from disk.
    EXPECT_EQ(cellRequests(), 4);
    EXPECT_EQ(hits, 4u);
}

TEST_F(CachedClient, AFlippedByteIsLoggedAndTheCellFetchedAndStoredAnew)
{
    EXPECT_EQ(run(), expected());
    const std::string path = folder / ResourceIdentifier("cell_request", names[0]).toMaskedHexString();
    std::string damaged = diskcachetest::readFile(path);
    ASSERT_FALSE(damaged.empty());
    // Flips one bit and keeps the length, so a comparison of sizes passes and only the checksum
    // can notice.
    damaged[damaged.size() / 2] ^= 0x20;
    diskcachetest::writeFile(path, damaged);

    testsupport::CapturedLog log(1);
    EXPECT_EQ(run(), expected());
    const std::string text = log.take();
    EXPECT_NE(text.find("[w 1] Resource: cell_request, " + names[0] + ":  CRC error in disk cache."), std::string::npos)
        << text;
    // Four requests from the first run and one for the damaged cell; the other three were read
    // from disk.
    EXPECT_EQ(cellRequests(), 5);
    // Stored anew: a third run asks the server for nothing.
    EXPECT_EQ(run(), expected());
    EXPECT_EQ(cellRequests(), 5);
}

TEST_F(CachedClient, ACutGrownEmptiedOrMissingFileIsFetchedAndStoredAnew)
{
    EXPECT_EQ(run(), expected());
    const std::string path = folder / ResourceIdentifier("cell_request", names[0]).toMaskedHexString();
    const std::string whole = diskcachetest::readFile(path);
    ASSERT_GT(whole.size(), 2u);
    struct Damage {
        const char* what;
        std::function<void()> apply;
    };
    // Each kind of damage starts from a sound file, since the pass before it has checked that the
    // original bytes are back.
    const Damage damages[] = {
        { "cut in half", [&] { diskcachetest::writeFile(path, whole.substr(0, whole.size() / 2)); } },
        { "emptied", [&] { diskcachetest::writeFile(path, std::string()); } },
        { "removed", [&] { fs::remove(path); } },
        // Longer than the index says, the bytes it names intact.
        { "grown by a byte", [&] { diskcachetest::writeFile(path, whole + "x"); } },
        { "a folder in its place", [&] { fs::remove(path); fs::create_directory(path); } },
    };
    // Starts at the four requests of the first run and grows by one per damage, to nine after the
    // fifth.
    int requests = 4;
    logging::setLevels(0);
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        damage.apply();
        EXPECT_EQ(run(), expected());
        EXPECT_EQ(cellRequests(), ++requests);
        // The fresh copy has to match the original byte for byte, even where a folder had taken
        // its place and had to be cleared away first.
        EXPECT_EQ(diskcachetest::readFile(path), whole);
        // A further run without new requests shows that the copy is listed in the index too, and
        // not merely lying on disk.
        EXPECT_EQ(run(), expected());
        EXPECT_EQ(cellRequests(), requests);
    }
}

TEST_F(CachedClient, ACachedBodyThatDoesNotDecodeIsDroppedAndFetchedAnew)
{
    // Checksummed as it was written, yet its compressed stream is broken.
    std::string broken
        = encodeResourceBody(std::string(200, 'c'), true, ResourceBodySettings::fromConfiguration().keyWord);
    // The byte is changed before the store, so the checksum is computed over the broken body and
    // agrees with it. Only decoding can reveal the damage.
    broken[broken.size() - 2] ^= 0x55;
    {
        // Lives in a block of its own so that its index is saved before run opens the same folder.
        DiskCache cache(folder.path().string(), folder / "persistent");
        cache.store("cell_request", names[0], 1, bytes(broken), 0);
    }
    testsupport::CapturedLog log(1);
    EXPECT_EQ(run(), expected());
    const std::string text = log.take();
    EXPECT_NE(
        text.find("Resource: cell_request, " + names[0] + ":  undecodable body in disk cache."), std::string::npos)
        << text;
    // Three cells were never cached and the fourth was dropped as undecodable, so each one is
    // requested once.
    EXPECT_EQ(cellRequests(), 4);
    EXPECT_EQ(run(), expected());
    EXPECT_EQ(cellRequests(), 4);
}

// Answers damaged on the way (a proxy flips a byte of each cell's body,
// the framing intact) reach their handler as empty answers and are not
// kept: the next run, against the server itself, asks it for every cell and
// gets them whole, and the run after that reads them from disk.
TEST_F(CachedClient, AnswersDamagedOnTheWayAreNeverCached)
{
    {
        clienttest::FlippingProxy proxy(server.port(), "cell_request");
        ASSERT_GT(proxy.port(), 0);
        testsupport::CapturedLog log(1);
        // The protocol connects to the proxy, which passes the requests on, so the server still
        // counts them.
        const std::vector<std::string> damaged = run(nullptr, proxy.port());
        EXPECT_EQ(proxy.flipped(), 4);
        std::vector<std::string> empty;
        for (const std::string& name : names)
            empty.push_back(name + "=");
        std::sort(empty.begin(), empty.end());
        EXPECT_EQ(damaged, empty);
        const std::string text = log.take();
        EXPECT_NE(text.find("resource body could not be decoded, not cached: resource cell_request/" + names[0]),
            std::string::npos)
            << text;
    }
    {
        // Opened only to look at what the damaged run left behind, and closed again before the
        // next run uses the folder.
        DiskCache cache(folder.path().string(), folder / "persistent");
        EXPECT_EQ(cache.manager().entryCount(), 0u);
        for (const std::string& name : names)
            EXPECT_FALSE(cache.hasEntry(ResourceIdentifier("cell_request", name))) << name;
    }
    EXPECT_EQ(cellRequests(), 4);
    std::uint32_t hits = 0;
    EXPECT_EQ(run(&hits), expected());
    // No hits and four new requests, eight in all: none of the damaged answers was taken for a
    // cached cell.
    EXPECT_EQ(hits, 0u);
    EXPECT_EQ(cellRequests(), 8);
    EXPECT_EQ(run(&hits), expected());
    EXPECT_EQ(hits, 4u);
    EXPECT_EQ(cellRequests(), 8);
}

} // namespace diskcachefronttest
