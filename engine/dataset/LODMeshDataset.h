#pragma once
// The dataset of LOD meshes: a georeferenced dataset whose main channel
// "lod_meshes" holds a mesh per cell, with the bounding boxes of the meshes
// in a "LODMeshBB" file. As far as it goes: the channel, the box tree and
// its reader; the meshes' instantiator comes with the mesh drawing.
//
// Threads: as GeoReferencedDataset.

#include "engine/dataset/GeoReferencedDataset.h"

#include <memory>
#include <string>

struct lod_mesh_bb_t;
struct lodmesh_bb_is_empty;
template <typename Entry, typename IsEmpty> class SparseQuadtree;
using LODMeshBoxTree = SparseQuadtree<lod_mesh_bb_t, lodmesh_bb_is_empty>;

// What a LOD-mesh dataset offers beyond any dataset: its box tree.
class LODMeshDatasetInterface {
public:
    virtual ~LODMeshDatasetInterface();
    virtual const LODMeshBoxTree& lodMeshBoundingBoxes() const = 0;
};

class LODMeshDataset : public GeoReferencedDataset, public LODMeshDatasetInterface {
public:
    static constexpr const char* kMainChannel = "lod_meshes";

    LODMeshDataset();
    ~LODMeshDataset() override;

    std::string mainChannelName() const override { return kMainChannel; }
    void registerInstantiatorFactories() override;
    // Reads a "LODMeshBB" file into the box tree; false (the tree emptied)
    // when it is missing or does not read.
    bool readBoundingBoxFile(const std::string& path);
    const LODMeshBoxTree& lodMeshBoundingBoxes() const override;

protected:
    std::unique_ptr<LODMeshBoxTree> m_boxes;
};
