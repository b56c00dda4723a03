// Seeds of the terrain_patch target, written by the patch writer: the
// four-corner cell, a split of a quadrilateral, small grids and irregular
// networks that use every peeling step, heights below sea level, a cell with
// further header fields before its data.

#include "tools/patchwriter/PatchWriter.h"
#include "tools/patchwriter/RandomTin.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void save(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// The error is taken by reference because callers fill the same string in the first argument; a
// copy could be made before the writer has set its text.
void check(bool ok, const std::string& error)
{
    if (!ok)
        throw std::runtime_error("cannot write a terrain patch seed: " + error);
}

patchwriter::PatchCell fourCorners(patchwriter::PeelStep first, patchwriter::PeelStep second)
{
    patchwriter::PatchCell cell;
    cell.heightBits = 8;
    cell.heightOffset = 400;
    cell.e2 = 8;
    // Gives the corner heights 10, 20, 30 and 40, all below the 256 values that 8 bits can hold.
    for (std::uint32_t j = 0; j < 4; ++j)
        cell.cornerHeights[j] = 10 * (j + 1);
    cell.mesh.resize(2);
    cell.mesh[0].step = first;
    cell.mesh[1].step = second;
    // Comes last, when both mesh entries and their steps are in place.
    patchwriter::fillCounts(cell);
    return cell;
}

} // namespace

void makeTerrainPatchSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    std::string error;
    // One buffer serves the three hand-made cells in turn, so each is saved before the next is
    // written.
    std::vector<std::uint8_t> bytes;
    using patchwriter::PeelStep;
    check(patchwriter::writePatchCell(fourCorners(PeelStep::Advance, PeelStep::Advance), bytes, &error), error);
    save(dir / "four-corners.patch", bytes);
    check(patchwriter::writePatchCell(fourCorners(PeelStep::Split, PeelStep::Advance), bytes, &error), error);
    save(dir / "four-corners-split.patch", bytes);
    patchwriter::PatchCell padded = fourCorners(PeelStep::Retreat, PeelStep::Advance);
    padded.headerPadding = 40;
    check(patchwriter::writePatchCell(padded, bytes, &error), error);
    save(dir / "header-padding.patch", bytes);

    struct Grid {
        const char* name;
        std::uint32_t size, w1, stride;
        int exponent;
        double base;
    };
    // Each size is 2^(w1-1)+1, so w1 bits just hold the coordinates 0 to size-1: 5 bits for 0 to
    // 16, 9 for 0 to 256, 7 for 0 to 64. Each size less one is also a multiple of its stride, as
    // 256 is of 32.
    const Grid grids[] = { { "grid-17.patch", 17, 5, 1, 0, 1200 }, { "grid-257-stride-32.patch", 257, 9, 32, -2, 2400 },
        { "grid-65-below-sea.patch", 65, 7, 8, -1, -300 } };
    for (const Grid& g : grids) {
        patchwriter::HeightGrid grid;
        grid.columns = grid.rows = g.size;
        // Heights go in row by row, so column c of row r lands at r * size + c. The waves stay
        // within 50 of the base, which keeps the last grid between -350 and -250.
        for (std::uint32_t r = 0; r < g.size; ++r)
            for (std::uint32_t c = 0; c < g.size; ++c)
                grid.heights.push_back(g.base + 50 * std::sin(c * 0.4) * std::cos(r * 0.3));
        patchwriter::EncodedPatch encoded;
        check(patchwriter::encodeGrid(grid, g.w1, g.stride, g.exponent, encoded, &error), error);
        save(dir / g.name, encoded.bytes);
    }
    // The networks grow with the seed, from 6 boundary and 30 interior points to 24 and 120.
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        patchwriter::RandomTinOptions options;
        options.seed = seed;
        options.coordinateBits = seed % 2 ? 9 : 7;
        // Same relation as in the grids: 9 bits give 257 samples a side for odd seeds, 7 bits give
        // 65 for even ones.
        options.samplesX = options.samplesY = (1u << (options.coordinateBits - 1)) + 1;
        options.boundaryPoints = 6 * seed;
        options.interiorPoints = 30 * seed;
        options.flips = 100 * seed;
        patchwriter::EncodedPatch encoded;
        // Seeds 1 to 4 pass -2, -1, 0 and 1. The cast comes before the subtraction because an
        // unsigned 1 - 3 would wrap round.
        check(patchwriter::encodeTin(patchwriter::randomTin(options), int(seed) - 3, encoded, &error), error);
        save(dir / ("network-" + std::to_string(seed) + ".patch"), encoded.bytes);
    }
}
