#pragma once
// Reads a ski-route planner's routing table (XML) into a RoutingTable:
//
//   <SkiRoutenPlanners>
//     <SkiRoutenPlanner>
//       <StartLocality id="1" Name="Talstation"/>
//       <EndLocality id="2" Name="Gipfel"/>
//       <Lifts id="7" Name="Sessellift Nord" LiftHeightDifference="850" LiftLength="1200">
//         <SkiZone id="3" Name="Nordtal"/>
//         <LiftType id="1" Name="Sessellift"/>
//       </Lifts>
//       ...
//     </SkiRoutenPlanner>
//     ...
//   </SkiRoutenPlanners>
//
// Every "SkiRoutenPlanner" at any depth is a route; its first
// "StartLocality" and "EndLocality" name its ends (" - " in a name becomes
// " / "); every "Lifts" within it is a transit, read once per lift id (a
// later occurrence refers to the first). A route whose start or end has no
// name is left out, its lifts are kept. Absent attributes read as empty
// text; integers and numbers that are not read as 0 (lengths and height
// differences also when they are not finite, lengths when negative).
//
//   std::vector<rtg::TransitUpdater*> updaters { &ids, &lengths };
//   std::unique_ptr<rtg::RoutingTable> table;
//   if (rtg::RoutingTableParserQt(updaters).parse(bytes, table)) ...
//
// A document that is not well-formed XML (or nests deeper than a routing
// table ever does) is an error line "Error while parsing routing table
// xml: " with the reason, line and column; one whose root is not
// "SkiRoutenPlanners" is refused without a line. Either way the result is
// false and the table passed in is not touched. GUI thread only.

#include <QByteArray>

#include <memory>
#include <string>
#include <vector>

class QDomDocument;

namespace rtg {

class RoutingTable;
class TransitUpdater;

// Largest routing table (bytes) read; a larger answer is refused.
constexpr qint64 kMaxRoutingTableBytes = 32 * 1024 * 1024;

class RoutingTableParserQt {
public:
    // The updaters (not owned) run on every new transit, in this order.
    explicit RoutingTableParserQt(std::vector<TransitUpdater*> updaters = {});
    virtual ~RoutingTableParserQt();

    // On success table holds a new table with the document's routes.
    virtual bool parse(const QByteArray& bytes, std::unique_ptr<RoutingTable>& table);
    // Reads the file first; false when it cannot be read.
    virtual bool parseFile(const std::string& fileName, std::unique_ptr<RoutingTable>& table);

private:
    std::vector<TransitUpdater*> m_updaters;
};

// Parses the bytes into the document as the routing table and the mapping
// file are read: false, with the error line above, for a document that is
// not well-formed or nests too deep.
bool readRoutingXml(const QByteArray& bytes, QDomDocument& document);

} // namespace rtg
