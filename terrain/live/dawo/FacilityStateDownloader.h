#pragma once
// Downloads the TQ facility-state table of one area into memory:
//
//   dawo::FacilityStateDownloader loader("http://host/states.xml?area=%1%");
//   loader.setTimeout(5000);
//   std::string text;
//   if (loader.download(42, text)) ...   // requested ".../states.xml?area=42"
//
// The URL is the format with the area id (decimal) as its only argument;
// the URL decides between http and https (no other scheme is spoken, and
// redirects are not followed). The peer's certificate is verified as
// libcurl does by default. A transfer has a time limit (connecting and the
// whole transfer) and a size limit; a failed one gives one error line that
// names the area and the reason, never the URL (it may carry a key). A
// transfer the service made fail (refused, broken off, no end within the
// limit, too large an answer) leaves its kind and the address in
// lastFailure(); an answer with an error status is delivered (its body
// fails in the parse) and its status kept in lastStatus().
//
// Belongs to the thread that made it.

#include "terrain/live/dawo/FacilityState.h"

#include <cstddef>
#include <optional>
#include <sstream>
#include <string>

typedef void CURL;

namespace dawo {

class FacilityStateDownloader {
public:
    // Answers above this size end the transfer.
    static constexpr std::size_t kMaxTableBytes = 8u << 20;

    explicit FacilityStateDownloader(const std::string& urlFormat);
    ~FacilityStateDownloader();
    FacilityStateDownloader(const FacilityStateDownloader&) = delete;
    FacilityStateDownloader& operator=(const FacilityStateDownloader&) = delete;

    // Milliseconds for connecting and for the whole transfer; values below
    // 1 keep the limit (5000 after construction).
    void setTimeout(long milliseconds);
    long timeout() const { return m_timeoutMs; }

    // The URL of the area, or "" with the reason when the format does not
    // take exactly the one argument.
    std::string queryUrl(unsigned areaId, std::string& error) const;
    // The table's text into output; true when the transfer succeeded (any
    // HTTP status: an error page fails in the parse).
    bool download(unsigned areaId, std::string& output);
    // The service's failure of the last download, if it was one.
    const std::optional<FacilityFailure>& lastFailure() const { return m_failure; }
    // The HTTP status of the last answer (0 without one).
    long lastStatus() const { return m_status; }

    // The transfer's write function: appends count bytes to the string
    // stream; an element size other than 1, or more than kMaxTableBytes in
    // all, ends the transfer (returns 0).
    static std::size_t writeToStream(char* data, std::size_t size, std::size_t count, void* stream);

private:
    CURL* m_curl = nullptr;
    std::string m_urlFormat;
    long m_timeoutMs = 5000;
    std::optional<FacilityFailure> m_failure;
    long m_status = 0;
};

} // namespace dawo
