#pragma once
// Sockets of the tests' own servers and proxies on 127.0.0.1: a listener
// on a port the system chooses, whole sends and reads, and a server that
// answers every request with one fault of a broken peer (until it is
// mended, from when on it passes each new connection on to a map server).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace loopback {

// A listening socket on 127.0.0.1 at a free port, which goes to `port`;
// -1 (and port 0) when none could be made.
inline int listenOn(int& port, int backlog = 16)
{
    port = 0;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0)
        return -1;
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, backlog) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}

inline bool sendAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        done += std::size_t(sent);
    }
    return true;
}

inline bool readAll(int fd, char* out, std::size_t count)
{
    while (count > 0) {
        const ssize_t got = ::recv(fd, out, count, 0);
        if (got <= 0)
            return false;
        out += got;
        count -= std::size_t(got);
    }
    return true;
}

// What the peer sends until it closes (or the server stops), read and dropped.
inline void drain(int fd)
{
    char buffer[4096];
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
}

// A request's header, read byte by byte up to its empty line; false when
// the peer closed first.
inline bool readRequestHeader(int fd)
{
    std::string request;
    char c = 0;
    while (request.size() < 65536 && (request.size() < 4 || request.compare(request.size() - 4, 4, "\r\n\r\n") != 0)) {
        if (::recv(fd, &c, 1, 0) != 1)
            return false;
        request += c;
    }
    return true;
}

// Answers every request with its fault until mended.
class FaultServer {
public:
    enum Fault {
        Garbage, // another service's greeting, with a terminal escape in it
        Status500,
        Status504,
        Silence, // reads, never answers
        Trickle, // an answer header a byte every 200 ms
        HugeHeader, // a packet that announces 128 MiB and brings 100 bytes
    };

    explicit FaultServer(Fault fault)
        : m_fault(fault)
    {
        m_listener = listenOn(m_port);
        if (m_listener >= 0)
            m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~FaultServer()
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
        if (m_listener >= 0)
            ::close(m_listener);
    }
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    int port() const { return m_port; }
    // New connections go to the map server on that port.
    void mend(int mapServerPort) { m_target = mapServerPort; }

private:
    void acceptLoop()
    {
        while (!m_stopping) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sockets.push_back(client);
            const int target = m_target.load();
            if (target > 0) {
                const int server = ::socket(AF_INET, SOCK_STREAM, 0);
                m_sockets.push_back(server);
                sockaddr_in address {};
                address.sin_family = AF_INET;
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                address.sin_port = htons(std::uint16_t(target));
                if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                    ::shutdown(client, SHUT_RDWR);
                    continue;
                }
                for (const auto& [from, to] : { std::make_pair(client, server), std::make_pair(server, client) })
                    m_threads.emplace_back([from = from, to = to] {
                        char buffer[16384];
                        for (;;) {
                            const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
                            if (got <= 0 || !sendAll(to, std::string(buffer, std::size_t(got))))
                                break;
                        }
                        ::shutdown(to, SHUT_RDWR);
                    });
                continue;
            }
            m_threads.emplace_back([this, client] { answer(client); });
        }
    }
    void answer(int fd)
    {
        if (!readRequestHeader(fd))
            return;
        switch (m_fault) {
        case Garbage:
            sendAll(fd, std::string("SSH-2.0-OpenSSH_9.2\r\n\x1b[2J\x00\x01\xfe garbage", 33));
            drain(fd);
            break;
        case Status500:
            sendAll(fd, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            break;
        case Status504:
            sendAll(fd, "HTTP/1.1 504 Gateway Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            break;
        case Silence:
            drain(fd);
            break;
        case Trickle: {
            const std::string text = "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nX-Slow: " + std::string(4000, 'z');
            for (char byte : text) {
                if (m_stopping || !sendAll(fd, std::string(1, byte)))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            drain(fd);
            break;
        }
        case HugeHeader: {
            std::string packet = "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n\r\n";
            packet += std::string("\x08\x00\x00\x00\x00\x00\x00\x03res", 11);
            packet += std::string(100, 'x');
            sendAll(fd, packet);
            drain(fd);
            break;
        }
        }
        ::shutdown(fd, SHUT_RDWR);
    }

    const Fault m_fault;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping { false };
    std::atomic<int> m_target { 0 };
    std::mutex m_mutex;
    std::vector<int> m_sockets;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

} // namespace loopback
