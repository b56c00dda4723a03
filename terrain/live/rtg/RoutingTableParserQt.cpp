/*
 * Turns the bytes of a routing table document into a RoutingTable. Size and nesting are checked
 * before QDomDocument builds its tree; then each route element is read, its lifts are found in or
 * added to the new table, and the route is added when both its places have names. parseFile loads
 * a file and hands its bytes to parse. On failure both return false and leave the caller's table
 * as it was.
 */
#include "terrain/live/rtg/RoutingTableParserQt.h"

#include "foundation/Log.h"
#include "terrain/live/rtg/RoutingTable.h"
#include "terrain/live/rtg/TransitUpdater.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QFile>
#include <QXmlStreamReader>

#include <cmath>
#include <utility>

namespace rtg {

namespace {

// A routing table nests four levels (routes, route, lift, zone); the
// document tree is torn down recursively, so a depth far beyond that is
// refused before it is built.
constexpr int kMaxDepth = 64;

// Counts open elements with a stream reader, which builds no tree; level 65 is the first refused.
// The position is set only when the result is true. Ill-formed input ends the loop with false, and
// setContent then reports the error.
bool nestsTooDeep(const QByteArray& bytes, qint64& line, qint64& column)
{
    QXmlStreamReader reader(bytes);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > kMaxDepth) {
            line = reader.lineNumber();
            column = reader.columnNumber();
            return true;
        }
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    return false;
}

// A missing, malformed or overflowing attribute reads as 0, the value the table's types use for
// absent. Blanks around the number are accepted, but "12.5" gives 0.
std::int32_t integerAttribute(const QDomElement& element, const char* name)
{
    bool ok = false;
    const int value = element.attribute(QLatin1String(name)).trimmed().toInt(&ok, 10);
    return ok ? std::int32_t(value) : 0;
}

// Text such as "nan" or "inf" converts without an error, so finiteness is checked as well; such a
// value would spread through all the sums of a route.
float numberAttribute(const QDomElement& element, const char* name)
{
    bool ok = false;
    const float value = element.attribute(QLatin1String(name)).trimmed().toFloat(&ok);
    return ok && std::isfinite(value) ? value : 0.0f;
}

// The first element of the name at any depth below the element (null
// element when none).
QDomElement firstBelow(const QDomElement& element, const char* name)
{
    return element.elementsByTagName(QLatin1String(name)).item(0).toElement();
}

// Takes the null element that firstBelow gives for an absent place; the empty name then keeps the
// route out of the table.
Locality readLocality(const QDomElement& element)
{
    Locality locality;
    if (element.isNull())
        return locality;
    locality.id = integerAttribute(element, "id");
    locality.name = element.attribute(QStringLiteral("Name")).toStdWString();
    return locality;
}

// The route's name joins start and end with " - ": the names themselves
// carry none.
void replaceDashes(std::wstring& name)
{
    for (std::size_t at = name.find(L" - "); at != std::wstring::npos; at = name.find(L" - ", at + 3))
        name.replace(at, 3, L" / ");
}

} // namespace

// The nesting check has to come before setContent, which builds the whole tree.
bool readRoutingXml(const QByteArray& bytes, QDomDocument& document)
{
    qint64 line = 0, column = 0;
    if (nestsTooDeep(bytes, line, column)) {
        logging::error() << "Error while parsing routing table xml: elements nest deeper than " << kMaxDepth
                         << "\nLine: " << line << " Column: " << column;
        return false;
    }
    QString message;
    int errorLine = 0, errorColumn = 0;
    if (!document.setContent(bytes, false, &message, &errorLine, &errorColumn)) {
        logging::error() << "Error while parsing routing table xml: " << message.toStdString() << "\nLine: " << errorLine
                         << " Column: " << errorColumn;
        return false;
    }
    return true;
}

// The updaters are held as plain pointers and not deleted here, so they must stay alive for each
// call of parse.
RoutingTableParserQt::RoutingTableParserQt(std::vector<TransitUpdater*> updaters)
    : m_updaters(std::move(updaters))
{
}

RoutingTableParserQt::~RoutingTableParserQt() = default;

bool RoutingTableParserQt::parse(const QByteArray& bytes, std::unique_ptr<RoutingTable>& table)
{
    if (bytes.size() > kMaxRoutingTableBytes) {
        logging::error() << "Error while parsing routing table xml: the document is larger than "
                         << kMaxRoutingTableBytes << " bytes\nLine: 0 Column: 0";
        return false;
    }
    QDomDocument document;
    if (!readRoutingXml(bytes, document))
        return false;
    const QDomElement root = document.documentElement();
    // Well-formed XML with another root element is refused without a log entry.
    if (root.tagName() != QLatin1String("SkiRoutenPlanners"))
        return false;

    auto result = std::make_unique<RoutingTable>();
    // Matches at any depth below the root; the root's own name differs by its final s.
    const QDomNodeList routes = root.elementsByTagName(QStringLiteral("SkiRoutenPlanner"));
    for (int r = 0; r < routes.size(); ++r) {
        const QDomElement element = routes.item(r).toElement();
        Route route;
        route.end = readLocality(firstBelow(element, "EndLocality"));
        route.start = readLocality(firstBelow(element, "StartLocality"));
        replaceDashes(route.start.name);
        replaceDashes(route.end.name);
        // The list follows document order, which becomes the order of the route's transits.
        const QDomNodeList lifts = element.elementsByTagName(QStringLiteral("Lifts"));
        for (int l = 0; l < lifts.size(); ++l) {
            const QDomElement lift = lifts.item(l).toElement();
            const std::int32_t id = integerAttribute(lift, "id");
            // A lift shared by several routes is read and updated only where it first occurs.
            // Later occurrences reuse the stored transit, and their other attributes are not
            // looked at.
            Transit* transit = result->findTransit(id, RoutingTable::OPERA21);
            if (!transit) {
                auto fresh = std::make_unique<Transit>();
                fresh->name = lift.attribute(QStringLiteral("Name")).toStdWString();
                fresh->identifier.OPERA21 = id;
                fresh->heightDifference = numberAttribute(lift, "LiftHeightDifference");
                fresh->length = numberAttribute(lift, "LiftLength");
                // A negative length would give a negative duration, and the boundaries in
                // Route::transitAtTime would run backwards. With 0 the lift takes no time.
                if (fresh->length < 0.0f) {
                    logging::warning(logging::Verbose)
                        << "routing table: lift " << id << " has the length " << fresh->length << "; read as unknown";
                    fresh->length = 0.0f;
                }
                const Locality zone = readLocality(firstBelow(lift, "SkiZone"));
                fresh->skiZoneName = zone.name;
                fresh->identifier.VALLE = zone.id;
                fresh->type = readLocality(firstBelow(lift, "LiftType"));
                // Runs once the transit is filled in, in the order given, so each updater sees
                // what the ones before it changed.
                for (TransitUpdater* updater : m_updaters)
                    if (updater)
                        updater->update(*fresh);
                // Stored under the lift id it was read with, whatever the
                // mapping made of it.
                fresh->identifier.OPERA21 = id;
                transit = result->addTransit(std::move(fresh));
            }
            route.transits.push_back(transit);
        }
        // Lifts read for a route that is left out here stay among the table's transits.
        if (route.isNamed())
            result->addRoute(route);
    }
    // A table held before is destroyed here together with its transits, so routes copied from it
    // must no longer be used.
    table = std::move(result);
    return true;
}

bool RoutingTableParserQt::parseFile(const std::string& fileName, std::unique_ptr<RoutingTable>& table)
{
    QFile file(QString::fromStdString(fileName));
    // A file that cannot be opened gives false without a log entry.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Checked ahead of readAll so that an oversized file is not loaded; parse applies the same
    // limit to the bytes actually read.
    if (file.size() > kMaxRoutingTableBytes) {
        logging::error() << "Error while parsing routing table xml: " << fileName << " is larger than "
                         << kMaxRoutingTableBytes << " bytes\nLine: 0 Column: 0";
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    return parse(bytes, table);
}

} // namespace rtg
