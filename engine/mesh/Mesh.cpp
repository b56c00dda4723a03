/*
 * Keeps vertex and index streams in zero-filled client memory and hands them to GL through one
 * array object per stream. Filling a stream touches client memory, its count and its dirty flag; a
 * draw then makes the missing array objects, loads those that are new or dirty, enables them,
 * issues the call and disables them again. The two sides have separate lifetimes: releaseArrays
 * drops the array objects and marks the streams dirty so that the next draw rebuilds them, while
 * clearVertexData frees the streams and leaves the array objects alone.
 */
#include "engine/mesh/Mesh.h"

#include "foundation/Log.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Null means either zero elements or no memory, so callers tell the two apart by looking at n.
template <typename T> T* allocateStream(std::uint32_t n)
{
    if (n == 0)
        return nullptr;
    // freeStream passes this block to std::free, so ArrayBuffer::allocate has to return memory
    // that free accepts.
    void* memory = ArrayBuffer::allocate(std::size_t(n) * sizeof(T));
    if (memory)
        std::memset(memory, 0, std::size_t(n) * sizeof(T));
    return static_cast<T*>(memory);
}

template <typename T> void freeStream(T*& stream)
{
    std::free(stream);
    stream = nullptr;
}

template <typename T> void deleteArray(T*& array)
{
    delete array;
    array = nullptr;
}

// Loads one stream into its array when the array needs it or the stream changed.
bool loadStream(ArrayBuffer* array, const void* stream, std::uint32_t count, bool& dirty)
{
    if (array->needsLoad() || dirty) {
        if (!array->setData(count, stream, true))
            return false;
    }
    // Cleared only after a successful load, so a failed setData is tried again at the next draw.
    dirty = false;
    return true;
}

template <typename T>
void copyInto(T* stream, std::uint32_t capacity, std::uint32_t first, const T* source, std::uint32_t count,
    std::uint32_t& inUse, bool& dirty)
{
    // The start is tested before the subtraction below, which is unsigned and would wrap if first
    // were larger than capacity.
    if (first >= capacity || !stream || !source)
        return;
    // With capacity 10, first 8 and count 5, n is min(5, 2) = 2 and the last three source elements
    // are dropped.
    const std::uint32_t n = std::min(count, capacity - first);
    std::memcpy(stream + first, source, std::size_t(n) * sizeof(T));
    // The count in use is a high-water mark: two elements written at 8 raise it to 10, and a later
    // write at 0 does not lower it. Elements skipped below the mark are drawn with whatever they
    // hold, zeros after a fresh allocation.
    inUse = std::max(inUse, first + n);
    dirty = true;
}

} // namespace

Mesh<4>::Mesh() = default;

Mesh<4>::~Mesh()
{
    if (hasBufferObjects())
        logging::warning(logging::Important) << "Mesh: destroyed with its GL buffers still present";
    // Must come before the deletes, so that deleting the arrays has no GL buffer left to release
    // on a thread that may have no context.
    abandonArrays();
    deleteArray(m_positionArray);
    deleteArray(m_normalArray);
    deleteArray(m_texCoordArray);
    deleteArray(m_colourArray);
    clearVertexData();
}

void Mesh<4>::abandonArrays()
{
    for (ArrayBuffer* a : { m_positionArray, m_normalArray, m_texCoordArray, m_colourArray })
        if (a)
            a->abandon();
}

bool Mesh<4>::hasBufferObjects() const
{
    for (ArrayBuffer* a : { m_positionArray, m_normalArray, m_texCoordArray, m_colourArray })
        if (a && a->bufferName() != 0)
            return true;
    return false;
}

bool Mesh<4>::createArrays()
{
    if (!m_positionArray)
        m_positionArray = makeVertexArray<Vector3f>(ArrayBuffer::VertexKind);
    if (m_normals && !m_normalArray)
        m_normalArray = makeVertexArray<Vector3f>(ArrayBuffer::NormalKind);
    if (m_texCoords && !m_texCoordArray)
        m_texCoordArray = makeVertexArray<Vector2f>(ArrayBuffer::TexCoordKind);
    if (m_colours && !m_colourArray)
        m_colourArray = makeVertexArray<ColourBytes>(ArrayBuffer::SecondaryColourKind);
    // Asks for an array only where a stream exists: a mesh with positions and normals needs two
    // arrays, and missing texture coordinates or colours do not make it fail.
    return m_positionArray && (!m_normals || m_normalArray) && (!m_texCoords || m_texCoordArray)
        && (!m_colours || m_colourArray);
}

// Stops at the first stream that fails. Those loaded before it already have their dirty flags
// cleared, so a retry goes on with the rest unless an array asks for a reload.
bool Mesh<4>::upload()
{
    if (!m_positions || !createArrays())
        return false;
    if (!loadStream(m_positionArray, m_positions, m_positionCount, m_positionsDirty))
        return false;
    if (m_normals && !loadStream(m_normalArray, m_normals, m_normalCount, m_normalsDirty))
        return false;
    if (m_texCoords && !loadStream(m_texCoordArray, m_texCoords, m_texCoordCount, m_texCoordsDirty))
        return false;
    if (m_colours && !loadStream(m_colourArray, m_colours, m_colourCount, m_coloursDirty))
        return false;
    return true;
}

// Stops at the first array that does not enable and leaves the earlier ones enabled, so the caller
// must run unbindArrays after a false result too.
bool Mesh<4>::bindArrays()
{
    if (!m_positionArray || !m_positionArray->enable())
        return false;
    if (m_normals && (!m_normalArray || !m_normalArray->enable()))
        return false;
    if (m_texCoords && (!m_texCoordArray || !m_texCoordArray->enable()))
        return false;
    if (m_colours && (!m_colourArray || !m_colourArray->enable()))
        return false;
    return true;
}

bool Mesh<4>::unbindArrays()
{
    if (m_positionArray)
        m_positionArray->disable();
    if (m_normals && m_normalArray)
        m_normalArray->disable();
    if (m_texCoords && m_texCoordArray)
        m_texCoordArray->disable();
    if (m_colours && m_colourArray)
        m_colourArray->disable();
    return true;
}

bool Mesh<4>::draw()
{
    if (!upload())
        return false;
    if (bindArrays())
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(m_positionCount));
    // Runs whether or not the bind succeeded, because a partial bind leaves arrays enabled.
    return unbindArrays();
}

void Mesh<4>::clearVertexData()
{
    freeStream(m_positions);
    freeStream(m_normals);
    freeStream(m_texCoords);
    freeStream(m_colours);
    m_capacity = 0;
    m_positionCount = m_normalCount = m_texCoordCount = m_colourCount = 0;
}

void Mesh<4>::releaseArrays()
{
    deleteArray(m_positionArray);
    deleteArray(m_normalArray);
    deleteArray(m_texCoordArray);
    deleteArray(m_colourArray);
    m_positionsDirty = m_normalsDirty = m_texCoordsDirty = m_coloursDirty = true;
}

bool Mesh<4>::allocate(std::uint32_t n)
{
    // clearVertexData zeroes the capacity, so the old value is saved here and put back for the
    // failure path.
    const std::uint32_t capacity = m_capacity;
    clearVertexData();
    m_capacity = capacity;
    m_positions = allocateStream<Vector3f>(n);
    m_texCoords = allocateStream<Vector2f>(n);
    m_positionsDirty = m_texCoordsDirty = true;
    // Both streams are kept or neither: when one allocation fails, the other is freed as well. A
    // request for zero elements also ends here, but counts as success and sets the capacity to 0.
    if (n == 0 || !m_positions || !m_texCoords) {
        freeStream(m_positions);
        freeStream(m_texCoords);
        return n == 0 ? (m_capacity = 0, true) : false;
    }
    m_capacity = n;
    // Room exists but nothing counts as filled yet; gatherPositions, setTexCoords or setFilled
    // raise the counts.
    m_positionCount = m_normalCount = m_texCoordCount = m_colourCount = 0;
    return true;
}

bool Mesh<4>::allocatePositionsOnly(std::uint32_t n)
{
    clearVertexData();
    m_positionsDirty = true;
    if (n == 0)
        return true;
    m_positions = allocateStream<Vector3f>(n);
    if (!m_positions)
        return false;
    m_capacity = n;
    // Unlike allocate, this puts all n zeroed positions in use at once, so no setFilled call is
    // needed.
    m_positionCount = n;
    return true;
}

// Expands indexed vertices into the flat list that draw expects. The same i runs through both
// arrays, so first 3 and count 3 read indices[3] to indices[5] and write positions 3 to 5; indices
// is not rebased to first. The caller guarantees that each index read lies within vertices.
void Mesh<4>::gatherPositions(
    std::uint32_t first, const std::uint16_t* indices, const Vector3f* vertices, std::uint32_t count)
{
    if (first >= m_capacity || !m_positions)
        return;
    const std::uint32_t n = std::min(count, m_capacity - first);
    for (std::uint32_t i = first; i < first + n; ++i)
        m_positions[i] = vertices[indices[i]];
    m_positionCount = std::max(m_positionCount, first + n);
    m_positionsDirty = true;
}

void Mesh<4>::setFilled(std::uint32_t n)
{
    // The counts are set, not raised, so a smaller n than before shortens what is drawn. With
    // capacity 100, n = 120 gives 100.
    const std::uint32_t filled = std::min(n, m_capacity);
    if (m_positions)
        m_positionCount = filled;
    if (m_texCoords)
        m_texCoordCount = filled;
    m_positionsDirty = m_texCoordsDirty = true;
}

void Mesh<4>::setTexCoords(std::uint32_t first, const Vector2f* source, std::uint32_t count)
{
    copyInto(m_texCoords, m_capacity, first, source, count, m_texCoordCount, m_texCoordsDirty);
}

bool Mesh<4>::setNormals(std::uint32_t first, const Vector3f* source, std::uint32_t count)
{
    // Without capacity there is nothing to store, and the null stream counts as success; with
    // capacity, null means that memory ran out.
    if (!m_normals && !(m_normals = allocateStream<Vector3f>(m_capacity)))
        return m_capacity == 0;
    copyInto(m_normals, m_capacity, first, source, count, m_normalCount, m_normalsDirty);
    return true;
}

bool Mesh<4>::setColours(std::uint32_t first, const ColourBytes* source, std::uint32_t count)
{
    if (!m_colours && !(m_colours = allocateStream<ColourBytes>(m_capacity)))
        return m_capacity == 0;
    copyInto(m_colours, m_capacity, first, source, count, m_colourCount, m_coloursDirty);
    return true;
}

// Streams count by capacity, not by elements in use. With capacity 100, positions and texture
// coordinates give 1200 + 800 = 2000 bytes, plus what the array objects report.
std::uint32_t Mesh<4>::clientMemory() const
{
    std::uint32_t bytes = 0;
    for (ArrayBuffer* a : { m_positionArray, m_normalArray, m_texCoordArray, m_colourArray })
        if (a)
            bytes += a->clientMemory();
    if (m_positions)
        bytes += m_capacity * 12;
    if (m_normals)
        bytes += m_capacity * 12;
    if (m_texCoords)
        bytes += m_capacity * 8;
    if (m_colours)
        bytes += m_capacity * 4;
    return bytes;
}

std::uint32_t Mesh<4>::deviceMemory() const
{
    std::uint32_t bytes = 0;
    for (ArrayBuffer* a : { m_positionArray, m_normalArray, m_texCoordArray, m_colourArray })
        if (a)
            bytes += a->deviceMemory();
    return bytes;
}

// ---- IndexedMesh ----

IndexedMesh::~IndexedMesh()
{
    // The base destructor runs after this one and knows only the vertex arrays, so the index array
    // is reported, abandoned and deleted here.
    if (m_indexArray && m_indexArray->bufferName() != 0)
        logging::warning(logging::Important) << "IndexedMesh: destroyed with its GL index buffer still present";
    if (m_indexArray)
        m_indexArray->abandon();
    deleteArray(m_indexArray);
    freeStream(m_indices);
}

bool IndexedMesh::hasBufferObjects() const
{
    return Mesh<4>::hasBufferObjects() || (m_indexArray && m_indexArray->bufferName() != 0);
}

bool IndexedMesh::createIndexArray()
{
    if (!m_indexArray)
        m_indexArray = makeIndexArray<std::uint16_t>();
    return m_indexArray != nullptr;
}

bool IndexedMesh::uploadIndices()
{
    if (!m_indices || !createIndexArray())
        return false;
    if (m_indexArray->needsLoad() || m_indicesDirty) {
        if (!m_indexArray->setData(m_indexCount, m_indices, true))
            return false;
    }
    m_indicesDirty = false;
    return true;
}

// The count in use stays zero even on success. setIndexCountInUse has to follow, and not precede,
// since it clamps to the capacity set here.
bool IndexedMesh::allocateIndices(std::uint32_t n)
{
    freeStream(m_indices);
    m_indexCount = 0;
    m_indicesDirty = true;
    if (n == 0) {
        m_indexCapacity = 0;
        return true;
    }
    m_indices = allocateStream<std::uint16_t>(n);
    if (!m_indices)
        return false;
    m_indexCapacity = n;
    return true;
}

bool IndexedMesh::drawRange(std::uint32_t first, std::uint32_t count)
{
    if (!upload() || !uploadIndices())
        return false;
    // A start beyond the indices in use draws nothing and is no failure; the test also keeps the
    // unsigned subtraction below from wrapping.
    if (first >= m_indexCount)
        return unbindArrays();
    // With 30 indices in use, first 24 and count 12 leave 6 indices, two triangles.
    count = std::min(count, m_indexCount - first);
    if (bindArrays() && m_indexArray->enable()) {
        m_indexArray->drawRange(GL_TRIANGLES, count, first);
        m_indexArray->disable();
    }
    return unbindArrays();
}

bool IndexedMesh::draw()
{
    return drawRange(0, m_indexCount);
}

// Hides the base method, which is not virtual: a call through a Mesh<4> pointer or reference would
// leave the index array in place.
void IndexedMesh::releaseArrays()
{
    Mesh<4>::releaseArrays();
    deleteArray(m_indexArray);
    m_indicesDirty = true;
}

std::uint32_t IndexedMesh::clientMemory() const
{
    // Two bytes for each allocated index, in use or not.
    return Mesh<4>::clientMemory() + (m_indexArray ? m_indexArray->clientMemory() : 0) + m_indexCapacity * 2;
}

std::uint32_t IndexedMesh::deviceMemory() const
{
    return Mesh<4>::deviceMemory() + (m_indexArray ? m_indexArray->deviceMemory() : 0);
}
