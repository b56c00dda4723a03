#pragma once
// A TCP socket whose user's bytes are kept apart from the network: what the
// user writes goes into an outgoing buffer, what the user reads comes from
// an incoming buffer, and a RateController moves bytes between those buffers
// and the connection at its pace.
//
//   RateController controller;
//   controller.setDownloadLimit(64 * 1024);
//   controller.setUploadLimit(100000);
//   auto* socket = new RcTcpSocket(owner);
//   controller.addSocket(socket);
//   socket->connectToHost(host, port);
//
// A write never fails and never waits. New bytes and a new connection both
// ask the controller for a run (readyToTransfer()). Once the server has
// closed its side, reading hands over everything it sent at once, so that
// the end of an answer is never held back.
//
// The connection is read unbuffered: only the controller takes bytes from it.
// GUI thread only.
//
// Nothing in the program uses it: the downloaders run over
// QNetworkAccessManager, which opens its own connections and takes no socket
// from its user, so a rate-limited HttpDownloaderQt paces the access
// manager's replies instead (RateLimitedReply, on the same RateController).
// The class stays as the socket-level form of that pacing, for a client
// that owns its TCP connection; its tests keep it working.

#include "net/RateController.h"

#include <QByteArray>
#include <QTcpSocket>

class RcTcpSocket : public QTcpSocket, public RateControlledChannel {
    Q_OBJECT
public:
    explicit RcTcpSocket(QObject* parent = nullptr);
    ~RcTcpSocket() override;

    void connectToHost(const QString& hostName, quint16 port, OpenMode mode = ReadWrite,
        NetworkLayerProtocol protocol = AnyIPProtocol) override;
    using QTcpSocket::connectToHost;

    qint64 bytesAvailable() const override;
    bool canReadLine() const override;

    // RateControlledChannel
    qint64 networkBytesAvailable() const override;
    qint64 readFromSocket(qint64 maximum) override;
    qint64 networkBytesToWrite() const override;
    qint64 writeToSocket(qint64 maximum) override;
    bool canTransferMore() const override;
    void setNetworkReadBufferSize(qint64 size) override { setReadBufferSize(size); }
    QObject* transferNotifier() override { return this; }

    qint64 outgoingSize() const { return m_outgoing.size(); }
    qint64 incomingSize() const { return m_incoming.size(); }

Q_SIGNALS:
    void readyToTransfer();

protected:
    qint64 readData(char* data, qint64 maximum) override;
    qint64 readLineData(char* data, qint64 maximum) override;
    qint64 writeData(const char* data, qint64 length) override;

private:
    // Not connected any more, or the server closed its side: nothing more
    // will come, so what is there is handed over without limit.
    bool peerDone() const;
    void takeEverything();

    QByteArray m_outgoing;
    QByteArray m_incoming;
    bool m_inRealRead = false;
};
