#pragma once
// Generated low-poly models for the demo scene and the tests: a chalet with
// plank-textured walls, a church with its tower and spire, a fir and a
// broadleaf tree. Local axes x east, y north, z up, in metres, the origin on
// the ground at the model's foot.

#include "tools/makemesh/lib/MeshModel.h"

#include <string>
#include <vector>

namespace meshmaker {

struct DemoModel {
    std::string name; // file name without ".mesh"
    MeshModel model;
};

MeshModel chalet();
MeshModel church();
MeshModel fir();
MeshModel broadleafTree();

// The four models, each with its origin on the generated relief near its
// centre (UTM zone 32 north).
std::vector<DemoModel> demoModels();

// Writes DIR/chalet.mesh (with chalet.1.png), church.mesh, fir.mesh and
// broadleaf.mesh.
bool writeDemoModels(const std::string& dir, std::string& error);

} // namespace meshmaker
