#include "engine/mesh/InstanceableMeshPool.h"

#include "engine/mesh/InstanceableMeshImpl.h"

#include <new>

InstanceableMeshPool::InstanceableMeshPool() = default;

InstanceableMeshPool::~InstanceableMeshPool()
{
    for (auto& entry : m_instanceables)
        delete entry.second;
}

bool InstanceableMeshPool::add(const std::string& name, SimpleMesh* mesh)
{
    if (!MeshPool::add(name, mesh))
        return false;
    auto* wrapper = new (std::nothrow) InstanceableMeshImpl(mesh);
    if (!wrapper) {
        // The caller keeps the mesh, as with a taken name.
        m_meshes.erase(name);
        return false;
    }
    InstanceableMesh*& slot = m_instanceables[name];
    delete slot; // none: remove takes the wrapper with its mesh
    slot = wrapper;
    return true;
}

bool InstanceableMeshPool::remove(const std::string& name)
{
    const auto it = m_instanceables.find(name);
    // The wrapper goes first: it may hold GL objects made from the mesh.
    InstanceableMesh* wrapper = it == m_instanceables.end() ? nullptr : it->second;
    if (!MeshPool::find(name))
        return false;
    if (wrapper) {
        delete wrapper;
        m_instanceables.erase(it);
    }
    return MeshPool::remove(name);
}

const InstanceableMesh* InstanceableMeshPool::getInstanceable(const std::string& name) const
{
    const auto it = m_instanceables.find(name);
    return it == m_instanceables.end() ? nullptr : it->second;
}

InstanceableMesh* InstanceableMeshPool::getInstanceable(const std::string& name)
{
    const auto it = m_instanceables.find(name);
    return it == m_instanceables.end() ? nullptr : it->second;
}
