#pragma once
// The engine's view of a complex mesh (a placed model file): its own
// placement (scale and rotation, applied when it draws) and a draw operation
// in its local frame under the current GL matrices. Readers for the model
// formats register themselves; loadComplexMesh asks them in turn.
//
//   mesh::registerComplexMeshReader([](const std::string& path) { return readMyFormat(path); });
//   std::unique_ptr<mesh::ComplexMesh> m(mesh::loadComplexMesh("/data/hut.model"));
//
// Readers are registered at start-up, before meshes load; loading runs on
// the thread that calls it, drawing on the GL thread only.

#include "foundation/Matrix.h"

#include <functional>
#include <string>

namespace mesh {

class ComplexMesh {
public:
    virtual ~ComplexMesh();

    // Draws the mesh in its local frame under the current GL matrices, with
    // its placement (scale, then rotation) when one is set.
    virtual void draw() = 0;

    // Placement within the local frame.
    float scale[3] = { 1.0f, 1.0f, 1.0f };
    Matrix3f rotation;
    bool placementSet = false;
};

// A reader: a new mesh, or null when it does not read the file.
using ComplexMeshReader = std::function<ComplexMesh*(const std::string& path)>;

// Adds a reader; returns its id for unregisterComplexMeshReader.
int registerComplexMeshReader(ComplexMeshReader reader);
void unregisterComplexMeshReader(int id);

// The mesh of the first registered reader that reads the file (the caller
// owns it), or null when none does.
ComplexMesh* loadComplexMesh(const std::string& path);

} // namespace mesh
