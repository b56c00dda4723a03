/*
 * Maps the URL of a customer-service GET to a status, body and content type; the caller sends the
 * result, so no socket is touched here. The files are read again for every request, so a test can
 * change the folder while the fake runs. A command is counted first, then the key, status and
 * garbage files are consulted in that order, and only then does the command choose its own file.
 * Hover images leave that path early. The request counts live in counts.txt, not in memory.
 */
#include "tools/servicefake/CustomerService.h"
#include "tools/servicefake/CustomerSearch.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

constexpr qint64 kMaxCustomerAnswerBytes = 16 * 1024 * 1024;

// found tells a missing file from an empty one, which both give empty bytes. A file above the
// limit is cut at the limit.
QByteArray readCustomerFile(const QString& path, bool& found)
{
    QFile file(path);
    found = file.open(QIODevice::ReadOnly);
    return found ? file.read(kMaxCustomerAnswerBytes) : QByteArray();
}

// Reads all counts, raises one and writes the whole file again. With "get_toc 2" in the file, a
// further get_toc leaves "get_toc 3"; a command seen for the first time starts from 0 and is
// written as 1.
void countCommand(const QString& folder, const QString& command)
{
    const QString path = QDir(folder).filePath("counts.txt");
    QMap<QString, int> counts;
    QFile in(path);
    if (in.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : in.readAll().split('\n')) {
            const QList<QByteArray> parts = line.trimmed().split(' ');
            // The newline at the file's end leaves an empty last piece, which splits into one part
            // and is skipped here.
            if (parts.size() == 2)
                counts[QString::fromLatin1(parts[0])] = parts[1].toInt();
        }
        in.close();
    }
    ++counts[command];
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        out.write(it.key().toLatin1() + ' ' + QByteArray::number(it.value()) + '\n');
}

ServiceAnswer textAnswer(const QByteArray& body)
{
    return { 200, "OK", body, "text/plain; charset=utf-8" };
}

ServiceAnswer notFound(const QByteArray& why)
{
    return { 404, "Not Found", why + "\n", "text/plain" };
}

} // namespace

bool isCustomerServicePath(const QString& path)
{
    return path.endsWith(QLatin1String("/cgi-bin/customers.php"))
        || path.endsWith(QLatin1String("/cgi-bin/hoverimage.php"));
}

ServiceAnswer answerCustomerService(const QString& answerFolder, const QUrl& url)
{
    const QString folder = QDir(answerFolder).filePath("customer");
    QDir().mkpath(folder);
    const QUrlQuery query(url);
    // Ids, commands and languages become parts of file names below, so slashes, dots and empty
    // values are refused.
    static const QRegularExpression plainName("^[A-Za-z0-9_-]{1,32}$");
    bool found = false;
    const QString id = query.queryItemValue("id", QUrl::FullyDecoded);
    // Hover images return before the key, status and garbage files are read, so those do not
    // affect them. The request is counted even when its id is then refused.
    if (url.path().endsWith(QLatin1String("/hoverimage.php"))) {
        countCommand(folder, "hoverimage");
        if (!plainName.match(id).hasMatch())
            return { 400, "Bad Request", "no id\n", "text/plain" };
        const QByteArray picture = readCustomerFile(QDir(folder).filePath("hover/" + id + ".png"), found);
        return found ? ServiceAnswer { 200, "OK", picture, "image/png" } : notFound("no hover image");
    }
    const QString command = query.queryItemValue("command", QUrl::FullyDecoded);
    const QString language = query.queryItemValue("lang", QUrl::FullyDecoded);
    if (!plainName.match(command).hasMatch())
        return { 400, "Bad Request", "no command\n", "text/plain" };
    countCommand(folder, command);
    // Trimming lets the key file end in a newline. found is shared by all reads below and
    // overwritten by each, so it must be tested before the next one.
    const QByteArray key = readCustomerFile(QDir(folder).filePath("key"), found).trimmed();
    if (found && query.queryItemValue("3dtq", QUrl::FullyDecoded).toUtf8() != key)
        return { 403, "Forbidden", "wrong service key\n", "text/plain" };
    // Text that is no number gives 0, which is outside the range, and the request goes on.
    const int status = readCustomerFile(QDir(folder).filePath("status"), found).trimmed().toInt();
    if (found && status >= 400 && status <= 599)
        return { status, "Error", "the customer service fails\n", "text/plain" };
    // Sent with status 200, and before the command is looked up, so even an unknown command gets
    // it. A valid status file wins over it.
    const QByteArray garbage = readCustomerFile(QDir(folder).filePath("garbage"), found);
    if (found)
        return textAnswer(garbage);

    static const QStringList perLanguage { "get_category_list", "get_sub_category_list", "get_hotel_sub_category_list",
        "get_tour_sub_category_list", "get_classification_list", "get_city_list", "get_toc" };
    if (command == QLatin1String("get_languages")) {
        const QByteArray body = readCustomerFile(QDir(folder).filePath("languages.txt"), found);
        return found ? textAnswer(body) : notFound("no languages");
    }
    if (perLanguage.contains(command)) {
        if (!plainName.match(language).hasMatch())
            return { 400, "Bad Request", "no language\n", "text/plain" };
        // get_toc with lang=de reads get_toc_de.txt.
        const QByteArray body = readCustomerFile(QDir(folder).filePath(command + "_" + language + ".txt"), found);
        return found ? textAnswer(body) : notFound("no list");
    }
    if (command == QLatin1String("get_info")) {
        QByteArray body;
        // Records follow the order of the ids, and a repeated id repeats its record. "1,,3" skips
        // the empty piece; if no id has a file, the answer is an empty body with status 200.
        for (const QString& one : query.queryItemValue("ids", QUrl::FullyDecoded).split(',')) {
            if (!plainName.match(one).hasMatch())
                continue;
            const QByteArray record = readCustomerFile(QDir(folder).filePath("poi/" + one + ".txt"), found);
            if (found)
                body += record.trimmed() + "\n";
        }
        return textAnswer(body);
    }
    if (command == QLatin1String("get_locations")) {
        QByteArray hits;
        // The result tells whether a search file exists, not whether anything fitted, so a search
        // without hits does not fall back to locations.txt.
        if (answerCustomerSearch(folder, query, hits))
            return textAnswer(hits);
        const QByteArray body = readCustomerFile(QDir(folder).filePath("locations.txt"), found);
        return found ? textAnswer(body) : notFound("no locations");
    }
    return { 400, "Bad Request", "unknown command\n", "text/plain" };
}
