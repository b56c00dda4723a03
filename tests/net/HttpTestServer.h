#pragma once
// What the tests of the HTTP downloaders and the rate-limited socket share:
// one QCoreApplication, waiting on the event loop for a condition, and a
// small HTTP/1.1 server on 127.0.0.1 that answers from a table of paths and
// records every request it got (method, target, headers, body). Runs on the
// thread that made it, from the event loop.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace httptest {

inline QCoreApplication* application()
{
    if (QCoreApplication* existing = QCoreApplication::instance())
        return existing;
    static int argc = 1;
    static char name[] = "velmarok-net-test";
    static char* argv[] = { name, nullptr };
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return app;
}

// Runs the event loop until done() holds; false when it still does not after
// a generous while (so that a broken test ends instead of hanging).
inline bool waitFor(const std::function<bool()>& done, int milliseconds = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Lets the event loop run for a while.
inline void spin(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Request {
    QByteArray method;
    QByteArray target;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QByteArray path() const { return QUrl::fromEncoded(target).path(QUrl::FullyEncoded).toLatin1(); }
};

struct Answer {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool hold = false; // never answer
};

class Server : public QTcpServer {
public:
    using Handler = std::function<Answer(const Request&)>;

    Server()
    {
        application();
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    Request request;
                    while (parse(*buffer, request))
                        answer(socket, request);
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    void serve(const QByteArray& path, Handler handler) { m_handlers[path] = std::move(handler); }
    void serve(const QByteArray& path, const Answer& answer)
    {
        m_handlers[path] = [answer](const Request&) { return answer; };
    }
    QByteArray url(const QByteArray& pathAndQuery) const
    {
        return "http://127.0.0.1:" + QByteArray::number(serverPort()) + pathAndQuery;
    }

    std::vector<Request> requests;

private:
    static bool parse(QByteArray& buffer, Request& request)
    {
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        Request parsed;
        parsed.method = first.value(0);
        parsed.target = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                parsed.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        const int length = parsed.headers.value("content-length", "0").toInt();
        if (buffer.size() < end + 4 + length)
            return false;
        parsed.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        request = parsed;
        return true;
    }

    void answer(QTcpSocket* socket, const Request& request)
    {
        requests.push_back(request);
        Answer answer;
        auto handler = m_handlers.find(request.path());
        if (handler == m_handlers.end()) {
            answer.status = 404;
            answer.body = "missing";
        } else {
            answer = (*handler)(request);
        }
        if (answer.hold)
            return;
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\nContent-Length: "
            + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n";
        for (const auto& header : answer.headers)
            reply += header.first + ": " + header.second + "\r\n";
        reply += "\r\n" + answer.body;
        socket->write(reply);
        socket->disconnectFromHost();
    }

    QMap<QByteArray, Handler> m_handlers;
};

} // namespace httptest

// The other tests of this program, compiled in the same batches, use these
// words as names.
#undef slots
#undef signals
