#pragma once
// A CAD mesh file of the viewer's own format with its JPEG texture, for the
// demo scene, the tests and the fuzz seeds: a three-storey guesthouse with
// a stone base, plastered walls with windows, wooden gables and a tiled
// gable roof, on the generated relief west of the hamlet (UTM zone 32
// north).
//
// The file holds the box (x0, y0, x1, y1: UTM position minus the CAD
// stage's fixed origin; z0, z1: heights), the triangles (three indices each,
// counter-clockwise seen from outside), the positions (x east, y up, z north
// around the box's centre) and one texture coordinate per vertex into the
// texture, which is an atlas of the house's four materials (t = 0 at the
// picture's top row).

#include "foundation/Vector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ImageBuffer;

namespace meshmaker {

// The projected origin that the CAD stage places its boxes relative to.
constexpr double kCadOriginX = 4455599.877908;
constexpr double kCadOriginY = 5343694.200752;

struct CadModel {
    float box[6] = { 0, 0, 0, 0, 0, 0 }; // x0, y0, x1, y1, z0, z1
    std::vector<std::uint32_t> indices;
    std::vector<Vector3f> positions;
    std::vector<Vector2f> texCoords;
    std::shared_ptr<ImageBuffer> texture; // PIXEL_I888

    // The box's centre as UTM easting, northing and height.
    Vector3d centre() const;
};

// The house standing with its centre near (easting, northing), its base
// sunk half a metre below the lowest ground under it.
CadModel cadHouse(double easting = 601830.0, double northing = 5207050.0);

// The file's bytes.
std::vector<std::uint8_t> cadBytes(const CadModel& model);
// Writes the file and its texture as "<path without extension>.jpg".
bool writeCadMesh(const std::string& path, const CadModel& model, std::string& error);
std::string cadTexturePath(const std::string& path);

} // namespace meshmaker
