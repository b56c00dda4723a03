#pragma once
// One download at a time from a service whose newest answer is the only one
// wanted (the ski-pass statistics, the routing table).
//
//   LatestAnswerDownload download("RoutingTableRequest", kMaxBytes,
//       [this](LatestAnswerDownload::Outcome outcome, const QByteArray& body, const std::string& url) {...});
//   download.start(url);      // ends the download on its way, if any
//
// Every request writes into an empty buffer of its own, so a short answer
// never carries bytes of a longer one before it. A request sent while an
// earlier one is on its way ends the earlier one; its finished call still
// comes, in order, and its answer is dropped with a log line, without a
// call of the handler. An answer growing past the byte limit is ended from
// the event loop and reported as TooLarge. The handler sees the newest
// request's end exactly once: Received with the body, Failed, TimedOut or
// TooLarge with an empty body. TimedOut is a failure after nothing came for
// the downloader's transfer time-out (NETWORK/HTTP_TRANSFER_TIMEOUT).
//
// GUI thread only.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class HttpDownloaderQt;
class QBuffer;
class QUrl;

class LatestAnswerDownload {
public:
    enum class Outcome { Received, Failed, TimedOut, TooLarge };
    using Handler = std::function<void(Outcome outcome, const QByteArray& body, const std::string& url)>;

    // owner: the name log lines start with; maxBytes: the largest answer read.
    LatestAnswerDownload(std::string owner, qint64 maxBytes, Handler handler);
    ~LatestAnswerDownload();
    LatestAnswerDownload(const LatestAnswerDownload&) = delete;
    LatestAnswerDownload& operator=(const LatestAnswerDownload&) = delete;

    void start(const QUrl& url);

    HttpDownloaderQt& downloader() { return *m_downloader; }
    // The transfer time-out in whole seconds (at least 1), for messages.
    int timeoutSeconds() const;
    // Requests sent whose finished call has not come yet.
    std::size_t outstanding() const { return m_pending.size(); }

    // The address without its query and user, for log lines.
    static std::string loggable(const std::string& url);

    // The URL with the items appended to its query, every byte of each name
    // and value but the unreserved ones percent-encoded, so that no value
    // can add an item of its own ("&", "=") or turn into a blank ("+").
    static QUrl withQueryItems(const QUrl& url, const std::vector<std::pair<QString, QString>>& items);

    // What a request that ended without an answer (any outcome but
    // Received) means for the user: logs "<owner>: the request to <address>
    // brought too large an answer" (or "timed out", "failed"), then
    // "; <consequence>", and returns the service failure text to show (too
    // large an answer is a bad answer).
    QString failure(Outcome outcome, const std::string& url, const char* consequence) const;

private:
    void finished(bool success, std::string localFile, std::string url);
    void progress(int received, int total);

    struct Pending {
        std::unique_ptr<QBuffer> buffer;
        bool tooLarge = false;
    };

    std::string m_owner;
    qint64 m_maxBytes;
    Handler m_handler;
    QObject m_context; // queued calls end with the download
    std::unique_ptr<HttpDownloaderQt> m_downloader;
    // In the order issued; the downloader answers them in that order. Only
    // the last one's answer is read.
    std::deque<Pending> m_pending;
    // Since the newest request went out or last received bytes.
    QElapsedTimer m_quiet;
};
