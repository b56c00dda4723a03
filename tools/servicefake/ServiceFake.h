#pragma once
// A stand-in for the outside web services that the viewer asks (the
// tourism search's feed service, the ski-pass statistics service), for tests
// and the demo. It listens on 127.0.0.1 only and answers from files that the
// caller wrote into its answer folder:
//
//   tourism/<Thema>.xml     the feed of GET .../RSS.ashx?Thema=<Thema>&...
//   tourism/<Thema>.drop    a number N: the first N requests of that topic
//                           get the headers and half the feed, then the
//                           connection is closed (a download broken off)
//   tourism/<Thema>.stall   requests of that topic get half the feed and
//                           then nothing more while the connection stays
//                           open (a download that hangs)
//   images/<name>           a picture, GET .../images/<name> (any query);
//                           images/<name>.stall: half of it, then nothing
//   zvm/statistic.xml       the ski-pass statistics answer of POST
//                           .../tarvesk.get (any form body); each body is
//                           appended as a line to zvm/bodies.log
//   zvm/statistic.status    a status from 400 to 599: answered with it
//   zvm/card-<number>.xml   the answer for one ski pass (NSERIENR) or, for
//                           an empty one, ski card (NKARTENNR), before
//                           statistic.status and statistic.xml;
//                           zvm/card-<number>.stall: half of it, then
//                           nothing while the connection stays open
//   dawo/...                the DaWo availability service, see
//                           ServiceFakeDawo.h
//   tq/..., quarnel/...     the facility-state table and status page, see
//                           ServiceFakeFacilityStates.h
//   rtg/...                 the ski-route planner, see ServiceFakeRouting.h
//   lines/<localId>.xml     the course of a tour: GET .../LineData.ashx?
//                           experience=...&localId=<localId>; a localId
//                           that is no plain name is answered 400
//
// The customer point-of-interest service: see CustomerService.h.
//
//   fault                   "junk", "cut" or "stall", optionally followed by
//                           a blank and a text: every answer of status 200
//                           (of a request whose target contains the text)
//                           becomes a line that is no answer of any of the
//                           services, the first half of the answer as a
//                           whole answer, or the first half and then
//                           nothing while the connection stays open
//
// A topic that is no plain name ([A-Za-z0-9_-]) is answered 400, one
// without a feed file 404. Every request target is appended as a line to
// requests.log in the answer folder.
//
// Runs on the thread of its QCoreApplication, from the event loop.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include "tools/servicefake/ServiceFakeTls.h"

class QTcpSocket;
struct ServiceAnswer;
class QUrl;

class ServiceFake : public QObject {
    Q_OBJECT
public:
    explicit ServiceFake(const QString& answerFolder, QObject* parent = nullptr);

    // Port 0 picks a free one; false when 127.0.0.1:port cannot be bound.
    bool listen(quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    // Speaks TLS with the certificate and key (PEM) on every connection;
    // called before listen().
    bool useTls(const QString& certificateFile, const QString& keyFile, QString& error)
    {
        return m_server.useTls(certificateFile, keyFile, error);
    }

private:
    void accept();
    void readRequest(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& target);
    void readPost(QTcpSocket* socket, const QByteArray& buffer, int headerEnd, const QByteArray& target);
    void answerSkiPassStatistic(QTcpSocket* socket, const QByteArray& body);
    // The answer by card number (ServiceFakeSkiPass.cpp); false when there
    // is none.
    bool answerSkiPassCard(QTcpSocket* socket, const QByteArray& body);
    void answerTourism(QTcpSocket* socket, const QString& topic);
    void answerImage(QTcpSocket* socket, const QString& name);
    void answerLineData(QTcpSocket* socket, const QString& localId);
    void answerDawoRequest(QTcpSocket* socket, const QString& path);
    void answerRouting(QTcpSocket* socket, const QUrl& url);
    // Headers that promise the whole answer, then its first half; the
    // socket counts as answered.
    void sendHalf(QTcpSocket* socket, const ServiceAnswer& answer);
    void send(QTcpSocket* socket, int status, const QByteArray& reason, const QByteArray& body,
        const QByteArray& type = "text/plain");
    void logRequest(const QByteArray& target);
    // The answer as the fault file spoils it; false when it does not.
    bool sendFaulty(QTcpSocket* socket, const QByteArray& body, const QByteArray& type);

    QString m_folder;
    FakeServer m_server;
    QHash<QString, int> m_dropped; // topic -> connections broken off so far
};
