// Fuzz target: the ".bb" file of a terrain dataset as its bounding-box
// factory reads it. The factory is told the level counts that the file's
// tree header claims (so that the comparison does not hide the reader), then
// asked for boxes, corners and tile transforms of cells on every level.

#include "engine/dataset/AABBFactory.h"
#include "engine/dataset/GeoRefFactory.h"
#include "engine/dataset/TerrainQuadtreeHeader.h"
#include "foundation/Log.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// UTM 32 north, 10 m pixels, 4 x 3 tiles of 64 pixels, on WGS84.
TerrainQuadtreeHeader datasetHeader()
{
    TerrainQuadtreeHeader header;
    header.setChannelName("geometry");
    header.setGeoreference(TerrainQuadtreeHeader::PixelSizeX, 10.0);
    header.setGeoreference(TerrainQuadtreeHeader::PixelSizeY, -10.0);
    header.setGeoreference(TerrainQuadtreeHeader::OriginX, 600000.0);
    header.setGeoreference(TerrainQuadtreeHeader::OriginY, 5200000.0);
    header.setGeoreference(TerrainQuadtreeHeader::ExtentX, 2560.0);
    header.setGeoreference(TerrainQuadtreeHeader::ExtentY, -1920.0);
    header.setTileEdge(64);
    header.setHeightScale(0.1);
    header.setProjectionKind(2);
    header.setU32(TerrainQuadtreeHeader::kProjectionOffset + 4, 32);
    header.setDatumKind(1);
    header.setDatumAxis(6378137.0);
    header.setDatumInverseFlattening(298.257223563);
    return header;
}

std::uint32_t u32At(const std::uint8_t* data, std::size_t size, std::size_t offset)
{
    std::uint32_t v = 0;
    if (offset + 4 <= size)
        std::memcpy(&v, data + offset, 4);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const TerrainQuadtreeHeader header = [] {
        logging::setLevels(0);
        return datasetHeader();
    }();
    static const std::unique_ptr<GeoRefFactory> geoRef = makeGeoRefFactoryFromHeader(header, 1);
    static fuzzsupport::MemoryFile file("bounding-boxes");
    if (!geoRef)
        __builtin_trap();
    const std::string& path = file.fill(data, size);

    // "sparseBB": the tree header at 8; "compV1BB": at 20.
    const bool compressed = size >= 8 && std::memcmp(data, "compV1BB", 8) == 0;
    const std::size_t tree = compressed ? 20 : 8;
    const std::uint32_t levels = u32At(data, size, tree + 8);
    const std::uint32_t extra = compressed ? 0 : u32At(data, size, tree + 12);

    AABBFactory factory(header, geoRef.get());
    if (!factory.readFile(path, levels, extra))
        return 0;
    double sum = 0;
    for (std::uint32_t level = 0; level < levels + extra + 1 && level < 40; ++level) {
        const std::uint32_t side = level < 3 ? 1u << level : 8;
        for (std::uint32_t y = 0; y < side; y += 3)
            for (std::uint32_t x = 0; x < side; x += 3) {
                double rectangle[4];
                float zMin, zMax, corners[24];
                factory.getBox(x, y, level, level % 2, rectangle, zMin, zMax);
                std::unique_ptr<Transform> transform;
                factory.getCorners(x, y, level, 0, corners, (x + y) % 2 ? &transform : nullptr);
                sum += rectangle[0] + zMin + zMax + corners[23];
            }
    }
    volatile double sink = sum;
    (void)sink;
    return 0;
}
