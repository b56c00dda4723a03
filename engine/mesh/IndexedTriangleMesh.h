#pragma once
// IndexedTriangleMesh: an IndexedMesh of positions (x, y, z floats), for
// the CAD meshes also texture coordinates, and 16-bit indices, three per
// triangle, with the fill operations the terrain patch decoder and the CAD
// meshes use.
//
// Built anywhere (the patch decoder fills it on the tile pipeline's worker);
// drawn on the GL thread. The array objects are made at the first draw and
// live until freeGpuBuffers(), which the owner calls on the GL thread before
// it lets the mesh go: the destructor never calls GL, since it may run on
// whichever thread evicts the mesh. Without vertex buffer objects the mesh
// draws from client arrays that point into its own streams.
//
// Threads: filling and byteSize() on any one thread at a time; draw,
// drawRange and freeGpuBuffers on the GL thread with a current context.

#include "engine/mesh/Mesh.h"

#include <cstddef>
#include <cstdint>

class IndexedTriangleMesh : public IndexedMesh {
public:
    IndexedTriangleMesh() = default;

    // Sizes the index array (zero-filled) to count indices, all in use.
    // False when the memory cannot be had (the mesh then holds none).
    bool setIndexCount(std::uint32_t count);
    // Sizes the position array (zero-filled) to count vertices, all in use.
    bool allocateVertices(std::uint32_t count);
    // The same with a texture coordinate per vertex (zero-filled, filled in
    // place through texCoords()).
    bool allocateTexturedVertices(std::uint32_t count);

    // Writes within the allocated counts; writes beyond are dropped.
    void setVertex(std::uint32_t i, float x, float y, float z)
    {
        if (i < vertexCount()) {
            m_positions[i] = Vector3f(x, y, z);
            markPositionsDirty();
        }
    }
    void setIndex(std::uint32_t i, std::uint16_t value)
    {
        if (i < indexCount()) {
            m_indices[i] = value;
            markIndicesDirty();
        }
    }

    std::uint32_t vertexCount() const { return positionCount(); }
    // Three floats per vertex.
    const float* positions() const { return m_positions ? m_positions->data() : nullptr; }
    float* positions() { return m_positions ? m_positions->data() : nullptr; }

    // Bytes of the position and index streams.
    std::size_t byteSize() const;

    // GL thread: deletes the array objects; the next draw makes them again.
    void freeGpuBuffers() { releaseArrays(); }
    // True while the mesh holds GL buffer objects (never with client arrays).
    bool hasGpuBuffers() const { return hasBufferObjects(); }
};
