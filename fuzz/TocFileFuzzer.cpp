// Fuzz target: shape tables of contents as the map server sends them. A
// table that reads is walked: every shape is looked up by id, its checksum
// asked for, and the templates compared with themselves.

#include "terrain-support/TocFile.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    shptoc::TocFile toc;
    try {
        toc.readStream(in);
    } catch (const std::runtime_error&) {
        return 0;
    }
    for (const auto& tree : toc.trees)
        tree.second.visitShapes([&](const std::vector<std::wstring>&, const shptoc::ShapeEntry& entry) {
            if (tree.second.findShapeById(entry.shapeId).shapeId != entry.shapeId)
                __builtin_trap();
            // The checksum comes from the first tree; a shape only in a
            // later one is not found there.
            try {
                if (toc.getChecksum(entry.shapeId) != toc.trees.begin()->second.findShapeById(entry.shapeId).checksum)
                    __builtin_trap();
            } catch (const std::runtime_error&) {
                if (&tree.second == &toc.trees.begin()->second)
                    __builtin_trap();
            }
        });
    for (const auto& entry : toc.templates)
        if (toc.addTemplate(entry.second) > entry.first)
            __builtin_trap();
    return 0;
}
