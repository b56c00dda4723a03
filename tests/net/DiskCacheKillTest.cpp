// A client that streams cells into its disk cache, stores, drops and
// index saves all under way, killed with SIGKILL at many points: every next
// start over the folder delivers only the server's bytes, keeps no file that
// its index does not name, and the folder does not grow from run to run.
//
// The client runs in a child process: this test program itself, started
// with the disabled child test selected and the server's port and the
// folder in its environment.

#include "net/DiskCache.h"
#include "net/RecordingCacheOwner.h"
#include "net/VoskletClientProtocol.h"
#include "tests/CapturedLog.h"
#include "tests/net/ClientTestSupport.h"
#include "tests/net/DiskCacheTestSupport.h"
#include "tools/mapserver/MapServer.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

extern char** environ;

// Named, not anonymous: the tests of a module build in unity batches.
namespace diskcachekilltest {

using namespace voskletNet;
namespace fs = std::filesystem;

constexpr unsigned kCells = 96;

std::string cellName(unsigned i)
{
    return std::to_string(i % 16) + " " + std::to_string(i / 16) + " 4 geometry";
}

// Bodies of several sizes, some across more than one 4096-byte block.
std::string cellBody(unsigned i)
{
    std::string body = "cell " + std::to_string(i) + ":";
    body.append(std::size_t((i * 977) % 9000), char('a' + i % 26));
    return body;
}

// The client's part, run in the child: request every cell through the disk
// cache, drop some, and go on round after round until killed. A line on
// standard output after each round.
TEST(DISABLED_DiskCacheKillChild, StreamsUntilKilled)
{
    const char* port = std::getenv("VELMAROK_KILL_PORT");
    const char* folder = std::getenv("VELMAROK_KILL_FOLDER");
    ASSERT_TRUE(port && folder);
    logging::setLevels(0);
    ClientConnectionData data;
    clienttest::pointAt(data, std::atoi(port));
    DiskCache cache(folder, std::string(folder) + "/persistent");
    auto handler = std::make_shared<clienttest::RecordingHandler>("cell_request");
    VoskletClientProtocol protocol(data, 10.0f);
    protocol.setDiskCache(&cache);
    protocol.registerResourceHandler(handler);
    ASSERT_TRUE(protocol.connect());
    ASSERT_TRUE(protocol.startDispatching());
    std::size_t expected = 0;
    for (unsigned round = 0; round < 1000; ++round) {
        for (unsigned i = 0; i < kCells; ++i) {
            ASSERT_TRUE(protocol.requestResource("cell_request", cellName(i), true));
            ++expected;
            if ((i + round) % 3 == 0)
                protocol.dropCachedResource("cell_request", cellName((i * 7 + round) % kCells));
        }
        ASSERT_TRUE(clienttest::eventually([&] { return handler->received().size() >= expected; }));
        std::printf("round %u\n", round);
        std::fflush(stdout);
    }
}

class NoTask : public DiskCacheTask {
public:
    void execute(DiskCache&) override { }
};

struct Child {
    pid_t pid = -1;
    int out = -1;

    Child(int port, const std::string& folder)
    {
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        std::vector<std::string> args { "/proc/self/exe", "--gtest_also_run_disabled_tests",
            "--gtest_filter=DISABLED_DiskCacheKillChild.StreamsUntilKilled" };
        std::vector<std::string> env { "VELMAROK_KILL_PORT=" + std::to_string(port), "VELMAROK_KILL_FOLDER=" + folder };
        // The child runs its one test whole: none of the parent's test
        // switches (sharding above all) goes with it.
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("GTEST_", 0) != 0)
                env.push_back(*e);
        std::vector<char*> argv;
        std::vector<char*> envp;
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        for (std::string& entry : env)
            envp.push_back(&entry[0]);
        envp.push_back(nullptr);
        if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        out = pipeFds[0];
    }
    ~Child()
    {
        killHard();
        if (out >= 0)
            close(out);
    }
    // Reads the child's output until it has written count round lines;
    // false when it ended or wrote nothing within the bound.
    bool waitForRounds(int count)
    {
        std::string text;
        while (diskcachetest::occurrences(text, "round ") < std::size_t(count)) {
            pollfd fd { out, POLLIN, 0 };
            if (::poll(&fd, 1, 30000) <= 0)
                return false;
            char buffer[256];
            const ssize_t n = ::read(out, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            text.append(buffer, std::size_t(n));
        }
        return true;
    }
    void killHard()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
};

// Files of the cache's own layout below the root: "hhhhhhhh/llllllll".
std::set<std::string> layoutFiles(const fs::path& root)
{
    std::set<std::string> files;
    std::error_code error;
    for (const fs::directory_entry& folder : fs::directory_iterator(root, error)) {
        if (!folder.is_directory() || folder.path().filename().string().size() != 8)
            continue;
        for (const fs::directory_entry& file : fs::directory_iterator(folder.path(), error))
            files.insert(folder.path().filename().string() + "/" + file.path().filename().string());
    }
    return files;
}

// Bytes of the layout's files, and the names of everything else in the root.
std::uint64_t layoutBytes(const fs::path& root, std::set<std::string>& others)
{
    std::uint64_t total = 0;
    const std::set<std::string> files = layoutFiles(root);
    for (const std::string& file : files)
        total += fs::file_size(root / file);
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(root, error)) {
        const std::string name = entry.path().filename().string();
        if (!(entry.is_directory() && name.size() == 8))
            others.insert(name);
    }
    return total;
}

TEST(DiskCacheKill, EveryStartAfterAKillDeliversTheServersBytesAndTheFolderDoesNotGrow)
{
    MapServer server;
    for (unsigned i = 0; i < kCells; ++i)
        server.setAnswer("cell_request", cellName(i), cellBody(i), 1, i % 2 == 0);
    ASSERT_TRUE(server.start());
    diskcachetest::ScratchFolder folder;
    const std::string root = folder.path().string();

    std::uint64_t firstBytes = 0;
    int backupStarts = 0;
    for (int run = 0; run < 12; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        {
            Child child(server.port(), root);
            ASSERT_GT(child.pid, 0);
            // Killed after a different number of rounds each time, some
            // right after the client started streaming.
            ASSERT_TRUE(child.waitForRounds(1 + run % 4));
            if (run % 3 == 1)
                usleep(useconds_t(1000 * run));
            child.killHard();
        }
        // Every fourth kill is taken as one that cut the index save: the
        // new index is left half written.
        if (run % 4 == 3 && fs::exists(root + "/index.dat"))
            fs::resize_file(root + "/index.dat", fs::file_size(root + "/index.dat") / 2);
        const auto loads = [](const std::string& path) {
            testsupport::CapturedLog quiet(1);
            RecordingCacheOwner reader;
            return reader.manager().loadIndex(path);
        };
        const bool fromBackup = !loads(root + "/index.dat") && loads(root + "/index.bak");
        backupStarts += fromBackup;
        std::set<std::string> backupNames;
        if (fromBackup) {
            RecordingCacheOwner reader;
            ASSERT_TRUE(reader.manager().loadIndex(root + "/index.bak"));
            for (const DiskCacheManager::Entry& entry : reader.manager().queuedEntries())
                backupNames.insert(entry.identifier.toMaskedHexString());
        }

        // The next start: a client over the folder gets only the server's
        // bytes, whether from disk or from the server.
        ClientConnectionData data;
        clienttest::pointAt(data, server.port());
        {
            testsupport::CapturedLog log(1);
            DiskCache cache(root, root + "/persistent");
            if (fromBackup) {
                // The start took the backup's entries.
                std::set<std::string> loaded;
                for (const DiskCacheManager::Entry& entry : cache.manager().queuedEntries())
                    loaded.insert(entry.identifier.toMaskedHexString());
                EXPECT_EQ(loaded, backupNames);
            }
            // Once the thread has started, the folder holds no file of the
            // layout that the loaded index does not name.
            cache.thread().enqueue(std::make_unique<NoTask>());
            ASSERT_TRUE(cache.waitUntilIdle(20.0f));
            {
                std::set<std::string> named;
                for (const DiskCacheManager::Entry& entry : cache.manager().queuedEntries())
                    named.insert(entry.identifier.toMaskedHexString());
                for (const std::string& file : layoutFiles(folder.path()))
                    EXPECT_TRUE(named.count(file)) << "left over at start: " << file;
            }
            auto handler = std::make_shared<clienttest::RecordingHandler>("cell_request");
            {
                VoskletClientProtocol protocol(data, 10.0f);
                protocol.setDiskCache(&cache);
                protocol.registerResourceHandler(handler);
                ASSERT_TRUE(protocol.connect());
                ASSERT_TRUE(protocol.startDispatching());
                for (unsigned i = 0; i < kCells; ++i)
                    ASSERT_TRUE(protocol.requestResource("cell_request", cellName(i), true));
                ASSERT_TRUE(clienttest::eventually([&] { return handler->received().size() >= kCells; }));
                ASSERT_TRUE(cache.waitUntilIdle(20.0f));
            }
            std::map<std::string, std::string> got;
            for (const std::string& line : handler->received()) {
                const std::size_t at = line.find('=');
                got[line.substr(0, at)] = line.substr(at + 1);
            }
            ASSERT_EQ(got.size(), std::size_t(kCells));
            for (unsigned i = 0; i < kCells; ++i)
                EXPECT_EQ(got[cellName(i)], cellBody(i)) << cellName(i);
            // Every file of the layout is one the index names.
            std::set<std::string> named;
            for (const DiskCacheManager::Entry& entry : cache.manager().queuedEntries()) {
                const std::string hex = entry.identifier.toMaskedHexString();
                named.insert(hex);
            }
            for (const std::string& file : layoutFiles(folder.path()))
                EXPECT_TRUE(named.count(file)) << "left over: " << file;
            log.take();
        }
        // After a clean end the folder holds every cell once and the two
        // index files, whatever the kill cut.
        std::set<std::string> others;
        const std::uint64_t bytes = layoutBytes(folder.path(), others);
        if (run == 0)
            firstBytes = bytes;
        EXPECT_EQ(bytes, firstBytes) << "the folder grew";
        EXPECT_EQ(layoutFiles(folder.path()).size(), std::size_t(kCells));
        others.erase("index.bak");
        EXPECT_EQ(others, std::set<std::string> { "index.dat" });
    }
    // The cut saves started from the backup and still delivered the
    // server's bytes (above).
    EXPECT_GE(backupStarts, 3);
}

} // namespace diskcachekilltest
