#pragma once
// What happens to every lift the routing-table parser reads, in the order
// the parser was given the updaters:
//
//   TransitIDUpdater      fills the lift's shape id (CODE) and public
//                         number (CODICE) from the transit-id mapping file,
//                         by the key (OPERA21, VALLE);
//   TransitLengthUpdater  gives a lift without a length (0 or less) the
//                         length of its line in the vector layer.
//
// The mapping file (XML):
//
//   <root>
//     <file name="...">
//       <feature CODE="101" CODICE="1" OPERA21="7" VALLE="3"/>
//       ...
//     </file>
//   </root>
//
// Every "feature" at any depth below a "file" element is one entry; an
// absent or non-numeric attribute reads as 0 (a non-numeric one with a
// warning naming its line). Of two entries with one key the first wins.
//
// GUI thread only.

#include "terrain/live/rtg/RoutingTable.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace shp {
class SHPListView;
}

namespace rtg {

class TransitUpdater {
public:
    virtual ~TransitUpdater();
    virtual void update(Transit& transit) = 0;
};

class TransitIDUpdater : public TransitUpdater {
public:
    // Reads the mapping file. On success the entries replace those held;
    // when the file cannot be opened, is no well-formed XML (an error line
    // naming line and column) or its root is not "root", false and the
    // entries held before stay.
    bool load(const std::string& path);
    // The whole identifier from the mapping when it holds the transit's
    // key; otherwise the transit is left alone.
    void update(Transit& transit) override;

    const std::map<std::pair<std::int32_t, std::int32_t>, TransitIdentifier>& entries() const { return m_entries; }

private:
    std::map<std::pair<std::int32_t, std::int32_t>, TransitIdentifier> m_entries;
};

class TransitLengthUpdater : public TransitUpdater {
public:
    // The layer tree the lift lines are found in (may be null: no lengths).
    explicit TransitLengthUpdater(shp::SHPListView* view)
        : m_view(view)
    {
    }
    void update(Transit& transit) override;

private:
    shp::SHPListView* m_view;
};


} // namespace rtg
