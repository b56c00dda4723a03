/*
 * Lets Xerces load http and https documents through libcurl, with limits on time and size and with
 * cancellation. install() puts the accessor into the library; Xerces then calls makeNew() for a
 * network address, which downloads the whole body with fetch() and returns it as a memory stream.
 * The reason for a failure is recorded per thread before the exception is thrown, so the thread
 * that parsed can collect it afterwards with takeFailure(). The cancel flag is per thread as well
 * and must be set on the thread that does the loading.
 */
#include "terrain/search/FeedNetAccessor.h"

#include "config/INIFile.h"
#include "terrain/search/SearchKeys.h"
#include "terrain/search/XercesText.h"

#include <xercesc/util/BinMemInputStream.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLExceptMsgs.hpp>

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace GeoDataImport {

namespace {

struct Sink {
    std::string* body;
    std::size_t limit;
    bool overflow = false;
};

// A block is taken whole or not at all: with a limit of 1000 and 900 bytes stored, a block of 200
// is refused and the body stays at 900. The overflow mark lets fetch() tell this from other write
// errors.
std::size_t write(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    if (sink->body->size() + n > sink->limit) {
        sink->overflow = true;
        return 0; // ends the transfer
    }
    sink->body->append(data, n);
    return n;
}

// The configured proxy exceptions, with the loopback addresses added: the
// services of this machine are never asked through a proxy.
std::string noProxyList()
{
    std::string list = "127.0.0.1,localhost,::1";
    for (const char* name : { "no_proxy", "NO_PROXY" }) {
        // The list handed to curl replaces its own reading of these variables, so their content
        // has to be merged in here.
        if (const char* value = std::getenv(name)) {
            if (*value)
                list += std::string(",") + value;
            // The first variable that is set wins, even if it is empty; the two are never
            // combined.
            break;
        }
    }
    return list;
}

const XMLCh kId[] = u"FeedNetAccessor";

struct Failure {
    bool pending = false;
    bool timedOut = false;
    std::string message;
};

// Whether the calling thread's last fetch ended for its time limit.
bool& lastFetchTimedOut()
{
    thread_local bool timedOut = false;
    return timedOut;
}

// Only a pointer is kept, so the flag must outlive the thread's downloads or be reset to null
// before it goes away.
const std::atomic<bool>*& threadCancelFlag()
{
    thread_local const std::atomic<bool>* flag = nullptr;
    return flag;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* flag = static_cast<const std::atomic<bool>*>(user);
    return flag && flag->load() ? 1 : 0; // non-zero ends the transfer
}

Failure& threadFailure()
{
    thread_local Failure failure;
    return failure;
}

} // namespace

void FeedNetAccessor::setCancelFlag(const std::atomic<bool>* flag)
{
    threadCancelFlag() = flag;
}

bool FeedNetAccessor::failurePending()
{
    return threadFailure().pending;
}

bool FeedNetAccessor::takeFailure(std::string& message)
{
    bool timedOut = false;
    return takeFailure(message, timedOut);
}

bool FeedNetAccessor::takeFailure(std::string& message, bool& timedOut)
{
    Failure& failure = threadFailure();
    // Without a pending failure the output arguments are left as they were. Taking a failure
    // clears it, so a second call returns false.
    if (!failure.pending)
        return false;
    message = failure.message;
    timedOut = failure.timedOut;
    clearFailure();
    return true;
}

void FeedNetAccessor::clearFailure()
{
    threadFailure().pending = false;
    threadFailure().timedOut = false;
    threadFailure().message.clear();
}

int FeedNetAccessor::timeoutSeconds()
{
    const int timeout = INIFile::instance().getIntClamped(keys::searchDownloadTimeoutMs, 1, 3600000);
    // Rounds up to whole seconds: 1 ms gives 1 and 1500 ms gives 2, so the reported limit is never
    // shorter than the real one.
    return std::max(1, (timeout + 999) / 1000);
}

const XMLCh* FeedNetAccessor::getId() const
{
    return kId;
}

// Appends to body without clearing it first, and existing content counts towards the size limit.
// After a failure body may hold part of the answer; error is set only on failure.
bool FeedNetAccessor::fetch(const std::string& url, std::string& body, std::string& error)
{
    const INIFile& ini = INIFile::instance();
    const long timeout = ini.getIntClamped(keys::searchDownloadTimeoutMs, 1, 3600000);
    const long maxBytes = ini.getIntClamped(keys::searchDownloadMaxBytes, 1, 1 << 30);

    CURL* curl = curl_easy_init();
    if (!curl) {
        error = "cannot start a download";
        return false;
    }
    char message[CURL_ERROR_SIZE] = { 0 };
    Sink sink { &body, std::size_t(maxBytes) };
    const std::string noProxy = noProxyList();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are limited to the same two schemes, so a server cannot lead the download to a
    // file address.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout);
    // Keeps curl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Turns HTTP statuses from 400 up into failures; otherwise the server's error page would be
    // parsed as the document.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, noProxy.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    const std::atomic<bool>* cancel = threadCancelFlag();
    if (cancel) {
        // A cancellation that is already set ends the call before any connection is made.
        if (cancel->load()) {
            curl_easy_cleanup(curl);
            error = "cancelled";
            return false;
        }
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, cancel);
        // Curl calls the progress function only when this option is switched off.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    lastFetchTimedOut() = result == CURLE_OPERATION_TIMEDOUT;
    if (result == CURLE_OK)
        return true;
    if (result == CURLE_ABORTED_BY_CALLBACK)
        error = "cancelled";
    else if (sink.overflow)
        error = "answer larger than " + std::to_string(maxBytes) + " bytes";
    else
        error = message[0] ? message : curl_easy_strerror(result);
    if (result == CURLE_OPERATION_TIMEDOUT)
        error += " (time limit " + std::to_string(timeout) + " ms)";
    return false;
}

xercesc::BinInputStream* FeedNetAccessor::makeNew(const xercesc::XMLURL& url, const xercesc::XMLNetHTTPInfo* httpInfo)
{
    const std::string address = toUtf8(url.getURLText());
    if (httpInfo && httpInfo->fHTTPMethod != xercesc::XMLNetHTTPInfo::GET) {
        // Recorded before the throw, because the macro leaves the function.
        threadFailure().pending = true;
        threadFailure().message = "only GET is used: " + address;
        const XercesString text("only GET is used: " + address);
        ThrowXML1(xercesc::NetAccessorException, xercesc::XMLExcepts::NetAcc_InternalError, text.get());
    }
    std::string body, error;
    if (!fetch(address, body, error)) {
        threadFailure().pending = true;
        threadFailure().timedOut = lastFetchTimedOut();
        threadFailure().message = error + ": " + address;
        const XercesString text(error + ": " + address);
        ThrowXML1(xercesc::NetAccessorException, xercesc::XMLExcepts::NetAcc_InternalError, text.get());
    }
    // The stream must copy the bytes, since body is destroyed on return. The caller owns the
    // stream.
    return new xercesc::BinMemInputStream(
        reinterpret_cast<const XMLByte*>(body.data()), body.size(), xercesc::BinMemInputStream::BufOpt_Copy);
}

void FeedNetAccessor::install()
{
    static std::once_flag curlStarted;
    // Curl's global start belongs once to the process, however often install() runs.
    std::call_once(curlStarted, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // A library that was shut down and started again has its own again.
    if (!dynamic_cast<FeedNetAccessor*>(xercesc::XMLPlatformUtils::fgNetAccessor)) {
        // The library owns the accessor in this pointer, so the old one is deleted before it is
        // replaced. Call this after Xerces has been initialised; a repeated call keeps an accessor
        // of this class.
        delete xercesc::XMLPlatformUtils::fgNetAccessor;
        xercesc::XMLPlatformUtils::fgNetAccessor = new FeedNetAccessor;
    }
}

} // namespace GeoDataImport
