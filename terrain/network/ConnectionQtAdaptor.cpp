/*
 * Receives the protocol's reports and passes them on through exchangeable services: a statistics
 * sink and an icon lookup list shared by both adaptors, and a splash channel and a clock of each
 * adaptor's own. attach makes the disk cache, hands it to the protocol and registers it for
 * missing icons; detach undoes the registration before it deletes the cache. connectionLost and
 * reportStatistics draw on the counters in the attached protocol's connection data. Progress
 * relates the bytes received to the range set before by setDownloadRange.
 */
#include "terrain/network/ConnectionQtAdaptor.h"

#include "config/IniParameter.h"
#include "config/NetworkSettings.h"
#include "engine/render/SHPIconFactory.h"
#include "foundation/Log.h"
#include "foundation/ThreadHandover.h"
#include "terrain/base/ThreadSafeMessages.h"
#include "net/ConnectionData.h"
#include "net/ConnectionError.h"
#include "net/DiskCache.h"
#include "net/ResourceIdentifier.h"
#include "net/VoskletClientProtocol.h"
#include "terrain/base/SessionLogging.h"
#include "terrain/ui/SplashScreenManager.h"
#include "config/ConfigKeys.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <map>
#include <memory>

namespace {


// The errors with which a new attempt to reach a server fails when the
// server or the way to it has gone.
bool adaptorTransportFailure(const voskletNet::ConnectionError& error)
{
    switch (error.code()) {
    case voskletNet::ConnectionError::ProxyConnectionFailed:
    case voskletNet::ConnectionError::HandshakeNotAnswered:
    case voskletNet::ConnectionError::ConnectionReset:
    case voskletNet::ConnectionError::ThreadNotRunning:
    case voskletNet::ConnectionError::Timeout:
        return true;
    default:
        return false;
    }
}

// The usage statistics of the session, where the reports go unless a test
// sets another sink.
class SessionLoggingSink : public ConnectionStatisticsSink {
public:
    void sendStatistics(const Record& record) override { SessionLogging::instance().sendStatistics(record); }
    void sendEvent(int event) override { SessionLogging::instance().sendEvent(event); }
};

SessionLoggingSink& sessionLoggingSink()
{
    static SessionLoggingSink sink;
    return sink;
}

// Returns a reference to the pointer so that setStatisticsSink can replace it for both adaptors.
// The default sink is built by the initialiser, so it exists before the pointer is first read.
ConnectionStatisticsSink*& statisticsSink()
{
    static ConnectionStatisticsSink* sink = &sessionLoggingSink();
    return sink;
}

// The plain icon factory's providers, as the adaptor registers its disk
// cache with them.
class IconFactoryListeners : public IconLookupListeners {
public:
    // Wraps the lookup for the factory: reload takes no argument, so the wrapper keeps the name
    // and passes it to the completion. An empty lookup answers false. Numbers start at 1 and are
    // not reused, so an old one can't remove a newer listener.
    int addListener(Lookup lookup) override
    {
        const auto handle = shp::SHPIconFactory::instance(false).addListener(
            [lookup](const std::string& name, float priority, shp::SHPIconFactory::Completion completion) {
                return lookup && lookup(name, priority, [completion, name] {
                    if (completion)
                        completion(name);
                });
            });
        m_handles[++m_last] = handle;
        return m_last;
    }
    void removeListener(int registration) override
    {
        const auto found = m_handles.find(registration);
        if (found == m_handles.end())
            return;
        shp::SHPIconFactory::instance(false).removeListener(found->second);
        m_handles.erase(found);
    }

private:
    std::map<int, shp::SHPIconFactory::ListenerHandle> m_handles;
    int m_last = 0;
};

IconLookupListeners*& iconListeners()
{
    static IconFactoryListeners factory;
    static IconLookupListeners* listeners = &factory;
    return listeners;
}

// Runs fn on the GUI thread through the handover (made there): at once
// there, in posting order from elsewhere. Without an application object
// there is nobody to show it.
void onGuiThread(ThreadHandover& handover, std::function<void()> fn)
{
    if (!QCoreApplication::instance())
        return;
    handover.post(std::move(fn));
}

} // namespace

SplashChannel SplashChannel::toSplashScreen()
{
    // Made here, on the GUI thread; it goes with the last copy of the
    // channel (the adaptors keep theirs until the process ends).
    const auto handover = std::make_shared<ThreadHandover>();
    SplashChannel channel;
    channel.showMessage = [handover](const QString& text, int alignment, const QColor& colour) {
        // The capture by value copies text and colour, which come in as references and may be gone
        // when the GUI thread runs the call.
        onGuiThread(*handover, [=] { showSplashMessage(text, alignment, colour); });
    };
    channel.hide = [handover] { onGuiThread(*handover, [] { SplashScreenManager::setVisible(false); }); };
    channel.setProgress = [handover](float fraction) {
        onGuiThread(*handover, [=] { SplashScreenManager::setProgress(fraction); });
    };
    channel.popMessage = [handover] { onGuiThread(*handover, [] { popSplashMessage(); }); };
    return channel;
}

ConnectionQtAdaptor* ConnectionQtAdaptor::instance(int index)
{
    struct Pair {
        std::unique_ptr<ConnectionQtAdaptor> main { new ConnectionQtAdaptor };
        std::unique_ptr<ConnectionQtAdaptor> overview { new ConnectionQtAdaptor };
    };
    // Tested before the static, so a wrong index doesn't make the adaptors. The first valid call
    // makes both, and their splash handovers with them, so it belongs on the GUI thread.
    if (index != 0 && index != 1)
        return nullptr;
    static Pair adaptors;
    return index == 0 ? adaptors.main.get() : adaptors.overview.get();
}

ConnectionQtAdaptor::ConnectionQtAdaptor()
    : m_splash(SplashChannel::toSplashScreen())
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
}

ConnectionQtAdaptor::~ConnectionQtAdaptor()
{
    // At exit: a protocol still attached has been left behind by its owner;
    // the cache goes with the adaptor.
    closeDiskCache();
}

// Scale is the width and offset the start of the share: 0.25 and 0.5 make this connection fill the
// bar from 0.5 to 0.75.
void ConnectionQtAdaptor::setProgressShare(float scale, float offset)
{
    m_progressScale = scale;
    m_progressOffset = offset;
}

void ConnectionQtAdaptor::setStatisticsSink(ConnectionStatisticsSink* sink)
{
    statisticsSink() = sink ? sink : &sessionLoggingSink();
}

// Set this before the first attach: a registration number means something only to the list that
// gave it, and detach hands it to the list in force then.
void ConnectionQtAdaptor::setIconLookupListeners(IconLookupListeners* listeners)
{
    iconListeners() = listeners;
}

void ConnectionQtAdaptor::setSplashChannel(SplashChannel channel)
{
    m_splash = std::move(channel);
}

void ConnectionQtAdaptor::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

// A null time makes connectionLost skip the interval test, so the next loss is shown at once.
void ConnectionQtAdaptor::resetLostMessage()
{
    m_lastLostMessage = QDateTime();
}

// ---- listener ----

void ConnectionQtAdaptor::attach(voskletNet::VoskletClientProtocol* protocol)
{
    if (!protocol)
        return;
    // Only an attach without a cache takes the paths from the connection data; a reconnect goes on
    // with the cache it finds. After detach the next attach builds a new one.
    if (!m_diskCache) {
        const voskletNet::ConnectionData& data = protocol->connectionData();
        m_diskCache = std::make_unique<voskletNet::DiskCache>(data.diskCachePath(), data.persistentsPath());
    }
    m_protocol = protocol;
    protocol->setDiskCache(m_diskCache.get());
    if (IconLookupListeners* listeners = iconListeners()) {
        // On a reconnect the old registration goes first, or the same cache would be asked twice
        // for one icon.
        if (m_iconCacheRegistration.has_value())
            listeners->removeListener(std::any_cast<int>(m_iconCacheRegistration));
        voskletNet::DiskCache* cache = m_diskCache.get();
        m_iconCacheRegistration
            = listeners->addListener([cache](const std::string& path, float number, std::function<void()> reload) {
                  return cache->requestOnDemand(path, number,
                      [reload](const voskletNet::DiskCache::OnDemandRequest&) {
                          if (reload)
                              reload();
                      });
              });
    }
}

void ConnectionQtAdaptor::detach()
{
    if (m_diskCache) {
        // Removed before the cache is deleted, since the listener holds a bare pointer to it. The
        // registration is cleared even when no list is set any more.
        if (m_iconCacheRegistration.has_value()) {
            const int registration = std::any_cast<int>(m_iconCacheRegistration);
            if (IconLookupListeners* listeners = iconListeners())
                listeners->removeListener(registration);
            m_iconCacheRegistration.reset();
        }
        m_diskCache.reset();
    }
    m_protocol = nullptr;
}

void ConnectionQtAdaptor::closeDiskCache()
{
    if (!m_diskCache)
        return;
    // Unlinked from the protocol (a delivery under way ends first); the
    // cache's destructor runs its queued tasks and writes the index.
    if (m_protocol)
        m_protocol->setDiskCache(nullptr);
    // Also forgets the protocol and the cache, so a second call, such as the destructor's, returns
    // at once.
    detach();
}

void ConnectionQtAdaptor::keepAlive()
{
    if (m_protocol)
        m_protocol->sendKeepAlive();
}

void ConnectionQtAdaptor::triggerKeepAlive()
{
    keepAlive();
}

void ConnectionQtAdaptor::reportStatistics()
{
    if (!m_protocol)
        return;
    // The counters are read from ClientConnectionData; with another kind of connection data
    // nothing is sent.
    const auto* data = dynamic_cast<const voskletNet::ClientConnectionData*>(&m_protocol->connectionData());
    ConnectionStatisticsSink* sink = statisticsSink();
    if (!data || !sink)
        return;
    const std::int64_t now
        = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::int64_t duration = now - data->creationTime();
    // The order is the one the sink's Record expects: requests, answers, cache hits, bytes
    // received, bytes sent, duration, connects. A clock set back can make the duration negative;
    // it is sent as 0, since a cast of -5 would give 4294967291.
    ConnectionStatisticsSink::Record record { data->requestCount.load(), data->receivedCount.load(),
        data->diskCacheHitCount.load(), data->bytesReceived.load(), data->bytesSent.load(),
        std::uint32_t(duration < 0 ? 0 : duration), data->connectCount.load() };
    sink->sendStatistics(record);
}

void ConnectionQtAdaptor::noteFromServer(const voskletNet::NoteFromServer& note)
{
    const QString text = QString::fromLatin1(note.note.c_str());
    // Flag 4 wins over flag 1, and flag 2 is tested apart from both: flags 6 show the balloon and
    // throw, 3 throw without any message, 0 only open the box.
    if (note.flags & 4) {
        ThreadSafeMessages::post(tr("Serverwartung"), text, 10000);
    } else if (!(note.flags & 1)) {
        if (m_splash.hide)
            m_splash.hide();
        ThreadSafeMessages::postInformation(tr("Information"), text);
    }
    if (note.flags & 2)
        throw voskletNet::ConnectionError(
            "client-server-protocol incompatible", voskletNet::ConnectionError::Incompatible, false);
}

void ConnectionQtAdaptor::loadingStarted(int step)
{
    if (step == 3) {
        if (m_splash.popMessage)
            m_splash.popMessage();
        return;
    }
    const QString text = step >= 0 && step <= 2 ? tr("Lade 3D Daten...") : QString();
    if (m_splash.showMessage)
        m_splash.showMessage(text, Qt::AlignHCenter | Qt::AlignVCenter, QColor(Qt::black));
}

void ConnectionQtAdaptor::connectionLost(const voskletNet::ConnectionError& error, bool& stop)
{
    stop = true;
    // A connection that worked before and now cannot be made again is lost
    // as well, whatever step of the new attempt failed (the server gone,
    // its handshake silent, the socket reset or timed out): the user is told
    // once that the view stops refining. Failures before the first
    // connection are the connection dialog's to show.
    if (error.code() != voskletNet::ConnectionError::ServerNotReachable && !(connectedBefore() && adaptorTransportFailure(error)))
        return;
    const QDateTime now = m_clock();
    const qint64 interval = qint64(errorReportMessageIntervalKey.get());
    // With an interval of 60 and the last balloon at 12:00:00, a loss at 12:01:00 stays silent and
    // one at 12:01:01 is shown. Silent losses don't move the stored time, so steady failures can't
    // put the next balloon off.
    if (!m_lastLostMessage.isNull() && m_lastLostMessage.secsTo(now) <= interval)
        return;
    m_lastLostMessage = now;
    ThreadSafeMessages::post(QString::fromStdString(keys::registryAppName.get()),
        tr("Die Verbindung zum Server ist nicht mehr verf\u00fcgbar. Es wird versucht sie wieder aufzubauen.\n"
           "In der Zwischenzeit verfeinert sich die Gel\u00e4ndedarstellung nicht."),
        10000);
}

bool ConnectionQtAdaptor::connectedBefore() const
{
    if (!m_protocol)
        return false;
    const auto* data = dynamic_cast<const voskletNet::ClientConnectionData*>(&m_protocol->connectionData());
    return data && data->connectCount.load() > 0;
}

void ConnectionQtAdaptor::setDownloadRange(std::uint32_t doneBytes, std::uint32_t totalBytes)
{
    m_rangeDone = doneBytes;
    m_rangeTotal = totalBytes;
}

void ConnectionQtAdaptor::downloadProgress(const std::string&, std::uint32_t, std::uint32_t received, std::uint32_t)
{
    const std::uint32_t total = m_rangeTotal.load();
    if (total == 0)
        return; // nothing to relate the bytes to
    // With offset 0.5, scale 0.5, 300 bytes done, 200 received and a total of 1000 this gives 0.5
    // + 0.5 * 500 / 1000 = 0.75. Working in double keeps the sum of two 32-bit counts from
    // wrapping.
    const double fraction = double(m_progressOffset)
        + double(m_progressScale) * (double(m_rangeDone.load()) + double(received)) / double(total);
    if (m_splash.setProgress)
        m_splash.setProgress(float(fraction));
}

void ConnectionQtAdaptor::persistentDataReady()
{
    if (ConnectionStatisticsSink* sink = statisticsSink())
        sink->sendEvent(2);
}

void ConnectionQtAdaptor::damagedAnswers()
{
    // exchange sets the flag and returns its old value in one step, so of several threads
    // reporting together only one posts. Each adaptor has its own flag.
    if (m_damageTold.exchange(true))
        return;
    ThreadSafeMessages::post(QString::fromStdString(keys::registryAppName.get()),
        tr("Der Server hat besch\u00e4digte Kartendaten geschickt, auch auf eine zweite Anfrage hin.\n"
           "Wo sie fehlen, bleibt die Gel\u00e4ndedarstellung grob."),
        10000);
}

void ConnectionQtAdaptor::tocLoaded()
{
    if (ConnectionStatisticsSink* sink = statisticsSink())
        sink->sendEvent(1);
}
