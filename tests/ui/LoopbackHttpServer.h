#pragma once
// A small HTTP/1.0 server on 127.0.0.1 for the tests of the web pages: it
// answers GET requests from a table of paths (query ignored), 404 for the
// rest, and closes each connection after its answer. Runs on the thread that
// made it, from the event loop.

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace uitest {

class LoopbackHttpServer : public QTcpServer {
public:
    LoopbackHttpServer()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                auto request = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    request->append(socket->readAll());
                    if (!request->contains("\r\n\r\n"))
                        return;
                    answer(socket, *request);
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    void serve(const QString& path, const QByteArray& body, const QByteArray& type = "text/html; charset=utf-8")
    {
        m_pages[path] = { body, type };
    }
    QUrl url(const QString& pathAndQuery) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(pathAndQuery));
    }
    // The paths asked for, in order.
    QStringList requested;

private:
    struct Page {
        QByteArray body;
        QByteArray type;
    };

    void answer(QTcpSocket* socket, const QByteArray& request)
    {
        const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
        const QString target = line.size() > 1 ? QString::fromLatin1(line.at(1)) : QString();
        const QString path = QUrl(target).path(QUrl::FullyEncoded);
        requested << target;
        QByteArray reply;
        auto page = m_pages.find(path);
        if (page == m_pages.end()) {
            reply = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        } else {
            reply = "HTTP/1.0 200 OK\r\nContent-Type: " + page->type + "\r\nContent-Length: "
                + QByteArray::number(page->body.size()) + "\r\nConnection: close\r\n\r\n" + page->body;
        }
        socket->write(reply);
        socket->disconnectFromHost();
    }

    QMap<QString, Page> m_pages;
};

} // namespace uitest
