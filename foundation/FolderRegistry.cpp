/*
 * Finds data files by trying a name in an ordered folder list per file type, and gathers the font
 * folders. The configuration fills two shared tables: candidate folders by type, and search
 * folders by name. resolve() walks the first table and tests absolute candidates directly, while
 * relative ones go through findInSearchPath(), which walks the second. Setup therefore has to run
 * before lookups, since a type without an entry is logged as an error. The font list is separate:
 * the system part is computed once and the configured folders are appended on each request.
 */
#include "foundation/FolderRegistry.h"

#include "foundation/ConfigLookup.h"
#include "foundation/Environment.h"
#include "foundation/Log.h"

#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <fontconfig/fontconfig.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct Tables {
    std::map<int, std::vector<std::string>> folders;
    std::map<std::string, std::string> searchFolders;
};

Tables& tables()
{
    // Built on first use, so the tables exist whichever function of the registry is called first.
    static Tables t;
    return t;
}

struct FolderKey {
    int type;
    const char* key;
    const char* defaultValue;
};

// In the order in which the configuration is read.
const FolderKey kFolderKeys[] = {
    { FolderRegistry::OverviewMap, "OVERVIEW_MAP_DIR", "terrain" },
    { FolderRegistry::Terrain, "TERRAIN_DIR", "terrain" },
    { FolderRegistry::Images, "IMAGE_DIR", "images" },
    { FolderRegistry::Meshes, "MESH_DIR", "mesh" },
    { FolderRegistry::CadMeshes, "CADMESH_DIR", "." },
    { FolderRegistry::Html, "HTML_DIR", "html_img/html" },
    { FolderRegistry::Shapes, "SHAPE_DIR", "shapes" },
    { FolderRegistry::Fonts, "FONT_DIR", "fonts" },
};

bool startsWith(const std::string& text, const char* prefix)
{
    // Searching backwards from position 0 can match only at the start, so the rest of the text is
    // never scanned.
    return text.rfind(prefix, 0) == 0;
}

// Where the registry names the installed datasets (keys of the
// configuration with their defaults; the configuration layer above reads
// them through this module).
struct TextKey {
    const char* key;
    const char* defaultValue;
};
const TextKey kProductLocation { "REGISTRY_PRODUCT_LOCATION", "Software\\Velmarok\\Gipfor3D\\Datasets" };
const TextKey kUninstallLocation { "REGISTRY_PRODUCT_UNINSTALL_LOCATION",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" };
const TextKey kProductLocationKey { "REGISTRY_PRODUCT_LOCATION_KEY", "InstallLocation" };

// The system's shared font folder, always listed.
const char* const kSystemFontFolder = "/usr/share/fonts";

} // namespace

void FolderRegistry::addFolder(int type, const std::string& directory)
{
    tables().folders[type].push_back(directory);
}

std::vector<std::string> FolderRegistry::folders(int type)
{
    const auto& all = tables().folders;
    // Uses find() because operator[] would insert an empty list, and resolve() would then no
    // longer report the type as unknown.
    auto it = all.find(type);
    return it == all.end() ? std::vector<std::string>() : it->second;
}

void FolderRegistry::setSearchFolder(const std::string& name, const std::string& directory)
{
    tables().searchFolders[name] = absolutePath(directory);
}

std::map<std::string, std::string> FolderRegistry::searchFolders()
{
    return tables().searchFolders;
}

void FolderRegistry::registerFromIni(int type, const std::string& key, const std::string& defaultValue)
{
    // Dropping the old list first keeps a repeated setup from adding the same folders twice. If
    // nothing is added below, the type has no entry at all.
    tables().folders.erase(type);
    for (const std::string& folder : ConfigLookup::list(key))
        addFolder(type, folder);
    // The plain key (or the default) is always tried last.
    std::string plain = ConfigLookup::stringOr(key, defaultValue);
    if (!plain.empty())
        addFolder(type, plain);
}

void FolderRegistry::setupFromIni()
{
    for (const FolderKey& entry : kFolderKeys)
        registerFromIni(entry.type, entry.key, entry.defaultValue);

    const std::string location = ConfigLookup::stringOr(kProductLocation.key, kProductLocation.defaultValue);
    const std::string uninstall = ConfigLookup::stringOr(kUninstallLocation.key, kUninstallLocation.defaultValue);
    const std::string locationKey = ConfigLookup::stringOr(kProductLocationKey.key, kProductLocationKey.defaultValue);
    // The first half of each pair names the search folder. The second is appended directly to the
    // uninstall location, which is why that default ends in a backslash.
    for (const auto& dataset : enumerateRegistryValues(location)) {
        std::string installed = readRegistryString(uninstall + dataset.second, locationKey);
        // An unreadable location stays empty; lookups skip it.
        if (installed.empty())
            tables().searchFolders[dataset.first] = std::string();
        else
            setSearchFolder(dataset.first, installed);
    }
}

std::string FolderRegistry::resolve(
    int type, const std::string& relativePath, bool* found, const std::string& testSuffix)
{
    // Kept locally because found may be null, while the loop needs the flag to know when to stop.
    bool hit = false;
    if (found)
        *found = false;
    const auto& all = tables().folders;
    auto it = all.find(type);
    if (it == all.end()) {
        logging::error() << "Unknown folder type: " << type;
        return std::string();
    }
    std::string result;
    for (const std::string& folder : it->second) {
        std::string candidate = joinPath(folder, relativePath);
        if (!candidate.empty() && candidate.front() == '/') {
            // The suffix takes part in the test only. With "a.img" and the suffix ".gz", the file
            // "a.img.gz" must exist, but the result ends in "a.img".
            if (fs::exists(fs::path(joinPath(folder, relativePath + testSuffix))))
                hit = true;
            // Assigned even without a hit, so a failed lookup can still return the last path
            // tried. A relative folder later in the list replaces it.
            result = candidate;
        } else {
            result = findInSearchPath(candidate, &hit, testSuffix);
        }
        if (hit)
            break;
    }
    if (found)
        *found = hit;
    return result;
}

std::string FolderRegistry::findInSearchPath(const std::string& path, bool* found, const std::string& testSuffix)
{
    // Returns without touching found, so the caller has to initialise its flag, as resolve() does
    // with hit.
    if (startsWith(path, "http://") || startsWith(path, "https://"))
        return path;
    // The map is ordered by name, so when several folders contain the file the lowest name wins,
    // not the one entered first.
    for (const auto& entry : tables().searchFolders) {
        const std::string& directory = entry.second;
        if (directory.empty())
            continue;
        if (fs::exists(fs::path(completePath(path + testSuffix, directory)))) {
            if (found)
                *found = true;
            return completePath(path, directory);
        }
    }
    if (found)
        *found = false;
    return std::string();
}

void FolderRegistry::clear()
{
    tables().folders.clear();
    tables().searchFolders.clear();
}

const std::vector<std::string>& systemFontDirectories()
{
    // Initialisation of a local static runs once even with several threads calling; the others
    // wait until the list is complete.
    static const std::vector<std::string> directories = [] {
        std::vector<std::string> found;
        if (FcConfig* config = FcInitLoadConfig()) {
            if (FcStrList* list = FcConfigGetConfigDirs(config)) {
                while (FcChar8* dir = FcStrListNext(list)) {
                    std::error_code ec;
                    // Copied into a string of its own, so the entry stays valid after the list and
                    // the configuration are released below.
                    std::string path(reinterpret_cast<const char*>(dir));
                    // With the error code overload, a folder that cannot be examined counts as not
                    // a directory and is skipped instead of throwing.
                    if (fs::is_directory(fs::path(path), ec))
                        found.push_back(path);
                }
                FcStrListDone(list);
            }
            FcConfigDestroy(config);
        }
        // Also reached when fontconfig loaded but none of its folders exists, not only when
        // loading failed.
        if (found.empty()) {
            logging::warning(logging::Normal) << "Getting font dir via fontconfig failed.";
            for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::FontsLocation))
                found.push_back(dir.toUtf8().toStdString());
        }
        found.push_back(kSystemFontFolder);
        return found;
    }();
    return directories;
}

std::vector<std::string> getFontDirectories()
{
    // Works on a copy, so the configured folders never end up in the cached system list.
    std::vector<std::string> directories = systemFontDirectories();
    for (const std::string& folder : FolderRegistry::folders(FolderRegistry::Fonts))
        directories.push_back(folder);
    return directories;
}
