// Seeds of the zone_file and bounding_boxes targets, written by the dataset
// tools: zone files of one, four and sixteen zones (UTM, geographic, empty
// and composed zones) behind the byte that places the raster, and ".bb"
// files of both forms with and without extra levels.

#include "tools/datasettools/DatasetWriter.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The message is taken by reference, so a string that the writer fills during the same call
// expression is read only afterwards.
void check(bool ok, const std::string& error)
{
    if (!ok)
        throw std::runtime_error(error);
}

// The negative y extent makes the zone run down from its origin: kind 1 at (10, 47) ends at (10.3,
// 46.8), which is 300 by 200 pixels of 0.001. Other kinds get an extent of 3000 by -2000 and keep
// the default pixel size.
storewriter::ChannelGeoreference zone(std::uint32_t kind, double originX, double originY)
{
    storewriter::ChannelGeoreference geo;
    geo.projectionKind = kind;
    geo.originX = originX;
    geo.originY = originY;
    if (kind == 1) {
        geo.pixelSizeX = 0.001;
        geo.pixelSizeY = -0.001;
        geo.extentX = 0.3;
        geo.extentY = -0.2;
    } else {
        geo.extentX = 3000;
        geo.extentY = -2000;
    }
    geo.tileEdge = 64;
    return geo;
}

// The layout byte, then the zone file the writer made.
void saveZoneSeed(const fs::path& dir, const std::string& name, std::uint8_t layout, std::uint32_t level,
    const std::vector<storewriter::ZoneEntry>& zones)
{
    // The writer needs a file of its own; it sits beside the seed under another name and is
    // removed once its bytes are copied.
    const fs::path file = dir / (name + ".grf");
    std::string error;
    check(storewriter::writeZoneFile(file.string(), level, zones, &error), error);
    std::string bytes(1, char(layout));
    std::ifstream in(file, std::ios::binary);
    bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Closed before the removal because some platforms refuse to delete an open file.
    in.close();
    fs::remove(file);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    check(bool(out), "cannot write " + (dir / name).string());
}

} // namespace

void makeZoneFileSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    saveZoneSeed(dir, "one-utm-zone", 0, 0, { { 0, 0, storewriter::zoneRecord(zone(2, 600000, 5200000)) } });
    // Refers to a further zone file by name only; none is written here. The extent is one tile:
    // 256 pixels of 0.01 make 2.56.
    storewriter::ChannelGeoreference composed;
    composed.projectionKind = 4;
    composed.zoneFile = "zones.grf";
    composed.tileEdge = 256;
    composed.pixelSizeX = 0.01;
    composed.pixelSizeY = -0.01;
    composed.extentX = 2.56;
    composed.extentY = -2.56;
    // Entries are column, then row. Three of the four places are filled; column 0, row 1 is left
    // out, which gives the empty zone.
    saveZoneSeed(dir, "four-mixed-zones", 3, 1,
        { { 0, 0, storewriter::zoneRecord(zone(2, 600000, 5200000)) }, { 1, 0, storewriter::zoneRecord(zone(1, 10, 47)) },
            { 1, 1, storewriter::zoneRecord(composed) } });
    // Fills columns 1 to 3 of rows 2 and 3, six of the sixteen places. Each origin tells its
    // place: column 3, row 2 lies at (3, -2).
    std::vector<storewriter::ZoneEntry> sixteen;
    for (std::uint32_t r = 2; r < 4; ++r)
        for (std::uint32_t c = 1; c < 4; ++c)
            sixteen.push_back({ c, r, storewriter::zoneRecord(zone(1, c, -double(r))) });
    saveZoneSeed(dir, "sixteen-zones", 4, 2, sixteen);
}

void makeBoundingBoxSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    std::string error;
    // Levels 3 and one extra level, the domain of the target's dataset.
    storewriter::HeightRangeTree ranges;
    ranges.create(2, 3, 1, true);
    for (std::uint32_t level = 0; level < 4; ++level) {
        // The sides are 1, 2, 4 and 4: the extra level 3 keeps the grid of level 2, giving 37
        // cells in all. The lower bound stays below the upper throughout; the last cell, x = y = 3
        // at level 3, gets 433 to 2337.
        const std::uint32_t side = 1u << std::min(level, 2u);
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x)
                ranges.set(x, y, level, { 400.0f + 10 * level + x, 2400.0f - 20 * level - y });
    }
    check(storewriter::writeSparseBoundingBoxFile((dir / "extra-level.sparseBB").string(), ranges, &error), error);
    // Only the root and one cell of the 4 by 4 grid at level 2 are set, so nearly the whole tree
    // is left without a range.
    storewriter::HeightRangeTree plain;
    plain.create(4, 3, 0, true);
    plain.set(0, 0, 0, { -50.0f, 4800.0f });
    plain.set(3, 2, 2, { 1000.0f, 1200.0f });
    check(storewriter::writeSparseBoundingBoxFile((dir / "two-cells.sparseBB").string(), plain, &error), error);
    storewriter::HeightRangeTree quantised;
    quantised.create(3, 3, 0, true);
    // Ranges narrow with depth, 0 to 3000, 100 to 2900 and 200 to 2800, so each cell's range lies
    // inside its parent's.
    for (std::uint32_t level = 0; level < 3; ++level)
        for (std::uint32_t y = 0; y < (1u << level); ++y)
            for (std::uint32_t x = 0; x < (1u << level); ++x)
                quantised.set(x, y, level, { 100.0f * level, 3000.0f - 100.0f * level });
    // The 0 and 3000 passed here are the root's range, so no cell falls outside them.
    check(storewriter::writeCompressedBoundingBoxFile(
              (dir / "quantised.compV1BB").string(), quantised, 0.0f, 3000.0f, 5.0f, &error),
        error);
}
