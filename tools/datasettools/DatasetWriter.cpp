/*
 * Builds channel headers, zone files, cell stores and bounding box files for terrain datasets. A
 * DatasetWriter is used in order: create() fixes each channel's layout and opens the store,
 * writeCell() passes cells to it, and finish() completes and drops it. Layouts and headers outlive
 * the store, so cellsOf() and writeBoundingBoxes() also work after finish(). Headers are stored as
 * given; repairs are made on copies, just to work out levels and cells. Failures return false and
 * leave their reason in m_error, or in the caller's string for the free function.
 */
#include "tools/datasettools/DatasetWriter.h"
#include "foundation/FilePtr.h"

#include "engine/dataset/GeoRefFactory.h"
#include "engine/dataset/QuadtreeDomain.h"
#include "tools/storewriter/ClusteredStoreWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace storewriter {

TerrainQuadtreeHeader channelHeader(const std::string& name, const ChannelGeoreference& geo)
{
    TerrainQuadtreeHeader header;
    header.setChannelName(name);
    header.setGeoreference(TerrainQuadtreeHeader::PixelSizeX, geo.pixelSizeX);
    header.setGeoreference(TerrainQuadtreeHeader::PixelSizeY, geo.pixelSizeY);
    header.setGeoreference(TerrainQuadtreeHeader::OriginX, geo.originX);
    header.setGeoreference(TerrainQuadtreeHeader::OriginY, geo.originY);
    header.setGeoreference(TerrainQuadtreeHeader::ExtentX, geo.extentX);
    header.setGeoreference(TerrainQuadtreeHeader::ExtentY, geo.extentY);
    header.setTileEdge(geo.tileEdge);
    header.setHeightScale(geo.heightScale);
    header.setHeightScaleLevel(geo.heightScaleLevel);
    // The projection descriptor: kind, parameters, geographic flag, datum.
    const std::uint32_t p = TerrainQuadtreeHeader::kProjectionOffset;
    header.setProjectionKind(geo.projectionKind);
    switch (geo.projectionKind) {
    case 2:
        // The zone keeps its bit pattern through the unsigned cast, so a negative number survives;
        // the hemisphere is a single byte after it.
        header.setU32(p + 4, std::uint32_t(geo.utmZone));
        header.data()[p + 8] = geo.south ? 1 : 0;
        break;
    case 4: {
        // At most 254 bytes of the name are copied, to p + 4 up to p + 257. Byte p + 258 thus
        // stays zero from the cleared header and ends the name before the column at p + 259.
        const std::size_t length = std::min<std::size_t>(geo.zoneFile.size(), 254);
        std::memcpy(header.data() + p + 4, geo.zoneFile.data(), length);
        header.setU32(p + 259, std::uint32_t(geo.zoneColumn));
        header.setU32(p + 263, std::uint32_t(geo.zoneRow));
        break;
    }
    // The other kinds get no parameters here, only the fields below.
    default:
        break;
    }
    header.setU32(p + 4100, geo.projectionKind == 1 ? 1 : 0);
    header.setDatumKind(geo.datumKind);
    header.setDatumAxis(geo.datumAxis);
    header.setDatumInverseFlattening(geo.inverseFlattening);
    return header;
}

trProjection projectionDescriptor(const ChannelGeoreference& geo)
{
    // Goes through a complete header so that the descriptor comes from the same bytes a channel
    // would carry, and the layout is kept in one place.
    return projectionOf(channelHeader(std::string(), geo));
}

GeoReferenceRecord zoneRecord(const ChannelGeoreference& geo)
{
    GeoReferenceRecord record;
    record.projection = projectionDescriptor(geo);
    record.pixelSizeX = geo.pixelSizeX;
    record.pixelSizeY = geo.pixelSizeY;
    record.originX = geo.originX;
    record.originY = geo.originY;
    record.extentX = geo.extentX;
    record.extentY = geo.extentY;
    record.tileEdge = geo.tileEdge;
    // Only the level of the height scale goes into the record; geo.heightScale is not used.
    record.heightScaleLevel = geo.heightScaleLevel;
    return record;
}

bool writeZoneFile(const std::string& path, std::uint32_t level, const std::vector<ZoneEntry>& zones, std::string* error)
{
    // The caller may pass no error string; the result is false either way.
    auto failed = [&](const std::string& message) {
        if (error)
            *error = message;
        return false;
    };
    // Bounds the memory: level 12 already means 4096 x 4096 records, all held at once.
    if (level > 12)
        return failed("zone level " + std::to_string(level) + " is beyond 12");
    const std::uint32_t side = 1u << level;
    // Starts with a default record for each zone, so those not listed need no further step. At
    // level 2 the side is 4 and there are 16 records; column 1, row 2 goes to index 1 + 2 * 4 = 9.
    std::vector<GeoReferenceRecord> records(std::size_t(side) * side);
    for (const ZoneEntry& zone : zones) {
        // Checked before the file is opened, so a bad zone leaves an existing file as it was.
        if (zone.column >= side || zone.row >= side)
            return failed("zone " + std::to_string(zone.column) + "," + std::to_string(zone.row)
                + " lies outside a grid of " + std::to_string(side) + " x " + std::to_string(side));
        records[zone.column + std::size_t(zone.row) * side] = zone.record;
    }
    FilePtr file = openFile(path, "wb");
    if (!file)
        return failed("cannot create " + path);
    // Closing is part of the test because buffered bytes may fail to reach the disk only then.
    // release() gives the handle up to fclose(), so that it is not closed twice; after a short
    // write it is not reached and FilePtr still owns the file.
    if (std::fwrite(records.data(), sizeof(GeoReferenceRecord), records.size(), file.get()) != records.size()
        || std::fclose(file.release()) != 0)
        return failed("cannot write " + path);
    return true;
}

DatasetWriter::DatasetWriter(DatasetStoreKind kind)
    : m_kind(kind)
{
}

DatasetWriter::~DatasetWriter() = default;

// Returns false so that callers can record the reason and leave in one statement.
bool DatasetWriter::fail(const std::string& message)
{
    m_error = message;
    return false;
}

bool DatasetWriter::create(const std::string& datasetPath, const std::vector<DatasetChannel>& channels)
{
    m_layouts.clear();
    m_headers.clear();
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const DatasetChannel& channel = channels[i];
        ChannelLayout layout;
        layout.levels = channel.levels;
        if (layout.levels == 0) {
            // Checked and repaired on a copy: the level count needs the repaired values, but the
            // file must carry the header as the caller gave it.
            TerrainQuadtreeHeader repaired = channel.header;
            std::string reason;
            if (!checkHeader(repaired, reason))
                return fail("channel " + std::to_string(i) + " (" + channel.header.channelName() + "): " + reason);
            repairHeader(repaired);
            layout.levels = QuadtreeDomain(repaired, channel.extraLevels).levels;
        }
        layout.extraLevels = channel.extraLevels;
        layout.block.assign(channel.header.data(), channel.header.data() + TerrainQuadtreeHeader::kSize);
        m_layouts.push_back(std::move(layout));
        // Kept in step with m_layouts; the index in both is the channel number.
        m_headers.push_back(channel.header);
    }
    switch (m_kind) {
    case DatasetStoreKind::Dense:
        m_store = std::make_unique<IndexedStoreWriter>(IndexKind::Dense);
        break;
    case DatasetStoreKind::Sparse:
        m_store = std::make_unique<IndexedStoreWriter>(IndexKind::Sparse);
        break;
    case DatasetStoreKind::Clustered:
        m_store = std::make_unique<ClusteredStoreWriter>();
        break;
    }
    if (!m_store->create(storePath(datasetPath), TerrainQuadtreeHeader::kSize, m_layouts))
        return fail(m_store->error());
    return true;
}

bool DatasetWriter::writeCell(
    std::uint32_t channel, std::uint32_t x, std::uint32_t y, std::uint32_t level, const void* data, std::uint32_t size)
{
    // There is a store only between create() and finish().
    if (!m_store)
        return fail("writeCell: no dataset created");
    if (!m_store->writeCell(channel, x, y, level, data, size))
        return fail(m_store->error());
    return true;
}

bool DatasetWriter::finish()
{
    if (!m_store)
        return fail("finish: no dataset created");
    const bool done = m_store->finish();
    // The message has to be copied before the reset destroys the store that holds it. The store
    // goes even after a failure, so finish() cannot be retried.
    if (!done)
        m_error = m_store->error();
    m_store.reset();
    return done;
}

bool DatasetWriter::writeBoundingBoxes(const std::string& datasetPath, std::uint32_t channel,
    const std::function<min_max_t(std::uint32_t, std::uint32_t, std::uint32_t)>& range)
{
    if (channel >= m_layouts.size())
        return fail("writeBoundingBoxes: no channel " + std::to_string(channel));
    const ChannelLayout& layout = m_layouts[channel];
    if (layout.levels == 0)
        return fail("writeBoundingBoxes: channel " + std::to_string(channel) + " has no levels");
    HeightRangeTree tree;
    tree.create(4, layout.levels, layout.extraLevels, true);
    // Asks range() once for each cell that cellsOf() lists; other cells of the tree are not set.
    for (const auto& cell : cellsOf(channel))
        tree.set(cell[0], cell[1], cell[2], range(cell[0], cell[1], cell[2]));
    std::string error;
    if (!writeSparseBoundingBoxFile(boundingBoxPath(datasetPath), tree, &error))
        return fail(error);
    return true;
}

std::vector<std::array<std::uint32_t, 3>> DatasetWriter::cellsOf(std::uint32_t channel) const
{
    std::vector<std::array<std::uint32_t, 3>> cells;
    // A copy, since the repair changes it. at() throws std::out_of_range for an unknown channel.
    TerrainQuadtreeHeader header = m_headers.at(channel);
    std::string reason;
    if (!checkHeader(header, reason) || !repairHeader(header))
        return cells;
    const ChannelLayout& layout = m_layouts.at(channel);
    const QuadtreeDomain domain(header, layout.extraLevels);
    // A channel created with a given level count may differ from its header's pyramid; only levels
    // that both have are listed.
    const std::uint32_t finest = std::min(layout.levels, domain.levels);
    if (finest == 0)
        return cells;
    for (std::uint32_t level = 0; level < finest + layout.extraLevels; ++level) {
        // Extra levels reuse the grid of the finest full level. With 3 full and 2 extra levels,
        // levels 0 to 4 use grids 0, 1, 2, 2, 2, so levels 3 and 4 also have at most 4 x 4 cells.
        const std::uint32_t gridLevel = std::min(level, finest - 1);
        const std::uint32_t side = 1u << gridLevel;
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x)
                if (domain.contains(x, y, gridLevel, true))
                    cells.push_back({ x, y, level });
    }
    return cells;
}

} // namespace storewriter
