// Fuzz target: the cell-file reader. The reader opens its textures beside
// the file, so each input goes through a file in a folder of this process's
// own, which also holds the textures the seeds name (the maker's
// "relief_0.png" to "relief_3.png" and "one_0.png"). A file either fails
// (false, or a stream exception) or reads into a mesh whose groups draw
// only indices inside the shared index array, and whose indices all name
// vertices of the shared vertex array.

#include "complexmesh/ComplexMesh.h"
#include "complexmesh/ComplexMeshPlugins.h"
#include "complexmesh/MaterialGroup.h"
#include "complexmesh/Resource.h"
#include "complexmesh/Shader.h"
#include "engine/mesh/ArrayBuffer.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

std::string cellFuzzFolder()
{
    const std::string folder = "/tmp/velmarok-fuzz-cells-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    ImageBuffer texture(4, 4, PIXEL_I888);
    for (const char* name : { "relief_0.png", "relief_1.png", "relief_2.png", "relief_3.png", "one_0.png" })
        ImageCodec::encodeFile(folder + "/" + name, &texture, ImageCodec::PNG);
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string folder = cellFuzzFolder();
    static const std::string path = folder + "/input.dat";
    mesh::registerComplexMeshPlugins();
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    } else {
        return 0;
    }
    try {
        std::unique_ptr<mesh::ComplexMesh> m(mesh::loadComplexMesh(path));
        if (m && m->resources().count() > 0) {
            mesh::Resource* vertices = m->resources().find("CellVertices");
            mesh::Resource* indices = m->resources().find("CellIndices");
            if (!vertices || !indices)
                __builtin_trap();
            const std::uint32_t vertexCount = vertices->instanceAs<ArrayBuffer>()->elementCount();
            IndexArrayBuffer* indexArray = indices->instanceAs<IndexArrayBuffer>();
            const auto* index = static_cast<const std::uint32_t*>(indexArray->data());
            for (std::uint32_t i = 0; i < indexArray->elementCount(); ++i)
                if (index[i] >= vertexCount)
                    __builtin_trap();
            const auto& groups = m->root().materialGroups();
            for (std::size_t g = 0; g < groups.count(); ++g) {
                const mesh::Shader* shader = groups.item(g)->shader();
                if (!shader || !shader->isComplete())
                    __builtin_trap();
                const std::int64_t base = shader->slot("IDXB")->getInt(), count = shader->slot("IDXC")->getInt();
                if (base < 0 || count < 0 || base + count > std::int64_t(indexArray->elementCount()))
                    __builtin_trap();
                if (!m->resources().contains(shader->slot("TXM1")->getResource()))
                    __builtin_trap();
            }
        }
    } catch (const std::exception&) {
    }
    std::remove(path.c_str());
    return 0;
}
