#pragma once
// The start-up's keys that more than one of its parts reads, each declared
// once.

#include "config/IniParameter.h"

#include <string>

namespace keys {

// The name of the single-instance lock.
inline const ini_parameters::IniParameter<std::string> appMutex("APPMUTEX", "VoskletVis");
// The scene file the program was started with, kept for the next start.
inline const ini_parameters::IniParameter<std::string> currentConfigFile("CURRENT_CONFIG_FILE", "");
// The main window's title (language-specific variant: LSIniParameter over it).
inline const ini_parameters::IniParameter<std::string> windowTitle("WINDOW_TITLE", "TerrainRendering Engine");

// Seconds a loading job of the start-up may take (a dataset on a drive that
// stops answering); then the start ends with a dialog that says which.
inline const ini_parameters::IniParameter<double> startupJobTimeLimit("STARTUP_JOB_TIME_LIMIT", 300.0);

// Whether the program's folder becomes the base folder (BASE_DIR) at start.
inline const ini_parameters::IniParameter<bool> binDirIsWorkingDir("BIN_DIR_IS_WORKING_DIR", true);
// Asks the GL context for multisampling.
inline const ini_parameters::IniParameter<bool> antialiasing("ANTIALIASING", false);
// The update check: the product's ids and the versions of the program they
// stand for (two lists by index); without ids there is no update check.
inline const ini_parameters::IniParameter<std::string> productId("ID");
inline const ini_parameters::IniParameter<std::string> productVersion("VERSION");

} // namespace keys
