/*
 * Puts two byte queues between the socket's user and the connection. Writes wait in m_outgoing
 * until writeToSocket() sends them; readFromSocket() fills m_incoming, which readData() empties.
 * Once the peer has closed, bytesAvailable() and readData() drain the connection themselves
 * through takeEverything(), outside the controller's pacing.
 */
#include "net/RcTcpSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

RcTcpSocket::RcTcpSocket(QObject* parent)
    : QTcpSocket(parent)
{
    connect(this, &QIODevice::readyRead, this, &RcTcpSocket::readyToTransfer);
    connect(this, &QAbstractSocket::connected, this, &RcTcpSocket::readyToTransfer);
}

RcTcpSocket::~RcTcpSocket() = default;

void RcTcpSocket::connectToHost(const QString& hostName, quint16 port, OpenMode mode, NetworkLayerProtocol protocol)
{
    // Without Unbuffered, QIODevice would keep a read buffer of its own, and bytesAvailable() and
    // canReadLine(), which look only at m_incoming, would miss its bytes.
    QTcpSocket::connectToHost(hostName, port, mode | Unbuffered, protocol);
}

bool RcTcpSocket::peerDone() const
{
    if (state() != ConnectedState)
        return true;
    const qintptr descriptor = socketDescriptor();
    if (descriptor < 0)
        return true;
    // Qt can still report ConnectedState after the peer's FIN, so the kernel's TCP state is asked;
    // if that query fails, the peer counts as still there.
    tcp_info info;
    socklen_t length = sizeof(info);
    std::memset(&info, 0, sizeof(info));
    if (getsockopt(static_cast<int>(descriptor), IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return false;
    return info.tcpi_state == TCP_CLOSE_WAIT || info.tcpi_state == TCP_CLOSE || info.tcpi_state == TCP_LAST_ACK;
}

void RcTcpSocket::takeEverything()
{
    if (m_inRealRead)
        return;
    m_inRealRead = true;
    char block[16384];
    for (;;) {
        if (state() != ConnectedState && QTcpSocket::bytesAvailable() <= 0)
            break;
        const qint64 read = QTcpSocket::readData(block, sizeof(block));
        if (read <= 0)
            break;
        m_incoming.append(block, static_cast<int>(read));
    }
    m_inRealRead = false;
}

qint64 RcTcpSocket::bytesAvailable() const
{
    if (peerDone())
        const_cast<RcTcpSocket*>(this)->takeEverything();
    return m_incoming.size();
}

bool RcTcpSocket::canReadLine() const
{
    return m_incoming.contains('\n');
}

qint64 RcTcpSocket::readData(char* data, qint64 maximum)
{
    const qint64 count = std::min<qint64>(maximum, m_incoming.size());
    if (count > 0) {
        std::memcpy(data, m_incoming.constData(), static_cast<std::size_t>(count));
        m_incoming.remove(0, static_cast<int>(count));
    }
    if (peerDone())
        takeEverything();
    return count;
}

qint64 RcTcpSocket::readLineData(char* data, qint64 maximum)
{
    return QIODevice::readLineData(data, maximum);
}

qint64 RcTcpSocket::writeData(const char* data, qint64 length)
{
    // Queued before the signal, so a directly connected slot already finds the bytes.
    m_outgoing.append(data, static_cast<int>(length));
    Q_EMIT readyToTransfer();
    return length;
}

qint64 RcTcpSocket::networkBytesAvailable() const
{
    return QTcpSocket::bytesAvailable();
}

qint64 RcTcpSocket::writeToSocket(qint64 maximum)
{
    const qint64 count = std::min<qint64>(maximum, m_outgoing.size());
    if (count <= 0)
        return 0;
    const qint64 written = QTcpSocket::writeData(m_outgoing.constData(), count);
    // Only what the socket accepted leaves the queue; after an error the bytes stay for a later
    // call.
    if (written > 0)
        m_outgoing.remove(0, static_cast<int>(written));
    return written;
}

qint64 RcTcpSocket::readFromSocket(qint64 maximum)
{
    if (maximum <= 0)
        return 0;
    const int oldSize = m_incoming.size();
    // Room for the maximum is made first and the unused part cut off after the read: with 100
    // bytes held, a maximum of 50 and 20 read, the size goes 100, 150, 120. An error (-1) takes it
    // back to 100.
    m_incoming.resize(oldSize + static_cast<int>(maximum));
    // A nested takeEverything() would append to m_incoming and could move the storage being read
    // into.
    m_inRealRead = true;
    const qint64 read = QTcpSocket::readData(m_incoming.data() + oldSize, maximum);
    m_inRealRead = false;
    m_incoming.resize(oldSize + static_cast<int>(std::max<qint64>(read, 0)));
    if (read > 0)
        Q_EMIT readyRead();
    return read;
}

qint64 RcTcpSocket::networkBytesToWrite() const
{
    return QTcpSocket::bytesToWrite();
}

bool RcTcpSocket::canTransferMore() const
{
    return !m_incoming.isEmpty() || QTcpSocket::bytesAvailable() > 0 || !m_outgoing.isEmpty();
}
