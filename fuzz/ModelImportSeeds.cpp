// Seeds of the general-model import: the mesh maker's fir as OBJ, PLY and
// STL, and a small textured house as OBJ.
#include "tools/makemesh/lib/DemoModels.h"
#include "tools/makemesh/lib/ModelExporter.h"

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

void makeModelImportSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    meshmaker::MeshModel house;
    meshmaker::ModelBuilder b(house);
    b.beginPart(0.8f, 0.7f, 0.6f);
    b.box({ -3, -2, 0 }, { 3, 2, 4 }, 1.0f);
    b.beginPart(0.5f, 0.1f, 0.1f);
    b.frustum({ 0, 0, 4 }, 4.0f, 0.0f, 2.0f, 4, false);
    std::string error;
    const meshmaker::MeshModel fir = meshmaker::fir();
    for (const char* format : { "obj", "ply", "stl" })
        if (!meshmaker::writeModelFile((dir / (std::string("fir.") + format)).string(), fir, error))
            throw std::runtime_error(error);
    if (!meshmaker::writeModelFile((dir / "house.obj").string(), house, error))
        throw std::runtime_error(error);
    // Only the model files are inputs.
    fs::remove(dir / "fir.mtl");
    fs::remove(dir / "house.mtl");
}
