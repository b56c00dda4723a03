// The dispatch thread of the client protocol: paused until told, one
// reconnect for any number of requests, a connection lost and found again
// while streaming, server notes, and destruction while answers stream.

#include "net/ClientDispatchThread.h"
#include "net/NoteFromServerHandler.h"
#include "net/VoskletClientProtocol.h"
#include "tests/CapturedLog.h"
#include "tests/net/ClientTestSupport.h"
#include "tools/mapserver/MapServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace voskletNet;
using namespace clienttest;

// Fixture in which a protocol talks to a running map server over loopback. The protocol works on
// data and listener through a reference and a raw pointer, so both are declared before it and
// outlive it; handler is shared between the test and the protocol.
class DispatchThread : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        pointAt(data, server.port());
        protocol = std::make_unique<VoskletClientProtocol>(data, 10.0f);
        protocol->setConnectionListener(&listener);
        protocol->registerResourceHandler(handler);
    }
    // Ends the protocol, and with it the dispatch thread, while server, listener and data still
    // exist. After a test that has already reset the pointer this does nothing.
    void TearDown() override { protocol.reset(); }

    MapServer server;
    ClientConnectionData data;
    RecordingListener listener;
    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>("test_type");
    std::unique_ptr<VoskletClientProtocol> protocol;
};

TEST_F(DispatchThread, AnswersWaitUntilDispatchingStarts)
{
    server.setAnswer("test_type", "a", "payload");
    ASSERT_TRUE(protocol->connect());
    ASSERT_TRUE(protocol->requestResource("test_type", "a", false));
    // The answer arrives and stays in the receive queue.
    ASSERT_TRUE(eventually([&] { return protocol->transport()->receiveQueue().size() == 1; }));
    // The answer is known to be in the queue by now, so an empty handler is the effect of the
    // pause and not of a slow connection.
    EXPECT_TRUE(protocol->dispatchThread()->isPaused());
    EXPECT_TRUE(handler->received().empty());

    ASSERT_TRUE(protocol->startDispatching());
    ASSERT_TRUE(eventually([&] { return handler->received().size() == 1; }));
    EXPECT_EQ(handler->received()[0], "a=payload");
    // The handshake's answer is not part of this count: one request was made after connect(), and
    // one answer is counted.
    EXPECT_EQ(data.receivedCount.load(), 1u);
    EXPECT_FALSE(protocol->dispatchThread()->isPaused());
}

// Both triggers are given before the test waits, so the second may meet a reconnect that is still
// pending or already under way. Either way one connection must come of it, seen from the server as
// well as from the client's own counter.
TEST_F(DispatchThread, TwoReconnectRequestsMakeOneConnection)
{
    ASSERT_TRUE(protocol->triggerReconnect());
    ASSERT_TRUE(protocol->triggerReconnect());
    ASSERT_TRUE(eventually([&] { return protocol->isConnected(); }));
    // Connected without dispatching: the thread pauses again.
    ASSERT_TRUE(eventually([&] { return protocol->dispatchThread()->isPaused(); }));
    EXPECT_FALSE(protocol->dispatchThread()->isReconnectRequested());
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(data.connectCount.load(), 1u);
    // An empty list means that no attempt failed on the way, so the single connection was also the
    // first try.
    EXPECT_TRUE(listener.lostCodeList().empty());
}

TEST_F(DispatchThread, AStoppedServerIsFoundAgainOnItsPort)
{
    server.setAnswer("test_type", "before", "1");
    server.setAnswer("test_type", "after", "2");
    ASSERT_TRUE(protocol->connect());
    ASSERT_TRUE(protocol->startDispatching());
    ASSERT_TRUE(protocol->requestResource("test_type", "before", false));
    ASSERT_TRUE(eventually([&] { return handler->received().size() == 1; }));

    testsupport::CapturedLog log(1);
    // The port is kept because data still points at it: the server has to come back on the same
    // one for the thread to find it.
    const int port = server.port();
    server.stop();
    // The dispatch thread notices, the handlers give up their requests and
    // the connection counts as lost: without any further request the
    // thread tries to make it again, which fails while the server is away.
    ASSERT_TRUE(eventually([&] { return handler->finished() == 1; }));
    EXPECT_FALSE(protocol->isConnected());
    ASSERT_TRUE(eventually([&] { return !listener.lostCodeList().empty(); }));
    // Code 2 is what a refused TCP connection raises, so the first loss the listener hears of is
    // the failed attempt to reconnect, not the end of the old connection.
    EXPECT_EQ(listener.lostCodeList()[0], 2);
    EXPECT_FALSE(protocol->requestResource("test_type", "lost", false));

    ASSERT_TRUE(server.start(port));
    // Nothing is requested between the restart and this wait; the connection comes back through
    // the thread's own attempts.
    ASSERT_TRUE(eventually([&] { return protocol->isConnected(); }));
    ASSERT_TRUE(protocol->requestResource("test_type", "after", false));
    ASSERT_TRUE(eventually([&] { return handler->received().size() == 2; }));
    EXPECT_EQ(handler->received()[1], "after=2");
    // The first connect and the successful reconnect make two; attempts made while the server was
    // away are not counted.
    EXPECT_EQ(data.connectCount.load(), 2u);
    const std::string text = log.take();
    EXPECT_NE(text.find("[w 1] Connection error in ClientDispatchThread: "), std::string::npos) << text;
    EXPECT_NE(text.find("[w 1] Connection error caught: "), std::string::npos) << text;
}

TEST_F(DispatchThread, NotesReachTheNoteCallbackEvenWhenCut)
{
    // The callback runs on the dispatch thread while the test polls the size from its own, so both
    // take this lock.
    std::mutex mutex;
    std::vector<NoteFromServer> notes;
    setNoteCallback([&](const NoteFromServer& note) {
        std::lock_guard<std::mutex> lock(mutex);
        notes.push_back(note);
    });
    protocol->registerResourceHandler(std::make_shared<NoteFromServerHandler>());
    SharedByteBufferRef whole = SharedByteBufferRef::create(0);
    PacketWriter writer(whole);
    writer.writeU32(4);
    writer.writeString("Neue Version");
    server.setAnswer("note_from_server", "whole", whole.toString());
    // Two bytes where the flags take four. The explicit length is needed because the first byte is
    // zero and would otherwise end the string.
    server.setAnswer("note_from_server", "short", std::string("\0\1", 2));
    ASSERT_TRUE(protocol->connect());
    ASSERT_TRUE(protocol->startDispatching());
    testsupport::CapturedLog log(10);
    ASSERT_TRUE(protocol->requestResource("note_from_server", "whole", false));
    ASSERT_TRUE(protocol->requestResource("note_from_server", "short", false));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return notes.size() == 2;
    }));
    // The callback holds references to mutex and notes, so it is removed before they go out of
    // scope and before notes is read without the lock.
    setNoteCallback({});
    EXPECT_EQ(notes[0].flags, 4u);
    EXPECT_EQ(notes[0].note, "Neue Version");
    // A cut note is still delivered: the bytes 0 and 1 that could be read give flags 1, and the
    // text stays empty.
    EXPECT_EQ(notes[1].flags, 1u);
    EXPECT_EQ(notes[1].note, "");
    EXPECT_NE(log.take().find("Could not read flags."), std::string::npos);
}

TEST_F(DispatchThread, DestroyingTheProtocolWhileAnswersStreamIsClean)
{
    // With 64 answers of 20000 bytes each, the first one can be handled while others are still on
    // their way, which is the moment the test needs for the destruction.
    for (int i = 0; i < 64; ++i)
        server.setAnswer("test_type", std::to_string(i), std::string(20000, char('a' + i % 26)), 0, i % 2 == 0);
    ASSERT_TRUE(protocol->connect());
    ASSERT_TRUE(protocol->startDispatching());
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(protocol->requestResource("test_type", std::to_string(i), false));
    ASSERT_TRUE(eventually([&] { return !handler->received().empty(); }));
    // Destruction has to stop the dispatch thread first; the loop below relies on the handler's
    // list no longer growing.
    protocol.reset();
    // Whatever arrived was whole; the handler is the test's and outlives it.
    for (const std::string& received : handler->received())
        EXPECT_EQ(received.size(), received.find('=') + 1 + 20000);
    // The listener hears of the detaching last, so nothing calls it once the protocol has let go
    // of it.
    EXPECT_EQ(listener.callList().back(), "detach");
}

} // namespace
