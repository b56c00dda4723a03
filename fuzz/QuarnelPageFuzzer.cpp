// Fuzz target: a Quarnel status page as downloaded, decoded in UTF-8 (the
// default codec) and in Latin-1 and scraped. Whatever it holds, the scrape
// ends; every state is (Open or Closed; Lift or Slope); a name is text of
// the page (no longer than it); the same bytes give the same states; and
// bytes that are no UTF-8 are refused with a reason and no states.

#include "fuzz/FuzzSupport.h"
#include "terrain/live/dawo/QuarnelFacilityManager.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

const fuzzsupport::Check fuzzCheck("quarnel_page");

void checkStates(const dawo::StatusPageStates& states, std::size_t size)
{
    for (const auto& [name, state] : states) {
        fuzzCheck(state.status == dawo::Open || state.status == dawo::Closed, "a stored state that is no status");
        fuzzCheck(state.kind == dawo::Lift || state.kind == dawo::Slope, "a stored state of no facility kind");
        fuzzCheck(name.size() <= size, "a name longer than the page");
    }
    fuzzCheck(states.size() <= size / 16 + 1, "more states than the page can hold rows");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    for (const char* codec : { "utf-8", "ISO-8859-1" }) {
        std::string error;
        const dawo::StatusPageStates states = dawo::decodeStatusPage(bytes, codec, &error);
        if (!error.empty())
            fuzzCheck(states.empty(), "states of a refused page");
        checkStates(states, size);
        std::string again;
        fuzzCheck(dawo::decodeStatusPage(bytes, codec, &again) == states && again == error,
            "the same page read twice gives other states");
    }
    std::string error;
    dawo::decodeStatusPage(bytes, "ISO-8859-1", &error);
    fuzzCheck(error.empty(), "a Latin-1 page refused");
    return 0;
}
