/*
 * Defaults CellMesh's constructor and destructor where ImageBuffer is a complete type.
 */
#include "complexmesh/CellMesh.h"

#include "terrain-support/ImageBuffer.h"

CellMesh::CellMesh() = default;

CellMesh::~CellMesh() = default;
