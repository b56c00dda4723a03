/*
 * Fetches lift states in the background and answers queries from what has been read so far. The
 * manager's start reads the settings, hands them to the thread and launches it; run then takes one
 * region and area after another, downloads the document to a file and has the table parse it. Both
 * sides share the table, and the callbacks run on the request thread without a lock around them,
 * so they must be in place before start.
 */
#include "terrain/live/dawo/DaWoFacilityManager.h"

#include "config/INIFile.h"
#include "config/Tokenize.h"
#include "foundation/Environment.h"
#include "foundation/Log.h"
#include "terrain/live/dawo/DawoKeys.h"

#include <filesystem>

namespace dawo {

DaWoRequestSettings DaWoRequestSettings::fromIni()
{
    const INIFile& ini = INIFile::instance();
    DaWoRequestSettings s;
    s.query.urlFormat = ini.getStringOr(keys::dawoLiftStateQueryUrl);
    s.query.user = ini.getStringOr(keys::dawoLiftStateQueryUser);
    s.query.password = ini.getStringOr(keys::dawoLiftStateQueryPassword);
    s.verbose = ini.getBoolOr(keys::dawoLiftStateQueryVerbose);
    s.regions = ini.getList(keys::dawoLiftStateRegions);
    s.caFile = ini.getStringOr(keys::dawoLiftStateCaFile);
    s.connectTimeoutMs = ini.getIntClamped(keys::dawoLiftStateConnectTimeoutMs, 1, 3600000);
    s.timeoutMs = ini.getIntClamped(keys::dawoLiftStateTimeoutMs, 1, 3600000);
    s.folder = (std::filesystem::path(getAppDataDirectory()) / "dawo").string();
    return s;
}

std::vector<std::pair<std::string, std::string>> regionAreas(const std::vector<std::string>& entries)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& entry : entries) {
        std::vector<std::string> tokens;
        tokenize(entry, ";", tokens);
        if (tokens.size() < 2)
            continue;
        // "R;a;b" gives (R, a) and (R, b).
        for (std::size_t i = 1; i < tokens.size(); ++i)
            out.emplace_back(tokens[0], tokens[i]);
    }
    return out;
}

DaWoLiftStateRequestThread::DaWoLiftStateRequestThread(DaWoLiftStateTable* table)
    : m_table(table)
{
}

DaWoLiftStateRequestThread::~DaWoLiftStateRequestThread()
{
    // Stopped here because run uses this class's members, m_stop among them, and these are gone by
    // the time the base destructor runs.
    stop();
}

void DaWoLiftStateRequestThread::run()
{
    const std::vector<std::pair<std::string, std::string>> pairs = regionAreas(m_settings.regions);
    if (pairs.empty())
        return;
    LiftStateDownloader downloader(m_settings.query, m_settings.folder);
    downloader.setVerbose(m_settings.verbose);
    downloader.setCaFile(m_settings.caFile);
    downloader.setTimeouts(m_settings.connectTimeoutMs, m_settings.timeoutMs);
    downloader.setCancelFlag(&m_stop);
    // The thread's copy of the credentials is no longer needed.
    m_settings.query = LiftStateQuery();
    for (const auto& [region, area] : pairs) {
        if (m_stop)
            return;
        const std::string path = downloader.download(region, area);
        if (path.empty()) {
            // An empty path ends only this area, and the next one is still tried. A failure that
            // came while the thread was stopping is not reported, since the break-off was asked
            // for.
            if (downloader.lastFailure() && m_failed && !m_stop)
                m_failed(*downloader.lastFailure());
            continue;
        }
        const bool read = m_table->readStates(path, region, area);
        if (m_arrival)
            m_arrival();
        if (!read && m_failed) {
            // The transfer itself brought a file, so the report of an unreadable document is built
            // here from the address last asked.
            FacilityFailure failure;
            failure.kind = ServiceFailure::BadAnswer;
            failure.url = downloader.lastUrl();
            m_failed(failure);
        }
    }
}

DaWoFacilityManager::DaWoFacilityManager()
    : m_thread(std::make_unique<DaWoLiftStateRequestThread>(&m_table))
{
}

DaWoFacilityManager::~DaWoFacilityManager()
{
    // The thread goes before the table it writes.
    m_thread->stop();
    m_thread.reset();
}

void DaWoFacilityManager::start()
{
    if (m_thread->isStarted())
        return;
    start(DaWoRequestSettings::fromIni());
}

void DaWoFacilityManager::start(DaWoRequestSettings settings)
{
    // Checked here too for direct callers: replacing the settings of a started thread would race
    // with run, which reads and clears them without a lock.
    if (m_thread->isStarted())
        return;
    m_thread->setSettings(std::move(settings));
    if (!m_thread->start(true))
        logging::error() << "DaWo lift states: the request thread does not start";
}

FacilityState DaWoFacilityManager::getState(shp::SHPObjectDataPort* port)
{
    return m_table.getState(port);
}

void DaWoFacilityManager::wait()
{
    // Asks for no stop, so it lasts until run has gone through the remaining areas.
    m_thread->join();
}

} // namespace dawo
