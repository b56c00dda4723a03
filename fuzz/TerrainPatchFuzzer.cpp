// Fuzz target: the terrain patch decoder. A cell either fails with a reason
// or decodes into a mesh that keeps the format's promises: the vertex and
// index counts of its header, the skirt under the boundary, every index
// inside the vertices.

#include "engine/dataset/PatchDecode.h"
#include "engine/dataset/TerrainPatch.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PatchDecode decoder(data, size);
    std::unique_ptr<TerrainPatch> patch = decoder.decode();
    if (!patch) {
        if (decoder.error().empty())
            __builtin_trap();
        return 0;
    }
    const PatchCodec& c = decoder.codec();
    const TerrainPatch::Mesh& mesh = *patch->mesh();
    const std::uint64_t nb = c.boundaryCount, ns = c.surfaceCount;
    if (mesh.vertexCount() != ns + nb || mesh.indexCount() != 6 * nb + 3 * std::uint64_t(c.triangleCount)
        || patch->splitIndex() != 6 * nb || ns != nb + c.interiorCount || mesh.vertexCount() > 65535)
        __builtin_trap();
    const unsigned short* index = mesh.indices();
    for (std::uint32_t i = 0; i < mesh.indexCount(); ++i)
        if (index[i] >= mesh.vertexCount() || (i >= 6 * nb && index[i] >= ns))
            __builtin_trap();
    for (std::uint64_t j = 0; j < nb; ++j) {
        const float* top = mesh.positions() + 3 * j;
        const float* skirt = mesh.positions() + 3 * (ns + j);
        if (top[0] != skirt[0] || top[1] != skirt[1] || skirt[2] != c.skirtHeight)
            __builtin_trap();
    }
    return 0;
}
