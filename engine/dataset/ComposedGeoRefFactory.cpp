/*
 * Joins separately georeferenced zones into one quadtree, each zone being a GeoRefFactory of its
 * own. The constructor derives the zone level from the tile counts and checks the wanted window
 * against the zone grid; loadZones then builds a factory for each usable record of the zone file.
 * Queries go through zoneCall: above the zone level this object's own domain answers, from that
 * level on the cell address is rewritten into the zone's own quadtree and passed to that zone.
 * Zones can be composed themselves, so loading may recurse, with a per-thread count of built zones
 * as the brake.
 */
#include "engine/dataset/ComposedGeoRefFactory.h"

#include "foundation/RelativeName.h"

#include "engine/dataset/TerrainQuadtreeHeader.h"
#include "engine/dataset/ZoneTable.h"
#include "engine/geo/trProjection.h"
#include "foundation/Log.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// ceil(log2 m), 0 for m <= 1.
int levelForTiles(std::uint32_t m)
{
    int level = 0;
    // 5 tiles give level 3, as 4 is too few and 8 enough; the shift is 64 bits wide so that counts
    // above 2^31 still end at level 32.
    while (level < 32 && (std::uint64_t(1) << level) < m)
        ++level;
    return level;
}

// Puts the zone's grid, tile edge and projection into a temporary header so that checkHeader can
// judge them; reason goes into the caller's warning.
bool checkZone(const std::array<double, 8>& grid, std::uint32_t edge, const trProjection& projection, std::string& reason)
{
    TerrainQuadtreeHeader header;
    for (int word = 0; word < 8; ++word)
        header.setGeoreference(word, grid[word]);
    header.setTileEdge(edge);
    header.setHeightScale(0.125);
    std::memcpy(header.projectionBytes(), &projection, sizeof projection);
    return checkHeader(header, reason);
}

bool isZoneFile(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}

// Zone factories built under one outermost composed factory, nested ones
// included; zone files naming each other multiply quickly otherwise.
thread_local std::size_t t_zoneFactories = 0;

} // namespace

ComposedGeoRefFactory::ComposedGeoRefFactory(
    const QuadtreeDomain& domain, const trProjection& descriptor, const std::string& directory, unsigned nesting)
    : GeoRefFactory(domain, descriptor)
{
    const std::int32_t column = descriptor.parameters.composed.firstColumn;
    const std::int32_t row = descriptor.parameters.composed.firstRow;
    // Negative offsets become 0 so that the unsigned conversion cannot wrap; the signed values are
    // still checked below.
    tileOffsetX = std::uint32_t(std::max(column, 0));
    tileOffsetY = std::uint32_t(std::max(row, 0));
    pixelOffsetX = std::int32_t(std::int64_t(tileOffsetX) * tileEdge);
    pixelOffsetY = std::int32_t(std::int64_t(tileOffsetY) * tileEdge);
    const int zoneLevel = levelForTiles(std::max(tilesX, tilesY));
    m_dispatchLevel = zoneLevel;
    firstDataLevelValue = zoneLevel;
    levels = std::uint32_t(zoneLevel) + 1;
    extraLevels = 0;

    const std::string name = descriptor.zoneFileName();
    // The zones must lie inside the file's zone grid, or the records read
    // for them would lie beyond the table.
    const std::uint64_t side = std::uint64_t(1) << zoneLevel;
    // A 3 x 2 window has zone level 2 and side 4: first column 1 fits (1 + 3 = 4), first column 2
    // does not. The sums are 64-bit so that they cannot wrap.
    if (column < 0 || row < 0 || std::uint64_t(tileOffsetX) + tilesX > side
        || std::uint64_t(tileOffsetY) + tilesY > side) {
        logging::error() << "The zones " << column << "," << row << " of " << tilesX << " x " << tilesY
                         << " tiles lie outside the zone grid of " << side << " x " << side << " zones";
        logging::error() << "Failed to load external georeference file " << name;
        return;
    }
    loadZones(descriptor, directory, nesting);
}

ComposedGeoRefFactory::~ComposedGeoRefFactory()
{
    clearZones();
}

bool ComposedGeoRefFactory::zoneFileName(const std::string& name, std::string& relative)
{
    return relativeNameInside(name, relative);
}

bool ComposedGeoRefFactory::zoneFilePath(const std::string& directory, const std::string& name, std::string& path)
{
    std::string relative;
    if (!zoneFileName(name, relative))
        return false;
    path = (directory.empty() ? std::string(".") : directory) + "/" + relative;
    return true;
}

// True means that the name is acceptable, not that the file exists. The dataset's folder wins; the
// bare relative path is taken just when the folder has no such regular file and that path does.
bool ComposedGeoRefFactory::findZoneFile(const std::string& directory, const std::string& name, std::string& path)
{
    std::string relative;
    if (!zoneFileName(name, relative))
        return false;
    path = (directory.empty() ? std::string(".") : directory) + "/" + relative;
    if (!isZoneFile(path) && isZoneFile(relative))
        path = relative;
    return true;
}

void ComposedGeoRefFactory::loadZones(const trProjection& descriptor, const std::string& directory, unsigned nesting)
{
    const std::string name = descriptor.zoneFileName();
    std::string path;
    std::unique_ptr<ZoneTable> table;
    if (!findZoneFile(directory, name, path))
        logging::error() << "The external georeference file name " << name
                         << " is not a file name inside the dataset's folder";
    else
        table = ZoneTable::read(path, std::uint32_t(m_dispatchLevel));
    if (!table) {
        logging::error() << "Failed to load external georeference file " << name;
        return;
    }
    // Only the outermost factory resets the count; nested ones are built inside its loop below and
    // add to the same total.
    if (nesting == 0)
        t_zoneFactories = 0;
    setZoneLevel(m_dispatchLevel);
    // Taken from the window's first zone, even if the loop then skips that zone.
    m_zoneResolution = float(std::fabs(table->zone(tileOffsetX, tileOffsetY).pixelSizeX));
    for (std::uint32_t r = tileOffsetY; r < tileOffsetY + tilesY; ++r) {
        for (std::uint32_t c = tileOffsetX; c < tileOffsetX + tilesX; ++c) {
            const GeoReferenceRecord& record = table->zone(c, r);
            std::array<double, 8> grid { record.pixelSizeX, record.pixelSizeY, record.originX, record.originY,
                record.extentX, record.extentY, record.word6, record.word7 };
            // Gives the y extent the sign of the y pixel size, so that their quotient, the row
            // count, is positive: -30 with 6000 becomes -30 with -6000, which is 200 rows.
            if (grid[5] / grid[1] < 0)
                grid[5] = -grid[5];
            const std::uint32_t edge = record.tileEdge;
            // A zone without pixel size or tile edge describes no raster.
            if (grid[0] == 0 || edge == 0) {
                logging::warning(logging::Normal)
                    << "WARNING: georeference for " << c << "," << r << " is zero. Skipping zone.";
                continue;
            }
            // Rounds the x extent up to whole tiles. Pixel size 10, edge 256 and extent 6000 make
            // 600 pixels or 2.34 tiles, so 3 tiles and an extent of 7680. It divides by both
            // values tested above, so it must follow that test.
            grid[4] = std::ceil(grid[4] / grid[0] / double(edge)) * double(edge) * grid[0];
            // The same bounds as for a channel header: finite numbers and a
            // raster small enough for the pyramid's cell arithmetic.
            std::string reason;
            if (!checkZone(grid, edge, record.projection, reason)) {
                logging::warning(logging::Normal) << "WARNING: georeference for " << c << "," << r << " is invalid ("
                                                  << reason << "). Skipping zone.";
                continue;
            }
            if (t_zoneFactories >= kMaxZoneFactories) {
                logging::warning(logging::Important) << "External georeference file " << name << " makes more than "
                                                     << kMaxZoneFactories << " zones. Skipping zone.";
                continue;
            }
            const QuadtreeDomain zoneDomain(
                grid, 0.125f, edge, record.domainWord, record.heightScaleLevel, 0, 0, 0, 0);
            // Slots lie row by row, 2^m_zoneLevel to a row: at level 2, column 1 of row 2 is slot
            // 1 + 8 = 9.
            auto& slot = m_zones[std::uint64_t(c) + (std::uint64_t(r) << m_zoneLevel)];
            slot = makeGeoRefFactory(zoneDomain, record.projection, directory, nesting + 1);
            // A null factory leaves the slot empty, which queries treat as a missing zone, and is
            // not counted.
            if (slot)
                ++t_zoneFactories;
        }
    }
}

// Drops the present zones first; a level out of range then leaves no grid, and zone() answers
// null.
void ComposedGeoRefFactory::setZoneLevel(int level)
{
    clearZones();
    if (level < 0 || level > int(ZoneTable::kMaxLevel))
        return;
    m_zones.resize(std::size_t(1) << (2 * level));
    m_zoneLevel = level;
}

void ComposedGeoRefFactory::clearZones()
{
    m_zones.clear();
    m_zones.shrink_to_fit();
    m_zoneLevel = -1;
}

const GeoRefFactory* ComposedGeoRefFactory::zone(std::uint32_t column, std::uint32_t row) const
{
    // column >> m_zoneLevel is non-zero exactly when column is 2^m_zoneLevel or more. The level
    // test goes first because a shift by a negative count is undefined.
    if (m_zoneLevel < 0 || column >> m_zoneLevel != 0 || row >> m_zoneLevel != 0)
        return nullptr;
    return m_zones[std::uint64_t(column) + (std::uint64_t(row) << m_zoneLevel)].get();
}

// Answers false when the caller must use its own domain, true when the cell belongs to the zones,
// even if its zone is missing.
bool ComposedGeoRefFactory::zoneCall(std::uint32_t x, std::uint32_t y, std::uint32_t level, ZoneCell& cell) const
{
    if (std::int64_t(level) < m_dispatchLevel)
        return false;
    const std::uint32_t s = level - std::uint32_t(m_dispatchLevel);
    // Shifting a 32-bit value by 32 or more is undefined, so this returns before the shifts.
    if (s >= 32)
        return true; // no zone holds so deep a level
    cell.zone = zone(x >> s, y >> s);
    // With dispatch level 2, cell (21, 10) of level 5 has s = 3: it lies in zone (2, 1), and mask
    // 7 makes it cell (5, 2) of the zone's level 3.
    const std::uint32_t mask = (std::uint32_t(1) << s) - 1;
    cell.x = x & mask;
    cell.y = y & mask;
    cell.level = s;
    return true;
}

bool ComposedGeoRefFactory::contains(std::uint32_t x, std::uint32_t y, std::uint32_t level, bool partial) const
{
    ZoneCell cell;
    if (!zoneCall(x, y, level, cell))
        return QuadtreeDomain::contains(x, y, level, partial);
    return cell.zone && cell.zone->contains(cell.x, cell.y, cell.level, partial);
}

// Answers false with the flags cleared above the zone level and for a missing zone.
bool ComposedGeoRefFactory::borderFlags(std::uint32_t x, std::uint32_t y, std::uint32_t level, bool& firstRow,
    bool& lastRow, bool& firstColumn, bool& lastColumn) const
{
    firstRow = lastRow = firstColumn = lastColumn = false;
    ZoneCell cell;
    if (!zoneCall(x, y, level, cell) || !cell.zone)
        return false;
    return cell.zone->borderFlags(cell.x, cell.y, cell.level, firstRow, lastRow, firstColumn, lastColumn);
}

// The slots that go to the zone from the zone level on and to the own
// domain above it; a missing zone answers zero.
#define VELMAROK_ZONE_OR_OWN(call, ...)                                                                               \
    ZoneCell cell;                                                                                                     \
    if (!zoneCall(x, y, level, cell))                                                                                  \
        return QuadtreeDomain::call(x, y, level, ##__VA_ARGS__);                                                      \
    if (!cell.zone)                                                                                                    \
        return {};                                                                                                     \
    return cell.zone->call(cell.x, cell.y, cell.level, ##__VA_ARGS__);

Vector2f ComposedGeoRefFactory::cellCoverage(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
{
    // The macro returns on every path. Its own-domain call is qualified with QuadtreeDomain, which
    // bypasses virtual dispatch; an unqualified one would come back here without end.
    VELMAROK_ZONE_OR_OWN(cellCoverage)
}

Vector2f ComposedGeoRefFactory::cellPixelExtent(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
{
    VELMAROK_ZONE_OR_OWN(cellPixelExtent)
}

Vector2f ComposedGeoRefFactory::cellWorldExtent(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
{
    VELMAROK_ZONE_OR_OWN(cellWorldExtent)
}

Vector3f ComposedGeoRefFactory::cellSampleSpacing(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
{
    VELMAROK_ZONE_OR_OWN(cellSampleSpacing)
}

Vector3f ComposedGeoRefFactory::sampleSpacing(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
{
    VELMAROK_ZONE_OR_OWN(sampleSpacing)
}

Vector3f ComposedGeoRefFactory::worldSampleSpacing(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
{
    VELMAROK_ZONE_OR_OWN(worldSampleSpacing)
}

Vector2d ComposedGeoRefFactory::cellToProjected(
    std::uint32_t x, std::uint32_t y, std::uint32_t level, float fx, float fy) const
{
    // fx and fy pass through unchanged, because the rewritten address names the same cell and its
    // fractions keep their meaning.
    VELMAROK_ZONE_OR_OWN(cellToProjected, fx, fy)
}

#undef VELMAROK_ZONE_OR_OWN

int ComposedGeoRefFactory::firstDataLevel() const
{
    return m_dispatchLevel;
}

float ComposedGeoRefFactory::resolution() const
{
    return m_zoneResolution;
}

bool ComposedGeoRefFactory::hasGeoreference(std::uint32_t, std::uint32_t, std::uint32_t) const
{
    // Holds even where the zone is missing; cellToGeodetic then answers latitude and longitude 0.
    return true;
}

GeodCoordd ComposedGeoRefFactory::cellToGeodetic(
    std::uint32_t x, std::uint32_t y, std::uint32_t level, float fx, float fy) const
{
    // Written out without the macro, since above the zone level the answer comes from
    // GeoRefFactory and not from QuadtreeDomain.
    ZoneCell cell;
    if (!zoneCall(x, y, level, cell))
        return GeoRefFactory::cellToGeodetic(x, y, level, fx, fy);
    if (!cell.zone)
        return GeodCoordd(0.0, 0.0);
    return cell.zone->cellToGeodetic(cell.x, cell.y, cell.level, fx, fy);
}
