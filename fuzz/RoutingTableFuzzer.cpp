// Fuzz target: the route planner's routing table, read as an answer is
// read, with a mapping of the lift ids 1 to 9. Whatever the bytes hold, the
// parse ends; a table is made exactly when it succeeds; every route is
// named and points only at lifts its table owns; a route's timeline answers
// every time inside it with a lift and a share from 0 to 1, and the text
// forms of its totals are made.

#include "fuzz/FuzzSupport.h"
#include "terrain/live/rtg/HourTranslator.h"
#include "terrain/live/rtg/RoutingTable.h"
#include "terrain/live/rtg/RoutingTableParserQt.h"
#include "terrain/live/rtg/TransitUpdater.h"

#include <QByteArray>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace {

const fuzzsupport::Check fuzzCheck("routing_table");

rtg::TransitIDUpdater& mapping()
{
    static rtg::TransitIDUpdater ids = [] {
        rtg::TransitIDUpdater u;
        fuzzsupport::MemoryFile file("mapping");
        std::string text = "<root><file>";
        for (int i = 1; i <= 9; ++i)
            text += "<feature CODE=\"" + std::to_string(100 + i) + "\" CODICE=\"" + std::to_string(i) + "\" OPERA21=\""
                + std::to_string(i) + "\" VALLE=\"3\"/>";
        text += "</file></root>";
        u.load(file.fill(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        return u;
    }();
    return ids;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<rtg::RoutingTable> table;
    const bool read = rtg::RoutingTableParserQt({ &mapping() })
                          .parse(QByteArray(reinterpret_cast<const char*>(data), int(size)), table);
    fuzzCheck(read == (table != nullptr), "a table without success or the other way round");
    if (!table)
        return 0;
    std::set<const rtg::Transit*> owned;
    for (const auto& [id, transit] : table->transits()) {
        fuzzCheck(transit && transit->identifier.OPERA21 == id, "a lift under a wrong id");
        fuzzCheck(std::isfinite(transit->length) && transit->length >= 0.0f, "a length that is no distance");
        owned.insert(transit.get());
    }
    std::size_t routes = 0;
    for (const auto& [startId, entry] : table->routes()) {
        const rtg::Route& route = entry.second;
        fuzzCheck(route.isNamed(), "an unnamed route entered");
        fuzzCheck(route.start.id == startId && route.end.id == entry.first, "a route under wrong ids");
        for (const rtg::Transit* t : route.transits)
            fuzzCheck(owned.count(t) == 1, "a route pointing at a lift the table does not own");
        const float total = route.totalDuration();
        fuzzCheck(total >= 0.0f, "a negative duration");
        for (float share : { 0.0f, 0.3f, 0.5f, 1.0f }) {
            const auto [transit, fraction, index] = route.transitAtTime(total * share);
            if (route.size() == 0 || !std::isfinite(total))
                continue;
            fuzzCheck(transit != nullptr && index < route.size(), "no lift inside the timeline");
            fuzzCheck(fraction >= 0.0f && fraction <= 1.0f, "a share outside the lift");
        }
        fuzzCheck(!rtg::formatKilometres(route.totalLength(), 2).empty(), "no kilometres");
        fuzzCheck(!rtg::HourTranslator::hoursText(total).empty(), "no duration");
        fuzzCheck(table->route(startId, entry.first).isNamed(), "a route not found again");
        ++routes;
    }
    fuzzCheck(routes == table->routes().size(), "routes lost");
    return 0;
}
