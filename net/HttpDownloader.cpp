#include "net/HttpDownloader.h"

#include "foundation/Log.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

#include <vector>

struct HttpDownloaderQt::Impl {
    QNetworkAccessManager network;
    std::vector<QPointer<QNetworkReply>> running;
    unsigned maximumSpeed = 0;
};

HttpDownloaderQt::HttpDownloaderQt(unsigned maximumSpeed)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->maximumSpeed = maximumSpeed;
}

HttpDownloaderQt::~HttpDownloaderQt()
{
    // The replies belong to the manager; no listener is called any more.
    for (QPointer<QNetworkReply>& reply : m_impl->running) {
        if (reply) {
            reply->disconnect();
            reply->abort();
        }
    }
}

void HttpDownloaderQt::abort()
{
    std::vector<QPointer<QNetworkReply>> running;
    running.swap(m_impl->running);
    for (QPointer<QNetworkReply>& reply : running)
        if (reply)
            reply->abort();
}

void HttpDownloaderQt::download(const std::string& url, const std::string& localPath)
{
    const QUrl address(QString::fromStdString(url), QUrl::TolerantMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        logging::error() << "HttpDownloader: refusing to download '" << url << "' (only http and https)";
        // Reported like any other failure: later, from the event loop.
        QTimer::singleShot(0, &m_impl->network, [this, url, localPath] { finishedListeners.emit(false, localPath, url); });
        return;
    }

    auto file = std::make_shared<QSaveFile>(QString::fromLocal8Bit(localPath.c_str()));
    if (!file->open(QIODevice::WriteOnly)) {
        logging::error() << "HttpDownloader: cannot write " << localPath << ": " << file->errorString().toStdString();
        QTimer::singleShot(0, &m_impl->network, [this, url, localPath] { finishedListeners.emit(false, localPath, url); });
        return;
    }

    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    QNetworkReply* reply = m_impl->network.get(request);
    m_impl->running.emplace_back(reply);
    auto failed = std::make_shared<bool>(false);

    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, file, failed] {
        if (*failed)
            return;
        const QByteArray chunk = reply->readAll();
        if (file->pos() + chunk.size() > maximumBodySize) {
            logging::error() << "HttpDownloader: " << reply->url().toString().toStdString() << " is larger than "
                             << maximumBodySize << " bytes";
            *failed = true;
            reply->abort();
            return;
        }
        if (file->write(chunk) != chunk.size()) {
            *failed = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
        [this](qint64 received, qint64 total) { progressListeners.emit(received, total); });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, file, failed, url, localPath] {
        reply->deleteLater();
        auto& running = m_impl->running;
        for (auto it = running.begin(); it != running.end();) {
            if (!*it || *it == reply)
                it = running.erase(it);
            else
                ++it;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        bool ok = !*failed && reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
        if (ok) {
            const QByteArray rest = reply->readAll();
            ok = file->pos() + rest.size() <= maximumBodySize && file->write(rest) == rest.size();
        }
        if (ok)
            ok = file->commit();
        else
            file->cancelWriting();
        if (!ok)
            logging::error() << "HttpDownloader: " << url << ": "
                             << (reply->error() != QNetworkReply::NoError ? reply->errorString().toStdString()
                                                                          : "HTTP status " + std::to_string(status));
        finishedListeners.emit(ok, localPath, url);
    });
}
