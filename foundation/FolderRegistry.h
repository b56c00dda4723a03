#pragma once
// Turns the relative data-file names of a configuration into file paths.
//
// Every kind of file (images, meshes, terrain, ...) has an ordered list of
// candidate folders, filled from the configuration. A name is tried in each
// folder in turn; a relative folder is looked up below the search folders:
// the program's base folder (entered under the empty name at start-up) and
// the installation folders of the installed datasets.
//
// Filled on the GUI thread during start-up, read from the GUI thread and the
// start-up loaders without a lock.

#include <map>
#include <string>
#include <vector>

class FolderRegistry {
public:
    // Folder types; the numbers are what callers pass.
    enum FolderType {
        Images = 0, // IMAGE_DIR, "images"
        Meshes = 1, // MESH_DIR, "mesh"
        CadMeshes = 2, // CADMESH_DIR, "."
        Terrain = 3, // TERRAIN_DIR, "terrain"
        OverviewMap = 4, // OVERVIEW_MAP_DIR, "terrain"
        Html = 5, // HTML_DIR, "html_img/html"
        Shapes = 6, // SHAPE_DIR, "shapes"
        Fonts = 7 // FONT_DIR, "fonts"
    };

    static void addFolder(int type, const std::string& directory);
    static std::vector<std::string> folders(int type);
    // Stores the directory (made absolute) under the name, replacing it.
    static void setSearchFolder(const std::string& name, const std::string& directory);
    static std::map<std::string, std::string> searchFolders();

    // Replaces the type's list with KEY_0, KEY_1, ... (or KEY), then the
    // key's plain value or the default when it is not empty.
    static void registerFromIni(int type, const std::string& key, const std::string& defaultValue);
    // All eight types, then one search folder per installed dataset.
    static void setupFromIni();

    // The first folder of the type in which relativePath + testSuffix exists
    // joined with relativePath; found tells whether one did. Without a hit
    // the result is the last candidate tried (absolute folders) or "".
    static std::string resolve(int type, const std::string& relativePath, bool* found = nullptr,
        const std::string& testSuffix = std::string());
    // The first search folder in which path + testSuffix exists, completed
    // with path; "" when none. http:// and https:// names pass unchanged.
    static std::string findInSearchPath(
        const std::string& path, bool* found = nullptr, const std::string& testSuffix = std::string());

    // Empties both tables (for tests and for reloading a configuration).
    static void clear();
};

// The font folders: those of the system font configuration, the system's
// shared font folder, then the FONT_DIR folders.
std::vector<std::string> getFontDirectories();
// The first two of those: read once per process (parsing the system's font
// configuration takes milliseconds), on any thread; the same list after.
const std::vector<std::string>& systemFontDirectories();
