// Fuzz target: general model files read through the import library into a
// simple mesh, in the formats the mesh maker writes (OBJ, PLY, STL; the
// input's first bytes choose the file name's extension as the maker's
// files would have it). A file either fails (the mesh left without parts)
// or reads into a mesh whose every index lies inside its vertices and whose
// every texture index names one of its textures.
//
// Replayed by the tests, the reader runs as the viewer runs it: the import
// library in a process of its own, so that an abort or a stall of the
// library is a failed read. Under libFuzzer the import runs in this process
// (a process per input would cost more than the import and hide the
// conversion's coverage from the fuzzer): a library fault is then a finding
// of its own, for a check before the library is called.
#include "engine/mesh/ModelImportProcess.h"
#include "engine/mesh/SimpleMesh.h"
#include "engine/mesh/SimpleMeshAssimpReader.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

const char* extensionFor(const std::uint8_t* data, std::size_t size)
{
    if (size >= 3 && std::memcmp(data, "ply", 3) == 0)
        return "ply";
    // A binary STL starts with its 80-byte header, a text one with "solid".
    if ((size >= 5 && std::memcmp(data, "solid", 5) == 0) || (size >= 6 && std::memcmp(data, "binary", 6) == 0))
        return "stl";
    return "obj";
}

void checkMesh(const SimpleMesh& mesh)
{
    for (const SimpleMesh::Part& part : mesh.parts) {
        if (part.indices.size() != 3 * std::size_t(part.triangleCount))
            __builtin_trap();
        for (std::uint32_t index : part.indices)
            if (index >= mesh.vertices.size())
                __builtin_trap();
        if (part.textureIndex > mesh.textures.size())
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
#ifdef VELMAROK_FUZZING
    ModelImportProcess::setEnabled(false);
#endif
    // A stalled import gives up before the fuzzer's own time-out per input.
    ModelImportProcess::Limits limits;
    limits.seconds = 5;
    limits.memoryBytes = std::uint64_t(1) << 30;
    ModelImportProcess::setDefaultLimits(limits);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzzsupport::ScratchFolder folder;
    const std::string path = folder.write(std::string("model.") + extensionFor(data, size), data, size);
    SimpleMesh mesh;
    SimpleMeshAssimpReader reader;
    if (!reader.read(mesh, nullptr, path)) {
        if (!mesh.parts.empty())
            __builtin_trap();
        return 0;
    }
    checkMesh(mesh);
    return 0;
}
