// The mapserver program: it prints its port, serves, and ends cleanly on
// SIGTERM.

#include "net/ConnectionData.h"
#include "net/ConnectionError.h"
#include "net/NetBase.h"
#include "net/VoskletClientProtocol.h"
#include "tests/net/ClientTestSupport.h"
#include "tests/net/MapServerProgram.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace voskletNet;

using Program = clienttest::MapServerProgram;

TEST(MapServerProgram, ServesUntilSigterm)
{
    // The dataset argument is the path of the mapserver executable itself. An existing file is
    // enough for the program to start, print a port and answer a keep-alive, while a path that
    // does not exist ends it with status 1, as RefusesBadArguments shows.
    Program program({ "--no-keep-alive", VELMAROK_MAPSERVER });
    ASSERT_GT(program.pid, 0);
    // A program that ends without printing leaves line() empty, which atoi turns into 0, so the
    // next check catches it.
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
        // The test never sets this flag. It has to come from the exchange with a server started
        // with --no-keep-alive.
        EXPECT_TRUE(data.serverClosesConnection);
    }
    kill(program.pid, SIGTERM);
    // wait() gives -1 for a process that a signal killed, so 0 means the program caught SIGTERM
    // and exited by itself.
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
        // The protocol goes at the end of this block, before the log is read. The listener is
        // declared outside because the protocol keeps a pointer to it.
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
    // Other lines may come before the closing message, so up to ten are read, with a bound of 20
    // seconds on the wait for each.
    for (int i = 0; i < 10 && line.find("end_connection") == std::string::npos; ++i)
        line = program.lineWithin(20000);
    EXPECT_NE(line.find("MapServer: end_connection 1 q1r0c0g"), std::string::npos) << line;
    kill(program.pid, SIGTERM);
    EXPECT_EQ(program.wait(), 0);
}

TEST(MapServerProgram, RefusesBadArguments)
{
    // Status 2 stands for a refused command line, status 1 for a well-formed one whose dataset is
    // missing. Port 70000 lies above the highest TCP port, 65535.
    const std::pair<std::vector<std::string>, int> cases[] = {
        { {}, 2 },
        { { "--port", "70000", "x" }, 2 },
        { { "--bogus", "x" }, 2 },
        { { "--max-connections", "0", "x" }, 2 },
        { { "--max-connections", "many", "x" }, 2 },
        { { "--idle-timeout", "0", "x" }, 2 },
        { { "/no/such/dataset" }, 1 },
    };
    for (const auto& [args, status] : cases) {
        Program program(args);
        ASSERT_GT(program.pid, 0);
        EXPECT_EQ(program.wait(), status) << (args.empty() ? "" : args[0]);
    }
}

} // namespace
