/*
 * Answers requests for the facility-state table, one file per area, and for the status page, a
 * single file. The path selects a base name and a content type, and both kinds then share the same
 * steps: stall marker first, then the file, else 404.
 */
#include "tools/servicefake/ServiceFakeFacilityStates.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

QByteArray readAnswerFile(const QString& path, bool& found)
{
    QFile file(path);
    found = file.open(QIODevice::ReadOnly);
    return found ? file.read(64 * 1024 * 1024) : QByteArray();
}

bool isTablePath(const QString& path)
{
    return path.endsWith(QLatin1String("/tq/open_status.xml"));
}

// The page is accepted with and without the closing slash.
bool isPagePath(const QString& path)
{
    return path.endsWith(QLatin1String("/quarnel-live/geoeffnete-anlagen/"))
        || path.endsWith(QLatin1String("/quarnel-live/geoeffnete-anlagen"));
}

} // namespace

bool isFacilityStatePath(const QString& path)
{
    return isTablePath(path) || isPagePath(path);
}

FacilityStateAnswer answerFacilityState(const QString& answerFolder, const QUrl& url)
{
    FacilityStateAnswer out;
    QString base;
    QByteArray type;
    // Any path that is not the table's is taken for the page, so callers must ask
    // isFacilityStatePath() first.
    if (isTablePath(url.path())) {
        static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,10}$"));
        const QString area = QUrlQuery(url).queryItemValue(QStringLiteral("area"), QUrl::FullyDecoded);
        // One to ten digits pass: area=12 reads tq/area-12.xml, while a missing area is answered
        // 400.
        if (!decimal.match(area).hasMatch()) {
            out.answer = { 400, "Bad Request", "no area\n", "text/plain" };
            return out;
        }
        base = QDir(answerFolder).filePath("tq/area-" + area);
        type = "text/xml; charset=utf-8";
    } else {
        base = QDir(answerFolder).filePath("quarnel/status");
        type = "text/html";
    }
    bool stall = false, found = false;
    // Tested before the document, so a hanging request needs no .xml or .html file; answer is left
    // unfilled and the caller must look at stall first.
    readAnswerFile(base + ".stall", stall);
    if (stall) {
        out.stall = true;
        return out;
    }
    const QByteArray body = readAnswerFile(base + (isTablePath(url.path()) ? ".xml" : ".html"), found);
    if (!found) {
        out.answer = { 404, "Not Found", "no such table or page\n", "text/plain" };
        return out;
    }
    out.answer = { 200, "OK", body, type };
    return out;
}
