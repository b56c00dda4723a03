#pragma once
// What the LOD-mesh passes need of the LOD-mesh cells (buildings and
// vegetation streamed per quadtree cell): a node that can ask its dataset for
// its one mesh, hands out the mesh once it is loaded, and places it with a
// cell transform made on demand. The mesh draws with a fade value in 0..1
// (the caller sets the alpha test).
//
// GUI/GL thread only.

#include "engine/lod/QuadtreeNode.h"

class Transform;

class LODMesh {
public:
    virtual ~LODMesh();
    virtual void render(float fade) = 0;
};

class LODMeshNode : public QuadtreeNode {
public:
    using QuadtreeNode::QuadtreeNode;

    // Nothing when the mesh is present; else asks the dataset for sub-level
    // 0 of the cell.
    virtual void requestMesh(float priority, bool waitInFrame) = 0;
    // The loaded mesh, or null.
    virtual LODMesh* mesh() const = 0;
    // The cell transform, made on the first call; null when the cell cannot
    // be placed (the error is logged).
    virtual Transform* updateTransform() = 0;
};
