// Fuzz target: the light-map merger over two native meshes. An input is
// the diffuse mesh's texture count (one byte), the light-map mesh's texture
// count (one byte), the length of the diffuse mesh's bytes (u32), those
// bytes, and the light-map mesh's bytes. The meshes are read by the native
// reader and given that many small textures. A merge either fails (nothing
// added to the destination) or adds groups whose every index names a
// vertex and whose every texture is one of the destination's.

#include "complexmesh/ComplexMesh.h"
#include "complexmesh/ComplexMeshPlugins.h"
#include "complexmesh/MaterialGroup.h"
#include "complexmesh/Resource.h"
#include "complexmesh/Shader.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/mesh/ArrayBuffer.h"
#include "engine/mesh/SimpleMesh.h"
#include "engine/mesh/SimpleMeshReader.h"
#include "foundation/MemoryStream.h"
#include "terrain-support/ImageBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

namespace {

bool readNative(SimpleMesh& mesh, const std::uint8_t* data, std::size_t size, unsigned textures)
{
    streams::MemoryInputOutputStream stream;
    stream.write(data, size);
    stream.seekAbs(0);
    SimpleMeshDefaultReader reader;
    if (!reader.read(mesh, &stream, ""))
        return false;
    std::vector<TextureMap*> maps;
    for (unsigned t = 0; t < textures; ++t) {
        auto* image = new ImageBuffer(2, 2, PIXEL_I888);
        std::memset(image->data(), int(40 * t), image->byteCount());
        maps.push_back(new TextureMapImage(image, TextureMap::OwnsData | TextureMap::OwnsTexture));
    }
    mesh.setTextures(maps);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 6)
        return 0;
    const unsigned diffuseTextures = data[0] % 5, lightTextures = data[1] % 3;
    std::uint32_t length = 0;
    std::memcpy(&length, data + 2, 4);
    if (length > size - 6)
        return 0;
    SimpleMesh diffuse, light;
    if (!readNative(diffuse, data + 6, length, diffuseTextures)
        || !readNative(light, data + 6 + length, size - 6 - length, lightTextures))
        return 0;
    mesh::registerComplexMeshPlugins();
    mesh::ComplexMeshMerger* merger = mesh::complexMeshMergerRegistry().find(FourCC("LMAP"));
    const SimpleMesh* sources[2] = { &diffuse, &light };
    mesh::ComplexMesh destination;
    try {
        if (!merger->merge(&destination, 2, sources)) {
            if (destination.resources().count() || destination.root().materialGroups().count())
                __builtin_trap();
            return 0;
        }
    } catch (const std::exception&) {
        __builtin_trap(); // a merge into an empty mesh never clashes
    }
    mesh::Resource* vertices = destination.resources().find("MeshVertices");
    if (!vertices)
        __builtin_trap();
    const std::uint32_t vertexCount = vertices->instanceAs<ArrayBuffer>()->elementCount();
    const auto& groups = destination.root().materialGroups();
    for (std::size_t g = 0; g < groups.count(); ++g) {
        const mesh::Shader* shader = groups.item(g)->shader();
        if (!shader || !shader->isComplete())
            __builtin_trap();
        IndexArrayBuffer* indices = shader->slot("IDXA")->getResource()->instanceAs<IndexArrayBuffer>();
        const auto* index = static_cast<const std::uint32_t*>(indices->data());
        for (std::uint32_t i = 0; i < indices->elementCount(); ++i)
            if (index[i] >= vertexCount)
                __builtin_trap();
        if (std::uint32_t(shader->slot("IDXC")->getInt()) != indices->elementCount())
            __builtin_trap();
        for (const char* tag : { "TXM1", "TXM2" })
            if (const mesh::Shader::Slot* s = shader->slot(tag))
                if (!destination.resources().contains(s->getResource()))
                    __builtin_trap();
    }
    return 0;
}
