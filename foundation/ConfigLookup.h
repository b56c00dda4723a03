#pragma once
// Read access to the configuration for the foundation layer.
//
// The INI store lives in the configuration module, above this one. The few
// foundation functions that depend on settings (folders, the per-user data
// directory, the folder registry) read them through this small interface,
// which the configuration module implements over the process-wide INI store
// and installs at start-up. Until something is installed every key is
// missing, so every reader falls back to its declared default.

#include <string>
#include <vector>

class ConfigLookup {
public:
    virtual ~ConfigLookup();

    // Whether the key (section, "/" and key, or a plain key) is present.
    virtual bool hasKey(const std::string& key) const = 0;
    // The key's value with its variable references expanded ("" when absent).
    virtual std::string getString(const std::string& key) const = 0;
    // The list of the key: KEY_0, KEY_1, ... up to the first missing index,
    // else KEY alone, else nothing.
    virtual std::vector<std::string> getList(const std::string& key) const = 0;

    // Installs the process-wide lookup (not owned; null removes it).
    static void install(const ConfigLookup* lookup);
    static const ConfigLookup* installed();

    // Reads through the installed lookup.
    static bool has(const std::string& key);
    // The key's value when present, else the default.
    static std::string stringOr(const std::string& key, const std::string& defaultValue);
    static std::vector<std::string> list(const std::string& key);
};
