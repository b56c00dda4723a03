#pragma once
// Bounding-box files: per-cell height ranges of a terrain dataset ("sparseBB",
// or quantised as "compV1BB" and expanded on load) and the boxes of LOD-mesh
// cells ("LODMeshBB"). Each is a magic followed by a sparse quadtree.

#include "terrain-support/SparseQuadtree.h"

#include <cstdint>
#include <string>

// Height range of one cell.
struct min_max_t {
    float min;
    float max;
};
static_assert(sizeof(min_max_t) == 8, "min_max_t is stored as 8 bytes");

// A height range is absent when all its bytes are 0xFF.
struct bb_is_empty {
    bool operator()(const min_max_t& entry) const { return default_is_empty_functor()(entry); }
};

// Two opposite corners of a LOD-mesh cell's box; x and y relative to the
// dataset's origin, z a height.
struct lod_mesh_bb_t {
    float minX, minY, minZ;
    float maxX, maxY, maxZ;
};
static_assert(sizeof(lod_mesh_bb_t) == 24, "lod_mesh_bb_t is stored as 24 bytes");

// A LOD-mesh box is present as soon as its level table exists.
struct lodmesh_bb_is_empty {
    bool operator()(const lod_mesh_bb_t&) const { return false; }
};

using LODMeshBoxTree = SparseQuadtree<lod_mesh_bb_t, lodmesh_bb_is_empty>;
using CompressedBoxTree = SparseQuadtree<unsigned char, voskletNet::index_empty_functor>;

// Magics of the file forms, without terminator.
constexpr char kSparseBBMagic[8] = { 's', 'p', 'a', 'r', 's', 'e', 'B', 'B' };
constexpr char kCompressedBBMagic[8] = { 'c', 'o', 'm', 'p', 'V', '1', 'B', 'B' };
constexpr char kLODMeshBBMagic[9] = { 'L', 'O', 'D', 'M', 'e', 's', 'h', 'B', 'B' };

// The height-range tree of a terrain dataset's box file.
class BoundingBoxFile : public SparseQuadtree<min_max_t, bb_is_empty> {
public:
    using SparseQuadtree::read;

    // Reads a "sparseBB" file, or a "compV1BB" file expanded into height
    // ranges. false for a missing or short file, another magic, a bad
    // quantisation header or a tree that does not read; the tree is then empty.
    bool read(const std::string& path);

    // The cell's height range; false with both heights 0 when it is absent.
    bool getBoundingBox(uint32_t x, uint32_t y, uint32_t level, float& zmin, float& zmax) const;

    // Expands a quantised tree: zmin, zmax are the range of the whole tree,
    // step the height quantum. Each present cell's byte holds in its low
    // nibble the steps taken from the top of the parent's range and in its
    // high nibble the steps added to the bottom (in sixteenths of the
    // remaining range once that is above 16 steps). false when the header
    // values make no range or a cell takes more steps than its parent's range.
    bool expand(const CompressedBoxTree& input, float zmin, float zmax, float step);
};

// Reads a "LODMeshBB" file into the tree; false on any failure (the tree is
// then empty). The file is closed in every case.
bool openBoundingBoxFile(LODMeshBoxTree& tree, const std::string& path);

// The box of a LOD-mesh cell: true with both corners when the cell's level
// table exists; false with minZ = maxZ = 0 (and the corners untouched) for a
// cell outside the tree or below a missing node. Levels beyond the tree's
// last regular level keep that level's grid.
bool getBox(const LODMeshBoxTree& tree, uint32_t x, uint32_t y, uint32_t level, float minXY[2], float& minZ,
    float maxXY[2], float& maxZ);
