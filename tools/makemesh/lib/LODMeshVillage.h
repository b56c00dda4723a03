#pragma once
// A village of textured houses on the generated relief (UTM zone 32 north)
// as a LOD-mesh dataset, for the demo scene and the tests:
//   OUT.wb    the cell store with one "lod_meshes" channel (a 1024 m square
//             of 0.25 m pixels in tiles of 64: levels 0 to 6);
//   OUT.bb    "LODMeshBB" with the box of every cell written;
//   OUT-N.vp  the vertex pool at base level 4 (only with a pool).
// Levels 0 to 3 hold empty cells; level 4 holds each house as a plain
// block with a coarse texture, level 5 with its gable roof and a small
// texture, level 6 with a finer texture showing windows and roof tiles. A
// house belongs to the cell of each level that holds its centre.
//
// Cell layout as the viewer's LOD-mesh decoder reads it (LODMesh.h);
// positions are (east, height, north) relative to the channel's origin,
// texture v counted from the picture's bottom (the header asks for v to be
// flipped).

#include "foundation/Vector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace meshmaker {

struct LODMeshVillageOptions {
    unsigned houses = 60;
    bool vertexPool = true;
    // true: DXT1 blocks (code 7); false: JPEG (code 2).
    bool dxt1 = false;
};

struct LODMeshVillageResult {
    std::uint32_t cells = 0; // cells written, all levels
    std::uint32_t meshes = 0; // meshes over all cells
    std::uint32_t poolFiles = 0;
    // The first cell written at levels 4, 5 and 6.
    struct SampleCell {
        std::uint32_t x = 0, y = 0, level = 0;
        std::string bytes;
    };
    std::vector<SampleCell> sampleCells;
};

// The village's centre (easting, northing, ground height).
Vector3d lodVillageCentre();
// The channel's origin (north-west corner of the dataset's square).
Vector2d lodVillageOrigin();

bool writeLODMeshVillage(const std::string& out, const LODMeshVillageOptions& options, std::string& error,
    LODMeshVillageResult* result = nullptr);

} // namespace meshmaker
