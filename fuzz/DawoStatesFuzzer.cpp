// Fuzz target: a DaWo availability document, read into the state table as
// the request thread reads a downloaded file. Whatever it holds, the parse
// ends; every state stored is (Open or Closed, Lift or Slope) under the
// region and area given; the same bytes read again give the same states;
// and a table is only ever added to.

#include "fuzz/FuzzSupport.h"
#include "terrain/live/dawo/DaWoLiftStateTable.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

const fuzzsupport::Check fuzzCheck("dawo_states");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    dawo::DaWoLiftStateTable table;
    table.readDocument(bytes, "north", "a1");
    const auto states = table.states();
    for (const auto& [key, state] : states) {
        fuzzCheck(std::get<0>(key) == "north" && std::get<1>(key) == "a1", "a state under another region or area");
        fuzzCheck(state.status == dawo::Open || state.status == dawo::Closed, "a stored state that is no status");
        fuzzCheck(state.kind == dawo::Lift || state.kind == dawo::Slope, "a stored state of no facility kind");
    }
    fuzzCheck(states.size() <= size / 8, "more states than the document can name");

    dawo::DaWoLiftStateTable again;
    again.readDocument(bytes, "north", "a1");
    fuzzCheck(again.states() == states, "the same document read twice gives other states");

    // Read into a table that holds states already: nothing is lost.
    again.readDocument(
        "<snow:availabilities><snow:lift id='kept' available='true'/></snow:availabilities>", "south", "b");
    again.readDocument(bytes, "north", "a1");
    fuzzCheck(again.lookup("south", "b", "kept") == dawo::FacilityState(dawo::Open, dawo::Lift),
        "a state of another area lost");
    return 0;
}
