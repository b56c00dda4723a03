#pragma once
// InstanceableMeshPool: a mesh pool that wraps every mesh it holds in an
// InstanceableMesh, so that the instanced-mesh renderer can draw a mesh's
// parts for many placements at once. Wrappers live from add to remove of
// their name; the pool owns them and deletes them before the meshes.
//
// Threads: GUI/GL thread (deleting a wrapper that drew makes GL calls).

#include "engine/mesh/MeshPool.h"

#include <map>
#include <string>

class InstanceableMesh;

class InstanceableMeshPool : public MeshPool {
public:
    InstanceableMeshPool();
    // Deletes every wrapper, then (as a mesh pool) every mesh.
    ~InstanceableMeshPool() override;

    // As MeshPool::add, and makes the mesh's wrapper.
    bool add(const std::string& name, SimpleMesh* mesh) override;
    // As MeshPool::remove, and deletes the name's wrapper.
    bool remove(const std::string& name) override;
    virtual const InstanceableMesh* getInstanceable(const std::string& name) const;
    virtual InstanceableMesh* getInstanceable(const std::string& name);

private:
    std::map<std::string, InstanceableMesh*> m_instanceables;
};
