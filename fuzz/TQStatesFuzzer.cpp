// Fuzz target: a TQ facility-state table, read into the provider's states
// as the start reads a downloaded one. Whatever it holds, the parse ends;
// every state stored is (Open, Closed or Unknown; Lift or Slope); the same
// bytes read again give the same states; and states read before are only
// ever replaced, never lost.

#include "fuzz/FuzzSupport.h"
#include "terrain/live/dawo/TQFacilityManager.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

const fuzzsupport::Check fuzzCheck("tq_states");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    dawo::TQFacilityManager manager("http://127.0.0.1:1/%1%", 1);
    manager.readStates(bytes);
    const auto states = manager.states();
    for (const auto& [gid, state] : states) {
        (void)gid;
        fuzzCheck(state.status == dawo::Open || state.status == dawo::Closed || state.status == dawo::Unknown,
            "a stored state that is no status");
        fuzzCheck(state.kind == dawo::Lift || state.kind == dawo::Slope, "a stored state of no facility kind");
    }
    fuzzCheck(states.size() <= size / 8, "more states than the table can name");

    dawo::TQFacilityManager again("http://127.0.0.1:1/%1%", 1);
    again.readStates(bytes);
    fuzzCheck(again.states() == states, "the same table read twice gives other states");

    // Read after a table that holds a state: it stays (perhaps replaced).
    dawo::TQFacilityManager kept("http://127.0.0.1:1/%1%", 1);
    kept.readStates("<open_status><lifts><lift gid='4000000000' open='1'/></lifts><slopes/></open_status>");
    kept.readStates(bytes);
    fuzzCheck(kept.states().count(4000000000u) == 1, "a state read before lost");
    return 0;
}
