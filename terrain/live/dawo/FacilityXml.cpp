#include "terrain/live/dawo/FacilityXml.h"

#include <QString>
#include <QXmlStreamReader>

#include <stdexcept>
#include <string>

namespace dawo {

void checkFacilityDocument(const QXmlStreamReader& reader, bool rootSeen, const char* root)
{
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
