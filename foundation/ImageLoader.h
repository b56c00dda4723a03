#pragma once
// Finds the program's image files and makes toolkit icons of them.

#include <string>

class QIcon;

class ImageLoader {
public:
    // The path of an image: the name itself when that file exists, else the
    // name below "html" in the per-user data directory, else the name in the
    // image folders of the folder registry, else the program's own copy
    // among its resources (":/images/<name>", the window icon). "" with an
    // error line when none exists.
    static std::string locateImage(const std::string& name);
    // An icon of the located image; an empty icon when it is not found.
    // Never throws.
    static QIcon loadIcon(const std::string& name);
};
