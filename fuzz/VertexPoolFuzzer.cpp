// Fuzz target: one vertex-pool file (u32 count, then the positions). A file
// is taken only when it holds every vertex its count names.

#include "engine/dataset/VertexPool.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    VertexPool::Cell cell;
    const bool ok = VertexPool::parse(data, size, cell);
    if (ok != cell.present)
        __builtin_trap();
    if (ok && (size < 4 || cell.vertices.size() * 12 > size - 4))
        __builtin_trap(); // more vertices than bytes
    if (ok && !cell.vertices.empty()) {
        volatile float sink = cell.vertices.back().z;
        (void)sink;
    }
    return 0;
}
