// Seeds of the target camera_definition: the definition files of the camera
// model tests (tests/engine/imagery/CameraDefinitionCases.h).

#include "tests/engine/imagery/CameraDefinitionCases.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

void makeCameraDefinitionSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    for (const auto& [name, text] : cameradefinitions::all())
        std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << text;
}
