#pragma once
// The decoded content of one LOD-mesh cell: a few textured triangle meshes
// (buildings) in the dataset's own frame, and the decoder that makes it from
// the cell's bytes.
//
// Cell bytes (little-endian u32 and IEEE floats, packed):
//   u32 meshCount, then meshCount records of
//   u32 V (vertices stored; ignored with a vertex pool), u32 K (corners,
//   three per triangle), u32 E (image codec format code of the texture),
//   the body, u32 T, T texture bytes.
// Body without a pool: K u32 indices, V positions (x, height, y), V texture
// coordinates (u, v); corner i takes position and coordinate index[i].
// Body with a pool: K u32 indices into the pool cell covering the cell, then
// K texture coordinates, one per corner.
// Texture codes 5, 7, 8, 9: u32 width, u32 height, then the DXT blocks
// (used in place, not copied: the cache keeps the cell bytes while the
// instance lives). Other codes: an image file the image codec decodes.
//
// Every record, index array and texture block must lie within the cell,
// every index below V (or the pool cell's vertex count), and a DXT block
// payload must hold the blocks its width and height need; a cell that fails
// is not decoded and the error names it. A texture that cannot be decoded
// only drops the texture.
//
// Threads: decode runs on a pipeline worker and makes no GL call; render,
// renderWithOpacity and releaseGL run on the GL thread. The owner calls
// releaseGL on the GL thread before the mesh is destroyed anywhere else.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

template <unsigned Streams> class Mesh;
class LODMeshAtlas;
class TextureMap;
class VertexPool;

class LODMesh {
public:
    LODMesh();
    virtual ~LODMesh();
    LODMesh(const LODMesh&) = delete;
    LODMesh& operator=(const LODMesh&) = delete;

    // Decodes a cell; null with *error set for a cell that fails its checks
    // or whose pool cell is missing. pool may be null (no vertex pool); it is
    // used for cells at baseLevel or finer.
    static std::unique_ptr<LODMesh> decode(std::uint32_t x, std::uint32_t y, std::uint32_t level,
        const std::uint8_t* bytes, std::uint32_t size, const VertexPool* pool, std::uint32_t baseLevel, bool flipV,
        std::string* error);

    // Binds each mesh's texture (or texture 0), sets repeat wrapping and
    // draws it; counts "LODMesh/meshes".
    virtual void render();
    // Nothing without meshes or for an opacity not above 0; else
    // setTextureOpacity, then render.
    virtual void renderWithOpacity(float opacity);
    // GL_REPLACE without blending from 1 on; below, GL_MODULATE with the
    // environment colour (o, o, o, o) (negative taken as 0) and blending.
    static void setTextureOpacity(float opacity);
    // GL thread: deletes the meshes' array objects and the textures' GL
    // textures, and gives back the cell's atlas slots and merged buffer;
    // the CPU-side data stay.
    void releaseGL();

    // The batched form, for drawing many cells with few texture binds: the
    // meshes whose textures went into the atlas's pages, merged into one
    // vertex buffer per cell, one range per page (pages ascending). Made on
    // the first call for an atlas (again after releaseGL or for another
    // atlas); false when no mesh of the cell could go into a page. A mesh
    // without a texture, with texture coordinates outside 0..1 (it needs
    // its texture to repeat), or with normals or colours stays unbatched.
    struct BatchRange {
        int page = -1;
        std::int32_t first = 0; // vertex
        std::int32_t count = 0; // vertices
        std::uint32_t meshes = 0;
    };
    bool prepareBatch(const std::shared_ptr<LODMeshAtlas>& atlas);
    const std::vector<BatchRange>& batchRanges() const;
    // GL thread: draws one range of the merged buffer (the caller binds the
    // page, sets the drawing state and the cell transform); counts
    // "LODMesh/meshes" per mesh.
    void drawBatchRange(const BatchRange& range);
    bool hasUnbatchedMeshes() const;
    // As render, for the meshes left out of the batch (all without one).
    void renderUnbatched();
    // The meshes' client memory plus the pixel bytes of the textures present.
    std::uint32_t byteSize() const;

    std::uint32_t meshCount() const { return std::uint32_t(m_meshes.size()); }
    Mesh<4>* mesh(std::uint32_t i) const { return m_meshes[i].get(); }
    TextureMap* texture(std::uint32_t i) const { return m_textures[i].get(); }

private:
    struct Batch;
    void drawMesh(std::size_t i);

    std::unique_ptr<Batch> m_batch;
    std::vector<std::unique_ptr<Mesh<4>>> m_meshes;
    std::vector<std::unique_ptr<TextureMap>> m_textures;
};
