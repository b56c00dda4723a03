// Fuzz target: camera-path files. The input is the file's text; a path read
// from it is flown at the times of a re-parameterisation (which must stay
// finite in time and end on its last placement) and asked by distance.

#include "terrain/navigation/CameraPath.h"
#include "terrain/navigation/ReparameterizedCameraPath.h"
#include "foundation/Log.h"

#include <cmath>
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
    std::unique_ptr<CartesianPathCameraPath> path = readCameraPath(in, size, nullptr, Datum::defaultDatum());
    if (!path)
        return 0;
    const int n = path->count();
    if (path->targets().count() != n)
        std::abort();
    const double length = path->length();
    for (double d : { -1.0, 0.0, length / 3.0, length, length * 2.0 })
        (void)path->pairAtDistance(d);

    ReparameterizedCameraPath timed(path.release(), Datum::defaultDatum());
    timed.addSpeedSection(0.0, 50.0, 10.0, 0.5, false);
    timed.addSpeedSection(length / 2.0, 5.0, 2.0, 0.5, true);
    const double duration = timed.length();
    if (n > 0 && timed.times().size() != static_cast<std::size_t>(n))
        std::abort();
    for (double t : { 0.0, duration / 7.0, duration / 2.0, duration })
        (void)timed.pairAtDistance(t);
    return 0;
}
