#pragma once
// The answer of a rate-limited download as a channel of a RateController:
// the access manager keeps the bytes it received (at most its read buffer
// of twice the limit, so that TCP flow control slows the server), and the
// controller hands them to the sink at its pace. drained is called, from
// the event loop, once the reply has finished and every byte was handed on.
// GUI thread only.

#include "net/RateController.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>

class QNetworkReply;

class RateLimitedReply : public QObject, public RateControlledChannel {
    Q_OBJECT
public:
    RateLimitedReply(QNetworkReply* reply, std::function<void(const QByteArray&)> sink,
        std::function<void()> drained);
    ~RateLimitedReply() override;

    // To be called when the reply has finished.
    void replyFinished();

    qint64 networkBytesAvailable() const override;
    qint64 readFromSocket(qint64 maximum) override;
    qint64 networkBytesToWrite() const override { return 0; }
    qint64 writeToSocket(qint64) override { return 0; }
    bool canTransferMore() const override { return networkBytesAvailable() > 0; }
    void setNetworkReadBufferSize(qint64 size) override;
    QObject* transferNotifier() override { return this; }

Q_SIGNALS:
    void readyToTransfer();

private:
    void checkDrained();

    QPointer<QNetworkReply> m_reply;
    std::function<void(const QByteArray&)> m_sink;
    std::function<void()> m_drained;
    bool m_finished = false;
    bool m_drainedReported = false;
};
