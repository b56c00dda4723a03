/*
 * Feeds a network reply's bytes to the sink in the portions a controller asks for, and reports
 * once that all are handed on. New data is announced through readyToTransfer. The end is checked
 * both on finishing and after each read, since either may come last.
 */
#include "net/RateLimitedReply.h"

#include <QNetworkReply>
#include <QTimer>

RateLimitedReply::RateLimitedReply(
    QNetworkReply* reply, std::function<void(const QByteArray&)> sink, std::function<void()> drained)
    : m_reply(reply)
    , m_sink(std::move(sink))
    , m_drained(std::move(drained))
{
    connect(reply, &QIODevice::readyRead, this, &RateLimitedReply::readyToTransfer);
}

RateLimitedReply::~RateLimitedReply() = default;

void RateLimitedReply::replyFinished()
{
    m_finished = true;
    checkDrained();
}

qint64 RateLimitedReply::networkBytesAvailable() const
{
    // A deleted or closed reply counts as empty, so it can still be reported as drained.
    return m_reply && m_reply->isOpen() ? m_reply->bytesAvailable() : 0;
}

qint64 RateLimitedReply::readFromSocket(qint64 maximum)
{
    if (!m_reply || !m_reply->isOpen() || maximum <= 0)
        return 0;
    const QByteArray bytes = m_reply->read(maximum);
    if (!bytes.isEmpty())
        m_sink(bytes);
    checkDrained();
    return bytes.size();
}

void RateLimitedReply::setNetworkReadBufferSize(qint64 size)
{
    if (m_reply)
        m_reply->setReadBufferSize(size);
}

void RateLimitedReply::checkDrained()
{
    if (!m_finished || m_drainedReported || networkBytesAvailable() > 0)
        return;
    // Set before the call is queued, so a further check cannot queue a second one.
    m_drainedReported = true;
    // Never from inside a transfer run: the downloader removes this channel.
    QTimer::singleShot(0, this, [this] { m_drained(); });
}
