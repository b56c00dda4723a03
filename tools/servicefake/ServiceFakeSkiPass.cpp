// The ski-pass statistics service's answers by card: see answerSkiPassCard
// in ServiceFake.h.

#include "tools/servicefake/ServiceFake.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace {

constexpr qint64 kMaxCardAnswerBytes = 16 * 1024 * 1024;
constexpr int kCardStallMilliseconds = 120000;

} // namespace

bool ServiceFake::answerSkiPassCard(QTcpSocket* socket, const QByteArray& body)
{
    const QUrlQuery form(QString::fromLatin1(body));
    QString number = form.queryItemValue(QStringLiteral("NSERIENR"), QUrl::FullyDecoded);
    // The card number counts only when the serial field is missing or empty.
    if (number.isEmpty())
        number = form.queryItemValue(QStringLiteral("NKARTENNR"), QUrl::FullyDecoded);
    // The number goes into a file name, so slashes and dots are kept out. Both false returns come
    // before anything is written to the socket, which leaves the request open for another answer.
    static const QRegularExpression plainName("^[A-Za-z0-9-]+$");
    if (!plainName.match(number).hasMatch())
        return false;
    const QString base = QDir(m_folder).filePath(QStringLiteral("zvm/card-") + number);
    QFile file(base + QStringLiteral(".xml"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray answer = file.read(kMaxCardAnswerBytes);
    if (!QFile::exists(base + QStringLiteral(".stall"))) {
        send(socket, 200, "OK", answer, "text/xml");
        return true;
    }
    // Headers that promise the whole answer, half of it, then nothing.
    socket->setProperty("answered", true);
    // For an answer of 101 bytes the header promises 101 and 50 follow, so the client keeps
    // waiting for the other 51.
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(answer.size())
        + "\r\nConnection: close\r\n\r\n" + answer.left(answer.size() / 2));
    socket->flush();
    // With the socket as context, the timer does nothing if the socket is destroyed before the two
    // minutes are over.
    QTimer::singleShot(kCardStallMilliseconds, socket, [socket] { socket->abort(); });
    return true;
}
