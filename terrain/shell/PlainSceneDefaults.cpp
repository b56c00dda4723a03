/*
 * Finds the image folder beside the program, registers it, and writes settings into the scene's
 * store where the scene leaves them out. The store receives bare file names or switches, not
 * folder paths, so fillDefaults does not replace addProgramImages.
 */
#include "terrain/shell/PlainSceneDefaults.h"

#include "config/INIFile.h"
#include "engine/gl/EngineKeys.h"
#include "foundation/FolderRegistry.h"
#include "foundation/Log.h"
#include "overlaylib/OverlayKeys.h"
#include "terrain/widget/WidgetKeys.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace plainscene {

// The position becomes the key's suffix in fillDefaults: sky_north.png, at 2, is stored under the
// suffix _2.
const char* const kSkyFaces[6]
    = { "sky_below.png", "sky_above.png", "sky_north.png", "sky_south.png", "sky_west.png", "sky_east.png" };

namespace {

bool isFile(const std::string& path)
{
    // With the error code, a path that cannot be examined counts as no file instead of throwing.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

} // namespace

std::string programImageFolder(const std::string& programPath)
{
    std::error_code ec;
    // A relative path is resolved against the working directory: "./velmarok" started in /opt
    // gives /opt/images. Symbolic links are not followed.
    fs::path folder = fs::absolute(fs::path(programPath).parent_path() / "images", ec);
    return ec ? std::string() : folder.lexically_normal().string();
}

void addProgramImages(const std::string& programPath)
{
    const std::string folder = programImageFolder(programPath);
    std::error_code ec;
    if (!folder.empty() && fs::is_directory(folder, ec))
        FolderRegistry::addFolder(FolderRegistry::Images, folder);
}

void fillDefaults(INIFile& store, const std::string& imageFolder)
{
    if (imageFolder.empty())
        return;
    // A single sky image and an indexed one both count as the scene's own sky.
    if (!store.hasKey(keys::skyboxImage) && !store.hasIndexedKey(keys::skyboxImage)) {
        bool all = true;
        for (const char* face : kSkyFaces)
            all = all && isFile(imageFolder + "/" + face);
        // All six faces or none: with one missing, the store stays untouched, so no partial sky is
        // set.
        if (all) {
            for (int i = 0; i < 6; ++i)
                store.setString(keys::skyboxImage.key() + "_" + std::to_string(i), kSkyFaces[i]);
            logging::message() << "the scene names no sky (SKYBOX_IMAGE): the program's own is shown";
        }
    }
    // Naming a logo image without SHOW_LOGO also blocks the default.
    if (!store.hasKey(keys::showLogo) && !store.hasKey(keys::logoImage) && isFile(imageFolder + "/logo.png")) {
        store.setString(keys::showLogo.key(), "1");
        logging::message() << "the scene says nothing of a logo (SHOW_LOGO): the program's own is shown";
    }
}

void withoutOverviewMap(INIFile& store, bool mapOpened)
{
    if (mapOpened)
        return;
    if (store.getBoolOr(keys::showMap))
        logging::message() << "the scene has no overview map (OVERVIEW_MAP_NAME): none is shown";
    // Written even when the map was not asked for; only the message depends on that.
    store.setString(keys::showMap.key(), "0");
}

} // namespace plainscene
