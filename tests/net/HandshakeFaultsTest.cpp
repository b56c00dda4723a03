// What the client's first exchange makes of a server that answers wrongly:
// each fault raises its own error (another service, an HTTP error status,
// a packet announced too large, an answer that trickles), and silence is
// told as an unanswered handshake.

#include "net/ConnectionError.h"
#include "net/VoskletClientProtocol.h"
#include "tests/net/ClientTestSupport.h"
#include "tests/net/LoopbackServers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace voskletNet;

struct Fault {
    const char* name;
    loopback::FaultServer::Fault fault;
    int code;
};

TEST(HandshakeFaults, EachWrongAnswerRaisesItsOwnError)
{
    using loopback::FaultServer;
    const Fault faults[] = {
        { "another service", FaultServer::Garbage, ConnectionError::NotHttp },
        { "status 500", FaultServer::Status500, ConnectionError::UnexpectedHttpResponse },
        { "status 504", FaultServer::Status504, ConnectionError::BadGateway },
        { "silence", FaultServer::Silence, ConnectionError::HandshakeNotAnswered },
        { "trickle", FaultServer::Trickle, ConnectionError::Timeout },
        { "packet too large", FaultServer::HugeHeader, ConnectionError::MalformedData },
    };
    for (const Fault& fault : faults) {
        FaultServer server(fault.fault);
        ASSERT_GT(server.port(), 0);
        ClientConnectionData data;
        clienttest::pointAt(data, server.port());
        VoskletClientProtocol protocol(data, 2.0f);
        int code = -1;
        std::string what;
        try {
            protocol.connect();
        } catch (const ConnectionError& error) {
            code = error.code();
            what = error.what();
        }
        EXPECT_EQ(code, fault.code) << fault.name << ": " << what;
    }
}

} // namespace
