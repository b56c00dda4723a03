#pragma once
// The searches of the fake customer service (command=get_locations): when
// the customer folder holds "search/<category>.txt" for the request's
// "category" item, the hits are the record lines of that file that fit the
// request, one line each, in the file's order:
//
//   - "search" is empty or part of the record's "Name" (case ignored);
//   - every other query item that names a field of the record holds the
//     record's value there ("city", "sub_category", "classification",
//     "experience", ...);
//   - "<name>_min" and "<name>_max" hold the record's "<name>" between them
//     (walking_time, tour_length, difference_altitude) when it has one.
//
// The language, world, key, command and dates choose nothing. Without the
// file the caller answers from locations.txt as before.

#include <QByteArray>
#include <QString>
#include <QUrlQuery>

// false when there is no search file for the request's category.
bool answerCustomerSearch(const QString& customerFolder, const QUrlQuery& query, QByteArray& body);
