#pragma once
// One cell of a cell file while it is read: a small textured triangle mesh
// (indices counted from the cell's first vertex, one texture-coordinate
// pair per vertex) and the decoded picture of its texture file. The cell
// reader collects the cells of a file in an owning CellMeshList and builds
// one complex mesh from them (ComplexMeshCHCellReader.h).
//
// GUI thread (the thread that loads the mesh).

#include "foundation/ObjectList.h"
#include "foundation/Vector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ImageBuffer;

class CellMesh {
public:
    CellMesh();
    CellMesh(const CellMesh&) = delete;
    CellMesh& operator=(const CellMesh&) = delete;
    // Deletes the texture picture.
    virtual ~CellMesh();

    std::vector<std::uint32_t> indices;
    std::vector<Vector3f> vertices;
    std::vector<Vector2f> textureCoordinates;
    std::string textureName;
    // Owned; null until decoded, and when decoding failed.
    std::unique_ptr<ImageBuffer> texture;
};

// Owning when constructed with true: deletes its cells when destroyed,
// after announcing the clearing once.
using CellMeshList = ObjectList<CellMesh>;
