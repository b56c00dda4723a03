#pragma once
// The handle drawn at a vertex that the user may drag (lines and points
// alike): a quarter disc of the radius around the vertex in the scene's
// plane through it. The caller pushes the vertex's picking name around it.
//
//   pushPickName(index);
//   drawVertexHandle(sceneVertex, 2.0 * pointSize);
//   popPickName();
//
// GL thread only, inside the vector layer's drawing pass.

#include "foundation/Vector.h"

namespace shp {

void drawVertexHandle(const Vector3d& centre, double radius);

} // namespace shp
