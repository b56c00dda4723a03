/*
 * Forwards instanced draws of one mesh to a helper that is built at the first draw and kept for
 * later ones.
 */
#include "engine/mesh/InstanceableMeshImpl.h"

#include "engine/mesh/ShaderInstancingMesh.h"

InstanceableMeshImpl::InstanceableMeshImpl(SimpleMesh* mesh)
    : m_mesh(mesh)
{
}

// Defaulted here, where ShaderInstancingMesh is a complete type, as unique_ptr needs to delete it.
InstanceableMeshImpl::~InstanceableMeshImpl() = default;

void InstanceableMeshImpl::draw(unsigned part, const Matrix4f* const* transforms, unsigned count)
{
    if (!m_mesh)
        return;
    if (!m_instancingMesh)
        m_instancingMesh = std::make_unique<ShaderInstancingMesh>(m_mesh);
    m_instancingMesh->draw(part, transforms, count);
}
