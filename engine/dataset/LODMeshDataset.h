#pragma once
// A LOD-mesh dataset: a georeferenced dataset whose one channel
// "lod_meshes" holds per quadtree cell the building meshes of that cell at
// that level of detail (LODMesh.h), with
//   "<path>.wb"    the cell store,
//   "<path>.bb"    "LODMeshBB" and a sparse quadtree of cell boxes
//                  (lod_mesh_bb_t: x and y relative to the channel's origin,
//                  z a height),
//   pool files     "<prefix><i>.vp" of an optional vertex pool (VertexPool.h).
// The channel header's words at 5892, 5896 and 5900 choose the pool
// (vertex_pool_mode 0: FORCE_VERTEX_POOL decides, 1: none, 2: a pool), its
// base level and whether texture v is flipped (texture_flip_v 0:
// FLIP_LODMESH_TEXCOORD_V decides, 1: no, 2: yes).
//
// Pool prefix: BASE_DIR/TERRAIN_DIR/VERTEX_POOL_DIR/ when VERTEX_POOL_DIR is
// set, else BASE_DIR/TERRAIN_DIR/<NAME>_VP_DIR/ when that key is set, else
// "<path>-". Base level in mode 0: <NAME>_VP_BASELEVEL, else
// VERTEX_POOL_BASELEVEL; else the header's. NAME is the path's file name,
// upper-cased. A base level beyond the dataset's levels is refused.
//
//   LODMeshDataset village;
//   if (village.open("/data/village"))   // village.wb, village.bb, pool
//       ...
//
// Errors: open answers false for a store or box file that does not open
// (the dataset ends closed); a pool that the header asks for and that cannot
// be read, or an invalid texture_flip_v, throws std::runtime_error out of
// open, with the dataset closed.
//
// Threads: open and close on the loading thread; afterwards the boxes are
// read on the GL thread and the pool on the pipeline workers.

#include "engine/dataset/GeoReferencedDataset.h"
#include "engine/dataset/LODMeshDatasetInterface.h"

#include <cstdint>
#include <memory>
#include <string>

class VertexPool;

class LODMeshDataset : public GeoReferencedDataset, public LODMeshDatasetInterface {
public:
    static constexpr const char* kChannel = "lod_meshes";

    LODMeshDataset();
    ~LODMeshDataset() override;

    bool open(const std::string& path) override;
    // Base close, then the pool goes.
    void close() override;
    void onHeader(TerrainQuadtreeHeader& header) override;
    std::unique_ptr<StreamInstantiator> createInstantiatorForHeader(const TerrainQuadtreeHeader& header) override;
    // Never reached for this dataset: throws std::runtime_error.
    std::unique_ptr<StreamInstantiator> createInstantiator(const std::string& name) override;
    std::string mainChannelName() const override;
    void registerInstantiatorFactories() override;
    // The process-wide default datum.
    Datum mainChannelHeader() const override;

    const LODMeshBoxTree& boundingBoxes() const override;

    // Throws before a "lod_meshes" header was seen.
    bool using_vertex_pool() const;
    // texture_flip_v of the header; throws for a value other than 0, 1, 2.
    bool readHeaderSettings(const TerrainQuadtreeHeader& header) const;
    bool configureVertexPool(std::uint32_t headerBaseLevel);
    bool openVertexPool(const std::string& prefix, std::uint32_t baseLevel);
    bool openBoundingBoxes(const std::string& file);

    const VertexPool* vertexPool() const { return m_pool.get(); }
    std::int32_t vertexPoolMode() const { return m_vertexPoolMode; }
    std::uint32_t vertexPoolBaseLevel() const { return m_vertexPoolBaseLevel; }
    const std::string& datasetPath() const { return m_datasetPath; }
    const std::string& datasetName() const { return m_datasetName; }
    // The pool prefix configureVertexPool chose last.
    const std::string& vertexPoolPrefix() const { return m_poolPrefix; }

protected:
    // The path the pool prefix and the dataset's name derive from (open
    // sets it from its argument; a dataset opened otherwise sets it before
    // its headers are read).
    void setDatasetPath(const std::string& path);

private:
    std::unique_ptr<LODMeshBoxTree> m_boxes;
    std::unique_ptr<VertexPool> m_pool;
    std::int32_t m_vertexPoolMode = -1;
    std::uint32_t m_vertexPoolBaseLevel = 0;
    std::uint32_t m_headerLevels = 0;
    std::string m_datasetPath;
    std::string m_datasetName;
    std::string m_poolPrefix;
};
