#include "engine/lod/LODMeshNode.h"

LODMesh::~LODMesh() = default;
