// What the client's first exchange makes of a server that answers wrongly:
// each fault raises its own error (another service, an HTTP error status,
// a packet announced too large, an answer that trickles), and silence is
// told as an unanswered handshake.

#include "net/ConnectionError.h"
#include "net/VoskletClientProtocol.h"
#include "tests/net/ClientTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace voskletNet;

// Answers the first request on one connection with the given bytes, sent
// one every `pause` (none: all at once), then keeps the connection open
// until the client closes it.
class CannedServer {
public:
    CannedServer(std::string answer, std::chrono::milliseconds pause = std::chrono::milliseconds(0))
        : m_answer(std::move(answer))
        , m_pause(pause)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener, 4) != 0)
            return;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~CannedServer()
    {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_client >= 0)
            ::shutdown(m_client, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (m_client >= 0)
            ::close(m_client);
        ::close(m_listener);
    }
    int port() const { return m_port; }

private:
    void serve()
    {
        m_client = ::accept(m_listener, nullptr, nullptr);
        if (m_client < 0)
            return;
        std::string request;
        char c = 0;
        while (request.size() < 65536 && (request.size() < 4 || request.compare(request.size() - 4, 4, "\r\n\r\n") != 0))
            if (::recv(m_client, &c, 1, 0) == 1)
                request += c;
            else
                return;
        if (m_pause.count() == 0) {
            ::send(m_client, m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
        } else {
            for (char byte : m_answer) {
                if (m_stopping || ::send(m_client, &byte, 1, MSG_NOSIGNAL) != 1)
                    break;
                std::this_thread::sleep_for(m_pause);
            }
        }
        char buffer[4096];
        while (!m_stopping && ::recv(m_client, buffer, sizeof buffer, 0) > 0) {
        }
    }

    std::string m_answer;
    std::chrono::milliseconds m_pause;
    int m_listener = -1;
    std::atomic<int> m_client { -1 };
    int m_port = 0;
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
};

struct Fault {
    const char* name;
    std::string answer;
    int pauseMs;
    int code;
};

TEST(HandshakeFaults, EachWrongAnswerRaisesItsOwnError)
{
    const Fault faults[] = {
        { "another service", std::string("SSH-2.0-OpenSSH_9.2\r\n\x1b[2J\x00\x01\xfe garbage", 33), 0,
            ConnectionError::NotHttp },
        { "status 500", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 0,
            ConnectionError::UnexpectedHttpResponse },
        { "status 504", "HTTP/1.1 504 Gateway Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 0,
            ConnectionError::BadGateway },
        { "silence", "", 0, ConnectionError::HandshakeNotAnswered },
        { "trickle", "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nX-Slow: " + std::string(4000, 'z'), 100,
            ConnectionError::Timeout },
        { "packet too large",
            std::string("HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n\r\n") + std::string("\x08\x00\x00\x00\x00\x00\x00\x03res", 11)
                + std::string(100, 'x'),
            0, ConnectionError::MalformedData },
    };
    for (const Fault& fault : faults) {
        CannedServer server(fault.answer, std::chrono::milliseconds(fault.pauseMs));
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
