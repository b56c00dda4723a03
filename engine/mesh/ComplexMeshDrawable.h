#pragma once
// The engine's view of a complex mesh (a placed model file): its own
// placement (scale and rotation, applied when it draws) and a draw operation
// in its local frame under the current GL matrices. The engine never knows
// the mesh model itself: the module that reads the model files installs a
// loader here at start-up, and loadComplexMeshDrawable asks the installed
// loaders in turn.
//
//   mesh::registerComplexMeshReader([](const std::string& path) { return readMyFormat(path); });
//   std::unique_ptr<mesh::ComplexMeshDrawable> m(mesh::loadComplexMeshDrawable("/data/hut.cpm"));
//
// Loaders are registered at start-up, before meshes load; loading runs on
// the thread that calls it, drawing on the GL thread only.

#include "foundation/Matrix.h"

#include <functional>
#include <string>

namespace mesh {

class ComplexMeshDrawable {
public:
    virtual ~ComplexMeshDrawable();

    // Draws the mesh in its local frame under the current GL matrices, with
    // its placement (scale, then rotation) when one is set.
    virtual void draw() = 0;

    // Placement within the local frame.
    float scale[3] = { 1.0f, 1.0f, 1.0f };
    Matrix3f rotation;
    bool placementSet = false;
};

// A loader: a new mesh, or null when it does not read the file.
using ComplexMeshReader = std::function<ComplexMeshDrawable*(const std::string& path)>;

// Adds a loader; returns its id for unregisterComplexMeshReader.
int registerComplexMeshReader(ComplexMeshReader reader);
void unregisterComplexMeshReader(int id);

// The mesh of the first registered loader that reads the file (the caller
// owns it), or null when none does.
ComplexMeshDrawable* loadComplexMeshDrawable(const std::string& path);

} // namespace mesh
