#pragma once
// The fake's listening socket: plain TCP, or TLS with a certificate and key
// (PEM files) that the caller made, so that clients of HTTPS services can
// be tested against a peer they must verify. Every connection of a TLS
// server is a QSslSocket whose handshake starts at once; the services read
// and answer it like a plain socket.

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

class FakeServer : public QTcpServer {
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;

    // False (and plain TCP kept) when a file does not read as PEM.
    bool useTls(const QString& certificateFile, const QString& keyFile, QString& error);
    bool tls() const { return !m_certificate.isNull(); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QSslCertificate m_certificate;
    QSslKey m_key;
};
