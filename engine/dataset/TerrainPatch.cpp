/*
 * Passes drawing, buffer release and size queries on to the patch's mesh, and treats a missing
 * mesh as nothing to draw and a size of 0.
 */
#include "engine/dataset/TerrainPatch.h"

TerrainPatch::TerrainPatch(std::unique_ptr<Mesh> mesh, std::uint32_t splitIndex)
    : m_mesh(std::move(mesh))
    , m_splitIndex(splitIndex)
{
}

TerrainPatch::~TerrainPatch() = default;

void TerrainPatch::draw()
{
    if (m_mesh)
        m_mesh->draw();
}

void TerrainPatch::drawTail()
{
    // With split index 24 and 600 indices, 576 are drawn; the test keeps the unsigned subtraction
    // from wrapping.
    if (m_mesh && m_splitIndex < m_mesh->indexCount())
        m_mesh->drawRange(m_splitIndex, m_mesh->indexCount() - m_splitIndex);
}

void TerrainPatch::freeGpuBuffers()
{
    if (m_mesh)
        m_mesh->freeGpuBuffers();
    if (m_secondMesh)
        m_secondMesh->freeGpuBuffers();
}

std::uint32_t TerrainPatch::triangleCount() const
{
    return m_mesh ? m_mesh->indexCount() / 3 : 0;
}

std::size_t TerrainPatch::byteSize() const
{
    return m_mesh ? m_mesh->byteSize() : 0;
}
