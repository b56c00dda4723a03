#pragma once
// The map server's LOD-mesh dataset: the LOD-mesh dataset over the client
// protocol (see NetworkGeoReferencedDataset), its box tree read from the
// local file that LODMESH_BBNAME names (a relative name lies below the base
// folder), usually the server's copy among the persistent files. The vertex
// pool is looked for as for a local dataset at the box file's path without
// ".bb": "persistent/village.bb" reads "persistent/village-I.vp", and the
// pool keys use the name VILLAGE.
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
    // The box file's path: LODMESH_BBNAME below the base folder; "" when
    // the key is not set.
    static std::string boundingBoxFile();
};

} // namespace voskletNet
