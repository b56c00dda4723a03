#pragma once
// Writes the mesh maker's model in common 3-D formats, chosen by the
// output's extension (any letter case):
//   .obj  Wavefront text: vertices, texture coordinates, one material per
//         part (diffuse colour, opacity, its texture as "<name>_N.png"
//         beside the file) in "<name>.mtl"
//   .ply  text PLY: x, y, z, s, t per vertex, triangles as index lists
//   .stl  binary STL: facet normal and corners per triangle
// Triangles are written counter-clockwise seen from outside, as these
// formats expect; texture coordinates count v from the picture's bottom.

#include "tools/makemesh/lib/MeshModel.h"

#include <string>
#include <vector>

namespace meshmaker {

bool writeModelFile(const std::string& path, const MeshModel& model, std::string& error);

// Writes every demo model in each of the three formats: DIR/NAME.obj (with
// NAME.mtl and its textures), DIR/NAME.ply and DIR/NAME.stl.
bool writeDemoSources(const std::string& dir, std::string& error);

// The extensions writeModelFile knows, without the dot.
std::vector<std::string> exportFormats();

} // namespace meshmaker
