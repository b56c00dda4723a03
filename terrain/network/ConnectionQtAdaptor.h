#pragma once
// What the user sees of a connection to the map server. The client
// protocol runs on worker threads and reports through ConnectionListener;
// this adaptor turns the reports into splash-screen texts and progress,
// balloons and message boxes posted to the GUI thread, usage-statistics
// reports, and it owns the connection's disk cache (made on the first
// attach, kept across reconnects, deleted on detach).
//
// Exactly two adaptors exist: instance(0) for the main connection,
// instance(1) for the overview map's.
//
// Threads: the listener operations run on the protocol's threads (the
// connecting thread, the dispatch thread, the transport's thread); what
// reaches the user is posted: ThreadSafeMessages for balloons and boxes,
// and splash changes queued to the GUI thread. The adaptor takes no lock of
// its own; the two adaptors are independent. The services (statistics, icon
// lookup, splash, clock) are set on the GUI thread before connections run.

#include "net/ConnectionListener.h"

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <any>
#include <atomic>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace voskletNet {
class DiskCache;
}

// The usage statistics of a session, as far as the connection reports to
// them: req, res, cac, rcv, snd, dur, con.
class ConnectionStatisticsSink {
public:
    using Record = std::array<std::uint32_t, 7>;
    virtual ~ConnectionStatisticsSink() = default;
    virtual void sendStatistics(const Record& record) = 0;
    virtual void sendEvent(int event) = 0;
};

// The icon textures' list of helpers for missing image files: each is asked
// with the file's path, a number and a callback that reloads the icon.
class IconLookupListeners {
public:
    using Lookup = std::function<bool(const std::string& path, float number, std::function<void()> reload)>;
    virtual ~IconLookupListeners() = default;
    virtual int addListener(Lookup lookup) = 0;
    virtual void removeListener(int registration) = 0;
};

// Where the splash-screen changes go. The default sends them to the
// splash-screen manager on the GUI thread.
struct SplashChannel {
    std::function<void(const QString& text, int alignment, const QColor& colour)> showMessage;
    std::function<void()> hide;
    std::function<void(float fraction)> setProgress;
    std::function<void()> popMessage;
    static SplashChannel toSplashScreen();
};

class ConnectionQtAdaptor : public QObject, public voskletNet::ConnectionListener {
    Q_OBJECT
public:
    // 0 main, 1 overview, any other index null. The first call makes both;
    // they live until the process ends.
    static ConnectionQtAdaptor* instance(int index);
    ~ConnectionQtAdaptor() override;

    // This connection's share of the start-up progress bar.
    void setProgressShare(float scale, float offset);
    float progressScale() const { return m_progressScale; }
    float progressOffset() const { return m_progressOffset; }

    // ---- services (GUI thread, before connections run) ----
    // Where the statistics and events go (null: the session's usage
    // statistics, SessionLogging, which is also the default).
    static void setStatisticsSink(ConnectionStatisticsSink* sink);
    // The plain icon factory's providers until another list is set (null:
    // none).
    static void setIconLookupListeners(IconLookupListeners* listeners);
    void setSplashChannel(SplashChannel channel);
    // The clock of the lost-connection rule (tests move it by hand).
    void setClock(std::function<QDateTime()> clock);
    // Forgets when the last lost-connection balloon was shown.
    void resetLostMessage();

    // ---- ConnectionListener ----
    void attach(voskletNet::VoskletClientProtocol* protocol) override;
    void keepAlive() override;
    void reportStatistics() override;
    // Flag 4: maintenance balloon; else without flag 1: splash hidden and an
    // information box; flag 2 then raises ConnectionError 7 "client-server-
    // protocol incompatible".
    void noteFromServer(const voskletNet::NoteFromServer& note) override;
    void loadingStarted(int step) override;
    // Always stops the retry loop; code 1, and a failed new attempt of a
    // protocol that had connected before (server gone, handshake silent,
    // reset, time-out), show the lost-connection balloon at most once per
    // ERROR_REPORT/MESSAGE_INTERVAL seconds.
    void connectionLost(const voskletNet::ConnectionError& error, bool& stop) override;
    void setDownloadRange(std::uint32_t doneBytes, std::uint32_t totalBytes) override;
    void downloadProgress(
        const std::string& name, std::uint32_t unused, std::uint32_t received, std::uint32_t total) override;
    void detach() override;
    // At the end of the program, while everything it uses is still there:
    // unlinks the disk cache from the protocol and closes it, which writes
    // its index (nothing without a cache).
    void closeDiskCache();
    void persistentDataReady() override;
    void tocLoaded() override;
    // Once per run: the user is told that the server sends damaged map
    // data, and that the view stays coarse where it does.
    void damagedAnswers() override;

    voskletNet::VoskletClientProtocol* protocol() const { return m_protocol; }
    voskletNet::DiskCache* diskCache() const { return m_diskCache.get(); }

public slots:
    void triggerKeepAlive();

private:
    ConnectionQtAdaptor();
    // The attached protocol has connected at least once.
    bool connectedBefore() const;

    float m_progressScale = 1.0f;
    float m_progressOffset = 0.0f;
    voskletNet::VoskletClientProtocol* m_protocol = nullptr;
    std::unique_ptr<voskletNet::DiskCache> m_diskCache;
    std::any m_iconCacheRegistration;
    QDateTime m_lastLostMessage;
    std::atomic<bool> m_damageTold { false };
    // Set on the opening thread, read on the transport's.
    std::atomic<std::uint32_t> m_rangeDone { 0 };
    std::atomic<std::uint32_t> m_rangeTotal { 0 };
    SplashChannel m_splash;
    std::function<QDateTime()> m_clock;
};
