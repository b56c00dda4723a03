// makeskybox: writes the six sky-box face images of a soft blue sky with a
// light horizon haze.
//
//   makeskybox [--size N] FOLDER
//
// The faces are sky_below.png, sky_above.png, sky_north.png, sky_south.png,
// sky_west.png and sky_east.png, in the order SKYBOX_IMAGE lists them.
#include "tools/ImageFolderArguments.h"
#include "tools/makeskybox/SkyImages.h"

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    int size = 256;
    std::string folder;
    bool help = false;
    if (!imagetools::parseSizeAndFolder(argc, argv, "makeskybox", 2, 4096, size, folder,
            "Writes the six sky-box faces (N x N pixels, default 256) into FOLDER: sky_below.png,\n"
            "sky_above.png, sky_north.png, sky_south.png, sky_west.png and sky_east.png.\n",
            &help))
        return help ? 0 : 2;
    std::string error;
    if (!skyimages::writeFaces(folder, size, &error)) {
        std::cerr << "makeskybox: " << error << "\n";
        return 1;
    }
    std::cout << "makeskybox: six faces of " << size << " x " << size << " in " << folder << "\n";
    return 0;
}
