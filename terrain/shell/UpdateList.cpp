#include "terrain/shell/UpdateList.h"

#include "foundation/Log.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QFile>
#include <QUrl>
#include <QXmlStreamReader>

namespace updatelist {

namespace {

// A first pass that only walks the document: well-formed, not too deep.
// The tree built afterwards is then small and flat enough to build and
// free without deep recursion.
bool updateListWellFormed(const QByteArray& bytes, std::string& error)
{
    QXmlStreamReader reader(bytes);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++depth > kMaxDepth) {
                error = "nested deeper than " + std::to_string(kMaxDepth) + " elements";
                return false;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        } else if (token == QXmlStreamReader::DTD) {
            // Entity declarations could make a small file large.
            error = "document type declarations are not accepted";
            return false;
        }
    }
    if (reader.hasError()) {
        error = reader.errorString().toStdString() + " (line " + std::to_string(reader.lineNumber()) + ")";
        return false;
    }
    return true;
}

} // namespace

bool readUpdateList(const QByteArray& bytes, std::vector<UpdateRecord>& out, std::string& error)
{
    out.clear();
    if (bytes.size() > kMaxListBytes) {
        error = "larger than " + std::to_string(kMaxListBytes) + " bytes";
        return false;
    }
    if (!updateListWellFormed(bytes, error))
        return false;
    QDomDocument document;
    QString message;
    int line = 0;
    if (!document.setContent(bytes, &message, &line)) {
        error = message.toStdString() + " (line " + std::to_string(line) + ")";
        return false;
    }
    const QDomElement updates = document.elementsByTagName(QStringLiteral("updates")).item(0).toElement();
    if (updates.isNull())
        return true;
    const QDomNodeList entries = updates.elementsByTagName(QStringLiteral("update"));
    for (int i = 0; i < entries.count(); ++i) {
        const QDomElement entry = entries.item(i).toElement();
        UpdateRecord record;
        record.readLooseVersionText(entry.attribute(QStringLiteral("version")).toStdString());
        record.name = entry.attribute(QStringLiteral("name")).toStdString();
        record.date = entry.attribute(QStringLiteral("date")).toStdString();
        record.url = entry.attribute(QStringLiteral("url")).toStdString();
        const double size = entry.attribute(QStringLiteral("size")).toDouble();
        record.size = size > 0 && size < 1.8e19 ? static_cast<unsigned long long>(size) : 0;
        // A text that is no SHA-256 is kept as it stands: it matches no file,
        // so such an update is never offered.
        record.sha256 = entry.attribute(QStringLiteral("sha256")).trimmed().toLower().toStdString();
        if (!record.sha256.empty() && !isSha256Text(record.sha256))
            logging::warning(logging::Normal) << "update list: update " << record.versionText()
                                              << " names a SHA-256 that is not one; it will not be kept";
        out.push_back(record);
    }
    return true;
}

std::vector<UpdateRecord> parseUpdateList(const std::string& path)
{
    std::vector<UpdateRecord> updates;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        logging::error() << "Update Fehler! Die updates.xml Datei konnte nicht geöffnet werden.";
        return updates;
    }
    if (file.size() > kMaxListBytes) {
        logging::error() << "Update Fehler! Die updates.xml Datei ist nicht XML konform.";
        logging::error() << "update list " << path << ": larger than " << kMaxListBytes << " bytes";
        return updates;
    }
    std::string error;
    if (!readUpdateList(file.readAll(), updates, error)) {
        logging::error() << "Update Fehler! Die updates.xml Datei ist nicht XML konform.";
        logging::error() << "update list " << path << ": " << error;
    }
    return updates;
}

std::string updateFileName(const std::string& url)
{
    const QUrl address(QString::fromStdString(url), QUrl::TolerantMode);
    if (!address.isValid())
        return std::string();
    const QString encodedPath = address.path(QUrl::FullyEncoded);
    const QString segment = encodedPath.mid(encodedPath.lastIndexOf(QLatin1Char('/')) + 1);
    const QByteArray decoded = QByteArray::fromPercentEncoding(segment.toUtf8());
    const QString name = QString::fromUtf8(decoded);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name == QLatin1String("updates.xml"))
        return std::string();
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::string();
    }
    // A name that does not survive the round trip (invalid UTF-8) is refused.
    if (name.toUtf8() != decoded)
        return std::string();
    return name.toStdString();
}

std::string loggableUrl(const std::string& url)
{
    const QUrl address(QString::fromStdString(url), QUrl::TolerantMode);
    if (!address.isValid())
        return "(an invalid address)";
    return address.toDisplayString(QUrl::RemoveUserInfo).toStdString();
}

std::string withoutCredentials(const std::string& text)
{
    std::string result;
    std::size_t from = 0;
    for (std::size_t scheme = text.find("://"); scheme != std::string::npos; scheme = text.find("://", from)) {
        const std::size_t start = scheme + 3;
        // The authority ends at the first "/", "?", "#" or blank.
        std::size_t end = text.find_first_of("/?# \t\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        const std::size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
        result.append(text, from, start - from);
        from = at != std::string::npos && at >= start && at < end ? at + 1 : start;
    }
    result.append(text, from, std::string::npos);
    return result;
}

bool isSha256Text(const std::string& text)
{
    if (text.size() != 64)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

} // namespace updatelist
