// Fuzz target: recorded-flight files. The input is the file's text; a
// flight read from it is written again, and what was written must read back
// with as many samples as its header announces.

#include "terrain/navigation/RecordedFlight.h"
#include "foundation/Log.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        logging::setLevels(0);
        return true;
    }();
    (void)quiet;

    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    RecordedFlight flight;
    if (!loadFlight(flight, in))
        return 0;
    std::ostringstream out;
    if (!saveFlight(flight, out, 0.04f))
        return 0;
    std::istringstream written(out.str());
    std::size_t announced = 0;
    written >> announced;
    written.seekg(0);
    RecordedFlight again;
    if (!loadFlight(again, written) || again.count() != announced)
        std::abort();
    return 0;
}
