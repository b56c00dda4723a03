#pragma once
// Downloads the DaWo availability document of one region and area over
// HTTPS with basic authentication into "<folder>/<region>_<area>.xml".
//
//   dawo::LiftStateDownloader loader({ "https://host/avail/%1%/%2%.xml", user, password }, folder);
//   loader.setCaFile("/etc/dawo/ca.pem");           // else the system's store
//   std::string file = loader.download("north", "a1");  // "" when it failed
//
// The peer's certificate and host name are verified (TLS 1.2 or later),
// only https is spoken and redirects are not followed, so the credentials
// reach no other peer. A transfer has a connect and a total time limit and
// a size limit; a failed transfer, an HTTP error status or a region or area
// that would leave the folder gives one error line (never the credentials)
// and writes no file: the answer goes to a temporary file that is renamed
// only when the transfer succeeded. The verbose output (standard error)
// leaves out the authorisation headers.
//
// A download that the service made fail (refused, broken off, an error
// status, no end within the time limit, too large an answer) leaves its
// kind and address in lastFailure(); one that failed here (a name, the
// format, the folder) or was broken off leaves none.
//
// Belongs to the thread that made it.

#include "terrain/live/dawo/FacilityState.h"

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

typedef void CURL;

namespace dawo {

struct LiftStateQuery {
    // Format of the query URL: "%1%" is the region, "%2%" the area.
    std::string urlFormat;
    std::string user;
    std::string password;
};

class LiftStateDownloader {
public:
    static constexpr std::size_t kMaxAnswerBytes = 16u << 20;

    LiftStateDownloader(const LiftStateQuery& query, const std::string& folder);
    ~LiftStateDownloader();
    LiftStateDownloader(const LiftStateDownloader&) = delete;
    LiftStateDownloader& operator=(const LiftStateDownloader&) = delete;

    void setVerbose(bool verbose);
    // A file of trusted certificates (PEM) in place of the system's store;
    // empty: the system's store.
    void setCaFile(const std::string& file);
    // Milliseconds; values below 1 keep the current limit.
    void setTimeouts(long connectMilliseconds, long totalMilliseconds);
    // While the flag is set, a transfer breaks off (the flag outlives it).
    void setCancelFlag(const std::atomic<bool>* flag) { m_cancel = flag; }

    // The path of the written document, or "" when nothing was written.
    std::string download(const std::string& region, const std::string& area);

    // The service's failure of the last download, if it was one.
    const std::optional<FacilityFailure>& lastFailure() const { return m_failure; }
    // The URL the last download asked for ("" before the first).
    const std::string& lastUrl() const { return m_lastUrl; }

    // The URL of region and area ("" with the reason when the format does
    // not take exactly the two).
    std::string queryUrl(const std::string& region, const std::string& area, std::string& error) const;
    // Names that stay inside the folder as part of a file name: not empty,
    // no path separator, no NUL, no control character.
    static bool isSafeName(const std::string& name);

private:
    LiftStateQuery m_query;
    std::string m_folder;
    CURL* m_curl = nullptr;
    bool m_verbose = false;
    std::string m_caFile;
    long m_connectTimeout = 10000;
    long m_totalTimeout = 60000;
    const std::atomic<bool>* m_cancel = nullptr;
    std::optional<FacilityFailure> m_failure;
    std::string m_lastUrl;
};

// Initialises the TLS library and libcurl (all features) once per process;
// safe to call from any thread.
void initialiseCurl();

// Applies the user's proxy setting to a transfer: its host and port (and
// credentials) when the user enabled one, else no proxy. The machine's own
// addresses are never asked through a proxy.
void applyCurlProxySettings(CURL* curl);

} // namespace dawo
