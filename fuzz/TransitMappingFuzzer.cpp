// Fuzz target: the transit-id mapping file, read from a file as the route
// planner reads it. Whatever the file holds, the read ends; a file that is
// not read leaves the mapping held before; every entry is held under its
// own key, and a lift of that key takes the whole entry.

#include "fuzz/FuzzSupport.h"
#include "terrain/live/rtg/RoutingTable.h"
#include "terrain/live/rtg/TransitUpdater.h"

#include <cstddef>
#include <cstdint>

namespace {

const fuzzsupport::Check fuzzCheck("transit_mapping");
fuzzsupport::MemoryFile mappingFile("transit_mapping");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    rtg::TransitIDUpdater ids;
    const char held[] = "<root><file><feature CODE=\"101\" OPERA21=\"7\" VALLE=\"3\"/></file></root>";
    fuzzCheck(ids.load(mappingFile.fill(reinterpret_cast<const std::uint8_t*>(held), sizeof held - 1)),
        "the held mapping is not read");
    const bool read = ids.load(mappingFile.fill(data, size));
    if (!read) {
        fuzzCheck(ids.entries().size() == 1 && ids.entries().begin()->second.CODE == 101,
            "a mapping not read changed the one held");
        return 0;
    }
    for (const auto& [key, entry] : ids.entries()) {
        fuzzCheck(entry.key() == key, "an entry under another key");
        rtg::Transit transit;
        transit.identifier.OPERA21 = key.first;
        transit.identifier.VALLE = key.second;
        ids.update(transit);
        fuzzCheck(transit.identifier == entry, "a lift not given its entry");
    }
    return 0;
}
