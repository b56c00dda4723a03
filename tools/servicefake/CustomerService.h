#pragma once
// The customer point-of-interest service of the service fake, answering
// GET .../cgi-bin/customers.php?lang=..&world=..&3dtq=..&command=.. from
// files in the answer folder's "customer" folder:
//
//   key                      when present, the service key a request must
//                            carry in "3dtq" (others are answered 403)
//   languages.txt            get_languages
//   <command>_<lang>.txt     get_category_list, get_sub_category_list,
//                            get_hotel_sub_category_list,
//                            get_tour_sub_category_list,
//                            get_classification_list, get_city_list and
//                            get_toc of that language
//   poi/<id>.txt             one record line per id of get_info (ids
//                            "1,2,3"; an id without a file is left out)
//   search/<category>.txt    get_locations: the records that fit the
//                            request (CustomerSearch.h)
//   locations.txt            get_locations without a search file
//   status                   a status from 400 to 599: every request is
//                            answered with it
//   garbage                  every answer is this file's content instead
//   counts.txt               written by the fake: "<command> <count>" per
//                            line, the requests of each command so far
//   hover/<id>.png           GET .../cgi-bin/hoverimage.php?lang=..&id=<id>
//
// A missing answer file is answered 404, an unknown command 400.

#include "tools/servicefake/SpotMessageService.h"

#include <QUrl>

bool isCustomerServicePath(const QString& path);
ServiceAnswer answerCustomerService(const QString& answerFolder, const QUrl& url);
