#pragma once
// InstanceableMeshImpl: the instanceable mesh of a pool. It draws through a
// ShaderInstancingMesh made at the first draw (on the GL thread) from the
// mesh, which the pool owns and which outlives the wrapper.
//
// Threads: GUI/GL thread; deleting a wrapper that drew releases GL objects.

#include "engine/mesh/InstanceableMesh.h"

#include <memory>

class ShaderInstancingMesh;

class InstanceableMeshImpl : public InstanceableMesh {
public:
    explicit InstanceableMeshImpl(SimpleMesh* mesh);
    ~InstanceableMeshImpl() override;
    InstanceableMeshImpl(const InstanceableMeshImpl&) = delete;
    InstanceableMeshImpl& operator=(const InstanceableMeshImpl&) = delete;

    const SimpleMesh* getMesh() const override { return m_mesh; }
    SimpleMesh* getMesh() override { return m_mesh; }
    void draw(unsigned part, const Matrix4f* const* transforms, unsigned count) override;

    // Null until the first draw.
    ShaderInstancingMesh* instancingMesh() const { return m_instancingMesh.get(); }

private:
    SimpleMesh* m_mesh;
    std::unique_ptr<ShaderInstancingMesh> m_instancingMesh;
};
