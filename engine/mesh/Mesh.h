#pragma once
// Mesh<4>: a triangle list with up to four client-side streams (positions,
// normals, texture coordinates, four-byte colours) and the array objects
// that hand them to GL. IndexedMesh adds 16-bit triangle indices.
//
// The streams are filled on any thread (a decoder fills a new mesh on a
// worker); the array objects are made, loaded and drawn on the GL thread.
// Buffer-object arrays are loaded once and again after a stream changed;
// client arrays point into the mesh's own streams.
//
// Threads: filling on one thread at a time; draw, upload, bindArrays,
// unbindArrays and releaseArrays on the GL thread with a current context.
// The destructor makes no GL call, since the owner may drop a mesh on any
// thread: an owner that drew the mesh calls releaseArrays() on the GL thread
// first (a mesh destroyed with buffer objects left reports it and leaves
// them to the GL context).

#include "engine/mesh/ArrayBuffer.h"

#include <cstdint>

template <unsigned Streams> class Mesh;

template <> class Mesh<4> {
public:
    Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;
    virtual ~Mesh();

    // Draws the positions as a triangle list; false when nothing can be loaded.
    virtual bool draw();
    virtual std::uint32_t clientMemory() const;
    virtual std::uint32_t deviceMemory() const;

    // Makes the missing array objects of the streams present.
    bool createArrays();
    // Loads the arrays that need it; false without positions.
    bool upload();
    bool bindArrays();
    bool unbindArrays();
    // Frees the streams and zeroes the counts and the capacity.
    void clearVertexData();
    // GL thread: deletes the array objects (and their buffers).
    void releaseArrays();
    // True while an array holds a GL buffer object.
    bool hasBufferObjects() const;

    // Frees every stream, then makes room for n positions and texture
    // coordinates. False (capacity left as it was, the streams gone) when
    // the memory cannot be had.
    bool allocate(std::uint32_t n);
    // position[i] := vertices[indices[i]] for i in first .. first + count - 1,
    // bounded by the capacity.
    void gatherPositions(std::uint32_t first, const std::uint16_t* indices, const Vector3f* vertices,
        std::uint32_t count);
    void setTexCoords(std::uint32_t first, const Vector2f* source, std::uint32_t count);
    // Marks the first n positions and texture coordinates (bounded by the
    // capacity) as filled in place through positions() and texCoords().
    void setFilled(std::uint32_t n);
    // As setTexCoords; the stream is made (zeroed, capacity elements) on
    // first use. False when its memory cannot be had.
    bool setNormals(std::uint32_t first, const Vector3f* source, std::uint32_t count);
    bool setColours(std::uint32_t first, const ColourBytes* source, std::uint32_t count);

    std::uint32_t capacity() const { return m_capacity; }
    std::uint32_t positionCount() const { return m_positionCount; }
    std::uint32_t normalCount() const { return m_normalCount; }
    std::uint32_t texCoordCount() const { return m_texCoordCount; }
    std::uint32_t colourCount() const { return m_colourCount; }
    const Vector3f* positions() const { return m_positions; }
    Vector3f* positions() { return m_positions; }
    const Vector3f* normals() const { return m_normals; }
    const Vector2f* texCoords() const { return m_texCoords; }
    Vector2f* texCoords() { return m_texCoords; }
    const ColourBytes* colours() const { return m_colours; }

    // The array objects (null until made).
    ArrayBuffer* positionArray() const { return m_positionArray; }
    ArrayBuffer* normalArray() const { return m_normalArray; }
    ArrayBuffer* texCoordArray() const { return m_texCoordArray; }
    ArrayBuffer* colourArray() const { return m_colourArray; }

protected:
    // Frees the positions and makes room for n zero positions (no other
    // stream); false when the memory cannot be had.
    bool allocatePositionsOnly(std::uint32_t n);
    void markPositionsDirty() { m_positionsDirty = true; }
    // Drops the GL buffers of every array without a GL call.
    void abandonArrays();

    std::uint32_t m_capacity = 0;
    std::uint32_t m_positionCount = 0;
    std::uint32_t m_normalCount = 0;
    std::uint32_t m_texCoordCount = 0;
    std::uint32_t m_colourCount = 0;
    Vector3f* m_positions = nullptr;
    Vector3f* m_normals = nullptr;
    Vector2f* m_texCoords = nullptr;
    ColourBytes* m_colours = nullptr;
    bool m_positionsDirty = true;
    bool m_normalsDirty = true;
    bool m_texCoordsDirty = true;
    bool m_coloursDirty = true;
    ArrayBuffer* m_positionArray = nullptr;
    ArrayBuffer* m_normalArray = nullptr;
    ArrayBuffer* m_texCoordArray = nullptr;
    ArrayBuffer* m_colourArray = nullptr;
};

class IndexedMesh : public Mesh<4> {
public:
    IndexedMesh() = default;
    ~IndexedMesh() override;

    // Draws all indices as triangles.
    bool draw() override;
    std::uint32_t clientMemory() const override;
    std::uint32_t deviceMemory() const override;

    bool createIndexArray();
    bool uploadIndices();
    // Frees the indices and makes room for n; false when the memory cannot be had.
    bool allocateIndices(std::uint32_t n);
    // Draws count indices from first (bounded by the indices in use).
    bool drawRange(std::uint32_t first, std::uint32_t count);
    // GL thread: deletes the vertex and index array objects.
    void releaseArrays();
    bool hasBufferObjects() const;

    std::uint32_t indexCount() const { return m_indexCount; }
    std::uint32_t indexCapacity() const { return m_indexCapacity; }
    const std::uint16_t* indices() const { return m_indices; }
    std::uint16_t* indices() { return m_indices; }
    IndexArrayBuffer* indexArray() const { return m_indexArray; }

protected:
    void setIndexCountInUse(std::uint32_t n) { m_indexCount = n <= m_indexCapacity ? n : m_indexCapacity; }
    void markIndicesDirty() { m_indicesDirty = true; }

    bool m_indicesDirty = false;
    std::uint32_t m_indexCount = 0;
    std::uint32_t m_indexCapacity = 0;
    std::uint16_t* m_indices = nullptr;
    IndexArrayBuffer* m_indexArray = nullptr;
};
