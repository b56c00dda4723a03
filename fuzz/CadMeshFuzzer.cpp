// Fuzz target: the CAD mesh loader. The input is the mesh file; its texture
// is a small valid JPEG beside it and the georeference a plain linear map
// around the generated relief, so that every input reaches the body. A
// file either fails (the record keeps neither mesh nor texture) or loads a
// mesh that keeps the format's promises: every index below the vertex
// count and every byte read inside the input.

#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/trProjection.h"
#include "engine/mesh/IndexedTriangleMesh.h"
#include "engine/render/CADMesh.h"
#include "engine/render/CADMeshRenderer.h"
#include "fuzz/FuzzSupport.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain-support/ImageCodec.h"
#include "terrain-support/PixelStorage.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

// Projected metres to degrees near the relief; false far outside.
class LinearGeoreference : public CoordinateTransform {
public:
    LinearGeoreference()
        : CoordinateTransform(trProjection())
    {
    }
    bool projectedToGeodetic(const Vector2d& p, GeodCoordd& out) const override
    {
        out.lat = 47.0 + (p.y - 5207000.0) / 111000.0;
        out.lon = 10.0 + (p.x - 601830.0) / 76000.0;
        return std::isfinite(out.lat) && std::isfinite(out.lon) && std::fabs(out.lat) < 85.0
            && std::fabs(out.lon) < 180.0;
    }
};

struct Setting {
    fuzzsupport::ScratchFolder folder;
    fuzzsupport::MemoryFile mesh { "cad-mesh" };
    std::string texture;
    LinearGeoreference georeference;

    Setting()
    {
        ImageBuffer image(8, 8, PIXEL_I888);
        for (std::uint32_t y = 0; y < 8; ++y)
            for (std::uint32_t x = 0; x < 24; ++x)
                image.row(y)[x] = std::uint8_t(x * 10 + y);
        texture = folder.path() + "/texture.jpg";
        if (!ImageCodec::encodeFile(texture, &image, ImageCodec::JPEG))
            __builtin_trap();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Setting setting;
    const std::string& path = setting.mesh.fill(data, size);
    CADMesh mesh;
    if (!mesh.load(path, setting.texture, &setting.georeference, CADMeshRenderer::kOriginX, CADMeshRenderer::kOriginY)) {
        if (mesh.mesh() || mesh.texture())
            __builtin_trap();
        return 0;
    }
    const IndexedTriangleMesh* m = mesh.mesh();
    if (!m || !mesh.texture() || !mesh.transform())
        __builtin_trap();
    const std::uint64_t vertices = m->vertexCount();
    if (32 + 4 * std::uint64_t(m->indexCount()) + 20 * vertices > size)
        __builtin_trap();
    for (std::uint32_t i = 0; i < m->indexCount(); ++i)
        if (m->indices()[i] >= vertices)
            __builtin_trap();
    return 0;
}
