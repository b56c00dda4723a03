#pragma once
// InstanceableMesh: a simple mesh whose parts can be drawn for many
// placements at once. A placement is a 4x4 float matrix stored column by
// column (OpenGL order) that takes the mesh's own coordinates to the
// coordinates of the current model-view matrix.
//
// Threads: GUI/GL thread; draw needs a current GL context.

#include "foundation/Matrix.h"

class SimpleMesh;

class InstanceableMesh {
public:
    virtual ~InstanceableMesh() = default;
    virtual const SimpleMesh* getMesh() const = 0;
    virtual SimpleMesh* getMesh() = 0;
    // Draws part `part` once for each of the count placements.
    virtual void draw(unsigned part, const Matrix4f* const* transforms, unsigned count) = 0;
};
