#pragma once
// Turns any model the Open Asset Import Library reads (OBJ, PLY, glTF, 3DS,
// ...) into the native mesh model: every mesh of the scene, with its node
// transforms applied, becomes a part with its material's diffuse colour and
// opacity and its diffuse texture (the base-colour texture of a glTF
// material): a picture file beside the model, or one the model file embeds
// (binary glTF), each written out as "<OUT>.N.png". A texture that is not
// found or not read is named on standard error and counted in the report;
// its parts stay untextured. Polygons are triangulated; points and lines are
// dropped. The native mesh is z up (x east, y north, z up for a mesh in a
// UTM zone): coordinates are taken as they stand, except those of the y-up
// formats (glTF, 3DS), which are turned so that their y axis becomes z
// ((x, y, z) -> (x, -z, y)); the origin is (0, 0, 0).

#include "tools/makemesh/lib/MeshModel.h"

#include <string>

namespace meshmaker {

struct ConvertReport {
    unsigned meshes = 0;
    unsigned texturesMissing = 0; // texture files that could not be read
};

bool convertModel(const std::string& input, MeshModel& model, std::string& error, ConvertReport* report = nullptr);

} // namespace meshmaker
