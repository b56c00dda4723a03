/*
 * Downloads the availability document of one region and area over HTTPS and stores it as a file
 * whose path it returns, or "" on failure. download checks the names, builds the URL, collects the
 * body in memory, and only after a complete transfer writes it to a temporary file and renames
 * that into place. A cancel flag, polled by the progress callback, can break a transfer off
 * without an error line. The process-wide libcurl set-up and the proxy options also live here and
 * serve the facility state downloader too.
 */
#include "terrain/live/dawo/LiftStateDownloader.h"

#include "config/UserSettingsStore.h"
#include "foundation/Log.h"

#include <boost/format.hpp>

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace dawo {

namespace {

struct Sink {
    std::string body;
    bool overflow = false;
};

std::size_t write(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    // A block that would pass the limit is dropped whole. The flag lets download tell this refusal
    // from other transfer errors.
    if (sink->body.size() + n > LiftStateDownloader::kMaxAnswerBytes) {
        sink->overflow = true;
        return 0; // ends the transfer
    }
    sink->body.append(data, n);
    return n;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* flag = static_cast<const std::atomic<bool>*>(user);
    // A non-zero result makes libcurl abort the transfer. The flag is atomic, so another thread
    // may set it while the transfer runs.
    return flag && flag->load() ? 1 : 0;
}

bool startsWithNoCase(const std::string& line, const char* prefix)
{
    const std::size_t n = std::strlen(prefix);
    return line.size() >= n && strncasecmp(line.c_str(), prefix, n) == 0;
}

// libcurl's verbose lines on standard error, without the authorisation.
int debugOutput(CURL*, curl_infotype type, char* data, std::size_t size, void*)
{
    const char* mark = nullptr;
    switch (type) {
    case CURLINFO_TEXT:
        mark = "* ";
        break;
    case CURLINFO_HEADER_IN:
        mark = "< ";
        break;
    case CURLINFO_HEADER_OUT:
        mark = "> ";
        break;
    default:
        return 0; // bodies and TLS records are not shown
    }
    // One call can carry a whole request header, and the data has no terminating zero. It is
    // therefore copied by size and split into lines, so that an authorisation line in the middle
    // is found and replaced too.
    std::string text(data, size);
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (startsWithNoCase(line, "authorization:"))
            line = "Authorization: (left out)";
        else if (startsWithNoCase(line, "proxy-authorization:"))
            line = "Proxy-Authorization: (left out)";
        if (!line.empty())
            out += mark + line + "\n";
        start = end + 1;
    }
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
    return 0;
}

std::string escaped(CURL* curl, const std::string& text)
{
    // libcurl allocates the result, so curl_free must release it. "Ski Nord" becomes "Ski%20Nord".
    char* e = curl_easy_escape(curl, text.c_str(), int(text.size()));
    std::string out = e ? e : "";
    curl_free(e);
    return out;
}

void wipe(std::string& secret)
{
    // OPENSSL_cleanse is used because a compiler may drop a plain overwrite of memory that is not
    // read again.
    if (!secret.empty())
        OPENSSL_cleanse(&secret[0], secret.size());
    secret.clear();
}

} // namespace

void initialiseCurl()
{
    static std::once_flag once;
    // Both downloaders call this from their constructors, possibly on different threads; call_once
    // makes later callers wait until the set-up is finished.
    std::call_once(once, [] {
        OPENSSL_init_ssl(0, nullptr);
        curl_global_init(CURL_GLOBAL_ALL);
    });
}

void applyCurlProxySettings(CURL* curl)
{
    // Setting CURLOPT_NOPROXY replaces libcurl's own reading of the environment, so the variable
    // is appended by hand to the loopback names. The lower-case name wins, and the search ends
    // there even if its value is empty.
    std::string noProxy = "127.0.0.1,localhost,::1";
    for (const char* name : { "no_proxy", "NO_PROXY" }) {
        if (const char* value = std::getenv(name)) {
            if (*value)
                noProxy += std::string(",") + value;
            break;
        }
    }
    curl_easy_setopt(curl, CURLOPT_NOPROXY, noProxy.c_str());
    ProxySetting proxy;
    if (UserSettingsStore::exists())
        proxy = UserSettingsStore::instance().proxySetting();
    if (proxy.useProxy && UserSettingsStore::usableProxy(proxy)) {
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy.host.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYPORT, long(proxy.port));
        if (proxy.useAuthentication) {
            curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxy.userName.c_str());
            curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
        }
    } else {
        // The empty string switches proxies off explicitly; leaving the option unset would let
        // libcurl take one from environment variables.
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_PROXYPORT, 0L);
    }
}

LiftStateDownloader::LiftStateDownloader(const LiftStateQuery& query, const std::string& folder)
    : m_query(query)
    , m_folder(folder)
{
    initialiseCurl();
    m_curl = curl_easy_init();
    if (!m_curl)
        return;
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &write);
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(m_curl, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    curl_easy_setopt(m_curl, CURLOPT_USERNAME, m_query.user.c_str());
    curl_easy_setopt(m_curl, CURLOPT_PASSWORD, m_query.password.c_str());
    // Sets the lowest version accepted; newer TLS versions remain possible.
    curl_easy_setopt(m_curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 0L);
    // An HTTP status of 400 or above normally ends as a transfer error, so that an error page is
    // not stored as a document.
    curl_easy_setopt(m_curl, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals for its time-outs, which do not suit a program with several
    // threads.
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_DEBUGFUNCTION, &debugOutput);
    applyCurlProxySettings(m_curl);
}

LiftStateDownloader::~LiftStateDownloader()
{
    if (m_curl)
        curl_easy_cleanup(m_curl);
    wipe(m_query.password);
    wipe(m_query.user);
}

void LiftStateDownloader::setVerbose(bool verbose)
{
    m_verbose = verbose;
}

void LiftStateDownloader::setCaFile(const std::string& file)
{
    m_caFile = file;
}

void LiftStateDownloader::setTimeouts(long connectMilliseconds, long totalMilliseconds)
{
    // Each limit is taken on its own: (0, 30000) changes only the total one.
    if (connectMilliseconds > 0)
        m_connectTimeout = connectMilliseconds;
    if (totalMilliseconds > 0)
        m_totalTimeout = totalMilliseconds;
}

bool LiftStateDownloader::isSafeName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // Region and area become part of a file name, so separators and control characters are
    // refused. The unsigned type keeps UTF-8 bytes above 0x7f from comparing as negative, so
    // accented names pass.
    for (const unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

std::string LiftStateDownloader::queryUrl(const std::string& region, const std::string& area, std::string& error) const
{
    try {
        boost::format format(m_query.urlFormat);
        // Both values are escaped before insertion, so that a character such as & cannot change
        // the structure of the query. A format that takes fewer or more than two arguments throws.
        format % (m_curl ? escaped(m_curl, region) : region) % (m_curl ? escaped(m_curl, area) : area);
        return format.str();
    } catch (const boost::io::format_error& e) {
        error = std::string("the query URL format does not take the region and the area (") + e.what() + ")";
        return std::string();
    }
}

std::string LiftStateDownloader::download(const std::string& region, const std::string& area)
{
    auto fail = [&](const std::string& reason) {
        if (m_cancel && m_cancel->load())
            return std::string(); // breaking off at shut-down is no failure
        logging::error() << "DaWo lift states: region '" << region << "', area '" << area << "': " << reason;
        return std::string();
    };
    // Reset first, so that an early exit does not leave the previous download's failure or address
    // behind.
    m_failure.reset();
    m_lastUrl.clear();
    if (!isSafeName(region) || !isSafeName(area))
        return fail("refused: the name would leave the folder " + m_folder);
    if (!m_curl)
        return fail("cannot start a download");
    std::string error;
    const std::string url = queryUrl(region, area, error);
    if (url.empty())
        return fail(error);
    m_lastUrl = url;
    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    if (ec)
        return fail("cannot create the folder " + m_folder + ": " + ec.message());
    const std::filesystem::path file = std::filesystem::path(m_folder) / (region + "_" + area + ".xml");

    Sink sink;
    char message[CURL_ERROR_SIZE] = { 0 };
    curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(m_curl, CURLOPT_CAINFO, m_caFile.empty() ? nullptr : m_caFile.c_str());
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT_MS, m_connectTimeout);
    curl_easy_setopt(m_curl, CURLOPT_TIMEOUT_MS, m_totalTimeout);
    curl_easy_setopt(m_curl, CURLOPT_VERBOSE, m_verbose ? 1L : 0L);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &progress);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, m_cancel);
    // libcurl calls the progress function only when NOPROGRESS is 0, so without a cancel flag it
    // is not polled at all.
    curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, m_cancel ? 0L : 1L);
    const CURLcode code = curl_easy_perform(m_curl);
    // The handle outlives this call, but the error buffer and the sink do not.
    curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, nullptr);
    if (code != CURLE_OK) {
        // A cancelled transfer also returns an error code, but it says nothing about the service
        // and is not recorded as a failure.
        const bool cancelled = m_cancel && m_cancel->load();
        if (!cancelled) {
            FacilityFailure failure;
            failure.url = url;
            if (sink.overflow) {
                failure.kind = ServiceFailure::BadAnswer;
            } else if (code == CURLE_OPERATION_TIMEDOUT) {
                // Before the connection stood, the connect limit ended it.
                curl_off_t connected = 0;
                curl_easy_getinfo(m_curl, CURLINFO_CONNECT_TIME_T, &connected);
                failure.kind = ServiceFailure::TimedOut;
                // With limits of 10000 and 60000 ms, a time-out before the connection stood is
                // reported as 10 seconds, a later one as 60.
                failure.timeoutSeconds = wholeSeconds(connected > 0 ? m_totalTimeout : m_connectTimeout);
            }
            m_failure = failure;
        }
        if (sink.overflow)
            return fail("the answer is larger than " + std::to_string(kMaxAnswerBytes) + " bytes");
        return fail(message[0] ? std::string(message) : std::string(curl_easy_strerror(code)));
    }

    // The temporary file lies in the same folder, so the rename stays within one file system and a
    // reader of the final name does not meet a half-written document.
    const std::filesystem::path part = file.string() + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(sink.body.data(), std::streamsize(sink.body.size()));
        // Closing flushes the buffer; only after it does the stream state show a late write error,
        // such as a full disk.
        out.close();
        if (!out) {
            std::filesystem::remove(part, ec);
            return fail("cannot write " + file.string());
        }
    }
    std::filesystem::rename(part, file, ec);
    if (ec) {
        // A failed rename leaves any earlier document under the final name in place; only the
        // temporary file is removed.
        std::filesystem::remove(part, ec);
        return fail("cannot write " + file.string());
    }
    return file.string();
}

} // namespace dawo
