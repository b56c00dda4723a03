#pragma once
// What the LOD-mesh stage needs of a LOD-mesh dataset besides the dataset
// interface: the box of every cell that has meshes. A local dataset reads
// its boxes from "<path>.bb"; a network dataset answers with the tree its
// server sent.
//
// Threads: read on the GL thread while the dataset is open.

#include "engine/dataset/GeoReferencedDatasetInterface.h"

struct lod_mesh_bb_t;
struct lodmesh_bb_is_empty;
template <typename Entry, typename IsEmpty> class SparseQuadtree;
using LODMeshBoxTree = SparseQuadtree<lod_mesh_bb_t, lodmesh_bb_is_empty>;

class LODMeshDatasetInterface : public virtual GeoReferencedDatasetInterface {
public:
    ~LODMeshDatasetInterface() override;
    virtual const LODMeshBoxTree& boundingBoxes() const = 0;
};
