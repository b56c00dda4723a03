#pragma once
// Writes dataset files: the cell store "<dataset path>.wb" whose channel
// blocks are the channels' 16384-byte headers, laid out exactly as the
// dataset reads them. The viewer never writes datasets; tests, benchmarks
// and the demo data get theirs from here.
//
//   storewriter::ChannelGeoreference geo;            // UTM 32N, 10 m pixels
//   geo.extentX = geo.extentY = 5120;
//   storewriter::DatasetWriter writer;
//   writer.create("alps", { { channelHeader("geometry", geo) },
//                           { channelHeader("texturemap", geo) } });
//   writer.writeCell(0, x, y, level, bytes, size);
//   if (!writer.finish()) std::cerr << writer.error();
//
// A channel's level count is taken from its header (the levels of the raster
// pyramid the header describes, after the repairs the dataset applies) unless
// one is given; a header with given levels is written as it stands, valid or
// not, so that tests can make faulty datasets.

#include "engine/dataset/GeoReferenceRecord.h"
#include "engine/dataset/TerrainQuadtreeHeader.h"
#include "tools/storewriter/StoreWriter.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace storewriter {

// The georeference written into a channel header.
struct ChannelGeoreference {
    double pixelSizeX = 10.0;
    double pixelSizeY = -10.0;
    double originX = 600000.0;
    double originY = 5200000.0;
    double extentX = 2560.0;
    double extentY = -2560.0;
    std::uint32_t tileEdge = 256;
    double heightScale = 0.1;
    std::uint32_t heightScaleLevel = 0;
    // 0 none, 1 geographic, 2 UTM, 3 transverse Mercator, 4 composed.
    std::uint32_t projectionKind = 2;
    std::int32_t utmZone = 32;
    bool south = false;
    // Composed: zone file name and the first zone column and row.
    std::string zoneFile;
    std::int32_t zoneColumn = 0;
    std::int32_t zoneRow = 0;
    // 0 sphere, 1 WGS84, 2 ellipsoid.
    std::uint32_t datumKind = 1;
    double datumAxis = 6378137.0;
    double inverseFlattening = 298.257223563;
};

// A cleared header with the name and the georeference filled in.
TerrainQuadtreeHeader channelHeader(const std::string& name, const ChannelGeoreference& geo);

// The projection descriptor of the georeference (kind, parameters, datum).
trProjection projectionDescriptor(const ChannelGeoreference& geo);

// One zone of an external georeference zone file: the georeference's
// projection, grid and tiling (the height-scale level as the zone's).
GeoReferenceRecord zoneRecord(const ChannelGeoreference& geo);

struct ZoneEntry {
    std::uint32_t column = 0;
    std::uint32_t row = 0;
    GeoReferenceRecord record;
};

// Writes a zone file of 4^level records, the given zones at c + r * 2^level
// and zero records (empty zones) elsewhere; a later entry for the same zone
// replaces an earlier one. False for a zone outside the grid or a failed write.
bool writeZoneFile(const std::string& path, std::uint32_t level, const std::vector<ZoneEntry>& zones,
    std::string* error = nullptr);

struct DatasetChannel {
    TerrainQuadtreeHeader header;
    // Full levels; 0 takes the pyramid's levels from the header.
    std::uint32_t levels = 0;
    std::uint32_t extraLevels = 0;
};

enum class DatasetStoreKind { Dense, Sparse, Clustered };

class DatasetWriter {
public:
    explicit DatasetWriter(DatasetStoreKind kind = DatasetStoreKind::Dense);
    ~DatasetWriter();

    // Creates "<datasetPath>.wb" with one channel per entry. Fails for a
    // header without given levels that describes no raster.
    bool create(const std::string& datasetPath, const std::vector<DatasetChannel>& channels);
    bool writeCell(std::uint32_t channel, std::uint32_t x, std::uint32_t y, std::uint32_t level, const void* data,
        std::uint32_t size);
    // Writes every cell of the channel's pyramid that holds data (full and
    // extra levels), its bytes from make(x, y, level); none for a header
    // that describes no raster.
    template <typename Make> bool fillChannel(std::uint32_t channel, Make make);
    bool finish();

    const std::string& error() const { return m_error; }
    // Levels and extra levels of a created channel.
    std::uint32_t levels(std::uint32_t channel) const { return m_layouts.at(channel).levels; }
    std::uint32_t extraLevels(std::uint32_t channel) const { return m_layouts.at(channel).extraLevels; }
    const TerrainQuadtreeHeader& header(std::uint32_t channel) const { return m_headers.at(channel); }
    // The cells fillChannel writes: (x, y, level) of every cell holding data.
    std::vector<std::array<std::uint32_t, 3>> cellsOf(std::uint32_t channel) const;

    static std::string storePath(const std::string& datasetPath) { return datasetPath + ".wb"; }
    static std::string boundingBoxPath(const std::string& datasetPath) { return datasetPath + ".bb"; }

    // Writes the box file "<datasetPath>.bb" ("sparseBB") for the channel's
    // levels: every cell that fillChannel writes gets range(x, y, level).
    bool writeBoundingBoxes(const std::string& datasetPath, std::uint32_t channel,
        const std::function<min_max_t(std::uint32_t, std::uint32_t, std::uint32_t)>& range);

private:
    bool fail(const std::string& message);

    DatasetStoreKind m_kind;
    std::unique_ptr<StoreWriter> m_store;
    std::vector<ChannelLayout> m_layouts;
    std::vector<TerrainQuadtreeHeader> m_headers;
    std::string m_error;
};

template <typename Make> bool DatasetWriter::fillChannel(std::uint32_t channel, Make make)
{
    if (channel >= m_headers.size())
        return fail("fillChannel: no channel " + std::to_string(channel));
    for (const auto& cell : cellsOf(channel)) {
        const std::string bytes = make(cell[0], cell[1], cell[2]);
        if (!writeCell(channel, cell[0], cell[1], cell[2], bytes.data(), std::uint32_t(bytes.size())))
            return false;
    }
    return true;
}

} // namespace storewriter
