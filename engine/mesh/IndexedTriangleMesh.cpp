/*
 * Sizes the streams of an indexed triangle mesh and puts them in use at once, so callers can write
 * vertices and indices by position straight away.
 */
#include "engine/mesh/IndexedTriangleMesh.h"

static_assert(sizeof(Vector3f) == 3 * sizeof(float), "positions are read as packed floats");

bool IndexedTriangleMesh::setIndexCount(std::uint32_t count)
{
    if (!allocateIndices(count))
        return false;
    setIndexCountInUse(count);
    return true;
}

bool IndexedTriangleMesh::allocateVertices(std::uint32_t count)
{
    return allocatePositionsOnly(count);
}

bool IndexedTriangleMesh::allocateTexturedVertices(std::uint32_t count)
{
    if (!allocate(count))
        return false;
    // allocate leaves the counts at zero, and setVertex drops writes at or beyond the count.
    setFilled(count);
    return true;
}

std::size_t IndexedTriangleMesh::byteSize() const
{
    return std::size_t(vertexCount()) * 3 * sizeof(float) + std::size_t(indexCount()) * sizeof(std::uint16_t);
}
