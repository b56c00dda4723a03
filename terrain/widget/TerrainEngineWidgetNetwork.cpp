// The engine widget and the map server at start-up: the connection (made by
// the network client's dialogs, viewExtensions().connectToMapServer), the
// keep-alive timer of a stateful connection and the usage
// statistics timer. GUI thread only.
#include "terrain/widget/TerrainEngineWidget.h"

#include "config/NetworkSettings.h"
#include "foundation/Log.h"
#include "net/ConnectionData.h"
#include "net/VoskletClientProtocol.h"
#include "terrain/base/SessionLogging.h"
#include "terrain/widget/ViewExtensions.h"
#include "terrain/widget/ViewDatasets.h"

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
    const auto& connect = viewExtensions().connectToMapServer;
    if (!connect) {
        logging::error() << "the scene asks for the map server, but this program has no network client";
        return false;
    }
    return connect(m_datasets->mainCollection(), m_datasets->overviewCollection());
}

void TerrainEngineWidget::createKeepAliveTimer()
{
    // A stateless connection opens per request: nothing to keep alive.
    const auto& protocol = m_datasets->mainCollection().protocol();
    if (!protocol || protocol->connectionData().stateless() || m_keepAliveTimer)
        return;
    m_keepAliveTimer = new QTimer(this);
    m_keepAliveTimer->setObjectName(QStringLiteral("keepAliveTimer"));
    connect(m_keepAliveTimer, &QTimer::timeout, this, [] {
        if (const auto& keepAlive = viewExtensions().keepConnectionsAlive)
            keepAlive();
    });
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
    const auto& report = viewExtensions().reportStatistics;
    if (!report)
        return;
    report();
    const int next = m_statisticsScheduled < kStatisticsLaterIntervalMs ? kStatisticsFirstIntervalMs
                                                                       : kStatisticsLaterIntervalMs;
    // Only the first minute counts: the sum stops there instead of growing
    // for the whole session.
    if (m_statisticsScheduled < kStatisticsLaterIntervalMs)
        m_statisticsScheduled += next;
    if (m_statisticsTimer)
        m_statisticsTimer->start(next);
}
