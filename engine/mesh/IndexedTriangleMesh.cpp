#include "engine/mesh/IndexedTriangleMesh.h"

#include "engine/GLExtensionQuery.h"
#include "foundation/Log.h"

#include <GL/glew.h>

template <typename Index> IndexedTriangleMesh<Index>::~IndexedTriangleMesh()
{
    if (hasGpuBuffers())
        logging::warning(1) << "IndexedTriangleMesh: destroyed with its GL buffers still present";
}

template <typename Index> void IndexedTriangleMesh<Index>::setIndexCount(std::uint32_t count)
{
    m_indices.assign(count, Index(0));
}

template <typename Index> void IndexedTriangleMesh<Index>::allocateVertices(std::uint32_t count)
{
    m_positions.assign(std::size_t(count) * 3, 0.0f);
}

template <typename Index> std::size_t IndexedTriangleMesh<Index>::byteSize() const
{
    return m_positions.size() * sizeof(float) + m_indices.size() * sizeof(Index);
}

namespace {

template <typename Index> constexpr GLenum glIndexType();
template <> constexpr GLenum glIndexType<unsigned short>()
{
    return GL_UNSIGNED_SHORT;
}

// Vertex buffer objects when the driver offers them with every entry point
// loaded; client-side arrays otherwise.
bool haveBufferObjects()
{
    return glHasExtension("GL_ARB_vertex_buffer_object") && glGenBuffers && glBindBuffer && glBufferData
        && glDeleteBuffers;
}

} // namespace

template <typename Index> void IndexedTriangleMesh<Index>::draw()
{
    drawRange(0, indexCount());
}

template <typename Index> void IndexedTriangleMesh<Index>::drawRange(std::uint32_t first, std::uint32_t count)
{
    if (first >= indexCount() || count == 0 || m_positions.empty())
        return;
    if (count > indexCount() - first)
        count = indexCount() - first;
    const bool buffers = hasGpuBuffers() || haveBufferObjects();
    if (buffers && !hasGpuBuffers()) {
        glGenBuffers(1, &m_vertexBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_positions.size() * sizeof(float)), m_positions.data(),
            GL_STATIC_DRAW);
        glGenBuffers(1, &m_indexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m_indices.size() * sizeof(Index)), m_indices.data(),
            GL_STATIC_DRAW);
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    if (buffers) {
        glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer);
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        glDrawElements(GL_TRIANGLES, GLsizei(count), glIndexType<Index>(),
            reinterpret_cast<const void*>(std::uintptr_t(first) * sizeof(Index)));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    } else {
        glVertexPointer(3, GL_FLOAT, 0, m_positions.data());
        glDrawElements(GL_TRIANGLES, GLsizei(count), glIndexType<Index>(), m_indices.data() + first);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}

template <typename Index> void IndexedTriangleMesh<Index>::freeGpuBuffers()
{
    if (!hasGpuBuffers())
        return;
    if (glDeleteBuffers) {
        glDeleteBuffers(1, &m_vertexBuffer);
        glDeleteBuffers(1, &m_indexBuffer);
    }
    m_vertexBuffer = 0;
    m_indexBuffer = 0;
}

template class IndexedTriangleMesh<unsigned short>;
