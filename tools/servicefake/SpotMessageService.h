#pragma once
// The satellite trackers' message service of the service fake:
//
//   spot/<glId>.xml      the message list of GET
//                        .../messageService/guestlinkservlet?completeXml=true&glId=<glId>
//   spot/<glId>.status   a status from 400 to 599: answered with it instead
//
// A glId that is no plain name ([A-Za-z0-9_-]) is answered 400, one without
// a list 404.

#include <QByteArray>
#include <QString>

struct ServiceAnswer {
    int status;
    QByteArray reason;
    QByteArray body;
    QByteArray type;
};

// Whether the request path is the message service's.
bool isSpotMessagePath(const QString& path);
// The answer for the tracker identifier from the answer folder.
ServiceAnswer answerSpotMessageList(const QString& answerFolder, const QString& glId);
