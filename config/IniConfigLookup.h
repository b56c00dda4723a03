#pragma once
// The foundation layer's view of the configuration (ConfigLookup), answered
// by the process-wide INI store. Installed by setupApplicationIni; until then
// the foundation functions see their defaults.

#include "foundation/ConfigLookup.h"

class IniConfigLookup : public ConfigLookup {
public:
    bool hasKey(const std::string& key) const override;
    std::string getString(const std::string& key) const override;
    std::vector<std::string> getList(const std::string& key) const override;
};

// Installs one IniConfigLookup over INIFile::instance() (whichever store is
// installed at the time of each read).
void installIniConfigLookup();
