#pragma once
// One record of a customer point-of-interest service answer, and the plain
// text grammar the service answers in: one record per line, fields
// separated by ";", each field "name:text". The text of a field ends at
// its second ":" (so "Web:host:80" gives "host"); a piece without ":" is
// no field; a later field of the same name replaces an earlier one. There
// is no quoting; names and texts stay as they stand. Empty lines are
// skipped.
//
// The same grammar serves the cached records and the icon list entries of
// the configuration.

#include <QList>
#include <QMap>
#include <QString>

class QIODevice;

namespace customerpoi {

// Field name -> field text, ordered by name.
using CustomerPoiRecord = QMap<QString, QString>;

CustomerPoiRecord parseRecordLine(const QString& line);
// The records of an answer read as UTF-8, in line order. The device is
// opened for reading when it is not open.
QList<CustomerPoiRecord> parseAnswer(QIODevice& device);
QList<CustomerPoiRecord> parseAnswer(const QByteArray& text);
// The record as one line (fields in name order, no line end), UTF-8.
QByteArray recordText(const CustomerPoiRecord& record);

// A field read as a decimal number: leading zeros and a sign are taken
// ("012" is 12); false, with 0, for anything else.
bool decimalNumber(const QString& text, qint64& number);
// A POI id: a decimal number within 32 bits.
bool poiId(const QString& text, qint32& id);

} // namespace customerpoi
