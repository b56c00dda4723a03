/*
 * Sends session reports as HTTP GET requests from a worker thread. The send methods hand their
 * values to report, which looks up the base address, has buildQuery append the values and queues
 * the result. enqueue stores the proxy and time-outs in the job and starts the worker with the
 * first one. run takes the jobs in order and passes each to transmit, which httpGet also calls
 * directly on its caller's thread. One mutex guards the shared queue state and is released while a
 * request is on its way.
 */
#include "terrain/base/SessionLogging.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "config/ProxySetting.h"
#include "config/UserSettingsStore.h"
#include "foundation/Log.h"

#include <QCoreApplication>
#include <QThread>
#include <QUrl>

#include <curl/curl.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

namespace {

using ini_parameters::IniParameter;

const IniParameter<std::string> checkResultUrlKey("SESSION_LOGGING/CHECK_RESULT_URL", "");
const IniParameter<std::string> statisticsUrlKey("SESSION_LOGGING/STATISTICS_URL", "");
const IniParameter<std::string> succStartUrlKey("SESSION_LOGGING/SUCC_START_URL", "");
const IniParameter<int> reportConnectTimeoutKey("SESSION_LOGGING/CONNECT_TIMEOUT", 10);
const IniParameter<int> reportSendTimeoutKey("SESSION_LOGGING/SEND_TIMEOUT", 10);

// Made during static initialisation, as the first report may come before
// main's set-up is over.
SessionLogging& sessionLoggingAtStart = SessionLogging::instance();

std::uint32_t makeSessionId()
{
    const std::time_t now = std::time(nullptr);
    std::srand(static_cast<unsigned>(now));
    // The shift leaves the low 10 bits of the time part zero and the cast drops what exceeds 32
    // bits: a time of 1000 gives 1024000 before the random number is mixed in.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now) << 10) ^ static_cast<std::uint32_t>(std::rand());
}

std::string reportDecimal(std::uint32_t value)
{
    return std::to_string(value);
}

// A positive number of seconds from a setting (a broken value gives the
// default's meaning, 10 s).
long reportSeconds(const IniParameter<int>& key)
{
    try {
        const int value = key.get();
        // Zero must not pass through: libcurl takes a connect time-out of 0 as its own long
        // default, and a send deadline of 0 s would be over at the first wait.
        return value > 0 ? value : 10;
    } catch (const std::exception&) {
        return 10;
    }
}

bool initialiseReportCurl()
{
    // The static runs the initialisation once, even when the worker and a caller of httpGet arrive
    // together, and keeps the result: after a failure each later request is given up here.
    static const CURLcode code = curl_global_init(CURL_GLOBAL_NOTHING);
    if (code != CURLE_OK) {
        logging::error() << "SessionLogging: libcurl cannot start: " << curl_easy_strerror(code);
        return false;
    }
    return true;
}

} // namespace

// Shared by the reporting threads and the worker. The mutex guards jobs, busy, lastProxy and
// worker.
struct SessionLogging::Queue {
    // Carries its own proxy and time-outs, so the worker reads no settings, and a changed setting
    // affects only jobs queued afterwards.
    struct Job {
        std::string address;
        ProxySetting proxy;
        long connectSeconds;
        long sendSeconds;
    };
    std::mutex mutex;
    // wake tells the worker of a new job; idle tells waitUntilIdle that the last one is done.
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Job> jobs;
    // True from taking a job off the queue until transmit has returned. Without it an empty queue
    // would look idle while the last request is still going out.
    bool busy = false;
    // The user's proxy as last read on the GUI thread.
    ProxySetting lastProxy;
    // Null until the first job is queued, so a session that reports nothing starts no thread.
    std::unique_ptr<std::thread> worker;

    ProxySetting currentProxy();
};

SessionLogging& SessionLogging::instance()
{
    // The worker's loop has no end and uses this object, so it must stay alive as long as the
    // process.
    static SessionLogging* logging = new SessionLogging;
    return *logging;
}

SessionLogging::SessionLogging()
    : m_sessionId(makeSessionId())
    , m_queue(std::make_unique<Queue>())
{
    (void)sessionLoggingAtStart;
}

std::string SessionLogging::buildQuery(const std::string& base, const std::map<std::string, std::string>& items)
{
    std::string text = base;
    bool first = true;
    for (const auto& item : items) {
        // Base B with ver = 2 and id = 7 gives "B?id=7&ver=2", as the map yields its keys sorted.
        // Without items the base gets no "?".
        text += first ? "?" : "&";
        first = false;
        text += item.first;
        text += "=";
        text += item.second;
    }
    const QUrl url(QString::fromUtf8(text.data(), int(text.size())));
    const QByteArray encoded = url.toEncoded();
    return std::string(encoded.constData(), std::size_t(encoded.size()));
}

std::string SessionLogging::requestText(const std::string& address, bool throughProxy)
{
    const QUrl url(QString::fromUtf8(address.data(), int(address.size())));
    const std::size_t mark = address.find('?');
    // An address without a query still gets a bare "?": the path "/log" goes out as "/log?".
    const std::string query = mark == std::string::npos ? std::string("?") : address.substr(mark);
    std::string path = url.path(QUrl::FullyEncoded).toStdString();
    if (path.empty())
        path = "/"; // an address of a host alone asks for its root
    std::string target = path + query;
    // The proxy form puts scheme, host and port in front of the path. Path and query are cleared
    // from the copy because target already holds them.
    if (throughProxy) {
        QUrl origin = url;
        origin.setPath(QString());
        origin.setQuery(QString());
        origin.setFragment(QString());
        origin.setUserInfo(QString());
        target = origin.toString(QUrl::FullyEncoded | QUrl::StripTrailingSlash).toStdString() + target;
    }
    // The empty line at the end closes the header block; without it the server would wait for more
    // headers.
    return "GET " + target + " HTTP/1.1\r\nHost: " + url.host(QUrl::FullyEncoded).toStdString()
        + "\r\nAccept: */*\r\n\r\n";
}

bool SessionLogging::httpGet(const std::string& address)
{
    return httpGet(address, ProxySetting());
}

bool SessionLogging::httpGet(const std::string& address, const ProxySetting& proxy)
{
    return transmit(address, proxy, reportSeconds(reportConnectTimeoutKey), reportSeconds(reportSendTimeoutKey));
}

// Lets libcurl open the connection only and writes the request bytes itself. True means that the
// connection took all of them; an error status in the server's answer does not show here.
bool SessionLogging::transmit(
    const std::string& address, const ProxySetting& proxy, long connectSeconds, long sendSeconds)
{
    if (!initialiseReportCurl())
        return false;
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;
    const QUrl url(QString::fromUtf8(address.data(), int(address.size())));
    // A proxy that is switched on but has no host counts as none.
    const bool throughProxy = proxy.useProxy && !proxy.host.empty();
    const std::string request = requestText(address, throughProxy);
    // A port in the address wins; otherwise https in any letter case gives 443 and everything else
    // 80.
    const long port = url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);

    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_PORT, port);
    // Keeps libcurl from using signals for its time-outs, which would be unsound in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectSeconds);
    if (throughProxy) {
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy.host.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYPORT, long(proxy.port));
    } else {
        // The direct connection is direct, whatever the environment names.
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    }
    // Makes curl_easy_perform return once the connection stands; the handle keeps it open for
    // curl_easy_send.
    curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    CURLcode code = curl_easy_perform(curl);
    bool sent = false;
    if (code == CURLE_OK) {
        curl_socket_t socket = CURL_SOCKET_BAD;
        curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket);
        // Counts from the finished connection and covers the request as a whole, not each piece of
        // it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(sendSeconds);
        std::size_t done = 0;
        while (done < request.size()) {
            std::size_t n = 0;
            // May accept only a part: when 100 of 300 bytes are taken, the next round starts at
            // offset 100 with 200 left.
            code = curl_easy_send(curl, request.data() + done, request.size() - done, &n);
            if (code == CURLE_OK) {
                done += n;
                continue;
            }
            // CURLE_AGAIN only means that the socket takes nothing at the moment; other errors end
            // the attempt.
            if (code != CURLE_AGAIN || socket == CURL_SOCKET_BAD)
                break;
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                code = CURLE_OPERATION_TIMEDOUT;
                break;
            }
            // Sleeps until the socket can take more instead of spinning. The result of poll is not
            // needed: the next send either moves on or gives CURLE_AGAIN again, and the deadline
            // check then ends the loop.
            pollfd wait { socket, POLLOUT, 0 };
            ::poll(&wait, 1, int(left.count()));
        }
        sent = done == request.size();
    }
    if (!sent)
        logging::warning(logging::Normal)
            << "Unexpected error while requesting: " << address << " : " << curl_easy_strerror(code);
    curl_easy_cleanup(curl);
    return sent;
}

ProxySetting SessionLogging::Queue::currentProxy()
{
    // The user's settings belong to the GUI thread; a report from another
    // thread takes the proxy last read there.
    const bool guiThread
        = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    std::lock_guard<std::mutex> lock(mutex);
    if (guiThread && UserSettingsStore::exists())
        lastProxy = UserSettingsStore::instance().proxySetting();
    return lastProxy;
}

void SessionLogging::report(const std::string& addressKey, const std::map<std::string, std::string>& items)
{
    const std::string base = INIFile::instance().getStringOr(addressKey, "");
    if (base.empty())
        return;
    enqueue(buildQuery(base, items));
}

void SessionLogging::enqueue(std::string address)
{
    // Must come before the lock below: currentProxy locks the same mutex, which one thread cannot
    // lock twice.
    const ProxySetting proxy = m_queue->currentProxy();
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    // The job being sent has already left the deque, so it does not count towards the limit.
    if (m_queue->jobs.size() >= kQueueLimit) {
        logging::warning(logging::Normal)
            << "SessionLogging: " << m_queue->jobs.size() << " reports wait already, dropped: " << address;
        return;
    }
    m_queue->jobs.push_back(Queue::Job {
        std::move(address), proxy, reportSeconds(reportConnectTimeoutKey), reportSeconds(reportSendTimeoutKey) });
    // Done under the lock, so that two first reports at the same time cannot start two workers.
    // The new thread waits for the mutex until this method returns.
    if (!m_queue->worker)
        m_queue->worker = std::make_unique<std::thread>([this] { run(); });
    m_queue->wake.notify_one();
}

void SessionLogging::run()
{
    Queue& queue = *m_queue;
    std::unique_lock<std::mutex> lock(queue.mutex);
    for (;;) {
        // The condition is checked before waiting too, so a job queued before the worker got here
        // is not missed, and a wake-up without a job does no harm.
        queue.wake.wait(lock, [&queue] { return !queue.jobs.empty(); });
        Queue::Job job = std::move(queue.jobs.front());
        queue.jobs.pop_front();
        queue.busy = true;
        // Callers can go on queuing during a slow transfer, as the job has been moved out and the
        // worker needs no shared state until it locks again.
        lock.unlock();
        transmit(job.address, job.proxy, job.connectSeconds, job.sendSeconds);
        lock.lock();
        queue.busy = false;
        if (queue.jobs.empty())
            queue.idle.notify_all();
    }
}

bool SessionLogging::waitUntilIdle(int timeoutMs)
{
    Queue& queue = *m_queue;
    std::unique_lock<std::mutex> lock(queue.mutex);
    // The condition is checked first, so the answer is true at once when nothing was ever queued.
    // Reports that arrive during the wait are waited for as well.
    return queue.idle.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [&queue] { return queue.jobs.empty() && !queue.busy; });
}

void SessionLogging::sendCheckResult(const CheckResult& r)
{
    // Every number goes as a decimal text, the GPU state too: one raw
    // character would put a zero byte (or worse) into the request.
    report(checkResultUrlKey.key(),
        { { "chk", reportDecimal(r.chk) }, { "col", r.col }, { "country", r.country }, { "gl_version", r.gl_version },
            { "gpu_driver_date", r.gpu_driver_date }, { "gpu_name", r.gpu_name },
            { "gpu_state", reportDecimal(r.gpu_state) }, { "id", reportDecimal(m_sessionId) },
            { "language", r.language }, { "os_name", r.os_name }, { "ram_amount", reportDecimal(r.ram_amount) },
            { "ver", r.ver } });
}

void SessionLogging::sendStatistics(const NetworkStatistics& s)
{
    // The items stand in the order of their keys, not of the array: s[0] goes out as "req" and
    // s[6] as "con".
    report(statisticsUrlKey.key(),
        { { "cac", reportDecimal(s[2]) }, { "con", reportDecimal(s[6]) }, { "dur", reportDecimal(s[5]) },
            { "frames", reportDecimal(frameCount()) }, { "id", reportDecimal(m_sessionId) },
            { "rcv", reportDecimal(s[3]) }, { "req", reportDecimal(s[0]) }, { "res", reportDecimal(s[1]) },
            { "snd", reportDecimal(s[4]) } });
}

// Carries the same session id as the other two reports, so a receiver can match them.
void SessionLogging::sendEvent(LoggingEvent event)
{
    report(succStartUrlKey.key(), { { "event_id", std::to_string(event) }, { "id", reportDecimal(m_sessionId) } });
}
