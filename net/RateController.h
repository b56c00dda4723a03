#pragma once
// Moves bytes between the network and the buffers of its users no faster
// than a configured number of bytes per second in each direction.
//
// A channel (an RcTcpSocket, or the reply of a rate-limited download) keeps
// what the network delivered apart from what its user has read. The
// controller's transfer run hands bytes across within a budget: the limit
// times the time since the last run that found work (1 s at most, and 1 s
// for the first run), shared evenly by the channels that have work. A run
// whose budget is used up while work remains schedules the next one, 50 ms
// later; a channel with new bytes (readyToTransfer()) starts a run at once,
// which, called again within the same millisecond, only schedules one.
// Each channel's network read buffer is twice the download limit, so that
// TCP flow control slows a sender the user does not keep up with.
//
// Budgets are 64-bit: limits of any size work.
//
// GUI thread only (the thread of the channels); never blocks or sleeps.

#include <QObject>

#include <functional>
#include <set>

class QTimer;

class RateControlledChannel {
public:
    virtual ~RateControlledChannel() = default;
    // Bytes the network holds for this channel that were not handed over yet.
    virtual qint64 networkBytesAvailable() const = 0;
    // Hands up to maximum bytes from the network to the user; the number moved.
    virtual qint64 readFromSocket(qint64 maximum) = 0;
    // Bytes waiting in the network's own write buffer.
    virtual qint64 networkBytesToWrite() const = 0;
    // Hands up to maximum of the user's bytes to the network; the number moved.
    virtual qint64 writeToSocket(qint64 maximum) = 0;
    // Whether there is anything to move in either direction.
    virtual bool canTransferMore() const = 0;
    virtual void setNetworkReadBufferSize(qint64 size) = 0;
    // The object whose readyToTransfer() signal asks for a run.
    virtual QObject* transferNotifier() = 0;
};

class RateController : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // milliseconds, never going back

    explicit RateController(QObject* parent = nullptr);
    ~RateController() override;

    // Limits below 0 count as 0; limits are held at 2^40 bytes per second.
    void setUploadLimit(qint64 bytesPerSecond);
    // Also sets every channel's network read buffer to twice the limit.
    void setDownloadLimit(qint64 bytesPerSecond);
    qint64 uploadLimit() const { return m_uploadLimit; }
    qint64 downloadLimit() const { return m_downloadLimit; }

    // The channel stays the caller's; a run is scheduled.
    void addSocket(RateControlledChannel* channel);
    void removeSocket(RateControlledChannel* channel);

    bool transferScheduled() const { return m_transferScheduled; }
    // The time source of the budgets (a monotonic clock by default).
    void setClock(Clock clock) { m_clock = std::move(clock); }

    static constexpr int transferPeriodMs = 50;

public Q_SLOTS:
    void transfer();
    void scheduleTransfer();

private:
    Clock m_clock;
    bool m_stopWatchStarted = false;
    qint64 m_stopWatch = 0;
    std::set<RateControlledChannel*> m_channels;
    qint64 m_uploadLimit = 0;
    qint64 m_downloadLimit = 0;
    bool m_transferScheduled = false;
    QTimer* m_timer;
};
