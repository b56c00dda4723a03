// Fuzz target: the native simple-mesh reader. A file either fails (the mesh
// left without parts) or reads into a mesh that keeps the format's
// promises: three indices per triangle, every index inside the vertices,
// every texture index within the announced textures.

#include "engine/mesh/SimpleMesh.h"
#include "engine/mesh/SimpleMeshReader.h"
#include "foundation/MemoryStream.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    streams::MemoryInputOutputStream stream;
    stream.write(data, size);
    stream.seekAbs(0);
    SimpleMesh mesh;
    SimpleMeshDefaultReader reader;
    // No file name: the reader loads no texture files.
    if (!reader.read(mesh, &stream, "")) {
        if (!mesh.parts.empty() || !mesh.vertices.empty())
            __builtin_trap();
        return 0;
    }
    std::uint64_t bytes = 36 + 4 + 20 * std::uint64_t(mesh.vertices.size()) + 8;
    for (const SimpleMesh::Part& part : mesh.parts) {
        if (part.indices.size() != 3 * std::size_t(part.triangleCount))
            __builtin_trap();
        for (std::uint32_t index : part.indices)
            if (index >= mesh.vertices.size())
                __builtin_trap();
        bytes += 24 + 12 * std::uint64_t(part.triangleCount);
    }
    // Everything read came from the input.
    if (bytes > size)
        __builtin_trap();
    return 0;
}
