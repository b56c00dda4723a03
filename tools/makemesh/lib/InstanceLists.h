#pragma once
// Instance lists over the generated relief (UTM zone 32 north), for the demo
// scene and the tests:
// - a hamlet: an LXPC list of houses (the church first, then chalets) along
//   the floor of the main valley, each on the relief's height at its place;
// - a forest: a point shapefile of firs and broadleaf trees on the valley's
//   southern slope, with the fields IMAGE (mesh file), WIDTH, HEIGHT
//   (scale factors) and VARIANCE (percent), in UTM 32 north or in
//   longitude/latitude (WGS84).
// Mesh names are the demo models' files (DemoModels.h): chalet.mesh,
// church.mesh, fir.mesh, broadleaf.mesh.

#include "foundation/Vector.h"

#include <string>
#include <vector>

namespace meshmaker {

struct PlacedModel {
    std::string mesh; // file name, e.g. "chalet.mesh"
    double easting = 0, northing = 0, height = 0;
    float rotation = 0; // radians about the vertical
};

// The centre of the hamlet (easting, northing) on the valley floor.
Vector3d hamletCentre();

// count houses (8 for the demo's hamlet), the church first.
std::vector<PlacedModel> hamletHouses(unsigned count = 8);
// Writes them as an LXPC list: model i has mesh and instance name both the
// mesh file, its position as "(easting, northing, height)", scale 1 and its
// rotation.
bool writeHamlet(const std::string& path, unsigned count, std::string& error);

struct ForestOptions {
    unsigned trees = 60;
    bool geographic = false; // longitude/latitude (WGS84) instead of UTM 32 north
    double width = 1.0; // the WIDTH field of every tree
    double height = 1.0; // the HEIGHT field
    double variance = 10.0; // the VARIANCE field, percent
};

std::vector<PlacedModel> forestTrees(unsigned count);
// Writes the point shapefile (path ends in ".shp"; .shx, .dbf and .prj
// beside it), replacing one that is there.
bool writeForest(const std::string& path, const ForestOptions& options, std::string& error);

} // namespace meshmaker
