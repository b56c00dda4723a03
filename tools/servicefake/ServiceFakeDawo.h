#pragma once
// The DaWo availability service of the service fake (best run with TLS,
// --tls-cert/--tls-key): GET .../dawo/<region>/<area>.xml with basic
// authentication answers
//
//   dawo/credentials             "user:password"; a request without exactly
//                                these credentials is answered 401
//   dawo/<region>_<area>.xml     the availability document
//   dawo/<region>_<area>.status  a status from 400 to 599: answered with it
//   dawo/<region>_<area>.stall   half of the document, then nothing while
//                                the connection stays open
//
// A region or area that is no plain name ([A-Za-z0-9_-]) is answered 400,
// one without a document 404. Each request adds a line "<region>/<area>
// accepted" or "... refused" to dawo/auth.log (never the credentials).

#include "tools/servicefake/SpotMessageService.h"

#include <QByteArray>
#include <QString>

// Whether the request path is the DaWo service's.
bool isDawoPath(const QString& path);

struct DawoAnswer {
    ServiceAnswer answer;
    // Send half of the body and hold the connection.
    bool stall = false;
};

// The answer for the path and the request's header block.
DawoAnswer answerDawo(const QString& answerFolder, const QString& path, const QByteArray& headers);
