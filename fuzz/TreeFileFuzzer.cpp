// Fuzz target: the files made of a magic and a sparse quadtree: bounding-box
// files (height ranges, quantised height ranges, LOD-mesh boxes) and cell
// version files. The input is the file; every reader takes it.

#include "FuzzSupport.h"

#include "terrain-support/BoundingBoxFile.h"
#include "terrain-support/VersionStore.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Keys of the first levels and one deep key per level.
template <typename Query> std::size_t queryKeys(std::uint32_t levels, std::uint32_t fullLevels, Query query)
{
    std::size_t found = 0;
    for (std::uint32_t level = 0; level < levels + 1 && level < 34; ++level) {
        const std::uint32_t shift = std::min(level, fullLevels ? fullLevels - 1 : 0u);
        const std::uint32_t side = shift < 32 ? 1u << shift : 0u;
        for (std::uint32_t i = 0; i < 4 && i < side; ++i)
            found += query(i & 1, i >> 1, level);
        found += query(side - 1, side / 3, level);
    }
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzzsupport::MemoryFile file("tree-file");
    const std::string& path = file.fill(data, size);
    std::size_t checksum = 0;

    BoundingBoxFile boxes;
    if (boxes.read(path)) {
        checksum += queryKeys(boxes.totalLevels(), boxes.levelCount(), [&](std::uint32_t x, std::uint32_t y, std::uint32_t level) {
            float zmin = 0, zmax = 0;
            return boxes.getBoundingBox(x, y, level, zmin, zmax);
        });
    } else if (!boxes.empty()) {
        __builtin_trap(); // a failed read leaves no tree
    }

    LODMeshBoxTree meshBoxes;
    if (openBoundingBoxFile(meshBoxes, path)) {
        checksum += queryKeys(meshBoxes.totalLevels(), meshBoxes.levelCount(),
            [&](std::uint32_t x, std::uint32_t y, std::uint32_t level) { return meshBoxes.has(x, y, level); });
    } else if (!meshBoxes.empty()) {
        __builtin_trap();
    }

    VersionStore versions;
    if (versions.tryLoad(path)) {
        const VersionStore::Tree& tree = *versions.tree();
        checksum += queryKeys(tree.totalLevels(), tree.levelCount(), [&](std::uint32_t x, std::uint32_t y, std::uint32_t level) {
            std::uint16_t version = 0;
            return versions.version(x, y, level, version);
        });
    }

    volatile std::size_t sink = checksum;
    (void)sink;
    return 0;
}
