/*
 * Reads an XML file of text replacements and sort characters and registers them. load fetches the
 * bytes and loadData parses them, passing text pairs to add and single characters to SHPListItem.
 * Both checks on the document come before the first registration, so a failed load adds nothing.
 * Neither method clears earlier entries here.
 */
#include "shapelib/SHPFieldContentMappingQt.h"

#include "foundation/Log.h"
#include "shapelib/SHPListView.h"

#include <QByteArray>
#include <QDomDocument>
#include <QFile>

#include <utility>
#include <vector>

namespace shp {

bool SHPFieldContentMappingQt::load(const std::string& fileName)
{
    QFile file(QString::fromStdString(fileName));
    if (!file.open(QIODevice::ReadOnly)) {
        logging::warning(logging::Important) << "content mapping file " << fileName << " could not be opened";
        return false;
    }
    return loadData(file.readAll(), fileName);
}

bool SHPFieldContentMappingQt::loadData(const QByteArray& data, const std::string& name)
{
    QDomDocument document;
    QString error;
    int line = 0, column = 0;
    if (!document.setContent(data, false, &error, &line, &column)) {
        logging::warning(logging::Important) << "content mapping file " << name << " is no valid XML (line " << line
                                             << ", column " << column << "): " << error.toStdString();
        return false;
    }
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("root")) {
        logging::warning(logging::Important) << "content mapping file " << name << " has the document element "
                                             << root.tagName().toStdString() << " instead of root";
        return false;
    }

    // The search covers all descendants of root, so mapping elements may be nested in grouping
    // elements. A missing attribute reads as empty text and is still passed to add.
    const QDomNodeList mappings = root.elementsByTagName(QStringLiteral("mapping"));
    for (int i = 0; i < mappings.count(); ++i) {
        const QDomElement entry = mappings.at(i).toElement();
        add(entry.attribute(QStringLiteral("from")).toStdWString(), entry.attribute(QStringLiteral("to")).toStdWString());
    }

    const QDomNodeList sortings = root.elementsByTagName(QStringLiteral("sortingmapping"));
    for (int i = 0; i < sortings.count(); ++i) {
        const QDomElement entry = sortings.at(i).toElement();
        const QString from = entry.attribute(QStringLiteral("from"));
        const QString to = entry.attribute(QStringLiteral("to"));
        // The warning does not end the entry: a longer "to" contributes its first character, and
        // an empty "from" simply leaves the loop below with nothing to do.
        if (from.isEmpty() || to.size() != 1)
            logging::warning(logging::Verbose)
                << "Invalid character mapping, From. " << from.toStdString() << " to: " << to.toStdString();
        // A pair without a replacement would turn characters into NUL in
        // the sort keys: an empty "to" adds nothing.
        if (to.isEmpty())
            continue;
        // Each character of "from" is mapped separately: "xyz" with "a" registers x, y and z, each
        // sorted as a.
        for (const QChar c : from)
            SHPListItem::appendSortCharacter(c, to.at(0));
    }
    return true;
}

} // namespace shp
