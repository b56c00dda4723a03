#pragma once
// The XML library's access to http and https addresses, over libcurl: the
// whole answer is fetched into memory within the configured time limit
// ("SEARCH/DOWNLOAD_TIMEOUT_MS", milliseconds, default 30000) and size
// limit ("SEARCH/DOWNLOAD_MAX_BYTES", default 32 MiB), then handed to the
// parser. A refused protocol, a connection that fails or breaks off, an
// answer with an error status, a download over its time or size: the
// library's net-accessor exception with the reason.
//
// install() puts the accessor in place of the library's own after the
// library was initialised. Downloads may run on any
// thread; the accessor keeps no state between them but the calling
// thread's cancel flag (setCancelFlag): while it is set, a download breaks
// off ("cancelled").

#include <xercesc/util/XMLNetAccessor.hpp>

#include <atomic>
#include <cstddef>
#include <string>

namespace GeoDataImport {

class FeedNetAccessor : public xercesc::XMLNetAccessor {
public:
    const XMLCh* getId() const override;
    xercesc::BinInputStream* makeNew(
        const xercesc::XMLURL& url, const xercesc::XMLNetHTTPInfo* httpInfo = nullptr) override;

    // The XML library reports a failed stream as a fatal parse error, not
    // as an exception: the failure of the calling thread's last download is
    // kept here for the importer, until taken or cleared.
    static bool failurePending();
    static bool takeFailure(std::string& message);
    // The same, and whether the download ended for its time limit.
    static bool takeFailure(std::string& message, bool& timedOut);
    // The time limit of a download in whole seconds (at least 1).
    static int timeoutSeconds();
    static void clearFailure();

    // The body of a GET of the URL; false with the reason in error.
    static bool fetch(const std::string& url, std::string& body, std::string& error);

    // The flag that cancels the calling thread's downloads (null: none).
    // The flag must outlive the downloads of that thread.
    static void setCancelFlag(const std::atomic<bool>* flag);

    // Puts the accessor in place unless it is there; the library must be
    // initialised and the caller holds RssImporter's start-up lock.
    static void install();
};

} // namespace GeoDataImport
