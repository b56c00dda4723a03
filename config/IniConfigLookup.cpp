/*
 * Passes key lookups from the foundation layer straight on to the INI store and holds no state of
 * its own.
 */
#include "config/IniConfigLookup.h"

#include "config/INIFile.h"

bool IniConfigLookup::hasKey(const std::string& key) const
{
    return INIFile::instance().hasKey(key);
}

std::string IniConfigLookup::getString(const std::string& key) const
{
    return INIFile::instance().getString(key);
}

std::vector<std::string> IniConfigLookup::getList(const std::string& key) const
{
    return INIFile::instance().getList(key);
}

void installIniConfigLookup()
{
    // Static because install receives only the address, which has to stay valid after this
    // function returns.
    static const IniConfigLookup lookup;
    ConfigLookup::install(&lookup);
}
