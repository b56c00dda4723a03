/*
 * Builds the ski-route planner's answer from files: a status file comes before the tables, and
 * marker files beside a table choose how it is sent. The body holds the table in full even for Cut
 * and Stall, so shortening it is left to the caller. Files are read again at each request.
 */
#include "tools/servicefake/ServiceFakeRouting.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

constexpr qint64 kMaxTableBytes = 16 * 1024 * 1024;

bool readFile(const QString& path, QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    content = file.read(kMaxTableBytes);
    return true;
}

} // namespace

bool isRoutingPath(const QString& path)
{
    return path.endsWith(QLatin1String("/skiroutes/routingtable.xml"));
}

RoutingAnswer answerRoutingTable(const QString& answerFolder, const QUrl& url)
{
    RoutingAnswer a;
    const QString code = QUrlQuery(url).queryItemValue(QStringLiteral("idLanguage"), QUrl::FullyDecoded);
    // The code becomes part of a file name, so slashes and dots must not pass. An empty code does
    // pass and tries "table-.xml" first.
    static const QRegularExpression plainCode("^[A-Za-z]*$");
    if (!plainCode.match(code).hasMatch()) {
        a.answer = { 400, "Bad Request", "no plain idLanguage\n", "text/plain" };
        return a;
    }
    const QDir folder(QDir(answerFolder).filePath(QStringLiteral("rtg")));
    QByteArray content;
    if (readFile(folder.filePath(QStringLiteral("table.status")), content)) {
        // toInt() gives 0 for text that is no number, so such a status file is ignored.
        const int status = content.trimmed().toInt();
        if (status >= 400 && status <= 599) {
            a.answer = { status, "Error", "the route planner fails\n", "text/plain" };
            return a;
        }
    }
    const QString base = folder.filePath(QStringLiteral("table-") + code);
    if (!readFile(base + QStringLiteral(".xml"), content)
        && !readFile(folder.filePath(QStringLiteral("table.xml")), content)) {
        a.answer = { 404, "Not Found", "no routing table for this language\n", "text/plain" };
        return a;
    }
    a.answer = { 200, "OK", content, "text/xml; charset=utf-8" };
    // The markers go by the requested code even when table.xml supplied the content; with both
    // present, .cut wins.
    if (QFile::exists(base + QStringLiteral(".cut")))
        a.mode = RoutingAnswer::Cut;
    else if (QFile::exists(base + QStringLiteral(".stall")))
        a.mode = RoutingAnswer::Stall;
    return a;
}
