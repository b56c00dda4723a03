/*
 * Loads a PEM certificate and key, then wraps each accepted connection in a server-side TLS
 * socket. incomingConnection() checks the stored certificate per connection, so useTls() has to
 * succeed before the first client that should get TLS. The members are set only after both files
 * have parsed, so a failed call changes nothing but the error text.
 */
#include "tools/servicefake/ServiceFakeTls.h"

#include <QFile>
#include <QSslSocket>

bool FakeServer::useTls(const QString& certificateFile, const QString& keyFile, QString& error)
{
    if (!QSslSocket::supportsSsl()) {
        error = QStringLiteral("no TLS library");
        return false;
    }
    QFile certificate(certificateFile), key(keyFile);
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the certificate or the key");
        return false;
    }
    const QSslCertificate c(certificate.read(1 << 20), QSsl::Pem);
    // QSslKey has to be told the algorithm, so RSA is tried first and the rewound file is then
    // read as EC.
    QSslKey k(key.read(1 << 20), QSsl::Rsa, QSsl::Pem);
    if (k.isNull()) {
        key.seek(0);
        k = QSslKey(key.read(1 << 20), QSsl::Ec, QSsl::Pem);
    }
    if (c.isNull() || k.isNull()) {
        error = QStringLiteral("the certificate or the key is no PEM");
        return false;
    }
    m_certificate = c;
    m_key = k;
    return true;
}

void FakeServer::incomingConnection(qintptr descriptor)
{
    if (!tls()) {
        QTcpServer::incomingConnection(descriptor);
        return;
    }
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    // A client that refuses the certificate ends the handshake: let it go.
    connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QAbstractSocket::errorOccurred), socket,
        [socket](QAbstractSocket::SocketError) { socket->abort(); });
    // The override must queue the socket itself, or nextPendingConnection() would not return it.
    addPendingConnection(socket);
    socket->startServerEncryption();
}
