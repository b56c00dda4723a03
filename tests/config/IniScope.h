#pragma once
// Sets keys of the process-wide INI store for one test and puts the store's
// earlier contents back afterwards.

#include "config/INIFile.h"

#include <string>

namespace configtest {

class IniScope {
public:
    IniScope()
        : m_saved(INIFile::instance())
    {
        INIFile::instance().clear();
    }
    ~IniScope() { INIFile::instance() = m_saved; }
    IniScope(const IniScope&) = delete;
    IniScope& operator=(const IniScope&) = delete;

    void set(const std::string& key, const std::string& value) { INIFile::instance().setString(key, value); }
    void erase(const std::string& key) { INIFile::instance().erase(key); }

private:
    INIFile m_saved;
};

} // namespace configtest
