// makeskybox: writes the six sky-box face images of a soft blue sky with a
// light horizon haze.
//
//   makeskybox [--size N] FOLDER
//
// The faces are sky_below.png, sky_above.png, sky_north.png, sky_south.png,
// sky_west.png and sky_east.png, in the order SKYBOX_IMAGE lists them.
#include "tools/makeskybox/SkyImages.h"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    int size = 256;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%d", &size) != 1 || size < 2 || size > 4096) {
                std::cerr << "makeskybox: the size must lie between 2 and 4096\n";
                return 2;
            }
        } else if (!arg.empty() && arg[0] != '-' && folder.empty()) {
            folder = arg;
        } else {
            std::cerr << "usage: makeskybox [--size N] FOLDER\n";
            return 2;
        }
    }
    if (folder.empty()) {
        std::cerr << "usage: makeskybox [--size N] FOLDER\n";
        return 2;
    }
    std::string error;
    if (!skyimages::writeFaces(folder, size, &error)) {
        std::cerr << "makeskybox: " << error << "\n";
        return 1;
    }
    std::cout << "makeskybox: six faces of " << size << " x " << size << " in " << folder << "\n";
    return 0;
}
