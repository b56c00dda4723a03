#pragma once
// The Quarnel facility-state provider: the states of lifts, slopes and
// further structures from the operator's public page of opened facilities,
// downloaded once into "status.html" of the per-user data folder and
// scraped from six tables, in this order, each looked for after the
// previous one:
//
//   <table class="lifts">      rows of Lift    (name cells "liftname")
//   <table class="slopes">     rows of Slope   (name cells "slopename"), twice
//   <table class="structure">  rows of Lift    (name cells "structurename"), three times
//
// A table that is missing ends the scan. Each row is a status cell
// <td class="status"> whose image source holds "open" or "closed" (any case)
// followed by the name cell. Names are taken as they stand in the cell
// (Latin-1), and the name table of the settings maps them to the path names
// of the objects ("/" before each group level and before the name).
//
// Settings:
//   FS/QUARNEL_USE_HTML_SOURCE      creates the provider
//   FACILITY_STATE_URL              the page (http or https)
//   FACILITY_STATE_URL_CODEC        the page's text codec ("utf-8")
//   FACILITY_HTML_NAME_0, _1, ...   names as the page shows them; one
//                                   enclosed in double quotes loses them
//   FACILITY_ITEM_PATH_0, _1, ...   for the name of the same index: path
//                                   names of objects, separated by ";"
//   FS/QUARNEL_MAX_PAGE_BYTES       larger pages are refused unread (4 MiB)
//
//   FS/QUARNEL_TIMEOUT_MS           the download counts as unanswered after
//                                   this long without data (milliseconds;
//                                   0: NETWORK/HTTP_TRANSFER_TIMEOUT)
//
// A page that does not arrive, is larger than the limit or does not decode
// in its codec gives one log line and no states; one without the table of
// lifts, or cut before its end (it opens <html> but does not close it),
// gives one log line and the states read before the fault. Each of these
// is told to the failure report as well. Scraping looks for each
// mark at most once per position, so its time grows with the page's size
// only.
//
// GUI thread only: the downloader reports its end through the event loop.

#include "terrain/live/dawo/FacilityState.h"

#include <QElapsedTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class HttpDownloader;
class HttpDownloaderQt;
class QByteArray;
class QString;

namespace dawo {

// Facility name (Latin-1) -> its state, as the page shows them.
using StatusPageStates = std::map<std::string, FacilityState>;

// Scrapes the decoded page text.
StatusPageStates parseStatusText(const QString& text);
// Reads the file in the codec of FACILITY_STATE_URL_CODEC and scrapes it;
// a file that does not open gives no states. error (when given) receives
// the reason a file was refused (too large, not in the codec, an unknown
// codec); then the result is empty.
// fault (when given) receives what is wrong with a page that decodes but
// is no whole status page (statusPageFault).
StatusPageStates parseStatusPage(
    const std::string& fileName, std::string* error = nullptr, std::string* fault = nullptr);
// "" for a page that holds the table of lifts and, when it opens <html>,
// closes it; else the reason.
std::string statusPageFault(const QString& text);
// The page's bytes decoded in the named codec and scraped; bytes that do
// not decode in it, or a codec that is unknown, give no states and the
// reason in error.
StatusPageStates decodeStatusPage(const QByteArray& bytes, const std::string& codecName, std::string* error = nullptr);

class QuarnelFacilityManager : public FacilityManager {
public:
    QuarnelFacilityManager();
    ~QuarnelFacilityManager() override;

    // Fills the name table and starts the download; returns at once.
    void start() override;
    FacilityState getState(shp::SHPObjectDataPort* port) override;

    // The downloader's finished call.
    void downloadFinished(bool success, std::string localFile, std::string url);
    // Reads the states of a downloaded page (nothing without success).
    void applyStatusPage(bool success, const std::string& fileName);

    // Called on the GUI thread whenever a page was read; set before start().
    void setArrival(std::function<void()> arrival) { m_arrival = std::move(arrival); }
    // Called on the GUI thread when the page did not arrive (refused, an
    // error status, nothing within FS/QUARNEL_TIMEOUT_MS) or is no status
    // page (too large, not in its codec, junk, cut short); set before
    // start().
    void setFailureReport(FailureReport report) { m_failed = std::move(report); }

    HttpDownloader& downloader();
    const std::map<std::string, std::string>& nameTable() const { return m_names; }
    const std::map<std::wstring, FacilityState>& states() const { return m_states; }
    bool finished() const { return m_finished; }

private:
    void progress(int received, int total);
    void fail(ServiceFailure kind);

    std::unique_ptr<HttpDownloaderQt> m_downloader;
    std::map<std::string, std::string> m_names;
    std::map<std::wstring, FacilityState> m_states;
    std::function<void()> m_arrival;
    FailureReport m_failed;
    std::string m_url;
    // Since the request went out or last received bytes.
    QElapsedTimer m_quiet;
    std::int64_t m_maximumPageBytes;
    bool m_tooLarge = false;
    bool m_finished = false;
};

} // namespace dawo
