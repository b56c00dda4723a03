/*
 * Defines the mesh's destructor, which has the default behaviour.
 */
#include "engine/LODMeshNode.h"

LODMesh::~LODMesh() = default;
