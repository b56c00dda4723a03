#pragma once
// Cell files (".dat") for the viewer's cell reader: a 32-byte header (here
// "CHCL" and the cells' origin as three doubles, easting, northing and
// height in UTM zone 32 north; the count of cells in bytes 28 to 31), then
// per cell its texture file name, its indices with their count, its
// vertices with their count and one texture-coordinate pair per vertex.
//
//   meshmaker::CellFileOptions options;            // 4 x 4 cells of 500 m
//   meshmaker::CellFileResult made;
//   meshmaker::writeReliefCells("valley.dat", options, error, &made);
//
// The relief's cells are pieces of the generated relief's surface a little
// above it, in metres from the origin (x east, y north, z up), each with a
// PNG texture beside the file ("<name>_<i>.png", named relative): the
// relief's colours from height and slope, framed by a magenta border.

#include "foundation/Vector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace meshmaker {

struct CellRecord {
    std::string texture;
    std::vector<std::uint32_t> indices;
    std::vector<Vector3f> vertices;
    // One pair per vertex.
    std::vector<Vector2f> coordinates;
};

// The file's bytes; cellCount replaces the header's count when given (for
// files that announce more cells than they hold).
std::vector<std::uint8_t> cellFileBytes(
    const std::vector<CellRecord>& cells, const Vector3d& origin, std::int64_t cellCount = -1);

struct CellFileOptions {
    double centreEast = 598000.0; // UTM 32 north, on the valley's north slope
    double centreNorth = 5209000.0;
    unsigned cellsPerSide = 4;
    double cellMetres = 500.0;
    unsigned quadsPerCell = 16;
    unsigned textureEdge = 64;
    double lift = 10.0; // metres above the relief
};

struct CellFileResult {
    unsigned cells = 0;
    std::uint64_t vertices = 0;
    std::uint64_t indices = 0;
    Vector3d origin; // easting, northing, height
};

// The magenta of the cells' borders.
constexpr std::uint8_t kCellBorder[3] = { 255, 0, 255 };

// Writes the cell file and its textures; false with error.
bool writeReliefCells(const std::string& path, const CellFileOptions& options, std::string& error,
    CellFileResult* result = nullptr);

} // namespace meshmaker
