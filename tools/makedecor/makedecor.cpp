// makedecor: writes the view's decoration images, drawn from code: the
// compass rose, its shadow and the logo.
//
//   makedecor [--size N] FOLDER
//
// The files are kompass.png and kompass_shadow.png (N x N), logo.png
// (N x N/2) and the window icon 48x48.png, the names the viewer reads by
// default.
#include "tools/ImageFolderArguments.h"
#include "tools/makedecor/DecorImages.h"

#include <QGuiApplication>

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    int size = 256;
    std::string folder;
    bool help = false;
    if (!imagetools::parseSizeAndFolder(argc, argv, "makedecor", 16, 4096, size, folder,
            "Writes the view's decoration images into FOLDER: kompass.png and kompass_shadow.png\n"
            "(N x N, default 256), logo.png (N x N/2) and the window icon 48x48.png.\n",
            &help))
        return help ? 0 : 2;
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
