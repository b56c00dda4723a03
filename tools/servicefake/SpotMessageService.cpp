/*
 * Looks up a tracker's message list by its identifier, reading the files anew for each request and
 * letting a status file take the place of the list.
 */
#include "tools/servicefake/SpotMessageService.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

constexpr qint64 kMaxListBytes = 16 * 1024 * 1024;

bool readFile(const QString& path, QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    content = file.read(kMaxListBytes);
    return true;
}

} // namespace

bool isSpotMessagePath(const QString& path)
{
    return path.endsWith(QLatin1String("/messageService/guestlinkservlet"));
}

ServiceAnswer answerSpotMessageList(const QString& answerFolder, const QString& glId)
{
    // The identifier becomes a file name, so slashes, dots and an empty value are refused before
    // any path is built.
    static const QRegularExpression plainName("^[A-Za-z0-9_-]+$");
    if (!plainName.match(glId).hasMatch())
        return { 400, "Bad Request", "no plain glId\n", "text/plain" };
    const QString base = QDir(answerFolder).filePath("spot/" + glId);
    QByteArray content;
    if (readFile(base + ".status", content)) {
        // A file that holds no number gives 0; like 200, that is out of range, and the list is
        // served instead.
        const int status = content.trimmed().toInt();
        if (status >= 400 && status <= 599)
            return { status, "Error", "the message service fails\n", "text/plain" };
    }
    if (!readFile(base + ".xml", content))
        return { 404, "Not Found", "no message list for this glId\n", "text/plain" };
    return { 200, "OK", content, "text/xml; charset=utf-8" };
}
