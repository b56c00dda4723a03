#pragma once
// The ski-route planner of the service fake:
//
//   GET .../skiroutes/routingtable.xml?...&idLanguage=<code>&idSkitourPlannerMaster=...
//     rtg/table-<code>.xml     the routing table in that language, else
//     rtg/table.xml            the one for every language
//     rtg/table.status         a status from 400 to 599: answered with it
//     rtg/table-<code>.cut     half the table under headers that promise
//                              all of it, then the connection is closed
//     rtg/table-<code>.stall   half the table, then nothing while the
//                              connection stays open
//
// A code that is no plain name ([A-Za-z]*) is answered 400, a language
// without a table 404.

#include "tools/servicefake/SpotMessageService.h"

#include <QString>

class QUrl;

bool isRoutingPath(const QString& path);

struct RoutingAnswer {
    ServiceAnswer answer;
    enum Mode { Whole, Cut, Stall } mode = Whole;
};

RoutingAnswer answerRoutingTable(const QString& answerFolder, const QUrl& url);
