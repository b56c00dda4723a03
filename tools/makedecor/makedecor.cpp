// makedecor: writes the view's decoration images, drawn from code: the
// compass rose, its shadow and the logo.
//
//   makedecor [--size N] FOLDER
//
// The files are kompass.png and kompass_shadow.png (N x N) and logo.png
// (N x N/2), the names the viewer reads by default.
#include "tools/makedecor/DecorImages.h"

#include <QGuiApplication>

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
            if (std::sscanf(argv[++i], "%d", &size) != 1 || size < 16 || size > 4096) {
                std::cerr << "makedecor: the size must lie between 16 and 4096\n";
                return 2;
            }
        } else if (!arg.empty() && arg[0] != '-' && folder.empty()) {
            folder = arg;
        } else {
            std::cerr << "usage: makedecor [--size N] FOLDER\n";
            return 2;
        }
    }
    if (folder.empty()) {
        std::cerr << "usage: makedecor [--size N] FOLDER\n";
        return 2;
    }
    // The logo's name is set in a font; no window is opened.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::string error;
    if (!decorimages::writeImages(folder, size, &error)) {
        std::cerr << "makedecor: " << error << "\n";
        return 1;
    }
    std::cout << "makedecor: compass rose, shadow and logo of " << size << " pixels in " << folder << "\n";
    return 0;
}
