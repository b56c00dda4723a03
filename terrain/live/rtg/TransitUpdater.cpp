/*
 * Completes the lifts of a routing table with what the planner does not deliver. The mapping file
 * is read into a map by key, and a lift whose key is found there takes over the whole identifier.
 * The length step then looks up the lift's line by the CODE of that identifier, so it finds
 * nothing for a lift whose CODE is still 0. The ID updater therefore has to run before it.
 */
#include "terrain/live/rtg/TransitUpdater.h"

#include "foundation/Log.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPPolylineTools.h"
#include "terrain/live/rtg/RoutingTableParserQt.h"
#include "terrain/live/zvm/ZVMLiftObjects.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QFile>

#include <cmath>

namespace rtg {

namespace {

// An attribute of a mapping entry; a text that is no number reads as 0,
// named in a warning.
std::int32_t mappingNumber(const QDomElement& feature, const char* name, const std::string& path)
{
    const QString text = feature.attribute(QLatin1String(name));
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        logging::warning(logging::Verbose)
            << "transit-id mapping " << path << ", line " << feature.lineNumber() << ": " << name << "=\""
            << text.left(32).toStdString() << "\" is no number; read as 0";
    return ok ? std::int32_t(value) : 0;
}

} // namespace

TransitUpdater::~TransitUpdater() = default;

bool TransitIDUpdater::load(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        logging::warning(logging::Verbose) << "transit-id mapping: cannot read " << path;
        return false;
    }
    // The size is checked before readAll(), so an oversized file is never loaded into memory.
    if (file.size() > kMaxRoutingTableBytes) {
        logging::error() << "Error while parsing routing table xml: " << path << " is larger than "
                         << kMaxRoutingTableBytes << " bytes\nLine: 0 Column: 0";
        return false;
    }
    QDomDocument document;
    if (!readRoutingXml(file.readAll(), document)) {
        logging::warning(logging::Verbose) << "transit-id mapping: " << path << " is not read; the mapping held stays";
        return false;
    }
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("root")) {
        logging::warning(logging::Verbose)
            << "transit-id mapping: the root of " << path << " is not \"root\"; the mapping held stays";
        return false;
    }
    // Entries are gathered in a local map and moved into m_entries only at the end; an early
    // return thus leaves the old mapping untouched.
    std::map<std::pair<std::int32_t, std::int32_t>, TransitIdentifier> entries;
    const QDomNodeList files = root.elementsByTagName(QStringLiteral("file"));
    for (int f = 0; f < files.size(); ++f) {
        // Entries of a file inside another file are read with the outer one.
        bool nested = false;
        // elementsByTagName() finds descendants at every depth. With file B inside file A, A's
        // list already holds B's features, and reading B again would only repeat their warnings.
        for (QDomNode up = files.item(f).parentNode(); !up.isNull() && up != root; up = up.parentNode())
            nested = nested || up.toElement().tagName() == QLatin1String("file");
        if (nested)
            continue;
        const QDomNodeList features = files.item(f).toElement().elementsByTagName(QStringLiteral("feature"));
        for (int i = 0; i < features.size(); ++i) {
            const QDomElement feature = features.item(i).toElement();
            TransitIdentifier id;
            id.CODE = mappingNumber(feature, "CODE", path);
            id.CODICE = mappingNumber(feature, "CODICE", path);
            id.OPERA21 = mappingNumber(feature, "OPERA21", path);
            id.VALLE = mappingNumber(feature, "VALLE", path);
            entries.emplace(id.key(), id); // an earlier entry of the key stays
        }
    }
    m_entries = std::move(entries);
    return true;
}

void TransitIDUpdater::update(Transit& transit)
{
    const auto it = m_entries.find(transit.identifier.key());
    if (it != m_entries.end())
        transit.identifier = it->second;
}

void TransitLengthUpdater::update(Transit& transit)
{
    // A length already present is kept. The CODE test also keeps negative values from the unsigned
    // conversion below, where -1 would become 4294967295.
    if (transit.length > 0.0f || !m_view || transit.identifier.CODE <= 0)
        return;
    const shp::SHPObject* lift = zvm::findLiftObject(m_view, std::uint32_t(transit.identifier.CODE), false);
    const shp::SHPObjectDataPort* data = lift ? lift->dataPort() : nullptr;
    const shp::SHPObjectGeometryPort* line = data ? data->getGeometryPort() : nullptr;
    if (!line)
        return;
    const std::vector<float> lengths = shp::cumulativeLengths(*line);
    // The last cumulative length is that of the whole line: a list ending in 750 gives 750. An
    // empty list, a zero or a value that is not finite leaves the transit as it was.
    if (!lengths.empty() && std::isfinite(lengths.back()) && lengths.back() > 0.0f)
        transit.length = lengths.back();
}

} // namespace rtg
