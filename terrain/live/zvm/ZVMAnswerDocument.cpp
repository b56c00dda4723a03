/*
 * Takes a statistics answer from bytes or a file to a checked XML document. The size is tested
 * before a file is read, the nesting before the tree is built, and the root element last, so a bad
 * answer is dropped at the earliest step that can tell. The caller's name is passed along only for
 * the warnings.
 */
#include "terrain/live/zvm/ZVMAnswerDocument.h"

#include "foundation/Log.h"

#include <QByteArray>
#include <QDomDocument>
#include <QFile>
#include <QXmlStreamReader>

namespace zvm {

namespace {

// The answer nests four levels (root, days, day, lift); the document tree
// is torn down recursively, so a depth far beyond that is refused first.
constexpr int kMaxDepth = 64;

// Streams through the text with a counter instead of building a tree. The root counts as 1, so 64
// nested elements pass and the 65th is refused. Malformed XML ends the loop and gives false;
// setContent reports that error afterwards.
bool nestsTooDeep(const QString& text)
{
    QXmlStreamReader reader(text);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxDepth)
                return true;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace

QString answerText(const QByteArray& bytes)
{
    const int end = bytes.indexOf('\0');
    return QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
}

bool readAnswerFile(const QString& path, QString& text, const char* caller)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        logging::warning(logging::Verbose) << caller << ": cannot open " << path.toStdString();
        return false;
    }
    // A file of exactly the limit is still read. The read below is bounded too, so a file that
    // grows after this test cannot bring in more.
    if (file.size() > kMaxAnswerBytes) {
        logging::warning(logging::Verbose)
            << caller << ": " << path.toStdString() << " is larger than " << kMaxAnswerBytes << " bytes";
        return false;
    }
    text = answerText(file.read(kMaxAnswerBytes));
    return true;
}

bool readAnswerDocument(const QString& text, QDomDocument& document, const char* caller)
{
    if (nestsTooDeep(text)) {
        logging::warning(logging::Verbose) << caller << ": the answer nests deeper than " << kMaxDepth << " elements";
        return false;
    }
    QString message;
    int line = 0, column = 0;
    if (!document.setContent(text, false, &message, &line, &column)) {
        logging::warning(logging::Verbose) << caller << ": the answer is no XML document (line " << line << ", column "
                                           << column << ": " << message.toStdString() << ")";
        return false;
    }
    const QString root = document.documentElement().tagName();
    // Well-formed XML of another kind, such as an XHTML error page, ends here; its name is cut to
    // 64 characters for the log.
    if (root != QLatin1String("root")) {
        logging::warning(logging::Verbose)
            << caller << ": the answer's document element is \"" << root.left(64).toStdString() << "\", not \"root\"";
        return false;
    }
    return true;
}

} // namespace zvm
