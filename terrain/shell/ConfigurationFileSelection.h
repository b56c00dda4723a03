#pragma once
// Loading the scene configuration into the process-wide INI store, with the
// fallbacks when the file asked for cannot be read:
//
//   1. the path, enciphered          2. the path, plain
//   3. the fallback name, enciphered 4. stem + enciphered suffix, enciphered
//   5. stem + plain suffix, plain
//   6. the "*" + enciphered suffix and "*" + plain suffix entries of the
//      working directory: several are offered in a choice dialog, one is
//      taken as it is, none leaves the name of attempt 5.
//
// The first load that succeeds sets CURRENT_CONFIG_FILE to the name it was
// given. When nothing loads, or the user cancels the choice, all top-level
// windows are closed and the process ends with exit code 1 (after a message
// box naming the file when it was not a cancel).
//
// GUI thread only, during start-up.

#include <string>
#include <vector>

class INIFile;
class QInputDialog;

// Returns only with a configuration loaded into INIFile::instance().
INIFile& selectConfigurationFile(const std::string& path, const std::string& fallbackName, const std::string& stem,
    const std::string& encipheredSuffix, const std::string& plainSuffix, const std::string& messageTitle);

// The names in the folder that end in the enciphered suffix, followed by
// those that end in the plain suffix (folders included, suffixes compared
// without regard to case), sorted by their bytes.
std::vector<std::string> configurationCandidates(
    const std::string& folder, const std::string& encipheredSuffix, const std::string& plainSuffix);

// The choice dialog over the candidates (at least one), the first chosen.
// The caller owns it and reads textValue() after an accepted run.
QInputDialog* makeConfigurationChoiceDialog(const std::vector<std::string>& candidates);
