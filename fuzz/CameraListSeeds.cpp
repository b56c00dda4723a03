// Seeds of the targets camera_list and camera_parameter_file: the lists and
// parameter files of the camera-list tests (tests/engine/imagery/
// CameraListCases.h), each list behind the byte of its format.

#include "tests/engine/imagery/CameraListCases.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

void makeCameraListSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    std::vector<cameralists::List> lists = cameralists::lists();
    for (const cameralists::List& list : cameralists::damaged())
        lists.push_back(list);
    for (const cameralists::List& list : lists)
        std::ofstream(dir / list.file, std::ios::binary | std::ios::trunc)
            << cameralists::seedByte(list.format) << list.text;
}

void makeCameraParameterFileSeeds(const fs::path& dir)
{
    fs::create_directories(dir);
    for (const auto& [name, text] : cameralists::parameterFiles())
        std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << text;
}
