#pragma once
// Loading the application INI "app" into a store, as the application does at
// start-up and again after it tore its engine down to open another
// configuration.

#include <string>

class INIFile;

// Loads "app.cfg" (enciphered, default header) from baseDir, else "app.ini"
// (plain). True when a file was loaded. An "app.cfg" written before the
// ciphers were installed (compressed only) is accepted at every load, so the
// reload after the ciphers were installed reads the same file as start-up.
bool loadApplicationIni(INIFile& store, const std::string& baseDir);

// The one-time set-up of the configuration: installs an INIFileWin32 as the
// process-wide store, loads the application INI into it, sets the variables
// BASE_DIR, APP_DATA_PATH and TEMP_APP_DATA_PATH and then installs the INI
// ciphers. Returns what loadApplicationIni returned.
bool setupApplicationIni(const std::string& baseDir, const std::string& appDataPath,
    const std::string& tempAppDataPath);
