#pragma once
// Indexed triangle mesh: float x, y, z positions and indices of type Index,
// three per triangle (only unsigned short is instantiated).
//
// Built anywhere (the patch decoder fills it on the tile pipeline's worker);
// drawn on the GL thread. The GL buffer objects are made at the first draw
// and live until freeGpuBuffers(), which the owner calls on the GL thread
// before it lets the mesh go: the destructor never calls GL, since it may run
// on whichever thread evicts the mesh. Without vertex buffer objects the
// mesh draws from its client-side arrays.
//
// Threads: filling and byteSize() on any one thread at a time; draw,
// drawRange and freeGpuBuffers on the GL thread with a current context.

#include <cstddef>
#include <cstdint>
#include <vector>

template <typename Index> class IndexedTriangleMesh {
public:
    IndexedTriangleMesh() = default;
    IndexedTriangleMesh(const IndexedTriangleMesh&) = delete;
    IndexedTriangleMesh& operator=(const IndexedTriangleMesh&) = delete;
    ~IndexedTriangleMesh();

    // Sizes the index array (zero-filled) to count indices.
    void setIndexCount(std::uint32_t count);
    // Sizes the position array (zero-filled) to count vertices.
    void allocateVertices(std::uint32_t count);

    // Writes within the allocated counts; writes beyond are dropped.
    void setVertex(std::uint32_t i, float x, float y, float z)
    {
        if (i < vertexCount()) {
            float* p = &m_positions[std::size_t(i) * 3];
            p[0] = x;
            p[1] = y;
            p[2] = z;
        }
    }
    void setIndex(std::uint32_t i, Index value)
    {
        if (i < m_indices.size())
            m_indices[i] = value;
    }

    std::uint32_t vertexCount() const { return std::uint32_t(m_positions.size() / 3); }
    std::uint32_t indexCount() const { return std::uint32_t(m_indices.size()); }
    // Three floats per vertex.
    const float* positions() const { return m_positions.data(); }
    float* positions() { return m_positions.data(); }
    const Index* indices() const { return m_indices.data(); }
    Index* indices() { return m_indices.data(); }

    // Bytes of the vertex and index arrays.
    std::size_t byteSize() const;

    // GL thread: draws all indices, or count indices from first, as
    // triangles with the positions as the vertex array.
    void draw();
    void drawRange(std::uint32_t first, std::uint32_t count);
    // GL thread: deletes the buffer objects; the next draw makes them again.
    void freeGpuBuffers();
    bool hasGpuBuffers() const { return m_vertexBuffer != 0 || m_indexBuffer != 0; }

private:
    std::vector<float> m_positions;
    std::vector<Index> m_indices;
    unsigned m_vertexBuffer = 0; // GL buffer object names, 0 = none
    unsigned m_indexBuffer = 0;
};

extern template class IndexedTriangleMesh<unsigned short>;
