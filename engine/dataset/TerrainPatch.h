#pragma once
// A decoded terrain cell: an indexed triangle mesh whose first 6 x NB
// indices are the skirt (two triangles under each boundary edge, hanging
// below the patch so that neighbours of other levels show no cracks) and the
// rest the surface. Drawing from the split index to the end draws the
// surface alone.
//
// Threads: made on the tile pipeline's instantiation worker (PatchDecode);
// draw, drawTail and freeGpuBuffers on the GL thread, which creates the GL
// buffers at the first draw. The owner frees them on the GL thread before it
// hands the patch back to the cache, which may destroy it on another thread.

#include "engine/mesh/IndexedTriangleMesh.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class TerrainPatch {
public:
    using Mesh = IndexedTriangleMesh;

    TerrainPatch(std::unique_ptr<Mesh> mesh, std::uint32_t splitIndex);
    TerrainPatch(const TerrainPatch&) = delete;
    TerrainPatch& operator=(const TerrainPatch&) = delete;
    ~TerrainPatch();

    const Mesh* mesh() const { return m_mesh.get(); }
    Mesh* mesh() { return m_mesh.get(); }
    // Kept for a second mesh of the cell; always null.
    const Mesh* secondMesh() const { return m_secondMesh.get(); }
    // The first surface index (6 x the boundary vertex count).
    std::uint32_t splitIndex() const { return m_splitIndex; }

    // GL thread: the whole mesh, skirt included.
    void draw();
    // GL thread: the surface without the skirt.
    void drawTail();
    // GL thread: deletes the mesh's GL buffers.
    void freeGpuBuffers();

    // Index count / 3; 0 without mesh.
    std::uint32_t triangleCount() const;
    // The mesh's byte size; 0 without mesh.
    std::size_t byteSize() const;

private:
    std::unique_ptr<Mesh> m_mesh;
    std::unique_ptr<Mesh> m_secondMesh;
    std::uint32_t m_splitIndex = 0;
};
