#pragma once
// The parameters and statistics of one connection to the map server, shared
// by the protocol's threads, and its client form.
//
// Threads: the record is filled on the thread that sets up the connection
// and then shared; the transport thread writes the two answer flags and the
// byte counters, the protocol the request counters. Those are atomic; the
// texts and the http and stateless switches do not change once the
// connection runs.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace voskletNet {

class HttpCodec;

// How the server side answers: the tools' map server can answer as an
// HTTP/1.0 server or without keep-alive.
struct HttpResponseStyle {
    bool http11 = true;
    bool keepAlive = true;
};

class ConnectionData {
public:
    ConnectionData();
    ConnectionData(const ConnectionData&) = delete;
    ConnectionData& operator=(const ConnectionData&) = delete;
    virtual ~ConnectionData();

    // Whether this is the server's side of a connection (the map server of
    // tools/mapserver) rather than the client's.
    virtual bool isServer() const = 0;

    bool http() const { return m_http; }
    // Switching on creates the HTTP codec bound to this record, switching
    // off deletes it; setting the current value changes nothing.
    void setHttp(bool on);
    HttpCodec* httpCodec() const { return m_codec.get(); }
    bool stateless() const { return m_stateless; }
    void setStateless(bool on) { m_stateless = on; }

    const std::string& serverName() const { return m_serverName; }
    void setServerName(const std::string& name) { m_serverName = name; }
    int serverPort() const { return m_serverPort; }
    void setServerPort(int port) { m_serverPort = port; }
    const std::string& collection() const { return m_collection; }
    // Throws ConnectionError (code 0) when a different, non-empty value is
    // already set: "collection change OLD->NEW, while already initialized.
    // Currently unsupported."
    void setCollection(const std::string& collection);
    const std::string& language() const { return m_language; }
    // As setCollection, with "language change ".
    void setLanguage(const std::string& language);
    const std::string& diskCachePath() const { return m_diskCachePath; }
    void setDiskCachePath(const std::string& path) { m_diskCachePath = path; }
    const std::string& persistentsPath() const { return m_persistentsPath; }
    void setPersistentsPath(const std::string& path) { m_persistentsPath = path; }

    // Four version bytes, highest first (1.1.1.0 = 0x01010100).
    std::uint32_t version() const { return m_version.load(std::memory_order_relaxed); }
    void setVersion(std::uint32_t version) { m_version.store(version, std::memory_order_relaxed); }

    // Server role: checks a client's User-Agent text and takes its version;
    // throws ConnectionError (code 256) naming what does not fit.
    void parseUserAgent(const std::string& text);

    // Written by the answer check: the server's status line said HTTP/1.1
    // (set until the first answer), the answer lacked "Connection:
    // keep-alive" (clear until then).
    std::atomic<bool> serverSpeaksHttp11 { true };
    std::atomic<bool> serverClosesConnection { false };

    // Statistics: requests made, answers dispatched, requests answered by
    // the disk cache, bytes received and sent. Each stops at 2^32 - 1.
    std::atomic<std::uint32_t> requestCount { 0 };
    std::atomic<std::uint32_t> receivedCount { 0 };
    std::atomic<std::uint32_t> diskCacheHitCount { 0 };
    std::atomic<std::uint32_t> bytesReceived { 0 };
    std::atomic<std::uint32_t> bytesSent { 0 };
    // Adds n to a counter, holding it at 2^32 - 1 instead of wrapping.
    static void addSaturating(std::atomic<std::uint32_t>& counter, std::uint64_t n);

private:
    bool m_http = false;
    bool m_stateless = false;
    std::string m_serverName;
    int m_serverPort = 0;
    std::string m_collection;
    std::string m_language;
    std::unique_ptr<HttpCodec> m_codec;
    std::string m_diskCachePath;
    std::string m_persistentsPath;
    std::atomic<std::uint32_t> m_version { 0 };
};

class ClientConnectionData : public ConnectionData {
public:
    static constexpr std::uint32_t kClientVersion = 0x01010100u;

    ClientConnectionData();
    bool isServer() const override { return false; }

    std::atomic<std::uint32_t> connectCount { 0 };
    // Seconds since 1970-01-01 UTC when the record was built.
    std::int64_t creationTime() const { return m_creationTime; }
    // Statistics of a connection that began earlier count from then.
    void setCreationTime(std::int64_t seconds) { m_creationTime = seconds; }

    int proxyPort = 0;
    std::string proxyHost;
    // The proxy's credentials ("user:password"), sent with each request
    // through the proxy; empty for none. Never logged.
    std::string proxyCredentials;
    // The terrain dataset's bounding-box file, opened as a local file.
    std::string datasetBoundingBoxName;

private:
    std::int64_t m_creationTime;
};

// The map server's side of one connection: it learns the peer's form
// (HTTP or binary, stateless or not, version) from the peer's first request.
class ServerConnectionData : public ConnectionData {
public:
    bool isServer() const override { return true; }

    HttpResponseStyle responseStyle;
};

} // namespace voskletNet
