/*
 * Installs the global settings store, fills it from a file under the base directory and adds the
 * path settings.
 */
#include "config/ApplicationIni.h"

#include "config/IniConfigLookup.h"

#include "config/INIFile.h"
#include "config/INIFileWin32.h"
#include "config/IniCipherTable.h"

#include <filesystem>
#include <system_error>

namespace {

// An empty directory gives the bare name, which is then resolved against the working directory.
std::string pathIn(const std::string& dir, const char* name)
{
    return dir.empty() ? std::string(name) : (std::filesystem::path(dir) / name).string();
}

} // namespace

bool loadApplicationIni(INIFile& store, const std::string& baseDir)
{
    std::string cfg = pathIn(baseDir, "app.cfg");
    std::error_code ec;
    // The error_code form reports failure as false instead of throwing, so the plain app.ini is
    // tried next.
    if (std::filesystem::is_regular_file(cfg, ec)) {
        if (store.loadEncrypted(cfg, std::string(), INIFile::CipherForm::Either))
            return true;
    }
    return store.load(pathIn(baseDir, "app.ini"), false, std::string());
}

bool setupApplicationIni(const std::string& baseDir, const std::string& appDataPath,
    const std::string& tempAppDataPath)
{
    INIFile::setInstance(std::make_unique<INIFileWin32>());
    installIniConfigLookup();
    INIFile& store = INIFile::instance();
    bool loaded = loadApplicationIni(store, baseDir);
    // Set after loading, and even when loading failed, so the store is usable when false is
    // returned.
    store.setString("BASE_DIR", baseDir);
    store.setString("APP_DATA_PATH", appDataPath);
    store.setString("TEMP_APP_DATA_PATH", tempAppDataPath);
    installIniCiphers();
    return loaded;
}
