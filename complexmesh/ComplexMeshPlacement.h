#pragma once
// A complex mesh as the engine's complex-mesh stage draws it: the stage's
// placement (scale and rotation) becomes the root node's transformation,
// and drawing renders the mesh under the current GL matrices with the GL
// state the shaders expect (no lighting, texturing, GLSL program or client
// arrays left on by earlier stages), restoring that state afterwards.
//
// GL thread only.

#include "engine/mesh/ComplexMeshDrawable.h"

#include <memory>

namespace mesh {

class ComplexMesh;

class ComplexMeshPlacement : public ComplexMeshDrawable {
public:
    // Takes the mesh over.
    explicit ComplexMeshPlacement(ComplexMesh* mesh);
    ~ComplexMeshPlacement() override;

    void draw() override;

    ComplexMesh& mesh() { return *m_mesh; }

private:
    std::unique_ptr<ComplexMesh> m_mesh;
};

} // namespace mesh
