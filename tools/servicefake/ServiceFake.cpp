/*
 * Reads HTTP requests from local sockets and answers each from files in the answer folder, one
 * request per connection. accept() hooks up a socket, readRequest() gathers bytes until the
 * headers are complete, and then answer() for a GET or readPost() for a POST picks the handler by
 * path. Whole answers go out through send(), where the fault file can still spoil them; broken
 * ones are written directly and then closed or held. What belongs to one request is kept in
 * properties of its socket (buffer, answered, target, headers), while m_dropped counts across
 * connections.
 */
#include "tools/servicefake/ServiceFake.h"
#include "tools/servicefake/ServiceFakeDawo.h"
#include "tools/servicefake/ServiceFakeFacilityStates.h"
#include "tools/servicefake/ServiceFakeRouting.h"
#include "tools/servicefake/SpotMessageService.h"
#include "tools/servicefake/CustomerService.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Bounds of what a request and an answer file may hold.
constexpr int kMaxRequestBytes = 64 * 1024;
constexpr qint64 kMaxAnswerBytes = 16 * 1024 * 1024;
// A hanging answer gives up after this long.
constexpr int kStallMilliseconds = 120000;

// Marker files such as "<name>.stall" are read just for found; their content is ignored.
QByteArray readSmallFile(const QString& path, bool& found)
{
    QFile file(path);
    found = file.open(QIODevice::ReadOnly);
    return found ? file.read(kMaxAnswerBytes) : QByteArray();
}

} // namespace

ServiceFake::ServiceFake(const QString& answerFolder, QObject* parent)
    : QObject(parent)
    , m_folder(answerFolder)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ServiceFake::accept);
}

bool ServiceFake::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

void ServiceFake::accept()
{
    // One signal can stand for several waiting connections, so the queue is emptied until it gives
    // null.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
        // deleteLater and not delete, because the socket is still emitting this signal when the
        // slot runs.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// Runs once per arriving piece, as TCP may split a request anywhere. Until the request is
// complete, the bytes so far wait in the "buffer" property and are joined with the next piece.
void ServiceFake::readRequest(QTcpSocket* socket)
{
    // Bytes that follow an answered request are read and dropped, so a connection never gets a
    // second answer.
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        // The limit is tested only while the blank line that ends the headers has not come.
        if (buffer.size() > kMaxRequestBytes) {
            send(socket, 400, "Bad Request", "request too large\n");
            return;
        }
        socket->setProperty("buffer", buffer);
        return;
    }
    // "GET /images/a.png HTTP/1.1" gives three parts, and the middle one is the target.
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    // A POST is not marked as answered yet, since its body may still be on the way. readPost()
    // then stores the buffer and the next piece comes through here again.
    if (requestLine.size() == 3 && requestLine[0] == "POST") {
        readPost(socket, buffer, end, requestLine[1]);
        return;
    }
    socket->setProperty("answered", true);
    if (requestLine.size() != 3 || requestLine[0] != "GET") {
        send(socket, 400, "Bad Request", "only GET\n");
        return;
    }
    logRequest(requestLine[1]);
    // Both properties must be set before answer() runs: sendFaulty() compares the target with the
    // fault file's text, and answerDawoRequest() takes the credentials from the headers.
    socket->setProperty("target", requestLine[1]);
    socket->setProperty("headers", buffer.left(end));
    answer(socket, requestLine[1]);
}

void ServiceFake::readPost(QTcpSocket* socket, const QByteArray& buffer, int headerEnd, const QByteArray& target)
{
    // -1 stands for a missing header, so that a length of 0 stays a valid empty body.
    int length = -1;
    for (const QByteArray& line : buffer.left(headerEnd).split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
            length = line.mid(colon + 1).trimmed().toInt();
    }
    if (length < 0 || length > kMaxRequestBytes) {
        send(socket, 400, "Bad Request", "no or too large Content-Length\n");
        return;
    }
    // The 4 is the blank line's "\r\n\r\n". With headerEnd 100 and length 20, the request is
    // complete at 124 bytes.
    if (buffer.size() < headerEnd + 4 + length) {
        socket->setProperty("buffer", buffer);
        return;
    }
    // Reached only with the whole body, so a POST that came in several pieces is logged once.
    socket->setProperty("answered", true);
    logRequest(target);
    socket->setProperty("target", target);
    if (QUrl(QString::fromLatin1(target)).path().endsWith(QLatin1String("/tarvesk.get"))) {
        answerSkiPassStatistic(socket, buffer.mid(headerEnd + 4, length));
        return;
    }
    send(socket, 404, "Not Found", "no such service\n");
}

void ServiceFake::answerSkiPassStatistic(QTcpSocket* socket, const QByteArray& body)
{
    // Opening a file for appending creates the file but not its folder. The body is logged before
    // an answer is chosen, so requests that are answered with an error appear too.
    QDir(m_folder).mkpath("zvm");
    QFile log(QDir(m_folder).filePath("zvm/bodies.log"));
    if (log.open(QIODevice::Append))
        log.write(body + "\n");
    // true means that the card's answer has been dealt with, so nothing more may be sent.
    if (answerSkiPassCard(socket, body))
        return;
    bool statusFile = false, found = false;
    const int status = readSmallFile(QDir(m_folder).filePath("zvm/statistic.status"), statusFile).trimmed().toInt();
    if (statusFile && status >= 400 && status <= 599) {
        send(socket, status, "Error", "the statistics service fails\n");
        return;
    }
    const QByteArray answer = readSmallFile(QDir(m_folder).filePath("zvm/statistic.xml"), found);
    if (!found) {
        send(socket, 404, "Not Found", "no statistic\n");
        return;
    }
    send(socket, 200, "OK", answer, "text/xml");
}

// The first matching path wins. Some handlers get the socket and answer by themselves; the others
// return a ServiceAnswer that is sent from here.
void ServiceFake::answer(QTcpSocket* socket, const QByteArray& target)
{
    const QUrl url(QString::fromLatin1(target));
    if (url.path().endsWith(QLatin1String("/LineData.ashx"))) {
        answerLineData(socket, QUrlQuery(url).queryItemValue("localId", QUrl::FullyDecoded));
        return;
    }
    if (url.path().endsWith(QLatin1String("/RSS.ashx"))) {
        answerTourism(socket, QUrlQuery(url).queryItemValue("Thema", QUrl::FullyDecoded));
        return;
    }
    if (isSpotMessagePath(url.path())) {
        const ServiceAnswer a
            = answerSpotMessageList(m_folder, QUrlQuery(url).queryItemValue("glId", QUrl::FullyDecoded));
        send(socket, a.status, a.reason, a.body, a.type);
        return;
    }
    if (isDawoPath(url.path())) {
        answerDawoRequest(socket, url.path());
        return;
    }
    if (isFacilityStatePath(url.path())) {
        const FacilityStateAnswer a = answerFacilityState(m_folder, url);
        if (a.stall) {
            // Nothing is ever answered; the connection is given up later.
            socket->setProperty("answered", true);
            // The socket is the timer's context, so the call is dropped if the client leaves first
            // and the socket is deleted.
            QTimer::singleShot(kStallMilliseconds, socket, [socket] { socket->abort(); });
            return;
        }
        send(socket, a.answer.status, a.answer.reason, a.answer.body, a.answer.type);
        return;
    }
    if (isRoutingPath(url.path())) {
        answerRouting(socket, url);
        return;
    }
    if (isCustomerServicePath(url.path())) {
        const ServiceAnswer a = answerCustomerService(m_folder, url);
        send(socket, a.status, a.reason, a.body, a.type);
        return;
    }
    if (url.path().startsWith(QLatin1String("/images/"))) {
        // Cuts off "/images/", which has 8 characters: "/images/a.png" leaves "a.png".
        answerImage(socket, url.path().mid(8));
        return;
    }
    send(socket, 404, "Not Found", "no such service\n");
}

// A body of 101 bytes is announced as 101 and sent as 50. The status line is 200 whatever the
// answer's status, and the fault file is not consulted. The connection stays open: the caller must
// close it or set the timer that gives it up.
void ServiceFake::sendHalf(QTcpSocket* socket, const ServiceAnswer& answer)
{
    socket->setProperty("answered", true);
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + answer.type
        + "\r\nContent-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n"
        + answer.body.left(answer.body.size() / 2));
    socket->flush();
}

void ServiceFake::answerRouting(QTcpSocket* socket, const QUrl& url)
{
    const RoutingAnswer a = answerRoutingTable(m_folder, url);
    if (a.mode == RoutingAnswer::Whole) {
        send(socket, a.answer.status, a.answer.reason, a.answer.body, a.answer.type);
        return;
    }
    // Headers that promise the whole table, then half of it.
    sendHalf(socket, a.answer);
    if (a.mode == RoutingAnswer::Cut) {
        // Closes only after the written bytes are out, so the client does receive the half before
        // the connection ends.
        socket->disconnectFromHost();
        return;
    }
    QTimer::singleShot(kStallMilliseconds, socket, [socket] { socket->abort(); });
}

void ServiceFake::answerDawoRequest(QTcpSocket* socket, const QString& path)
{
    // The decision needs the header block, which readRequest() left on the socket.
    const DawoAnswer a = answerDawo(m_folder, path, socket->property("headers").toByteArray());
    if (!a.stall) {
        send(socket, a.answer.status, a.answer.reason, a.answer.body, a.answer.type);
        return;
    }
    sendHalf(socket, a.answer);
    QTimer::singleShot(kStallMilliseconds, socket, [socket] { socket->abort(); });
}

void ServiceFake::answerImage(QTcpSocket* socket, const QString& name)
{
    static const QRegularExpression plainName("^[A-Za-z0-9_.-]+$");
    // Dots are allowed for endings such as ".png", but not in front, which also rules out "..".
    if (!plainName.match(name).hasMatch() || name.startsWith('.')) {
        send(socket, 400, "Bad Request", "no picture name\n");
        return;
    }
    const QString base = QDir(m_folder).filePath("images/" + name);
    bool found = false;
    const QByteArray picture = readSmallFile(base, found);
    if (!found) {
        send(socket, 404, "Not Found", "no such picture\n");
        return;
    }
    bool stallFile = false;
    readSmallFile(base + ".stall", stallFile);
    // The type follows the name's ending, not the content; whatever is not .png is called JPEG.
    const QByteArray type = name.endsWith(".png", Qt::CaseInsensitive) ? "image/png" : "image/jpeg";
    if (!stallFile) {
        send(socket, 200, "OK", picture, type);
        return;
    }
    socket->setProperty("answered", true);
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: "
        + QByteArray::number(picture.size()) + "\r\nConnection: close\r\n\r\n" + picture.left(picture.size() / 2));
    socket->flush();
    QTimer::singleShot(kStallMilliseconds, socket, [socket] { socket->abort(); });
}

void ServiceFake::answerLineData(QTcpSocket* socket, const QString& localId)
{
    static const QRegularExpression plainName("^[A-Za-z0-9_-]+$");
    // A request without localId gives an empty string, which fails the pattern too and is answered
    // 400.
    if (!plainName.match(localId).hasMatch()) {
        send(socket, 400, "Bad Request", "no plain localId\n");
        return;
    }
    bool found = false;
    const QByteArray line = readSmallFile(QDir(m_folder).filePath("lines/" + localId + ".xml"), found);
    if (!found) {
        send(socket, 404, "Not Found", "no line for this localId\n");
        return;
    }
    send(socket, 200, "OK", line, "text/xml; charset=utf-8");
}

void ServiceFake::answerTourism(QTcpSocket* socket, const QString& topic)
{
    static const QRegularExpression plainName("^[A-Za-z0-9_-]+$");
    if (!plainName.match(topic).hasMatch()) {
        send(socket, 400, "Bad Request", "no topic\n");
        return;
    }
    const QString base = QDir(m_folder).filePath("tourism/" + topic);
    bool found = false;
    const QByteArray feed = readSmallFile(base + ".xml", found);
    if (!found) {
        send(socket, 404, "Not Found", "no feed for this topic\n");
        return;
    }
    bool dropFile = false, stallFile = false;
    const int drops = readSmallFile(base + ".drop", dropFile).trimmed().toInt();
    readSmallFile(base + ".stall", stallFile);
    // With 2 in the .drop file, the first two requests find 0 and 1 and are broken off; the third
    // finds 2 and is not. The count lasts as long as this object. With a .stall file as well, the
    // drops come first and the later requests hang.
    const bool drop = dropFile && m_dropped.value(topic) < drops;
    if (!drop && !stallFile) {
        send(socket, 200, "OK", feed, "application/rss+xml; charset=utf-8");
        return;
    }
    // Headers that promise the whole feed, then half of it.
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml; charset=utf-8\r\nContent-Length: "
        + QByteArray::number(feed.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(head + feed.left(feed.size() / 2));
    socket->flush();
    if (drop) {
        m_dropped[topic] = m_dropped.value(topic) + 1;
        socket->disconnectFromHost();
        return;
    }
    QTimer::singleShot(kStallMilliseconds, socket, [socket] { socket->abort(); });
}

// Marks the socket, writes the whole answer and closes. Error answers skip the fault file, so a
// fault never hides a 400 or 404.
void ServiceFake::send(
    QTcpSocket* socket, int status, const QByteArray& reason, const QByteArray& body, const QByteArray& type)
{
    socket->setProperty("answered", true);
    if (status == 200 && sendFaulty(socket, body, type))
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\nContent-Type: " + type
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(head + body);
    socket->disconnectFromHost();
}

// The fault file is read for each answer of status 200, so it can be added or removed during a
// run. When this returns true, the answer is written and the connection's end is arranged, so
// send() must stop.
bool ServiceFake::sendFaulty(QTcpSocket* socket, const QByteArray& body, const QByteArray& type)
{
    bool found = false;
    const QByteArray fault = readSmallFile(QDir(m_folder).filePath("fault"), found).trimmed();
    if (!found || fault.isEmpty())
        return false;
    // "cut LineData" gives the mode "cut" and the text "LineData"; "cut" alone applies to every
    // target. The comparison is case-sensitive and uses the target as it was sent, still
    // percent-encoded.
    const int blank = fault.indexOf(' ');
    const QByteArray mode = blank < 0 ? fault : fault.left(blank);
    const QByteArray only = blank < 0 ? QByteArray() : fault.mid(blank + 1).trimmed();
    if (!only.isEmpty() && !socket->property("target").toByteArray().contains(only))
        return false;
    QByteArray answer = body;
    if (mode == "junk")
        answer = "<<< Wartungsarbeiten: dies ist keine Antwort des Dienstes >>>\n";
    else if (mode == "cut")
        answer = body.left(body.size() / 2);
    else if (mode != "stall")
        return false;
    // For a body of 100 bytes, "cut" announces 50 and sends 50, which looks complete to the
    // client; "stall" announces 100 and sends 50, so the client keeps waiting.
    const QByteArray length = QByteArray::number(mode == "stall" ? body.size() : answer.size());
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + length
        + "\r\nConnection: close\r\n\r\n" + (mode == "stall" ? body.left(body.size() / 2) : answer));
    socket->flush();
    if (mode == "stall")
        QTimer::singleShot(kStallMilliseconds, socket, [socket] { socket->abort(); });
    else
        socket->disconnectFromHost();
    return true;
}

// The file is closed after each line, so a test can read it while the fake runs.
void ServiceFake::logRequest(const QByteArray& target)
{
    QFile log(QDir(m_folder).filePath("requests.log"));
    if (log.open(QIODevice::Append))
        log.write(target + "\n");
}
