#pragma once
// The two facility-state sources of the service fake:
//
//   GET .../tq/open_status.xml?area=<id>      the TQ facility-state table
//     tq/area-<id>.xml                        the table of that area
//     tq/area-<id>.stall                      the request is never answered
//                                             (the connection stays open)
//   GET .../de/quarnel-live/geoeffnete-anlagen/   the Quarnel status page
//     quarnel/status.html                     the page (any bytes)
//     quarnel/status.stall                    never answered
//
// An area that is no decimal number is answered 400, one without a table
// 404, as is a missing page.

#include "tools/servicefake/SpotMessageService.h"

#include <QString>

class QUrl;

bool isFacilityStatePath(const QString& path);

struct FacilityStateAnswer {
    ServiceAnswer answer;
    // Answer nothing and hold the connection.
    bool stall = false;
};

FacilityStateAnswer answerFacilityState(const QString& answerFolder, const QUrl& url);
