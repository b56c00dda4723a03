// Fuzz target: the answers of the tours' line-data service. The input is one
// answer's bytes, read as the line-data handler reads a finished download.
// Whatever it holds, the reading ends, and every point it keeps is a
// finite latitude and longitude within their ranges, within the bound of
// points of one line.

#include "engine/geo/Datum.h"
#include "engine/heights/HeightQuery.h"
#include "fuzz/FuzzSupport.h"
#include "terrain/search/PellnauLineDataHandler.h"

#include <QByteArray>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

const fuzzsupport::Check fuzzCheck("line_data");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static HeightQuery heights(Datum::sphere(6378137.0), 100.0);
    GeoDataImport::PellnauLineDataHandler::Line line;
    const QByteArray answer(reinterpret_cast<const char*>(data), int(size));
    if (!GeoDataImport::PellnauLineDataHandler::parseAnswer(answer, &heights, line))
        return 0;
    fuzzCheck(line.size() <= GeoDataImport::PellnauLineDataHandler::kMaxPoints, "a line beyond its bound");
    for (const auto& p : line) {
        fuzzCheck(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]), "a point that is no number");
        fuzzCheck(std::fabs(p[0]) <= 90.0f && std::fabs(p[1]) <= 180.0f, "a point off the globe");
    }
    return 0;
}
