/*
 * Shares a time-based byte budget for each direction among the registered channels. A channel's
 * signal or the single-shot timer starts transfer, which deals out the budget in passes and
 * schedules another run while work remains. The channels are plain pointers that are not owned, so
 * each must be removed before it is destroyed. Channel calls can lead back into this class, which
 * is why transfer checks membership again after them.
 */
#include "net/RateController.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

RateController::RateController(QObject* parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    // The lambda shares ownership of the timer, which therefore lives as long as any copy of the
    // clock.
    m_clock = [started] { return started->elapsed(); };
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &RateController::transfer);
}

RateController::~RateController() = default;

namespace {

// Far above any line, and small enough that a budget never overflows.
qint64 boundedLimit(qint64 bytesPerSecond)
{
    // At 2^40 the largest product, limit times 1000 ms, is about 1.1e15 and fits easily in 64
    // bits.
    return std::clamp<qint64>(bytesPerSecond, 0, qint64(1) << 40);
}

} // namespace

void RateController::setUploadLimit(qint64 bytesPerSecond)
{
    m_uploadLimit = boundedLimit(bytesPerSecond);
}

void RateController::setDownloadLimit(qint64 bytesPerSecond)
{
    m_downloadLimit = boundedLimit(bytesPerSecond);
    for (RateControlledChannel* channel : m_channels)
        channel->setNetworkReadBufferSize(2 * m_downloadLimit);
}

void RateController::addSocket(RateControlledChannel* channel)
{
    QObject* notifier = channel->transferNotifier();
    // The interface is no QObject and cannot declare the signal, so it is looked up by name. A
    // channel without it is still served by runs that start otherwise.
    if (notifier->metaObject()->indexOfSignal("readyToTransfer()") >= 0)
        connect(notifier, SIGNAL(readyToTransfer()), this, SLOT(transfer()));
    channel->setNetworkReadBufferSize(2 * m_downloadLimit);
    m_channels.insert(channel);
    // Bytes may have arrived before the connection was made, and no signal would announce them
    // again.
    scheduleTransfer();
}

void RateController::removeSocket(RateControlledChannel* channel)
{
    // Only a registered channel is asked for its notifier, so an unknown pointer is not
    // dereferenced.
    if (m_channels.erase(channel) != 0)
        disconnect(channel->transferNotifier(), nullptr, this, nullptr);
}

void RateController::scheduleTransfer()
{
    // A pending timer is not restarted, otherwise frequent requests would keep pushing the run
    // back.
    if (m_transferScheduled)
        return;
    m_transferScheduled = true;
    m_timer->start(transferPeriodMs);
}

void RateController::transfer()
{
    // Cleared first, so that this run can schedule the next one.
    m_transferScheduled = false;
    if (m_channels.empty())
        return;

    const qint64 now = m_clock();
    // The cap of 1000 ms keeps a long idle time from turning into a burst. With a limit of 10000
    // and 50 ms elapsed, the budget is 500 bytes.
    const qint64 elapsed = m_stopWatchStarted ? std::clamp<qint64>(now - m_stopWatch, 0, 1000) : 1000;
    qint64 bytesToWrite = m_uploadLimit * elapsed / 1000;
    qint64 bytesToRead = m_downloadLimit * elapsed / 1000;
    // The stopwatch is left alone here, so small limits add up: at 10 bytes per second 50 ms give
    // 0, but 100 ms give 1.
    if (bytesToWrite <= 0 && bytesToRead <= 0) {
        scheduleTransfer();
        return;
    }

    std::vector<RateControlledChannel*> pending;
    for (RateControlledChannel* channel : m_channels)
        if (channel->canTransferMore())
            pending.push_back(channel);
    if (pending.empty())
        return;
    m_stopWatchStarted = true;
    // Set before any channel is called, so that a nested run does not get the same time again.
    m_stopWatch = now;

    bool canTransferMore = false;
    do {
        canTransferMore = false;
        const qint64 count = static_cast<qint64>(pending.size());
        // The minimum of 1 keeps passes moving when the budget is smaller than the number of
        // channels: 2 bytes for 3 channels would otherwise give shares of 0.
        const qint64 writeChunk = std::max<qint64>(1, bytesToWrite / count);
        const qint64 readChunk = std::max<qint64>(1, bytesToRead / count);
        // The pass walks a copy because channels are erased from pending on the way.
        const std::vector<RateControlledChannel*> pass = pending;
        for (RateControlledChannel* channel : pass) {
            if (bytesToWrite <= 0 && bytesToRead <= 0)
                break;
            // A nested run may have seen a channel go.
            if (m_channels.count(channel) == 0) {
                pending.erase(std::find(pending.begin(), pending.end(), channel));
                continue;
            }
            bool transferred = false;
            const qint64 available = std::min(channel->networkBytesAvailable(), readChunk);
            if (available > 0 && bytesToRead > 0) {
                const qint64 read = channel->readFromSocket(std::min(available, bytesToRead));
                if (read > 0) {
                    bytesToRead -= read;
                    transferred = true;
                }
            }
            // The read hands bytes to the user, whose code may have removed the channel; it must
            // not be touched after that.
            if (m_channels.count(channel) == 0) {
                pending.erase(std::find(pending.begin(), pending.end(), channel));
                continue;
            }
            const qint64 waiting = channel->networkBytesToWrite();
            // Keeps at most two seconds of upload in the network's write buffer: with a limit of
            // 1000 and 1900 bytes waiting, at most 100 more go in.
            if (2 * m_uploadLimit > waiting) {
                const qint64 toWrite = std::min(2 * m_uploadLimit - waiting, std::min(writeChunk, bytesToWrite));
                if (toWrite > 0) {
                    const qint64 written = channel->writeToSocket(toWrite);
                    if (written > 0) {
                        bytesToWrite -= written;
                        transferred = true;
                    }
                }
            }
            // A channel that moved nothing leaves the passes, so the loop cannot spin without
            // progress.
            if (transferred && m_channels.count(channel) != 0 && channel->canTransferMore())
                canTransferMore = true;
            else
                pending.erase(std::find(pending.begin(), pending.end(), channel));
        }
    } while (canTransferMore && (bytesToWrite > 0 || bytesToRead > 0) && !pending.empty());

    // A channel that dropped out of the passes when one budget ran out
    // while the other was left may still hold bytes that no signal will
    // announce again (a finished answer, a socket whose notifications wait
    // for a read): it gets the next run too.
    if (!canTransferMore)
        for (RateControlledChannel* channel : m_channels)
            if (channel->canTransferMore()) {
                canTransferMore = true;
                break;
            }
    if (canTransferMore)
        scheduleTransfer();
}
