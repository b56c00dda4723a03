// Fuzz target: one LOD-mesh cell through its decoder, as the tile
// pipeline's worker hands it over. Byte 0 chooses the case (bit 0: the cell
// lies under a vertex pool of 4096 vertices, bit 1: v is flipped, bits 2-4:
// the level); the rest is the cell. A decoded cell must hold what it says:
// every corner filled, every block texture's blocks within the cell.

#include "engine/dataset/LODMesh.h"
#include "engine/dataset/TextureMapS3TC.h"
#include "engine/dataset/VertexPool.h"
#include "engine/gl/TextureMap.h"
#include "engine/mesh/Mesh.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

const VertexPool& fuzzPool()
{
    static const VertexPool pool = [] {
        VertexPool p;
        VertexPool::Cell cell;
        cell.present = true;
        for (int i = 0; i < 4096; ++i)
            cell.vertices.push_back(Vector3f(float(i), float(i % 7), float(-i)));
        std::vector<VertexPool::Cell> cells(1, cell);
        p.assign(0, std::move(cells));
        return p;
    }();
    return pool;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 0xFFFFFFFFu)
        return 0;
    const bool pooled = data[0] & 1, flipV = data[0] & 2;
    const std::uint32_t level = (data[0] >> 2) & 7;
    std::string error;
    std::unique_ptr<LODMesh> mesh = LODMesh::decode(0, 0, level, data + 1, std::uint32_t(size - 1),
        pooled ? &fuzzPool() : nullptr, 0, flipV, &error);
    if (!mesh) {
        if (error.empty())
            __builtin_trap(); // a refused cell is named
        return 0;
    }
    for (std::uint32_t i = 0; i < mesh->meshCount(); ++i) {
        const Mesh<4>* m = mesh->mesh(i);
        if (m->positionCount() != m->capacity() || m->texCoordCount() != m->capacity())
            __builtin_trap(); // every corner filled
        if (m->capacity()) {
            volatile float sink = m->positions()[m->capacity() - 1].x + m->texCoords()[m->capacity() - 1].y;
            (void)sink;
        }
        if (auto* blocks = dynamic_cast<TextureMapS3TC*>(mesh->texture(i))) {
            const auto* start = static_cast<const std::uint8_t*>(blocks->data());
            const std::uint64_t bytes = TextureMapS3TC::blockBytes(blocks->code(), blocks->getWidth(), blocks->getHeight());
            if (start < data + 1 || start + bytes > data + size)
                __builtin_trap(); // the upload would read past the cell
        }
    }
    (void)mesh->byteSize();
    return 0;
}
