/*
 * Fetches one area's state table over HTTP or HTTPS into a string. The constructor sets the
 * options that stay the same on a reused libcurl handle; each download builds the URL, points the
 * handle at a local stream and error buffer, runs the transfer and detaches them again. The body
 * arrives through writeToStream, and its refusal comes back as a write error that download reports
 * as an oversized answer. The outcome of the last download stays readable until the next one
 * resets it.
 */
#include "terrain/live/dawo/FacilityStateDownloader.h"

#include "foundation/Log.h"
#include "terrain/live/dawo/LiftStateDownloader.h"

#include <boost/format.hpp>

#include <curl/curl.h>

namespace dawo {

FacilityStateDownloader::FacilityStateDownloader(const std::string& urlFormat)
    : m_urlFormat(urlFormat)
{
    initialiseCurl();
    m_curl = curl_easy_init();
    // Without a handle the object still exists; download then fails before touching libcurl.
    if (!m_curl)
        return;
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &FacilityStateDownloader::writeToStream);
    curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    applyCurlProxySettings(m_curl);
}

FacilityStateDownloader::~FacilityStateDownloader()
{
    if (m_curl)
        curl_easy_cleanup(m_curl);
}

void FacilityStateDownloader::setTimeout(long milliseconds)
{
    // libcurl takes 0 as no limit for the whole transfer, so it must not get through.
    if (milliseconds > 0)
        m_timeoutMs = milliseconds;
}

std::string FacilityStateDownloader::queryUrl(unsigned areaId, std::string& error) const
{
    try {
        // The constructor parses the format and may throw too, so it stands inside the try. A
        // literal percent sign must be doubled: "%%20" yields "%20".
        boost::format format(m_urlFormat);
        format % areaId;
        return format.str();
    } catch (const boost::io::format_error& e) {
        error = std::string("the URL format does not take the area id alone (") + e.what() + ")";
        return std::string();
    }
}

std::size_t FacilityStateDownloader::writeToStream(char* data, std::size_t size, std::size_t count, void* stream)
{
    if (size != 1)
        return 0;
    auto* out = static_cast<std::ostringstream*>(stream);
    const std::streampos written = out->tellp();
    // The sum is checked before writing: with 8388600 bytes stored, 8 more are taken and 9 are
    // refused. Returning less than count makes libcurl stop with CURLE_WRITE_ERROR.
    if (written < 0 || std::size_t(written) + count > kMaxTableBytes)
        return 0;
    out->write(data, std::streamsize(count));
    return out->good() ? count : 0;
}

bool FacilityStateDownloader::download(unsigned areaId, std::string& output)
{
    auto fail = [&](const std::string& reason) {
        logging::error() << "TQ facility states: the table of area " << areaId << " was not downloaded: " << reason;
        return false;
    };
    output.clear();
    m_failure.reset();
    m_status = 0;
    if (!m_curl)
        return fail("cannot start a download");
    std::string error;
    const std::string url = queryUrl(areaId, error);
    if (url.empty())
        return fail(error.empty() ? std::string("the URL is empty") : error);

    std::ostringstream stream;
    char message[CURL_ERROR_SIZE] = { 0 };
    curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &stream);
    curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT_MS, m_timeoutMs);
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT_MS, m_timeoutMs);
    const CURLcode code = curl_easy_perform(m_curl);
    // The buffer and the stream are locals while the handle lives on, so it must not keep pointers
    // to them.
    curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &m_status);
    if (code != CURLE_OK) {
        // The kind starts as Unreachable and stays so for every code not singled out below.
        // Earlier exits, such as a bad URL format, leave no failure, as the service was never
        // asked.
        FacilityFailure failure;
        failure.url = url;
        if (code == CURLE_WRITE_ERROR) {
            failure.kind = ServiceFailure::BadAnswer;
        } else if (code == CURLE_OPERATION_TIMEDOUT) {
            failure.kind = ServiceFailure::TimedOut;
            failure.timeoutSeconds = wholeSeconds(m_timeoutMs);
        }
        m_failure = failure;
        if (code == CURLE_WRITE_ERROR)
            return fail("the answer is larger than " + std::to_string(kMaxTableBytes) + " bytes");
        if (code == CURLE_OPERATION_TIMEDOUT)
            return fail("no answer within " + std::to_string(m_timeoutMs) + " ms");
        return fail(message[0] ? std::string(message) : std::string(curl_easy_strerror(code)));
    }
    output = stream.str();
    return true;
}

} // namespace dawo
