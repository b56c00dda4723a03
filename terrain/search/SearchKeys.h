#pragma once
// The search layer's keys, each declared once.

#include "config/IniParameter.h"

#include <string>

namespace keys {

// A feed download's time limit (milliseconds, 1 to 3600000) and size limit
// (bytes, 1 to 1 GiB).
inline const ini_parameters::IniParameter<int> searchDownloadTimeoutMs("SEARCH/DOWNLOAD_TIMEOUT_MS", 30000);
inline const ini_parameters::IniParameter<int> searchDownloadMaxBytes("SEARCH/DOWNLOAD_MAX_BYTES", 32 << 20);

// The feed reader: whether the top group is named by LEVEL0_GROUP_NAME
// rather than by the feed, and whether progress goes to the log file only.
inline const ini_parameters::IniParameter<bool> setLevel0GroupManually("SET_LEVEL0_GROUP_MANUALLY", false);
inline const ini_parameters::IniParameter<std::string> level0GroupName("LEVEL0_GROUP_NAME", "");
inline const ini_parameters::IniParameter<bool> writeLogToFile("WRITE_LOG_TO_FILE", false);

// The shape models: the height scale, and the group translation and icon
// mapping files with the switches that apply them.
inline const ini_parameters::IniParameter<float> heightScaleFactor("HEIGHT_SCALEFACTOR", 10.0f);
inline const ini_parameters::IniParameter<bool> applyGroupTranslations("APPLY_GROUP_TRANSLATIONS", false);
inline const ini_parameters::IniParameter<bool> applyGroupIconMapping("APPLY_GROUP_ICON_MAPPING", false);
inline const ini_parameters::IniParameter<std::string> groupTranslationFile(
    "GROUP_TRANSLATION_FILE", "../data/group_translation.txt");
inline const ini_parameters::IniParameter<std::string> groupIconMappingFile(
    "GROUP_ICON_MAPPING_FILE", "../data/icon_mapping.txt");

} // namespace keys
