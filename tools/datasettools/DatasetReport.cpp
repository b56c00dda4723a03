/*
 * Prints text reports about a terrain dataset or a link file to a stream the caller supplies. For
 * a dataset, a private GeoReferencedDataset subclass is opened whose fixupHeader() hook copies the
 * main channel's header before the base class repairs it, so that the data's own extent can be
 * shown beside the extent in whole tiles. The rest is asked of the open dataset: channel caches,
 * cell counts and sample spacings per level, and corners converted to latitude and longitude. For
 * a link file, a SparseLinkTree is read and its links are counted by level. Both reports open or
 * read their input before writing, so a false result leaves the stream untouched.
 */
#include "tools/datasettools/DatasetReport.h"

#include "engine/dataset/GeoRefFactory.h"
#include "engine/dataset/GeoReferencedDataset.h"
#include "engine/dataset/LinkFile.h"
#include "engine/dataset/SparseLinkTree.h"
#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/Datum.h"
#include "engine/geo/PixelGeoTransform.h"
#include "quadstore/QuadtreeCache.h"

#include <cmath>
#include <iomanip>
#include <map>
#include <memory>
#include <ostream>

namespace datasettools {

namespace {

// Counts the bytes of each cell; lets every channel have a cache whatever
// its name.
class CellSizeInstantiator : public StreamInstantiator {
public:
    using StreamInstantiator::instantiate;
    // Released here because a release() call made from the base destructor would no longer reach
    // this class's override.
    ~CellSizeInstantiator() override { releaseIfHeld(); }
    bool instantiate(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t*, std::uint32_t size) override
    {
        // The held instance is just the cell's byte count, on the heap; a cell of size 0 still
        // yields a non-null instance.
        instance = new std::uint32_t(size);
        return true;
    }
    const std::uint8_t* serialize(std::uint32_t& size) override
    {
        // Nothing is ever written back, so there are no bytes to hand out.
        size = 0;
        return nullptr;
    }
    void release() override
    {
        // The cast restores the type instantiate() allocated, so that delete matches new. With the
        // pointer nulled, a repeated release deletes nothing.
        delete static_cast<std::uint32_t*>(instance);
        instance = nullptr;
    }
    // A clone starts out empty: the held count is not carried over.
    std::unique_ptr<StreamInstantiator> clone() const override { return std::make_unique<CellSizeInstantiator>(); }
};

class InspectedDataset : public GeoReferencedDataset {
public:
    explicit InspectedDataset(std::string main)
        : m_main(std::move(main))
    {
    }
    // Closed in this destructor, while m_stored and the overrides of this class still exist.
    ~InspectedDataset() override { close(); }
    std::string mainChannelName() const override { return m_main; }
    void registerInstantiatorFactories() override { }
    std::unique_ptr<StreamInstantiator> createInstantiatorForHeader(const TerrainQuadtreeHeader&) override
    {
        return std::make_unique<CellSizeInstantiator>();
    }
    // The main channel's header as stored: the repair rounds its extent to
    // whole tiles, the data's own extent is this one's.
    bool fixupHeader(TerrainQuadtreeHeader& header) override
    {
        // Has to run before the base call below, which changes the header in place. Only the first
        // header bearing the main channel's name is kept; a later one of the same name does not
        // replace it.
        if (header.channelName() == m_main && !m_stored)
            m_stored = std::make_unique<TerrainQuadtreeHeader>(header);
        return GeoReferencedDataset::fixupHeader(header);
    }
    // Null until fixupHeader() has met the main channel, so callers need a fallback. The dataset
    // owns the header.
    const TerrainQuadtreeHeader* storedMainHeader() const { return m_stored.get(); }

private:
    std::string m_main;
    std::unique_ptr<TerrainQuadtreeHeader> m_stored;
};

const char* projectionName(std::uint32_t kind)
{
    switch (kind) {
    case 0:
        return "none";
    case 1:
        return "geographic";
    case 2:
        return "UTM";
    case 3:
        return "transverse Mercator";
    case 4:
        return "composed from zone files";
    default:
        return "unknown";
    }
}

// An extent rounded up to whole tiles, as the pyramid covers it (the
// dataset's repair rounds the x extent so; y is rounded here alike).
double roundedToTiles(double extent, double pixelSize, std::uint32_t tileEdge)
{
    // Without a pixel size or a tile edge there is nothing to round to, and the division below
    // would be by zero.
    if (pixelSize == 0 || tileEdge == 0)
        return extent;
    const double edge = static_cast<double>(tileEdge);
    // The half pixel keeps an extent that passes a tile border by no more than that from gaining
    // another tile. With 10 m pixels and 256-pixel tiles, 2560 gives ceil(255.5 / 256) = 1 tile,
    // or 2560, while 2570 gives ceil(256.5 / 256) = 2 tiles, or 5120. An extent and pixel size
    // that are both negative give a negative result.
    return std::ceil((extent / pixelSize - 0.5) / edge) * edge * pixelSize;
}

// Takes both versions of the header: the "data extent" line comes from the stored one, everything
// else from the repaired one.
void printHeader(std::ostream& out, const TerrainQuadtreeHeader& header, const TerrainQuadtreeHeader& stored)
{
    // The data's y extent is printed with the sign of its pixel size, whichever sign was stored:
    // 5120 with a pixel size of -10 shows as -5120.
    out << "  pixel size      " << header.pixelSizeX() << " " << header.pixelSizeY() << "\n"
        << "  origin          " << header.originX() << " " << header.originY() << "\n"
        << "  data extent     " << stored.extentX() << " " << std::copysign(stored.extentY(), stored.pixelSizeY())
        << "\n"
        << "  extent          " << roundedToTiles(header.extentX(), header.pixelSizeX(), header.tileEdge()) << " "
        << roundedToTiles(header.extentY(), header.pixelSizeY(), header.tileEdge()) << " (whole tiles)\n"
        << "  tile edge       " << header.tileEdge() << "\n"
        << "  height scale    " << header.heightScale() << " (doubling up from level " << header.heightScaleLevel()
        << ")\n"
        << "  domain word     " << header.domainWord() << "\n"
        << "  projection      " << header.projectionKind() << " " << projectionName(header.projectionKind());
    const std::uint32_t p = TerrainQuadtreeHeader::kProjectionOffset;
    // Only UTM has a zone to show: a signed 32-bit number at p + 4 and a hemisphere byte at p + 8,
    // nonzero for south, as channelHeader() lays them out.
    if (header.projectionKind() == 2)
        out << " zone " << std::int32_t(header.u32(p + 4)) << (header.data()[p + 8] ? " south" : " north");
    out << "\n"
        << "  datum           kind " << header.datumKind() << " axis " << header.datumAxis() << " m\n";
}

} // namespace

bool printDatasetReport(std::ostream& out, const std::string& path, const std::string& mainChannel)
{
    std::string stem = path;
    // "alps.wb" and "alps" both open "alps"; a path that is nothing but ".wb" is left alone.
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, ".wb") == 0)
        stem.resize(stem.size() - 3);
    InspectedDataset dataset(mainChannel);
    if (!dataset.open(stem))
        return false;
    out << std::setprecision(12);
    out << "dataset " << dataset.path() << "\n";
    out << "channels " << dataset.channelCount() << "\n";
    const std::vector<std::string> names = dataset.channelNames();
    for (unsigned i = 0; i < dataset.channelCount(); ++i) {
        // A channel may have no cache. It is still listed under its number, so that the numbering
        // matches the dataset's, but its name and levels are left out.
        QuadtreeCache* cache = dataset.channelCache(i);
        out << "  " << i << " " << (cache ? names[i] : "(skipped)");
        if (cache)
            out << "  levels " << cache->levelCount() << " extra " << cache->extraLevelCount() << "  tile edge "
                << dataset.channelHeader(i).tileEdge();
        out << "\n";
    }
    out << "main channel " << mainChannel << ", repaired header:\n";
    const TerrainQuadtreeHeader& repaired = *dataset.headerByName(mainChannel);
    // Falls back to the repaired header when no stored copy was taken; the two extents are then
    // derived from the same values.
    const TerrainQuadtreeHeader& stored = dataset.storedMainHeader() ? *dataset.storedMainHeader() : repaired;
    printHeader(out, repaired, stored);

    const GeoRefFactory& factory = *dataset.geoRefFactory();
    out << "pyramid: " << factory.levels << " levels + " << factory.extraLevels << " extra, finest level "
        << factory.tilesX << " x " << factory.tilesY << " tiles, raster " << factory.rasterWidth << " x "
        << factory.rasterHeight << " pixels\n";
    // Tries each position of the level's full grid, 2^level on a side (64 at level 3), and counts
    // those the pyramid contains, so the work grows fourfold per level.
    for (std::uint32_t level = 0; level < factory.levels; ++level) {
        std::uint32_t cells = 0;
        const std::uint32_t side = 1u << level;
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x)
                cells += factory.contains(x, y, level, true) ? 1 : 0;
        // Cell (0, 0) stands for the whole level here.
        const Vector3f spacing = factory.worldSampleSpacing(0, 0, level);
        out << "  level " << level << ": " << cells << " cells, sample spacing " << spacing.x << " x " << spacing.y
            << ", height step " << factory.sampleSpacing(0, 0, level).z << " m\n";
    }
    const PixelGeoTransform& raster = *dataset.rasterGeoreference();
    out << "raster georeference: " << raster.width() << " x " << raster.height() << " pixels\n";
    const Datum datum = dataset.mainChannelHeader();
    out << "georeference (datum kind " << datum.kind << ", radius " << datum.semiMajorAxis() << " m):\n";
    // From here on the precision counts decimals; until now it meant 12 significant digits.
    out << std::fixed << std::setprecision(6);
    // Positions as fractions of the root cell, which covers the whole tiles and not just the data.
    const struct {
        const char* name;
        float fx, fy;
    } points[] = { { "first corner ", 0, 0 }, { "centre       ", 0.5f, 0.5f }, { "far corner   ", 1, 1 } };
    for (const auto& point : points) {
        const Vector2d projected = factory.cellToProjected(0, 0, 0, point.fx, point.fy);
        const GeodCoordd geodetic = factory.rootToGeodetic(point.fx, point.fy);
        out << "  " << point.name << std::setprecision(2) << projected.x << " " << projected.y << " -> lat "
            << std::setprecision(6) << geodetic.lat << " lon " << geodetic.lon << "\n";
    }
    // Where the data itself lies: the whole tiles above reach past it.
    const double left = stored.originX(), top = stored.originY();
    // The sign of the y extent again follows the pixel size. An origin of 5200000 with an extent
    // of 2560 or -2560 and a pixel size of -10 puts the bottom at 5197440.
    const double right = left + stored.extentX(), bottom = top + std::copysign(stored.extentY(), stored.pixelSizeY());
    out << "data corners (first and last samples):\n";
    const struct {
        const char* name;
        double x, y;
    } corners[] = { { "upper left   ", left, top }, { "upper right  ", right, top }, { "lower left   ", left, bottom },
        { "lower right  ", right, bottom } };
    const CoordinateTransform* transform = dataset.coordinateTransform();
    for (const auto& corner : corners) {
        out << "  " << corner.name << std::setprecision(2) << corner.x << " " << corner.y;
        GeodCoordd geodetic;
        // Without a transform, or where the conversion fails, the corner is printed with its
        // projected position alone.
        if (transform && transform->projectedToGeodetic(Vector2d(corner.x, corner.y), geodetic))
            out << " -> lat " << std::setprecision(6) << geodetic.lat << " lon " << geodetic.lon;
        out << "\n";
    }
    return true;
}

bool printLinkFileReport(std::ostream& out, const std::string& path)
{
    SparseLinkTree tree;
    if (!tree.readLinkFile(path, false, std::string()))
        return false;
    // The source name and the priority are looked up in the INI text itself; levels, destinations
    // and links come from the tree.
    INIFile file;
    file.load(path);
    out << "link file " << path << "\n";
    out << "source dataset " << file.getString(linkfiles::kSourceDataset) << ", " << tree.levels()
        << " trunk levels, priority " << std::uint32_t(linkfiles::integerOr(file, linkfiles::kPriority, 0)) << "\n";
    const std::vector<std::string> destinations = tree.destinationNames();
    if (destinations.empty())
        out << "destinations: none\n";
    for (const std::string& name : destinations) {
        std::string found;
        out << "destination " << name << ": ";
        // A destination that cannot be found is reported and does not fail the report.
        if (linkfiles::findLinkedDataset(name, tree.destinationFolder(name), true, found))
            out << found << "\n";
        else
            out << "not found\n";
    }
    // Ordered by level, so the lines come out coarse to fine. A level without links gets no entry
    // and no line.
    std::map<std::uint32_t, std::uint64_t> perLevel;
    tree.forEachLink([&](std::uint32_t, std::uint32_t, std::uint32_t level, const LinkEntry&, const std::string&) {
        ++perLevel[level];
    });
    if (perLevel.empty())
        out << "links: none\n";
    for (const auto& level : perLevel)
        out << "links at level " << level.first << ": " << level.second << " cells\n";
    return true;
}

} // namespace datasettools
