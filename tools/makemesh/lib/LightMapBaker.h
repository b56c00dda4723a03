#pragma once
// Light-map meshes for the mesh maker's models: the same triangles in the
// same order and corner rotation, gathered into one part with one texture,
// a baked shading. Each triangle gets a square of its own in the light
// map, filled with its shade (a sky light plus a sun from the south-west,
// by the triangle's normal), its corners at three corners of the square.
// The viewer's light-map merger pairs the two meshes by position.
//
//   meshmaker::MeshModel light = meshmaker::bakeLightMap(meshmaker::chalet());
//   meshmaker::writeMesh("chalet-light.mesh", light, error);   // and chalet-light.1.png

#include "tools/makemesh/lib/MeshModel.h"

#include <string>

namespace meshmaker {

// texelsPerTriangle: the edge of each triangle's square (2 or more).
MeshModel bakeLightMap(const MeshModel& model, unsigned texelsPerTriangle = 4);

// The shade of a triangle of that normal (need not be unit), 0 to 1.
float bakedShade(const Vector3f& normal);

// Writes DIR/NAME.mesh (the demo model of that name with its textures) and
// DIR/NAME-light.mesh with NAME-light.1.png; false with error.
bool writeLightMapPair(const std::string& dir, const std::string& name, std::string& error);

} // namespace meshmaker
