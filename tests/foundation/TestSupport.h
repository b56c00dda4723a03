/*
 * Each helper saves the present state when constructed and puts it back when destroyed, so helpers
 * of one kind nest like scopes and must end in the reverse order of their creation. The state they
 * change belongs to the whole process.
 */
#pragma once
// Helpers of the foundation tests: a configuration made of a plain map, and
// guards that put environment variables and log thresholds back.

#include "foundation/ConfigLookup.h"
#include "foundation/Log.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A configuration of key -> value pairs, installed for the object's life.
class MapConfig : public ConfigLookup {
public:
    explicit MapConfig(std::map<std::string, std::string> values = {})
        : m_values(std::move(values))
    {
        // Read before install() replaces it. Only the pointer is kept, so the previous
        // configuration must outlive this object.
        m_previous = ConfigLookup::installed();
        ConfigLookup::install(this);
    }
    ~MapConfig() override { ConfigLookup::install(m_previous); }

    void set(const std::string& key, const std::string& value) { m_values[key] = value; }
    void erase(const std::string& key) { m_values.erase(key); }

    bool hasKey(const std::string& key) const override { return m_values.count(key) != 0; }
    // A missing key and an empty value both give an empty string; hasKey() tells them apart.
    std::string getString(const std::string& key) const override
    {
        auto it = m_values.find(key);
        return it == m_values.end() ? std::string() : it->second;
    }
    // Collects key_0, key_1 and so on up to the first gap: with _0, _1 and _3 present, two values
    // come back. With no numbered key, the plain key gives a list of one.
    std::vector<std::string> getList(const std::string& key) const override
    {
        std::vector<std::string> list;
        for (int i = 0;; ++i) {
            auto it = m_values.find(key + "_" + std::to_string(i));
            if (it == m_values.end())
                break;
            list.push_back(it->second);
        }
        if (list.empty() && hasKey(key))
            list.push_back(getString(key));
        return list;
    }

private:
    std::map<std::string, std::string> m_values;
    const ConfigLookup* m_previous = nullptr;
};

// Sets (or with nullopt unsets) an environment variable until destroyed.
class EnvGuard {
public:
    EnvGuard(const char* name, std::optional<std::string> value)
        : m_name(name)
    {
        // Copied because a later setenv() may invalidate the pointer. A variable that was not set
        // leaves m_old empty, so the destructor unsets it again and does not set it to "".
        if (const char* old = std::getenv(name))
            m_old = std::string(old);
        apply(value);
    }
    ~EnvGuard() { apply(m_old); }

private:
    void apply(const std::optional<std::string>& value)
    {
        if (value)
            setenv(m_name.c_str(), value->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    std::string m_name;
    std::optional<std::string> m_old;
};

// Error and warning thresholds are saved separately because they may differ, while the constructor
// gives both the same level. The initializers read the old values before the body changes them.
class LogLevelGuard {
public:
    explicit LogLevelGuard(unsigned level)
        : m_error(logging::errorLevel())
        , m_warning(logging::warningLevel())
    {
        logging::setLevels(level);
    }
    ~LogLevelGuard()
    {
        logging::setErrorLevel(m_error);
        logging::setWarningLevel(m_warning);
    }

private:
    unsigned m_error, m_warning;
};

} // namespace testsupport
