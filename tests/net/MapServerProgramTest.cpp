// The mapserver program: it prints its port, serves, and ends cleanly on
// SIGTERM.

#include "net/ConnectionData.h"
#include "net/ConnectionError.h"
#include "net/NetBase.h"
#include "net/VoskletClientProtocol.h"
#include "tests/net/ClientTestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace voskletNet;

struct Program {
    pid_t pid = -1;
    std::FILE* out = nullptr;

    explicit Program(const std::vector<std::string>& args)
    {
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        std::vector<char*> argv;
        std::vector<std::string> all { VELMAROK_MAPSERVER };
        all.insert(all.end(), args.begin(), args.end());
        for (std::string& arg : all)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        if (posix_spawn(&pid, VELMAROK_MAPSERVER, &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        out = fdopen(pipeFds[0], "r");
        // Unbuffered, so that a wait on the pipe sees every byte not yet read.
        if (out)
            setvbuf(out, nullptr, _IONBF, 0);
    }
    ~Program()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out)
            std::fclose(out);
    }
    std::string line()
    {
        char text[256] = {};
        if (!out || !std::fgets(text, sizeof text, out))
            return std::string();
        return text;
    }
    // The next line, or nothing when none begins within the bound.
    std::string lineWithin(int milliseconds)
    {
        pollfd fd { out ? fileno(out) : -1, POLLIN, 0 };
        if (!out || ::poll(&fd, 1, milliseconds) <= 0)
            return std::string();
        return line();
    }
    // The exit status, or -1 when it did not exit normally.
    int wait()
    {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST(MapServerProgram, ServesUntilSigterm)
{
    Program program({ "--no-keep-alive", VELMAROK_MAPSERVER });
    ASSERT_GT(program.pid, 0);
    const int port = std::atoi(program.line().c_str());
    ASSERT_GT(port, 0);
    ClientConnectionData data;
    data.setServerName("127.0.0.1");
    data.setHttp(true);
    {
        NetBase client(data);
        ASSERT_TRUE(client.openTransport("127.0.0.1", port));
        client.sendResourceRequest("keep-alive", "message");
        ResourcePacket packet;
        ASSERT_TRUE(client.waitForPacket(packet, 20.0f));
        EXPECT_TRUE(packet.isResource());
        EXPECT_TRUE(data.serverClosesConnection);
    }
    kill(program.pid, SIGTERM);
    EXPECT_EQ(program.wait(), 0);
}

TEST(MapServerProgram, ServesADatasetWithAHandshakeNoteAndLogsTheClosingMessage)
{
    Program program({ "--note", "Wartung heute Nacht", clienttest::smallDataset() });
    ASSERT_GT(program.pid, 0);
    const int port = std::atoi(program.line().c_str());
    ASSERT_GT(port, 0);
    ClientConnectionData data;
    clienttest::pointAt(data, port);
    clienttest::RecordingListener listener;
    {
        VoskletClientProtocol protocol(data, 20.0f);
        protocol.setConnectionListener(&listener);
        ASSERT_TRUE(protocol.connect());
        ASSERT_EQ(listener.noteList().size(), 1u);
        EXPECT_EQ(listener.noteList()[0].note, "Wartung heute Nacht");
        EXPECT_EQ(listener.noteList()[0].flags, 0u);
        ChannelList list;
        ASSERT_TRUE(protocol.getChannelList(list));
        EXPECT_EQ(list.names(), (std::vector<std::string> { "geometry", "texturemap" }));
        ASSERT_TRUE(protocol.startDispatching());
    }
    // The closing message is logged on the program's output.
    std::string line;
    for (int i = 0; i < 10 && line.find("end_connection") == std::string::npos; ++i)
        line = program.lineWithin(20000);
    EXPECT_NE(line.find("MapServer: end_connection 1 q1r0c0g"), std::string::npos) << line;
    kill(program.pid, SIGTERM);
    EXPECT_EQ(program.wait(), 0);
}

TEST(MapServerProgram, RefusesBadArguments)
{
    const std::pair<std::vector<std::string>, int> cases[] = {
        { {}, 2 },
        { { "--port", "70000", "x" }, 2 },
        { { "--bogus", "x" }, 2 },
        { { "/no/such/dataset" }, 1 },
    };
    for (const auto& [args, status] : cases) {
        Program program(args);
        ASSERT_GT(program.pid, 0);
        EXPECT_EQ(program.wait(), status) << (args.empty() ? "" : args[0]);
    }
}

} // namespace
