// Fuzz target: external georeference zone files. The first byte chooses
// where a composed raster sits in the zone grid (and so the zone level and
// the records read); the rest is the zone file, found by name in a folder of
// its own. The composed factory is then asked about cells above, at and
// below the zone level.

#include "engine/dataset/ComposedGeoRefFactory.h"
#include "engine/dataset/QuadtreeDomain.h"
#include "engine/geo/trProjection.h"
#include "foundation/Log.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Tiles across, tiles down, first zone column and row.
struct Layout {
    std::uint32_t tilesX, tilesY;
    std::int32_t column, row;
};
constexpr Layout kLayouts[] = { { 1, 1, 0, 0 }, { 2, 1, 0, 1 }, { 1, 1, 1, 1 }, { 2, 2, 0, 0 }, { 3, 2, 1, 2 },
    { 1, 2, 1, 0 }, { 2, 2, 1, 0 }, { 1, 1, 5, 0 } };

// A folder of the process's own for the zone file, removed at exit.
const std::string& folder()
{
    struct Folder {
        std::string path;
        Folder()
        {
            char name[] = "/tmp/velmarok-fuzz-zones-XXXXXX";
            if (!mkdtemp(name))
                abort();
            path = name;
        }
        ~Folder()
        {
            std::remove((path + "/zones.grf").c_str());
            rmdir(path.c_str());
        }
    };
    static const Folder folder;
    return folder.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        logging::setLevels(0);
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
        return true;
    }();
    (void)quiet;
    if (size < 1)
        return 0;
    const Layout& layout = kLayouts[data[0] % (sizeof kLayouts / sizeof kLayouts[0])];
    const std::string path = folder() + "/zones.grf";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data + 1, 1, size - 1, file) != size - 1 || std::fclose(file) != 0)
        abort();

    trProjection descriptor;
    descriptor.kind = trProjection::Composed;
    std::strcpy(descriptor.parameters.composed.zoneFile, "zones.grf");
    descriptor.parameters.composed.firstColumn = layout.column;
    descriptor.parameters.composed.firstRow = layout.row;
    descriptor.datum = Datum::sphere(6378137.0);
    const std::array<double, 8> grid { 0.01, -0.01, 0, 0, 2.56 * layout.tilesX, -2.56 * layout.tilesY, 0, 0 };
    const QuadtreeDomain domain(grid, 0.1f, 256, 0, 0, 0);
    ComposedGeoRefFactory factory(domain, descriptor, folder());

    double sum = factory.resolution() + factory.firstDataLevel();
    for (std::uint32_t level = 0; level < 6; ++level) {
        const std::uint32_t side = 1u << level;
        for (std::uint32_t y = 0; y < side && y < 8; ++y)
            for (std::uint32_t x = 0; x < side && x < 8; ++x) {
                bool flags[4];
                sum += factory.contains(x, y, level, true) + factory.contains(x, y, level, false);
                sum += factory.borderFlags(x, y, level, flags[0], flags[1], flags[2], flags[3]);
                sum += factory.cellCoverage(x, y, level).x + factory.sampleSpacing(x, y, level).z;
                sum += factory.cellWorldExtent(x, y, level).y + factory.worldSampleSpacing(x, y, level).x;
                sum += factory.cellToProjected(x, y, level, 0.5f, 0.5f).x;
                sum += factory.cellToGeodetic(x, y, level, 1.0f, 1.0f).lat;
            }
    }
    volatile double sink = sum;
    (void)sink;
    return 0;
}
