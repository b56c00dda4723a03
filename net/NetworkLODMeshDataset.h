#pragma once
// The map server's LOD-mesh dataset: the LOD-mesh dataset over the client
// protocol (see NetworkGeoReferencedDataset), its box tree read from the
// local file that LODMESH_BBNAME names.
//
// Threads: as NetworkGeoReferencedDataset.

#include "engine/dataset/LODMeshDataset.h"
#include "net/NetworkGeoReferencedDataset.h"

namespace voskletNet {

class NetworkLODMeshDataset : public NetworkGeoReferencedDataset<LODMeshDataset> {
public:
    NetworkLODMeshDataset();
    ~NetworkLODMeshDataset() override;

    bool load() override;
    // The file of LODMESH_BBNAME into the box tree; false, with the error
    // line "Error reading LOD mesh bounding box information.", when it does
    // not read.
    bool readBoundingBoxes();
};

} // namespace voskletNet
