/*
 * Decides the answer to an availability request from its path, its headers and the files in the
 * dawo folder. The checks run in a fixed order: plain names, credentials, forced status, document,
 * stall. The first that fails settles the answer, so a wrong password is refused even where a
 * status file exists. The caller sends the result, or half of it when stall is set.
 */
#include "tools/servicefake/ServiceFakeDawo.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

QByteArray readAnswerFile(const QString& path, bool& found)
{
    QFile file(path);
    found = file.open(QIODevice::ReadOnly);
    return found ? file.read(16 * 1024 * 1024) : QByteArray();
}

// "/dawo/r1/a2.xml" captures "r1" and "a2". The parts may be empty or hold odd characters, so that
// such paths still count as this service's and get its 400.
QRegularExpression dawoPath()
{
    return QRegularExpression(QStringLiteral("/dawo/([^/]*)/([^/]*)\\.xml$"));
}

// The credentials of the Authorization header ("Basic ..."), decoded.
QByteArray basicCredentials(const QByteArray& headers)
{
    // The first Authorization header decides. Another scheme than Basic gives empty credentials,
    // as does a missing header.
    for (const QByteArray& line : headers.split('\n')) {
        const int colon = line.indexOf(':');
        if (colon <= 0 || line.left(colon).trimmed().toLower() != "authorization")
            continue;
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (!value.toLower().startsWith("basic "))
            return QByteArray();
        // The 6 is the length of "Basic " with its blank.
        return QByteArray::fromBase64(value.mid(6).trimmed());
    }
    return QByteArray();
}

void logAuth(const QString& folder, const QString& what)
{
    QFile log(QDir(folder).filePath("dawo/auth.log"));
    if (log.open(QIODevice::Append))
        log.write(what.toUtf8() + "\n");
}

} // namespace

bool isDawoPath(const QString& path)
{
    return dawoPath().match(path).hasMatch();
}

DawoAnswer answerDawo(const QString& answerFolder, const QString& path, const QByteArray& headers)
{
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-]+$"));
    const QRegularExpressionMatch match = dawoPath().match(path);
    const QString region = match.captured(1);
    const QString area = match.captured(2);
    DawoAnswer out;
    if (!plainName.match(region).hasMatch() || !plainName.match(area).hasMatch()) {
        out.answer = { 400, "Bad Request", "no plain region or area\n", "text/plain" };
        return out;
    }
    bool hasCredentials = false;
    const QByteArray expected
        = readAnswerFile(QDir(answerFolder).filePath("dawo/credentials"), hasCredentials).trimmed();
    // Without a credentials file every request is refused. The decoded text must match the trimmed
    // file exactly, including case.
    if (!hasCredentials || basicCredentials(headers) != expected) {
        logAuth(answerFolder, region + "/" + area + " refused");
        out.answer = { 401, "Unauthorized", "wrong credentials\n", "text/plain" };
        return out;
    }
    logAuth(answerFolder, region + "/" + area + " accepted");
    // Region r1 and area a2 share the base "dawo/r1_a2", to which the endings are added.
    const QString base = QDir(answerFolder).filePath("dawo/" + region + "_" + area);
    bool statusFile = false, found = false, stallFile = false;
    const int status = readAnswerFile(base + ".status", statusFile).trimmed().toInt();
    if (statusFile && status >= 400 && status <= 599) {
        out.answer = { status, "Error", "the availability service fails\n", "text/plain" };
        return out;
    }
    const QByteArray document = readAnswerFile(base + ".xml", found);
    if (!found) {
        out.answer = { 404, "Not Found", "no availabilities\n", "text/plain" };
        return out;
    }
    // Looked up only once the document is there, since a stalled answer still needs a body to send
    // half of.
    readAnswerFile(base + ".stall", stallFile);
    out.answer = { 200, "OK", document, "text/xml; charset=utf-8" };
    out.stall = stallFile;
    return out;
}
