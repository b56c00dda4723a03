#pragma once
// Downloads of single URLs over HTTP(S), into a local file or a device of
// the caller, reported through the program's own signals:
//
//   finishedSignal(success, local file, URL)  once per request, from the
//                                             event loop, never from within
//                                             download()
//   progressSignal(bytes received, total)     while an answer arrives (total
//                                             0 when the answer names none)
//
// The URL reported is the one requested (after the back-slash replacement of
// download()), never the target of a redirect. Success means a final answer
// with a status from 200 to 299 whose body was delivered; only then is a
// local file written, replaced as a whole (never seen half-written). A
// failed request leaves an existing file as it was.
//
// HttpDownloaderQt runs its requests one after the other, in the order
// issued, and follows 301, 302, 303 and 307 itself ("Location" resolved
// against the request's URL); 300, 304, 305 and 308 are final answers. A GET
// sends the URL with its query; a POST (request method 0) sends the path and
// the query as a form body. With setUseIfModifiedSince, a request for an
// existing local file carries its modification time (If-Modified-Since), so
// that an unchanged file is answered 304 and stays as it is. It uses the
// user's proxy (applyProxySettings) and, when built with a rate, reads its
// answers no faster than that many bytes per second (RateController).
//
// HttpDownloaderNAM lets its requests run side by side and follows the
// redirects the access manager reports; abort() leaves them running; a POST
// keeps the query in the URL and sends an empty body.
//
// Both end a request with false, after exactly one finished call, when it
// is aborted, fails in transport, follows more redirects than
// NETWORK/HTTP_MAX_REDIRECTS (default 20) or receives nothing for
// NETWORK/HTTP_TRANSFER_TIMEOUT seconds (default 60). Addresses other than
// http and https fail the same way. Bodies larger than maximumBodySize fail.
//
// GUI thread only; a listener may start downloads from its finished call,
// but must not destroy the downloader there. Destroying a downloader makes
// no finished call for the requests still outstanding.

#include "foundation/Callback.h"

#include <cstdint>
#include <memory>
#include <string>

#include <QObject>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

class HttpDownloader {
public:
    explicit HttpDownloader(int requestMethod = 1);
    virtual ~HttpDownloader();

    // Starts a request for the URL whose body ends up in the local file (an
    // empty path discards the body).
    virtual void download(const std::string& url, const std::string& localFile) = 0;
    // 1 GET (the initial value), 0 POST; applies to requests issued afterwards.
    virtual void setRequestMethod(int method) { m_requestMethod = method; }
    virtual void abort() = 0;
    // Starts a request whose body is written to the caller's device, which
    // is opened for writing when the request goes out and closed when its
    // answer is complete; the caller reads it after the finished call.
    virtual void downloadTo(const std::string& url, QIODevice* device) = 0;
    // Conditional requests for existing local files (If-Modified-Since).
    virtual void setUseIfModifiedSince(bool use) = 0;

    int requestMethod() const { return m_requestMethod; }
    void setRequestMode(int method) { setRequestMethod(method); }
    void downloadToDevice(const std::string& url, QIODevice* device) { downloadTo(url, device); }
    void setConditional(bool use) { setUseIfModifiedSince(use); }

    // Read from the configuration at construction; changeable per downloader.
    void setMaximumRedirects(int count) { m_maximumRedirects = count; }
    int maximumRedirects() const { return m_maximumRedirects; }
    void setTransferTimeout(int milliseconds) { m_transferTimeoutMs = milliseconds; }
    int transferTimeout() const { return m_transferTimeoutMs; }

    // The value of If-Modified-Since for a file's modification time, e.g.
    // "Tue, 05 Mar 2013 14:07:09 GMT"; empty when the file does not exist.
    static std::string ifModifiedSince(const std::string& localFile);

    static constexpr std::int64_t maximumBodySize = std::int64_t(512) << 20;

    Callback3<bool, std::string, std::string>::Signal finishedSignal;
    Callback2<int, int>::Signal progressSignal;

protected:
    int m_requestMethod;
    int m_maximumRedirects;
    int m_transferTimeoutMs;
};

class HttpDownloaderQt : public QObject, public HttpDownloader {
    Q_OBJECT
public:
    // maximumRate: bytes per second, 0 for no limit.
    explicit HttpDownloaderQt(unsigned maximumRate = 0);
    ~HttpDownloaderQt() override;

    void download(const std::string& url, const std::string& localFile) override;
    void downloadTo(const std::string& url, QIODevice* device) override;
    void setUseIfModifiedSince(bool use) override { m_useIfModifiedSince = use; }
    // Ends the request in progress and every one waiting behind it, each
    // with false.
    void abort() override;

    // Gives the access manager the user's proxy (UserSettingsStore), when
    // one is switched on and has a host and a port from 1 to 65535;
    // otherwise leaves the manager as it is. The setting is read once.
    static void applyProxySettings(QNetworkAccessManager& manager);

    QNetworkAccessManager* networkAccessManager() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    bool m_useIfModifiedSince = false;
    friend struct Impl;
};

class HttpDownloaderNAM : public QObject, public HttpDownloader {
    Q_OBJECT
public:
    explicit HttpDownloaderNAM(QObject* parent = nullptr);
    ~HttpDownloaderNAM() override;

    void download(const std::string& url, const std::string& localFile) override;
    void downloadTo(const std::string& url, QIODevice* device) override;
    void setUseIfModifiedSince(bool use) override { m_useIfModifiedSince = use; }
    // Does nothing: requests run to their end.
    void abort() override {}

    QNetworkAccessManager* networkAccessManager() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    bool m_useIfModifiedSince = false;
    friend struct Impl;
};
