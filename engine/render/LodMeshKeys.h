#pragma once
// The LOD meshes' keys that more than one of their parts reads.

#include "config/IniParameter.h"

namespace keys {

// The coarsest mesh level that is drawn or descended into.
inline const ini_parameters::IniParameter<int> lodMeshMinLevel("LODMESH_MIN_LEVEL", 4);

} // namespace keys
