/*
 * Downloads over HTTP and HTTPS with Qt's network classes, in two ways: HttpDownloaderQt takes its
 * requests one after the other from a queue, HttpDownloaderNAM runs them side by side. Both follow
 * redirects themselves up to a limit, abort an answer that stalls or grows too large, and report
 * the end through finishedSignal with the address asked for, not a redirect's. In the queue, bytes
 * pass from the reply, or through a RateLimitedReply when a rate is set, to deliver(); complete()
 * then sends again for a redirect or calls finish(), which starts the next request. Side by side,
 * a map ties each reply to its request and the body is written in one go at the end. Both need a
 * running event loop.
 */
#include "net/HttpDownloader.h"

#include "net/RateController.h"
#include "net/RateLimitedReply.h"

#include "config/IniParameter.h"
#include "config/ProxySetting.h"
#include "config/UserSettingsStore.h"
#include "foundation/Log.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <deque>
#include <limits>
#include <map>

namespace {

// With 0 the first redirect already ends the request with false, since the count is raised before
// it is compared.
const ini_parameters::IniParameter<int> httpMaximumRedirects(
    "NETWORK/HTTP_MAX_REDIRECTS", 20, ini_parameters::MinMaxValidator(0, 1000));
// In seconds; the constructor turns it into milliseconds, and the upper bound of 86400 gives
// 86,400,000, which still fits an int. It limits the silence between bytes, not the whole
// transfer.
const ini_parameters::IniParameter<int> httpTransferTimeout(
    "NETWORK/HTTP_TRANSFER_TIMEOUT", 60, ini_parameters::MinMaxValidator(1, 86400));

// The progress signal carries int: 3,000,000,000 received bytes are reported as 2,147,483,647
// instead of wrapping to a negative number.
int httpClampToInt(qint64 value)
{
    return static_cast<int>(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// 304 is not among them, so the answer "not modified" goes on to the check for 200 to 299 and ends
// with false, leaving the local file as it was.
bool httpIsRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307;
}

// Runs before each request goes out, redirect targets included, so a server cannot lead a download
// on to a file: address.
bool httpAddressAllowed(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QUrl httpUrlOf(const std::string& text)
{
    // Tolerant parsing repairs small mistakes in an address, such as a bare space, which becomes
    // %20.
    return QUrl(QString::fromUtf8(text.c_str()), QUrl::TolerantMode);
}

// An address as a log line may show it: without user name and password.
std::string httpLoggableUrl(const std::string& text)
{
    return httpUrlOf(text).toDisplayString(QUrl::RemoveUserInfo).toStdString();
}

// Writes the bytes into the local file as a whole; false when it cannot.
bool httpWriteLocalFile(const std::string& localFile, const QByteArray& bytes)
{
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failure leaves
    // an existing file with its old content.
    QSaveFile file(QString::fromLocal8Bit(localFile.c_str()));
    if (!file.open(QIODevice::WriteOnly)) {
        logging::error() << "HttpDownloader: cannot write " << localFile << ": " << file.errorString().toStdString();
        return false;
    }
    // A short write skips commit(), and the destructor then discards the temporary file.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        logging::error() << "HttpDownloader: cannot write " << localFile << ": " << file.errorString().toStdString();
        return false;
    }
    return true;
}

} // namespace

// ---- the interface ----

HttpDownloader::HttpDownloader(int requestMethod)
    : m_requestMethod(requestMethod)
    , m_maximumRedirects(httpMaximumRedirects.get())
    , m_transferTimeoutMs(httpTransferTimeout.get() * 1000)
{
}

HttpDownloader::~HttpDownloader() = default;

// An empty result means there is no local copy to compare with; the callers then leave the header
// out and ask for the full content.
std::string HttpDownloader::ifModifiedSince(const std::string& localFile)
{
    const QFileInfo info(QString::fromLocal8Bit(localFile.c_str()));
    if (localFile.empty() || !info.exists())
        return std::string();
    // HTTP wants English day and month names and the time in GMT, hence the fixed locale and
    // toUTC(); a German system locale would otherwise write "Mi" for "Wed".
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(info.lastModified().toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toStdString();
}

// ---- one request after the other ----

struct HttpDownloaderQt::Impl {
    // requestedUrl stays as it was for log lines and the finished signal, while currentUrl moves
    // on with each redirect. Method 1 is GET, anything else a form POST.
    struct Request {
        // In downloadTo() the device belongs to the caller, who may delete it while the request
        // waits or runs. The QPointer then turns null, which is tested before the device is used.
        QPointer<QIODevice> device;
        std::unique_ptr<QBuffer> ownedBuffer; // the body of download()
        std::string requestedUrl;
        QUrl currentUrl;
        std::string localFile;
        int method = 1;
        int redirects = 0;
    };

    explicit Impl(HttpDownloaderQt& owner)
        : owner(owner)
    {
        // Single shot, and start() on a running timer begins the time anew, so it fires only after
        // a full interval without a restart.
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, &owner, [this] { timedOut(); });
    }

    // When nothing is in progress the request is sent within this call; otherwise it waits until
    // finish() reaches it.
    void enqueue(std::unique_ptr<Request> request)
    {
        waiting.push_back(std::move(request));
        issueNextIfIdle();
    }

    void issueNextIfIdle()
    {
        // A set current means busy. It stays set through redirects and while a failLater() is
        // pending, so requests cannot overlap.
        if (current || waiting.empty())
            return;
        current = std::move(waiting.front());
        waiting.pop_front();
        send();
    }

    // Ends the current request with false from the event loop.
    void failLater(const char* why)
    {
        logging::error() << "HttpDownloader: " << httpLoggableUrl(current->requestedUrl) << ": " << why;
        // The delay lets download() return before its finished signal comes, and keeps a row of
        // bad addresses from nesting finish() and send() ever deeper.
        QTimer::singleShot(0, &owner, [this] { finish(false); });
    }

    // Sends the current request to its currentUrl; called for a new request and again for each
    // redirect.
    void send()
    {
        Request& request = *current;
        // These belong to one answer, so the body of a redirect does not count towards the size of
        // the answer that follows it.
        received = 0;
        bodyFailed = false;
        timedOutFlag = false;
        if (!httpAddressAllowed(request.currentUrl)) {
            failLater("not an http or https address");
            return;
        }
        if (!request.device) {
            failLater("the device is gone");
            return;
        }
        // The device may still be open from its owner. Opening it anew with Truncate makes the
        // body start in an empty device.
        if (request.device->isOpen())
            request.device->close();
        if (!request.device->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            failLater("the device cannot be opened for writing");
            return;
        }

        QNetworkRequest networkRequest;
        // Qt must not follow redirects by itself, or complete() could neither count them nor have
        // their scheme checked.
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        if (owner.m_useIfModifiedSince) {
            const std::string since = ifModifiedSince(request.localFile);
            if (!since.empty())
                networkRequest.setRawHeader("If-Modified-Since", QByteArray::fromStdString(since));
        }
        if (request.method == 1) {
            networkRequest.setUrl(request.currentUrl);
            reply = network.get(networkRequest);
        } else {
            // A form: the query becomes the body, as encoded in the URL.
            const QByteArray body = request.currentUrl.query(QUrl::FullyEncoded).toLatin1();
            QUrl target = request.currentUrl;
            target.setQuery(QString());
            networkRequest.setUrl(target);
            networkRequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
            networkRequest.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
            reply = network.post(networkRequest, body);
        }

        // The handlers keep this pointer and compare it with reply, so that a late signal of an
        // answer already dropped cannot touch the request that came after it.
        QNetworkReply* const sent = reply;
        // With a controller the bytes arrive when it grants a transfer, so readyRead is not
        // connected; the channel calls deliver() and complete() itself.
        if (controller) {
            channel = new RateLimitedReply(
                sent, [this](const QByteArray& bytes) { deliver(bytes); }, [this] { complete(); });
            controller->addSocket(channel);
        } else {
            QObject::connect(sent, &QIODevice::readyRead, &owner, [this, sent] {
                if (sent == reply)
                    deliver(sent->readAll());
            });
        }
        QObject::connect(sent, &QNetworkReply::downloadProgress, &owner, [this, sent](qint64, qint64) {
            if (sent == reply)
                watchdog.start(owner.m_transferTimeoutMs);
        });
        // The end of the network transfer is not yet the end of the request when a channel is
        // used: the channel may still hold bytes, so it is told and another transfer scheduled.
        // Without one, the rest is read here, and before complete(), which closes the device.
        QObject::connect(sent, &QNetworkReply::finished, &owner, [this, sent] {
            if (sent != reply)
                return;
            watchdog.stop();
            if (channel) {
                channel->replyFinished();
                controller->scheduleTransfer();
            } else {
                deliver(sent->readAll());
                complete();
            }
        });
        // Started before the first byte, so it also covers connecting and waiting for the header.
        watchdog.start(owner.m_transferTimeoutMs);
    }

    // Bytes of the current answer: into the device, but for a redirect's.
    void deliver(const QByteArray& bytes)
    {
        if (!reply || bytes.isEmpty())
            return;
        watchdog.start(owner.m_transferTimeoutMs);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A redirect's bytes count for the progress, but they are neither stored nor held against
        // the size limit.
        received += bytes.size();
        // A missing Content-Length gives 0, which listeners receive as the total when the size is
        // not known.
        const qint64 total = std::max<qint64>(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 0);
        if (!httpIsRedirect(status) && !bodyFailed) {
            if (received > maximumBodySize) {
                logging::error() << "HttpDownloader: " << httpLoggableUrl(current->requestedUrl) << " is larger than "
                                 << maximumBodySize << " bytes";
                // Set before abort(), which can lead straight into complete(), where the flag
                // decides the outcome. The chunk that crosses the limit is not written.
                bodyFailed = true;
                reply->abort();
            } else if (!current->device || current->device->write(bytes) != bytes.size()) {
                bodyFailed = true;
                reply->abort();
            }
        }
        owner.progressSignal.emit(httpClampToInt(received), httpClampToInt(total));
    }

    void timedOut()
    {
        if (!reply)
            return;
        logging::error() << "HttpDownloader: " << httpLoggableUrl(current->requestedUrl) << ": nothing received for "
                         << owner.m_transferTimeoutMs << " ms";
        // Needed besides the reply's error: it stops complete() from following a redirect whose
        // answer stalled.
        timedOutFlag = true;
        reply->abort();
    }

    // Lets go of the current answer without ending the request. The channel leaves the controller
    // before it is deleted, and a channel exists only when there is a controller. Deletion waits
    // for the event loop, because this often runs inside a signal of the reply itself.
    void dropReply()
    {
        watchdog.stop();
        if (channel) {
            controller->removeSocket(channel);
            channel->deleteLater();
            channel = nullptr;
        }
        if (reply) {
            // Removes the handlers connected with the owner as context, so an abort() after this
            // call reports nothing.
            QObject::disconnect(reply, nullptr, &owner, nullptr);
            reply->deleteLater();
            reply = nullptr;
        }
    }

    // The current answer is complete and every byte was delivered.
    void complete()
    {
        // Nothing is left to complete once the reply was dropped or the request ended.
        if (!reply || !current)
            return;
        QNetworkReply* const done = reply;
        const int status = done->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // An error that comes with a redirect status does not count, as the redirect is followed
        // anyway, unless the answer timed out. Status, error and Location are read here because
        // dropReply() clears the reply.
        const bool transportError = done->error() != QNetworkReply::NoError && !(httpIsRedirect(status) && !timedOutFlag);
        const QByteArray location = done->rawHeader("Location");
        if (current->device)
            current->device->close();
        dropReply();

        if (!transportError && !bodyFailed && httpIsRedirect(status)) {
            if (location.isEmpty()) {
                logging::error() << "HttpDownloader: " << httpLoggableUrl(current->requestedUrl) << ": redirect without a target";
                finish(false);
                return;
            }
            // With a limit of 20, twenty redirects are followed and the twenty-first ends the
            // request.
            if (++current->redirects > owner.m_maximumRedirects) {
                logging::error() << "HttpDownloader: " << httpLoggableUrl(current->requestedUrl) << ": more than "
                                 << owner.m_maximumRedirects << " redirects";
                finish(false);
                return;
            }
            current->currentUrl = current->currentUrl.resolved(QUrl::fromEncoded(location, QUrl::TolerantMode));
            send();
            return;
        }
        bool success = !transportError && !bodyFailed && status >= 200 && status <= 299;
        if (!success && !transportError)
            logging::warning(logging::Normal)
                << "HttpDownloader: " << httpLoggableUrl(current->requestedUrl) << ": HTTP status " << status;
        // The local file is written only now, from the buffer, so a failed download leaves it
        // alone. A failed write turns the result into false.
        if (success && !current->localFile.empty() && current->ownedBuffer)
            success = httpWriteLocalFile(current->localFile, current->ownedBuffer->data());
        finish(success);
    }

    // Ends the current request, reports it and goes on with the queue.
    void finish(bool success)
    {
        if (!current)
            return;
        dropReply();
        // Taken out before the signal, so a slot may call download(): the queue then moves on at
        // once, and the issueNextIfIdle() below finds it busy and returns.
        std::unique_ptr<Request> request = std::move(current);
        if (request->device && request->device->isOpen())
            request->device->close();
        owner.finishedSignal.emit(success, request->localFile, request->requestedUrl);
        // The names were passed to the slots from this object, so it goes only after the signal.
        request.reset();
        issueNextIfIdle();
    }

    HttpDownloaderQt& owner;
    QNetworkAccessManager network;
    std::deque<std::unique_ptr<Request>> waiting;
    std::unique_ptr<Request> current;
    QPointer<QNetworkReply> reply;
    QTimer watchdog;
    qint64 received = 0;
    bool bodyFailed = false;
    bool timedOutFlag = false;
    // Null when there is no rate limit; then bytes go from the reply straight to deliver().
    std::unique_ptr<RateController> controller;
    // Not owned by a smart pointer: send() creates it and dropReply() hands it to deleteLater().
    RateLimitedReply* channel = nullptr;
};

// A maximumRate of 0 means no limit. The proxy settings are read once here; a later change reaches
// this manager only through another applyProxySettings().
HttpDownloaderQt::HttpDownloaderQt(unsigned maximumRate)
    : HttpDownloader(1)
    , m_impl(std::make_unique<Impl>(*this))
{
    if (maximumRate > 0) {
        m_impl->controller = std::make_unique<RateController>();
        m_impl->controller->setDownloadLimit(maximumRate);
        m_impl->controller->setUploadLimit(100000);
    }
    applyProxySettings(m_impl->network);
}

HttpDownloaderQt::~HttpDownloaderQt()
{
    // No finished call for what is still outstanding.
    if (m_impl->reply) {
        // Copied first, because dropReply() sets the member to null. It also disconnects, so the
        // abort() after it does not reach complete().
        QNetworkReply* reply = m_impl->reply;
        m_impl->dropReply();
        reply->abort();
    }
    m_impl->current.reset();
    m_impl->waiting.clear();
}

// The manager belongs to the downloader and must not be used after it is gone.
QNetworkAccessManager* HttpDownloaderQt::networkAccessManager() const
{
    return &m_impl->network;
}

// The body is collected in memory and written to localFile after success. Backslashes become
// slashes, and finishedSignal reports the address in that changed form, which matters to a slot
// comparing addresses.
void HttpDownloaderQt::download(const std::string& url, const std::string& localFile)
{
    std::string slashes = url;
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    auto request = std::make_unique<Impl::Request>();
    request->ownedBuffer = std::make_unique<QBuffer>();
    request->device = request->ownedBuffer.get();
    request->requestedUrl = slashes;
    request->currentUrl = httpUrlOf(slashes);
    request->localFile = localFile;
    // Any method other than 1 is treated as 0, a form POST.
    request->method = m_requestMethod == 1 ? 1 : 0;
    m_impl->enqueue(std::move(request));
}

// The caller keeps the device. There is no local file, so the finished signal carries an empty
// name and no If-Modified-Since is sent.
void HttpDownloaderQt::downloadTo(const std::string& url, QIODevice* device)
{
    auto request = std::make_unique<Impl::Request>();
    request->device = device;
    request->requestedUrl = url;
    request->currentUrl = httpUrlOf(url);
    request->method = m_requestMethod == 1 ? 1 : 0;
    m_impl->enqueue(std::move(request));
}

void HttpDownloaderQt::abort()
{
    // The request in progress and those behind it each end with false, in
    // the order issued, from the event loop.
    std::deque<std::unique_ptr<Impl::Request>> ended;
    if (m_impl->current) {
        QNetworkReply* reply = m_impl->reply;
        // Disconnected before the abort, or complete() would report this request as well as the
        // timer below.
        m_impl->dropReply();
        if (reply)
            reply->abort();
        ended.push_back(std::move(m_impl->current));
    }
    for (auto& request : m_impl->waiting)
        ended.push_back(std::move(request));
    // The loop left only empty pointers behind. With current and waiting both empty, a download()
    // called right after abort() starts at once.
    m_impl->waiting.clear();
    if (ended.empty())
        return;
    // The requests cannot be copied, but a callable given to the timer may have to be; the shared
    // pointer makes it copyable. With this as context, the call is dropped if the downloader goes
    // first.
    auto shared = std::make_shared<std::deque<std::unique_ptr<Impl::Request>>>(std::move(ended));
    QTimer::singleShot(0, this, [this, shared] {
        for (auto& request : *shared) {
            if (request->device && request->device->isOpen())
                request->device->close();
            finishedSignal.emit(false, request->localFile, request->requestedUrl);
        }
    });
}

// Leaves the manager as it is when there is no settings store or no proxy is wanted. An unusable
// proxy is logged and passed over rather than failing the downloads.
void HttpDownloaderQt::applyProxySettings(QNetworkAccessManager& manager)
{
    if (!UserSettingsStore::exists())
        return;
    const ProxySetting proxy = UserSettingsStore::instance().proxySetting();
    if (!proxy.useProxy)
        return;
    if (!UserSettingsStore::usableProxy(proxy)) {
        logging::warning(logging::Normal) << "HttpDownloader: the proxy '" << proxy.host << ":" << proxy.port
                                          << "' has no host or no valid port; downloads go without it";
        return;
    }
    QNetworkProxy networkProxy(QNetworkProxy::HttpProxy, QString::fromStdString(proxy.host),
        static_cast<quint16>(proxy.port));
    if (proxy.useAuthentication) {
        networkProxy.setUser(QString::fromStdString(proxy.userName));
        networkProxy.setPassword(QString::fromStdString(proxy.password));
    }
    manager.setProxy(networkProxy);
}

// ---- side by side ----

struct HttpDownloaderNAM::Impl {
    // The timedOut and tooLarge flags are set just before an abort() and tell complete() why the
    // answer ended. Either ownedFile (download()) or device (downloadTo()) is the target.
    struct Request {
        std::string url;
        std::string localFile;
        QPointer<QIODevice> device;
        std::unique_ptr<QSaveFile> ownedFile;
        int method = 1;
        int redirects = 0;
        bool tooLarge = false;
        bool timedOut = false;
        std::unique_ptr<QTimer> watchdog;
    };

    explicit Impl(HttpDownloaderNAM& owner)
        : owner(owner)
    {
    }

    void reportLater(std::unique_ptr<Request> request, const char* why)
    {
        logging::error() << "HttpDownloader: " << httpLoggableUrl(request->url) << ": " << why;
        // The lambda shares the request, so its names live until the signal has been sent.
        std::shared_ptr<Request> shared(std::move(request));
        QTimer::singleShot(
            0, &owner, [this, shared] { owner.finishedSignal.emit(false, shared->localFile, shared->url); });
    }

    // Takes over the request: it ends up in the map or in reportLater(). The address is passed
    // apart from request->url, because for a redirect the two differ.
    void issue(std::unique_ptr<Request> request, const QUrl& url)
    {
        if (!httpAddressAllowed(url)) {
            reportLater(std::move(request), "not an http or https address");
            return;
        }
        // The method is taken over unchanged by download() and downloadTo(), so other values are
        // turned down here.
        if (request->method != 0 && request->method != 1) {
            reportLater(std::move(request), "unknown request method");
            return;
        }
        QNetworkRequest networkRequest(url);
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        if (owner.m_useIfModifiedSince) {
            const std::string since = ifModifiedSince(request->localFile);
            if (!since.empty())
                networkRequest.setRawHeader("If-Modified-Since", QByteArray::fromStdString(since));
        }
        QNetworkReply* reply = nullptr;
        if (request->method == 1) {
            reply = network.get(networkRequest);
        } else {
            // Here the query stays in the address and the body is empty, unlike the queue's POST.
            networkRequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
            reply = network.post(networkRequest, QByteArray());
        }
        if (!reply) {
            reportLater(std::move(request), "the access manager made no request");
            return;
        }
        // Moving the unique_ptr into the map does not move the Request, so this pointer stays good
        // for the handlers until complete() takes the request out.
        Request* record = request.get();
        record->watchdog = std::make_unique<QTimer>();
        record->watchdog->setSingleShot(true);
        QObject::connect(record->watchdog.get(), &QTimer::timeout, &owner, [record, reply] {
            logging::error() << "HttpDownloader: " << httpLoggableUrl(record->url) << ": nothing received in time";
            record->timedOut = true;
            reply->abort();
        });
        record->watchdog->start(owner.m_transferTimeoutMs);
        QObject::connect(reply, &QNetworkReply::downloadProgress, &owner, [this, record, reply](qint64 done, qint64 total) {
            record->watchdog->start(owner.m_transferTimeoutMs);
            // Returns right after the abort, which may already have run complete() and destroyed
            // the record.
            if (done > maximumBodySize && !record->tooLarge) {
                record->tooLarge = true;
                reply->abort();
                return;
            }
            // Qt gives -1 for an unknown total, and it is passed on as such; the queue reports 0
            // in that case.
            owner.progressSignal.emit(httpClampToInt(done), httpClampToInt(total));
        });
        QObject::connect(reply, &QNetworkReply::finished, &owner, [this, reply] { complete(reply); });
        requests[reply] = std::move(request);
    }

    void complete(QNetworkReply* reply)
    {
        auto found = requests.find(reply);
        if (found == requests.end())
            return;
        // The entry leaves the map first, so a second finished signal for this reply finds
        // nothing, and a slot may start new downloads.
        std::unique_ptr<Request> request = std::move(found->second);
        requests.erase(found);
        request->watchdog.reset();
        reply->deleteLater();
        QObject::disconnect(reply, nullptr, &owner, nullptr);

        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (!target.isEmpty() && !request->timedOut && !request->tooLarge) {
            if (++request->redirects > owner.m_maximumRedirects) {
                logging::error() << "HttpDownloader: " << httpLoggableUrl(request->url) << ": more than " << owner.m_maximumRedirects
                                 << " redirects";
                owner.finishedSignal.emit(false, request->localFile, request->url);
                return;
            }
            // The next address is worked out before the request is moved away. The redirect gets a
            // new reply and watchdog, while its count travels on in the request.
            const QUrl next = reply->url().resolved(target);
            issue(std::move(request), next);
            return;
        }

        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        bool success = reply->error() == QNetworkReply::NoError && !request->tooLarge && status >= 200 && status <= 299;
        if (success) {
            // The target is opened only after a good status, so a failed download does not touch
            // it. Until then the body stays in the reply; the caller's device may have been
            // deleted meanwhile.
            QIODevice* device = request->ownedFile ? request->ownedFile.get() : request->device.data();
            if (!device || !device->open(QIODevice::WriteOnly)) {
                logging::error() << "HttpDownloader: " << httpLoggableUrl(request->url) << ": the target cannot be opened for writing";
                success = false;
            } else {
                const QByteArray body = reply->readAll();
                success = device->write(body) == body.size();
                // commit() stands first so that it also runs after a failed write, when QSaveFile
                // discards its temporary file and returns false.
                if (request->ownedFile)
                    success = request->ownedFile->commit() && success;
                else
                    device->close();
            }
        }
        owner.finishedSignal.emit(success, request->localFile, request->url);
    }

    HttpDownloaderNAM& owner;
    QNetworkAccessManager network;
    std::map<QNetworkReply*, std::unique_ptr<Request>> requests;
};

HttpDownloaderNAM::HttpDownloaderNAM(QObject* parent)
    : QObject(parent)
    , HttpDownloader(1)
    , m_impl(std::make_unique<Impl>(*this))
{
}

HttpDownloaderNAM::~HttpDownloaderNAM()
{
    for (auto& [reply, request] : m_impl->requests) {
        // Without this, abort() could run complete(), which erases from the map while the loop
        // walks it. It also means no finished signal for downloads still outstanding.
        QObject::disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
    m_impl->requests.clear();
}

QNetworkAccessManager* HttpDownloaderNAM::networkAccessManager() const
{
    return &m_impl->network;
}

// Unlike the queue's download(), this leaves backslashes in the address as they are. The QSaveFile
// does not touch the disk until complete() opens it.
void HttpDownloaderNAM::download(const std::string& url, const std::string& localFile)
{
    auto request = std::make_unique<Impl::Request>();
    request->url = url;
    request->localFile = localFile;
    request->ownedFile = std::make_unique<QSaveFile>(QString::fromLocal8Bit(localFile.c_str()));
    request->method = m_requestMethod;
    m_impl->issue(std::move(request), httpUrlOf(url));
}

// The device stays the caller's and must not be open yet when the answer ends, as complete() opens
// it and closes it after writing.
void HttpDownloaderNAM::downloadTo(const std::string& url, QIODevice* device)
{
    auto request = std::make_unique<Impl::Request>();
    request->url = url;
    request->device = device;
    request->method = m_requestMethod;
    m_impl->issue(std::move(request), httpUrlOf(url));
}
