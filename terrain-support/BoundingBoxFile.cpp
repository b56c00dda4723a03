/*
 * Loads bounding-box trees from disk and answers box queries on them. The magic picks the path: a
 * height-range tree is read as it stands, while a quantised one is read into a temporary tree and
 * expanded from the root down, a child narrowing the range its parent left over. LOD-mesh boxes
 * have their own loader and no expansion. Both loaders clear the tree before opening the file, so
 * an early failure leaves nothing of a previous one.
 */
#include "terrain-support/BoundingBoxFile.h"
#include "foundation/FilePtr.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr uint32_t kExpandedLevelsPerNode = 4;

// Walks the quantised tree depth first and stops below absent cells. lo and hi count the steps
// taken so far from the bottom and the top of the whole range; lo + hi + range stays equal to the
// root's range, so both fit 32 bits.
struct Expansion {
    const CompressedBoxTree& input;
    BoundingBoxFile& output;
    float zmin, zmax, step;
    bool ok = true;

    void expand(uint32_t x, uint32_t y, uint32_t level, uint32_t lo, uint32_t hi, uint64_t range)
    {
        unsigned char b;
        if (!ok || !input.tryGet(x, y, level, b))
            return;
        uint64_t top = b & 0x0F;
        uint64_t bottom = b >> 4;
        // Above 16 steps a nibble counts sixteenths, rounded down; otherwise it counts plain
        // steps. With zmin 0, zmax 10 and step 0.5 the root's range is 21: byte 0x21 gives bottom
        // 2 and top 1, so the cell spans 1.0 to 9.5 and 18 steps remain for its children.
        if (range > 16) {
            bottom = (range * bottom) >> 4;
            top = (range * top) >> 4;
        }
        if (top + bottom > range) { // the cell would end outside its parent's range
            ok = false;
            return;
        }
        lo += static_cast<uint32_t>(bottom);
        hi += static_cast<uint32_t>(top);
        output.set(x, y, level, min_max_t { zmin + float(lo) * step, zmax - float(hi) * step });
        range -= top + bottom;
        if (level + 1 >= input.levelCount())
            return;
        expand(2 * x, 2 * y, level + 1, lo, hi, range);
        expand(2 * x, 2 * y + 1, level + 1, lo, hi, range);
        expand(2 * x + 1, 2 * y, level + 1, lo, hi, range);
        expand(2 * x + 1, 2 * y + 1, level + 1, lo, hi, range);
    }
};

} // namespace

bool BoundingBoxFile::read(const std::string& path)
{
    clear();
    FilePtr file = openFile(path, "rb");
    if (!file)
        return false;
    char magic[8];
    if (std::fread(magic, sizeof magic, 1, file.get()) != 1)
        return false;
    file_io io(file.get());
    if (std::memcmp(magic, kSparseBBMagic, 8) == 0)
        return read(io, 8);
    if (std::memcmp(magic, kCompressedBBMagic, 8) != 0)
        return false;
    float header[3];
    if (std::fread(header, sizeof header, 1, file.get()) != 1)
        return false;
    CompressedBoxTree input;
    // The tree starts at byte 20, after 8 bytes of magic and 12 of zmin, zmax and step.
    if (!input.read(io, 20))
        return false;
    return expand(input, header[0], header[1], header[2]);
}

bool BoundingBoxFile::expand(const CompressedBoxTree& input, float zmin, float zmax, float step)
{
    clear();
    if (input.empty() || !std::isfinite(zmin) || !std::isfinite(zmax) || !std::isfinite(step) || !(step > 0.0f)
        || zmax < zmin)
        return false;
    const float steps = std::floor((zmax - zmin) / step);
    // As a float this constant is 2^32, so the largest count accepted is 4294967040 and adding 1
    // still fits 32 bits. A quotient that overflowed to infinity is refused too.
    if (!(steps < 4294967295.0f)) // the range R = n + 1 is a 32-bit count
        return false;
    const uint64_t range = static_cast<uint64_t>(steps) + 1;
    // The expanded tree lives in memory only. Small nodes keep what it takes
    // proportional to the cells the file really holds, whatever node size
    // its header names.
    create(std::min(input.levelsPerNode(), kExpandedLevelsPerNode), input.levelCount(), 0, true);
    Expansion expansion { input, *this, zmin, zmax, step };
    expansion.expand(0, 0, 0, 0, 0, range);
    if (!expansion.ok) {
        clear();
        return false;
    }
    return true;
}

bool BoundingBoxFile::getBoundingBox(uint32_t x, uint32_t y, uint32_t level, float& zmin, float& zmax) const
{
    min_max_t box;
    if (!tryGet(x, y, level, box)) {
        zmin = zmax = 0.0f;
        return false;
    }
    zmin = box.min;
    zmax = box.max;
    return true;
}

bool openBoundingBoxFile(LODMeshBoxTree& tree, const std::string& path)
{
    tree.clear();
    FilePtr file = openFile(path, "rb");
    if (!file)
        return false;
    char magic[9];
    if (std::fread(magic, sizeof magic, 1, file.get()) != 1 || std::memcmp(magic, kLODMeshBBMagic, 9) != 0)
        return false;
    file_io io(file.get());
    return tree.read(io, 9);
}

bool getBox(const LODMeshBoxTree& tree, uint32_t x, uint32_t y, uint32_t level, float minXY[2], float& minZ,
    float maxXY[2], float& maxZ)
{
    lod_mesh_bb_t box;
    if (!tree.tryGet(x, y, level, box)) {
        minZ = maxZ = 0.0f;
        return false;
    }
    minXY[0] = box.minX;
    minXY[1] = box.minY;
    minZ = box.minZ;
    maxXY[0] = box.maxX;
    maxXY[1] = box.maxY;
    maxZ = box.maxZ;
    return true;
}
