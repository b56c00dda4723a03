/*
 * Walks an XML document with a streaming reader and reports the elements below the expected root
 * through callbacks. Elements are handed over while reading, before the rest is known to be
 * well-formed, so a caller that must not act on a broken document has to collect first and use the
 * result after the return.
 */
#include "terrain/live/dawo/FacilityXml.h"

#include <QString>
#include <QXmlStreamReader>

#include <stdexcept>
#include <string>

namespace dawo {

void readFacilityDocument(const std::string& bytes, const char* root, bool namespaceProcessing,
    const std::function<void(int depth, const QStringRef& name, const QXmlStreamAttributes& attributes)>& startElement,
    const std::function<void(int depth)>& endElement)
{
    // The byte array only refers to the caller's bytes, without a copy; they must stay unchanged
    // until the reader is done.
    QXmlStreamReader reader(QByteArray::fromRawData(bytes.data(), int(bytes.size())));
    reader.setNamespaceProcessing(namespaceProcessing);
    int depth = 0;
    bool rootSeen = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QStringRef name = reader.qualifiedName();
            if (depth == 1) {
                if (name != QLatin1String(root))
                    throw std::runtime_error(std::string("No such node (") + root + ")");
                rootSeen = true;
            } else {
                // Name and attributes refer to the reader's current token, so the callback must
                // copy what it keeps.
                startElement(depth, name, reader.attributes());
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // Reported before the decrement, so start and end of an element carry the same depth.
            // The root's own end, at depth 1, is not reported.
            if (endElement && depth > 1)
                endElement(depth);
            --depth;
        }
    }
    checkFacilityDocument(reader, rootSeen, root);
}

void checkFacilityDocument(const QXmlStreamReader& reader, bool rootSeen, const char* root)
{
    // The reader's error goes first: an empty document also lacks the root, but the syntax error
    // says more.
    if (reader.hasError())
        throw std::runtime_error(QStringLiteral("%1 (line %2, column %3)")
                                     .arg(reader.errorString())
                                     .arg(reader.lineNumber())
                                     .arg(reader.columnNumber())
                                     .toStdString());
    if (!rootSeen)
        throw std::runtime_error(std::string("No such node (") + root + ")");
}

} // namespace dawo
