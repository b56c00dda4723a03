/*
 * Answers a customer search from text files, one file per category and one record per line. The
 * category in the query picks the file, each line is parsed into fields and tested against the
 * rest of the query, and the lines that pass are returned trimmed but otherwise as they stand.
 */
#include "tools/servicefake/CustomerSearch.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>

namespace {

// Whatever lies beyond this size is not read, so later records are left out of the answer.
constexpr qint64 kMaxSearchFileBytes = 16 * 1024 * 1024;

// Field name -> text of one record line (the service's answer grammar).
QMap<QString, QString> recordFields(const QString& line)
{
    // "Name:Mill;Height:12" gives Name = Mill and Height = 12. Parts without a colon are skipped,
    // and a repeated name keeps its last text.
    QMap<QString, QString> fields;
    for (const QString& part : line.split(';')) {
        const QStringList pieces = part.split(':');
        if (pieces.size() >= 2)
            fields[pieces[0]] = pieces[1];
    }
    return fields;
}

bool fits(const QMap<QString, QString>& record, const QUrlQuery& query)
{
    // Query items that are not compared with a record's field of the same name.
    static const QStringList chooseNothing { "lang", "world", "3dtq", "command", "search", "category", "start_date",
        "end_date" };
    const QString text = query.queryItemValue("search", QUrl::FullyDecoded);
    if (!text.isEmpty() && !record.value("Name").contains(text, Qt::CaseInsensitive))
        return false;
    for (const auto& item : query.queryItems(QUrl::FullyDecoded)) {
        const QString& name = item.first;
        if (chooseNothing.contains(name))
            continue;
        bool isNumber = false;
        const double limit = item.second.toDouble(&isNumber);
        if (name.endsWith(QLatin1String("_min")) || name.endsWith(QLatin1String("_max"))) {
            const QString field = name.left(name.size() - 4);
            // A limit on a field the record lacks, or one that is no number, excludes nothing.
            if (!record.contains(field) || !isNumber)
                continue;
            const double value = record.value(field).toDouble();
            // Limits are inclusive: Height_min=10 drops a Height of 8 and keeps 10.
            if (name.endsWith(QLatin1String("_min")) ? value < limit : value > limit)
                return false;
            continue;
        }
        if (record.contains(name) && record.value(name) != item.second)
            return false;
    }
    return true;
}

} // namespace

bool answerCustomerSearch(const QString& customerFolder, const QUrlQuery& query, QByteArray& body)
{
    static const QRegularExpression plainNumber("^[0-9]{1,9}$");
    const QString category = query.queryItemValue("category", QUrl::FullyDecoded);
    // The category becomes part of a file name, so text such as "../1" is turned down first. body
    // is still untouched here.
    if (!plainNumber.match(category).hasMatch())
        return false;
    QFile file(QDir(customerFolder).filePath("search/" + category + ".txt"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    body.clear();
    for (const QByteArray& raw : file.read(kMaxSearchFileBytes).split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.isEmpty() && fits(recordFields(line), query))
            body += line.toUtf8() + '\n';
    }
    // True with an empty body means that the category exists but no record fits.
    return true;
}
