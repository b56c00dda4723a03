#pragma once
// A proxy on 127.0.0.1 between the client and a map server that damages
// what the server answers while keeping its framing: the HTTP header and the
// packet's lengths, type, identifier and value stay as they are, and one
// byte of the body of every "res" answer of the chosen type is flipped (or,
// with a body damage of the test's own, the body is what that makes of it,
// of the same length).
// What the client sends passes unchanged. Each connection has two threads;
// the destructor closes every socket and joins them.

#include "tests/net/LoopbackServers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace clienttest {

class FlippingProxy {
public:
    // Given the answer's identifier and its body as sent, changes the body
    // in place (keeping its length); false leaves the answer as it was.
    using BodyDamage = std::function<bool(const std::string& identifier, std::string& body)>;

    FlippingProxy(int serverPort, std::string damagedType, BodyDamage damage = BodyDamage())
        : m_serverPort(serverPort)
        , m_type(std::move(damagedType))
        , m_damage(std::move(damage))
    {
        m_listener = loopback::listenOn(m_port);
        if (m_listener < 0)
            return;
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    ~FlippingProxy()
    {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_acceptor.joinable())
            m_acceptor.join();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int fd : m_sockets)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& thread : m_threads)
            thread.join();
        for (int fd : m_sockets)
            ::close(fd);
        ::close(m_listener);
    }

    int port() const { return m_port; }
    // Answers of the type whose body had a byte flipped.
    int flipped() const { return m_flipped.load(); }

private:
    static std::uint32_t bigEndian(const std::string& bytes, std::size_t at)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
        return value;
    }

    void acceptLoop()
    {
        while (!m_stopping) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(std::uint16_t(m_serverPort));
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sockets.push_back(client);
            m_sockets.push_back(server);
            if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::shutdown(client, SHUT_RDWR);
                continue;
            }
            m_threads.emplace_back([client, server] {
                char buffer[16384];
                for (;;) {
                    const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                    if (got <= 0 || !loopback::sendAll(server, std::string(buffer, std::size_t(got))))
                        break;
                }
                ::shutdown(server, SHUT_RDWR);
            });
            m_threads.emplace_back([this, client, server] {
                answers(server, client);
                ::shutdown(client, SHUT_RDWR);
            });
        }
    }

    // One answer after the other: the HTTP header, then the packet, whose
    // lengths tell where it ends.
    void answers(int from, int to)
    {
        for (;;) {
            std::string header;
            char c = 0;
            while (header.size() < 4 || header.compare(header.size() - 4, 4, "\r\n\r\n") != 0) {
                if (!loopback::readAll(from, &c, 1) || header.size() > 65536)
                    return;
                header += c;
            }
            std::string packet(8, '\0');
            if (!loopback::readAll(from, &packet[0], 8))
                return;
            const std::uint32_t payload = bigEndian(packet, 0);
            const std::uint32_t idLength = bigEndian(packet, 4);
            if (payload > (256u << 20) || idLength > 1024)
                return;
            packet.resize(8 + std::size_t(idLength) + payload);
            if (!loopback::readAll(from, &packet[8], packet.size() - 8))
                return;
            damage(packet, idLength);
            if (!loopback::sendAll(to, header + packet))
                return;
        }
    }

    // A "res" packet's payload: type, identifier (each a big-endian length
    // and its bytes), the value, then the body.
    void damage(std::string& packet, std::uint32_t idLength)
    {
        if (packet.compare(8, idLength, "res") != 0 || idLength != 3)
            return;
        std::size_t at = 8 + idLength;
        std::string type;
        std::string identifier;
        for (int field = 0; field < 2; ++field) {
            if (at + 4 > packet.size())
                return;
            const std::uint32_t length = bigEndian(packet, at);
            if (at + 4 + length > packet.size())
                return;
            (field == 0 ? type : identifier) = packet.substr(at + 4, length);
            at += 4 + length;
        }
        at += 4; // the value
        if (type != m_type || at >= packet.size())
            return;
        if (m_damage) {
            std::string body = packet.substr(at);
            const std::string before = body;
            if (!m_damage(identifier, body) || body.size() != before.size() || body == before)
                return;
            packet.replace(at, body.size(), body);
            ++m_flipped;
            return;
        }
        const std::size_t body = packet.size() - at;
        packet[at + body / 2] = char(packet[at + body / 2] ^ 0x5A);
        ++m_flipped;
    }

    const int m_serverPort;
    const std::string m_type;
    const BodyDamage m_damage;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping { false };
    std::atomic<int> m_flipped { 0 };
    std::mutex m_mutex;
    std::vector<int> m_sockets;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

} // namespace clienttest
