/*
 * Cuts a square of the generated relief into cells and writes them as one binary file plus a PNG
 * for each cell. writeReliefCells() builds every cell's grid, triangles and picture, saving the
 * pictures as it goes, and hands the collected records to cellFileBytes(), which alone knows the
 * file's layout. Heights and colours both come from cellGround(), so the picture fits the surface
 * it lies on. Vertices are stored relative to a common origin at the centre of the square.
 */
#include "tools/makemesh/lib/CellFile.h"

#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"
#include "tools/makedataset/lib/ReliefModel.h"
#include "tools/makedataset/lib/TerrainColouring.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace meshmaker {

namespace {

template <typename T> void appendRaw(std::vector<std::uint8_t>& out, const T& value)
{
    // Copies the value as it lies in memory, in the host's byte order, so T has to be a plain type
    // without pointers or padding.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

double cellGround(double east, double north)
{
    return datasetmaker::reliefHeight({}, east, north);
}

// The relief's colour at a place, shaded as the dataset maker shades it.
void cellColour(double east, double north, std::uint8_t rgb[3])
{
    constexpr double d = 5.0;
    // Central differences over 10 m give the slope that the shading needs. With the height itself
    // that makes five relief lookups a texel.
    const double dzdx = (cellGround(east + d, north) - cellGround(east - d, north)) / (2 * d);
    const double dzdy = (cellGround(east, north + d) - cellGround(east, north - d)) / (2 * d);
    datasetmaker::terrainColour(cellGround(east, north), dzdx, dzdy, rgb);
}

} // namespace

std::vector<std::uint8_t> cellFileBytes(const std::vector<CellRecord>& cells, const Vector3d& origin, std::int64_t cellCount)
{
    std::vector<std::uint8_t> out { 'C', 'H', 'C', 'L' };
    appendRaw(out, origin.x);
    appendRaw(out, origin.y);
    appendRaw(out, origin.z);
    // A negative count stands for the real number of cells. Any other value is written as it is,
    // even where it disagrees with the records that follow.
    appendRaw(out, std::uint32_t(cellCount < 0 ? std::int64_t(cells.size()) : cellCount));
    for (const CellRecord& cell : cells) {
        appendRaw(out, std::uint32_t(cell.texture.size()));
        out.insert(out.end(), cell.texture.begin(), cell.texture.end());
        appendRaw(out, std::uint32_t(cell.indices.size()));
        for (std::uint32_t i : cell.indices)
            appendRaw(out, i);
        // This count holds for the texture coordinates too, which follow without one of their own;
        // a record needs as many coordinates as vertices.
        appendRaw(out, std::uint32_t(cell.vertices.size()));
        for (const Vector3f& v : cell.vertices)
            appendRaw(out, v);
        for (const Vector2f& t : cell.coordinates)
            appendRaw(out, t);
    }
    return out;
}

bool writeReliefCells(const std::string& path, const CellFileOptions& options, std::string& error, CellFileResult* result)
{
    // Written as a negated comparison so that a NaN size is refused as well.
    if (options.cellsPerSide == 0 || options.quadsPerCell == 0 || options.textureEdge < 4 || !(options.cellMetres > 0)) {
        error = "cells need a count, quads, a texture of 4 pixels or more and a size";
        return false;
    }
    const std::filesystem::path file(path);
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    const std::string stem = file.stem().string();
    std::error_code made;
    // The error code only keeps this from throwing. If the folder can't be made, writing the first
    // picture fails and reports it.
    std::filesystem::create_directories(folder, made);
    const unsigned n = options.cellsPerSide, q = options.quadsPerCell, edge = options.textureEdge;
    const double size = options.cellMetres;
    const Vector3d origin(options.centreEast, options.centreNorth, cellGround(options.centreEast, options.centreNorth));
    // The grid is centred on the origin: with 4 cells of 100 m a side it starts 200 m west and
    // south of it.
    const double west = origin.x - 0.5 * n * size, south = origin.y - 0.5 * n * size;
    // Border of about one texel in sixteen, at least two.
    const unsigned border = std::max(2u, edge / 32);

    std::vector<CellRecord> cells;
    CellFileResult summary;
    summary.origin = origin;
    for (unsigned row = 0; row < n; ++row)
        for (unsigned column = 0; column < n; ++column) {
            const double x0 = west + column * size, y0 = south + row * size;
            CellRecord cell;
            // The cell is appended only at the end of the loop, so the size is its own number: 0
            // in the south-west, counting east and then north.
            cell.texture = stem + "_" + std::to_string(cells.size()) + ".png";
            for (unsigned j = 0; j <= q; ++j)
                for (unsigned i = 0; i <= q; ++i) {
                    const double e = x0 + size * i / q, no = y0 + size * j / q;
                    // The subtraction is done in double and only the small offset narrowed; a
                    // projected northing in a float would lose up to decimetres. Cells share no
                    // vertices, so neighbours repeat those along their common edge.
                    cell.vertices.emplace_back(float(e - origin.x), float(no - origin.y),
                        float(cellGround(e, no) + options.lift - origin.z));
                    cell.coordinates.emplace_back(float(i) / float(q), float(j) / float(q));
                }
            // Two triangles a quad, counter-clockwise seen from above.
            for (unsigned j = 0; j < q; ++j)
                for (unsigned i = 0; i < q; ++i) {
                    // a and b are the quad's south corners, c and d the north ones. With q = 2 the
                    // first quad has 0, 1, 3 and 4 and gives the triangles 0 1 4 and 0 4 3.
                    const std::uint32_t a = j * (q + 1) + i, b = a + 1, c = a + q + 1, d = c + 1;
                    for (std::uint32_t k : { a, b, d, a, d, c })
                        cell.indices.push_back(k);
                }

            // Texel row r covers t = (r + 0.5) / edge: the first row is the south.
            ImageBuffer texture(edge, edge, PIXEL_I888);
            for (unsigned r = 0; r < edge; ++r)
                for (unsigned c = 0; c < edge; ++c) {
                    std::uint8_t* px = texture.row(r) + 3 * c;
                    const bool frame = r < border || c < border || r >= edge - border || c >= edge - border;
                    if (frame)
                        std::memcpy(px, kCellBorder, 3);
                    else
                        cellColour(x0 + size * (c + 0.5) / edge, y0 + size * (r + 0.5) / edge, px);
                }
            const std::string picture = (folder / cell.texture).string();
            // A failure here ends the run before the cell file is opened; pictures already saved
            // remain.
            if (!ImageCodec::encodeFile(picture, &texture, ImageCodec::PNG)) {
                error = "cannot write " + picture;
                return false;
            }
            summary.vertices += cell.vertices.size();
            summary.indices += cell.indices.size();
            // Moving empties the record, so its name and sizes have to be read before this.
            cells.push_back(std::move(cell));
        }
    summary.cells = unsigned(cells.size());

    const std::vector<std::uint8_t> bytes = cellFileBytes(cells, origin);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The flush brings out errors that buffering would otherwise hide until the stream is
    // destroyed.
    if (!out || !out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size())) || !out.flush()) {
        error = "cannot write " + path;
        return false;
    }
    // Filled in only on success, and the caller may pass null.
    if (result)
        *result = summary;
    return true;
}

} // namespace meshmaker
