#pragma once
// A TCP listener on 127.0.0.1 for the tests of the usage reports, the ping
// and the remote configuration: it accepts connections one after the other
// on a thread of its own, keeps what each sent up to its blank line (or its
// end) and, when given answers, sends the next one back (the last one
// again for every later request) before it closes. Held, it
// accepts nothing: with a backlog of 0 one further connection fills the
// queue and every later connect waits in the kernel, as with a host that
// does not answer.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace reporttest {

class ReportListener {
public:
    explicit ReportListener(bool held = false)
        : m_held(held)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, held ? 0 : 16);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~ReportListener()
    {
        m_stop = true;
        release();
        m_thread.join();
        ::close(m_fd);
    }
    ReportListener(const ReportListener&) = delete;
    ReportListener& operator=(const ReportListener&) = delete;

    unsigned port() const { return m_port; }
    std::string url(const std::string& pathAndQuery) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + pathAndQuery;
    }

    // Starts accepting (a held listener).
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }

    // The bytes to send back, one entry per request.
    void answerWith(std::vector<std::string> answers)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answers = std::move(answers);
    }
    // An HTTP/1.0 answer of status 200 with the body.
    static std::string httpAnswer(const std::string& body)
    {
        return "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
            + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

    // Waits until count requests arrived (at most 20 s); what arrived.
    std::vector<std::string> waitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_requests.size() >= count; });
        return m_requests;
    }
    std::vector<std::string> requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    void run()
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_held || m_stop; });
        }
        while (!m_stop) {
            pollfd ready { m_fd, POLLIN, 0 };
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::string request;
            char buffer[4096];
            for (;;) {
                pollfd data { client, POLLIN, 0 };
                if (::poll(&data, 1, 5000) <= 0)
                    break;
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, std::size_t(n));
                if (request.find("\r\n\r\n") != std::string::npos)
                    break;
            }
            // Kept before the answer goes out: a client that has its answer
            // finds its request here.
            std::string answer;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_answers.empty())
                    answer = m_answers[std::min(m_requests.size(), m_answers.size() - 1)];
                m_requests.push_back(request);
                m_changed.notify_all();
            }
            for (std::size_t sent = 0; sent < answer.size();) {
                const ssize_t n = ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += std::size_t(n);
            }
            ::close(client);
        }
    }

    int m_fd = -1;
    unsigned m_port = 0;
    bool m_held;
    std::atomic<bool> m_stop { false };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_requests;
    std::vector<std::string> m_answers;
    std::thread m_thread;
};

} // namespace reporttest
