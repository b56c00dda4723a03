// The engine widget and the map server at start-up: the connection (through
// the connection initializer and, when nothing works, the connection
// dialog), the keep-alive timer of a stateful connection and the usage
// statistics timer. GUI thread only.
#include "terrain/widget/TerrainEngineWidget.h"

#include "config/NetworkSettings.h"
#include "foundation/Log.h"
#include "net/ConnectionData.h"
#include "net/VoskletClientProtocol.h"
#include "terrain/network/ConnectDialog.h"
#include "terrain/network/ConnectionQtAdaptor.h"
#include "terrain/network/MapServerConnectionInitializer.h"
#include "terrain/shell/SessionLogging.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

constexpr int kKeepAliveIntervalMs = 600000;
constexpr int kStatisticsFirstIntervalMs = 15000;
constexpr int kStatisticsLaterIntervalMs = 60000;

} // namespace

bool TerrainEngineWidget::connectToMapServer()
{
    if (!networkActiveKey.get())
        return true;
    if (networkOverviewActiveKey.get()) {
        ConnectionQtAdaptor::instance(0)->setProgressShare(0.5f, 0.0f);
        ConnectionQtAdaptor::instance(1)->setProgressShare(0.5f, 0.5f);
    }
    ConnectDialog dialog(nullptr,
        QCoreApplication::translate(
            "TerrainEngineWidget", "Es konnte keine Verbindung mit dem 3D Velmarok-Server hergestellt werden."));
    MapServerConnectionInitializer initializer(&dialog, &m_mainCollection, &m_overviewCollection);
    if (!initializer.setupConnectionData())
        return false;
    // The program ends without tearing the connections down: when the window
    // closes the caches are closed (the cells received so far indexed for the
    // next start), not by static destructors after the rest has gone.
    static bool saveAtQuit = false;
    if (!saveAtQuit) {
        saveAtQuit = true;
        connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] {
            for (int index : { 0, 1 })
                ConnectionQtAdaptor::instance(index)->closeDiskCache();
        });
    }
    return true;
}

void TerrainEngineWidget::createKeepAliveTimer()
{
    // A stateless connection opens per request: nothing to keep alive.
    const auto& protocol = m_mainCollection.protocol();
    if (!protocol || protocol->connectionData().stateless() || m_keepAliveTimer)
        return;
    m_keepAliveTimer = new QTimer(this);
    m_keepAliveTimer->setObjectName(QStringLiteral("keepAliveTimer"));
    for (int index : { 0, 1 })
        connect(m_keepAliveTimer, &QTimer::timeout, ConnectionQtAdaptor::instance(index),
            &ConnectionQtAdaptor::triggerKeepAlive);
    m_keepAliveTimer->start(kKeepAliveIntervalMs);
}

void TerrainEngineWidget::createStatisticsTimer()
{
    if (!networkActiveKey.get() || m_statisticsTimer)
        return;
    m_statisticsTimer = new QTimer(this);
    m_statisticsTimer->setObjectName(QStringLiteral("statisticsTimer"));
    m_statisticsTimer->setSingleShot(true);
    connect(m_statisticsTimer, &QTimer::timeout, this, &TerrainEngineWidget::sendStatistics);
    // From now on every rendered frame counts for the usage statistics.
    frameFinished.connect(&SessionLogging::instance(), &SessionLogging::countFrame);
    m_statisticsTimer->start(kStatisticsFirstIntervalMs);
}

void TerrainEngineWidget::sendStatistics()
{
    ConnectionQtAdaptor* adaptor = ConnectionQtAdaptor::instance(0);
    if (!adaptor)
        return;
    adaptor->reportStatistics();
    const int next = m_statisticsScheduled < kStatisticsLaterIntervalMs ? kStatisticsFirstIntervalMs
                                                                       : kStatisticsLaterIntervalMs;
    // Only the first minute counts: the sum stops there instead of growing
    // for the whole session.
    if (m_statisticsScheduled < kStatisticsLaterIntervalMs)
        m_statisticsScheduled += next;
    if (m_statisticsTimer)
        m_statisticsTimer->start(next);
}
