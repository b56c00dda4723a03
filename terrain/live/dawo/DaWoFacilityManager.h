#pragma once
// The DaWo lift-state provider: a request thread, started once, downloads
// the availability document of every configured region and area and parses
// it into the state table, which answers the state queries.
//
// Settings (read on the GUI thread when the manager starts):
//   DAWO/LIFTSTATE_QUERY_URL             URL format, "%1%" region, "%2%" area
//   DAWO/LIFTSTATE_QUERY_URL_USER        user name of the basic authentication
//   DAWO/LIFTSTATE_QUERY_URL_PASSWORD    its password (never logged)
//   DAWO/LIFTSTATE_QUERY_VERBOSE         libcurl's verbose lines on standard error
//   DAWO/LIFTSTATE_REGIONS_0, _1, ...    "region;area;area..."
//   DAWO/LIFTSTATE_CA_FILE               trusted certificates (PEM); empty: the system's
//   DAWO/LIFTSTATE_CONNECT_TIMEOUT_MS    connect limit (10000)
//   DAWO/LIFTSTATE_TIMEOUT_MS            limit of one transfer (60000)
// The documents go to the folder "dawo" of the per-user data folder as
// "<region>_<area>.xml".
//
// Threads: start() and getState() on the GUI thread; the request thread
// writes only the table (under its mutex) and calls the arrival and failure
// functions. The destructor asks a running
// transfer to break off and joins the thread.

#include "foundation/Thread.h"
#include "terrain/live/dawo/DaWoLiftStateTable.h"
#include "terrain/live/dawo/FacilityState.h"
#include "terrain/live/dawo/LiftStateDownloader.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dawo {

// What one run of the request thread does.
struct DaWoRequestSettings {
    LiftStateQuery query;
    bool verbose = false;
    std::vector<std::string> regions;
    std::string folder;
    std::string caFile;
    long connectTimeoutMs = 10000;
    long timeoutMs = 60000;

    // From the global INI store; the folder is "dawo" in the per-user data
    // folder.
    static DaWoRequestSettings fromIni();
};

// The (region, area) pairs of the region entries in order: each entry split
// at ";" into its non-empty pieces, the first the region, the others its
// areas; entries of fewer than two pieces give none.
std::vector<std::pair<std::string, std::string>> regionAreas(const std::vector<std::string>& entries);

class DaWoLiftStateRequestThread : public Thread {
public:
    explicit DaWoLiftStateRequestThread(DaWoLiftStateTable* table);
    ~DaWoLiftStateRequestThread() override;

    void setSettings(DaWoRequestSettings settings) { m_settings = std::move(settings); }
    // Called on the request thread after each document was read.
    void setArrival(std::function<void()> arrival) { m_arrival = std::move(arrival); }
    // Called on the request thread for each area whose request the service
    // made fail or whose answer is no availability document.
    void setFailureReport(FailureReport report) { m_failed = std::move(report); }
    void requestStop() override { m_stop = true; }

protected:
    void run() override;

private:
    DaWoLiftStateTable* m_table;
    DaWoRequestSettings m_settings;
    std::function<void()> m_arrival;
    FailureReport m_failed;
    std::atomic<bool> m_stop { false };
};

class DaWoFacilityManager : public FacilityManager {
public:
    DaWoFacilityManager();
    ~DaWoFacilityManager() override;

    // Starts the request thread (below normal priority) with the settings of
    // the global INI store; once.
    void start() override;
    // Starts it with the given settings (tests); once.
    void start(DaWoRequestSettings settings);
    FacilityState getState(shp::SHPObjectDataPort* port) override;

    // Called on the request thread whenever a document has been read into
    // the table; the owner passes it on to the GUI thread (states that
    // arrive after the objects were shown are applied then). Set before
    // start().
    void setArrival(std::function<void()> arrival) { m_thread->setArrival(std::move(arrival)); }
    // Called on the request thread for each area whose request failed (the
    // service refused, broke off, answered an error status, nothing within
    // DAWO/LIFTSTATE_TIMEOUT_MS) or whose answer is no availability document
    // (junk, a document cut short); the states read before stay. The owner
    // passes it on to the GUI thread. Set before start().
    void setFailureReport(FailureReport report) { m_thread->setFailureReport(std::move(report)); }

    DaWoLiftStateTable& table() { return m_table; }
    // Waits until the request thread has ended (tests).
    void wait();

private:
    DaWoLiftStateTable m_table;
    std::unique_ptr<DaWoLiftStateRequestThread> m_thread;
};

} // namespace dawo
