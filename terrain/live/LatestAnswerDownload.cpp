/*
 * Runs requests of which the newest answer alone counts. start queues an entry with its own buffer
 * and has the downloader write into it; progress watches the size and restarts the quiet clock;
 * finished takes the oldest entry off the queue and, if none is left behind it, turns its end into
 * an outcome for the handler. A finished call is matched to its request by order alone, so each
 * request must push exactly one entry.
 */
#include "terrain/live/LatestAnswerDownload.h"

#include "foundation/Log.h"
#include "net/HttpDownloader.h"
#include "terrain/base/ServiceFailureText.h"

#include <QBuffer>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace {

// With a transfer time-out of 30000 ms, a failure 29750 ms or more after the last bytes counts as
// timed out.
constexpr qint64 kClockSlackMs = 250;

} // namespace

LatestAnswerDownload::LatestAnswerDownload(std::string owner, qint64 maxBytes, Handler handler)
    : m_owner(std::move(owner))
    , m_maxBytes(maxBytes)
    , m_handler(std::move(handler))
    , m_downloader(std::make_unique<HttpDownloaderQt>())
{
    m_downloader->finishedSignal.connect(this, &LatestAnswerDownload::finished);
    m_downloader->progressSignal.connect(this, &LatestAnswerDownload::progress);
}

LatestAnswerDownload::~LatestAnswerDownload()
{
    // Disconnected first, so that nothing the downloader emits while it is being destroyed calls
    // back into this object.
    m_downloader->finishedSignal.disconnect(this, &LatestAnswerDownload::finished);
    m_downloader->progressSignal.disconnect(this, &LatestAnswerDownload::progress);
    // Members go in reverse order of declaration, so m_pending and its buffers would otherwise be
    // destroyed before the downloader that may still be writing into them.
    m_downloader.reset();
}

std::string LatestAnswerDownload::loggable(const std::string& url)
{
    return QUrl(QString::fromStdString(url)).adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toString().toStdString();
}

QUrl LatestAnswerDownload::withQueryItems(const QUrl& url, const std::vector<std::pair<QString, QString>>& items)
{
    QUrl result = url;
    QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    // An existing query "a=1" and the item ("b", "x&y") give "a=1&b=x%26y".
    for (const auto& [name, value] : items) {
        if (!query.isEmpty())
            query += '&';
        query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    result.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return result;
}

QString LatestAnswerDownload::failure(Outcome outcome, const std::string& url, const char* consequence) const
{
    const char* what = outcome == Outcome::TooLarge ? " brought too large an answer"
        : outcome == Outcome::TimedOut              ? " timed out"
                                                    : " failed";
    logging::warning(logging::Normal) << m_owner << ": the request to " << loggable(url) << what << "; " << consequence;
    const ServiceFailure kind = outcome == Outcome::TooLarge ? ServiceFailure::BadAnswer
        : outcome == Outcome::TimedOut                       ? ServiceFailure::TimedOut
                                                             : ServiceFailure::Unreachable;
    return serviceFailureText(kind, url, timeoutSeconds());
}

void LatestAnswerDownload::start(const QUrl& url)
{
    if (!m_pending.empty())
        m_downloader->abort();
    Pending pending;
    pending.buffer = std::make_unique<QBuffer>();
    QBuffer* const buffer = pending.buffer.get();
    m_pending.push_back(std::move(pending));
    m_quiet.start();
    m_downloader->downloadTo(url.toEncoded().toStdString(), buffer);
}

int LatestAnswerDownload::timeoutSeconds() const
{
    // Rounded up: 1500 ms gives 2, and 0 ms still gives 1.
    return std::max(1, (m_downloader->transferTimeout() + 999) / 1000);
}

void LatestAnswerDownload::progress(int received, int)
{
    m_quiet.start();
    // The downloader only ever runs the newest request.
    if (m_pending.empty() || m_pending.back().tooLarge || received <= m_maxBytes)
        return;
    m_pending.back().tooLarge = true;
    // Ended from the event loop, outside the downloader's delivery, unless
    // a newer request has ended it already.
    const QBuffer* const buffer = m_pending.back().buffer.get();
    QMetaObject::invokeMethod(
        &m_context,
        [this, buffer] {
            if (!m_pending.empty() && m_pending.back().buffer.get() == buffer)
                m_downloader->abort();
        },
        Qt::QueuedConnection);
}

void LatestAnswerDownload::finished(bool success, std::string, std::string url)
{
    if (m_pending.empty())
        return;
    // Moved into a local, the entry keeps its buffer alive while the handler reads the body by
    // reference; popped before the call, it lets the handler call start without aborting a request
    // that has ended.
    const Pending done = std::move(m_pending.front());
    m_pending.pop_front();
    if (!m_pending.empty()) {
        logging::warning(logging::Verbose)
            << m_owner << ": the answer of " << loggable(url) << " is dropped: a newer request was sent";
        return;
    }
    // Asked before success, because an answer that completes before the queued abort runs is still
    // over the limit, and one ended by that abort is no ordinary failure.
    if (done.tooLarge)
        m_handler(Outcome::TooLarge, QByteArray(), url);
    // The downloader's watchdog and this clock restart on the same bytes,
    // a moment apart: a failure within that moment of the time-out is one.
    else if (!success && m_quiet.isValid() && m_quiet.elapsed() + kClockSlackMs >= m_downloader->transferTimeout())
        m_handler(Outcome::TimedOut, QByteArray(), url);
    else if (!success)
        m_handler(Outcome::Failed, QByteArray(), url);
    else
        m_handler(Outcome::Received, done.buffer->data(), url);
}
