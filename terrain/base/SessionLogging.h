#pragma once
// How a session goes, reported to up to three statistics addresses: once
// at start-up the system check's findings (sendCheckResult), periodically
// the map-server connection's counters with the number of rendered frames
// (sendStatistics) and two connection events (sendEvent). Each report is one
// plain HTTP GET whose query carries the values in key order; the answer is
// never read and nothing is retried. A report whose address key
// (SESSION_LOGGING/CHECK_RESULT_URL, STATISTICS_URL, SUCC_START_URL) is empty
// is not sent at all.
//
// The request goes out over a libcurl connect-only connection to the port
// the address names (80 when it names none), through the user's proxy when
// one is chosen. Reports never block their caller: the caller builds the
// request and queues it; one worker thread sends the queue in order, each
// request with a connect and a send time-out (SESSION_LOGGING/
// CONNECT_TIMEOUT and SEND_TIMEOUT, seconds). A full queue drops the new
// report with a warning.
//
// Threads: the reports may be called from any thread (the events come from
// the connection's threads); the user's proxy is read on the GUI thread and
// remembered for reports from other threads. countFrame runs on the GUI
// thread. The queue has a mutex and a condition variable; the worker touches
// nothing else.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct ProxySetting;

class SessionLogging {
public:
    using LoggingEvent = int;

    // The start report.
    struct CheckResult {
        std::string ver;
        std::string col;
        std::uint32_t chk = 0;
        std::string gpu_name;
        std::string gpu_driver_date;
        std::string os_name;
        std::string language;
        std::string country;
        std::string gl_version;
        std::uint32_t gpu_state = 0;
        std::uint32_t ram_amount = 0;
    };
    // requests, resources, cache hits, received, sent, duration (seconds),
    // connections.
    using NetworkStatistics = std::array<std::uint32_t, 7>;

    // The process-wide reporter; made during static initialisation, never
    // destroyed.
    static SessionLogging& instance();

    void sendCheckResult(const CheckResult& result);
    void sendStatistics(const NetworkStatistics& statistics);
    void sendEvent(LoggingEvent event);
    void countFrame() { m_frameCount.fetch_add(1, std::memory_order_relaxed); }

    std::uint32_t sessionId() const { return m_sessionId; }
    std::uint32_t frameCount() const { return m_frameCount.load(std::memory_order_relaxed); }

    // The address: base, "?" (also after a base that holds one already) and
    // the items "key=value" joined by "&", percent-encoded where the URL
    // character set needs it.
    static std::string buildQuery(const std::string& base, const std::map<std::string, std::string>& items);
    // The request sent for an address: "GET path?query HTTP/1.1" (the
    // query from the address's first "?" on), a Host line without port and
    // "Accept: */*". Through a proxy the request line names the whole
    // address, as a proxy needs.
    static std::string requestText(const std::string& address, bool throughProxy = false);

    // Sends one request now, on the calling thread, through the proxy when
    // it is one; true when the connection opened and every byte went out.
    bool httpGet(const std::string& address);
    bool httpGet(const std::string& address, const ProxySetting& proxy);

    // Waits until every queued report has been sent or given up; false when
    // the time ran out first.
    bool waitUntilIdle(int timeoutMs);

    // The queue's limit: reports beyond it are dropped.
    static constexpr std::size_t kQueueLimit = 64;

private:
    SessionLogging();
    ~SessionLogging() = delete;

    // Reads the address key; queues the request when it is not empty.
    void report(const std::string& addressKey, const std::map<std::string, std::string>& items);
    void enqueue(std::string address);
    // Opens the connection and sends the request (any thread).
    static bool transmit(const std::string& address, const ProxySetting& proxy, long connectSeconds, long sendSeconds);
    void run();

    const std::uint32_t m_sessionId;
    std::atomic<std::uint32_t> m_frameCount { 0 };
    // The queue and its worker.
    struct Queue;
    const std::unique_ptr<Queue> m_queue;
};
