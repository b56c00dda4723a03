/*
 * Holds one process-wide pointer to the configuration reader. The static readers fetch it on each
 * call and answer with false, the default or an empty list while it is null.
 */
#include "foundation/ConfigLookup.h"

#include <atomic>

namespace {
std::atomic<const ConfigLookup*> g_lookup { nullptr };
} // namespace

ConfigLookup::~ConfigLookup() = default;

void ConfigLookup::install(const ConfigLookup* lookup)
{
    // Pairs with the acquire load in installed(): a thread that sees the pointer also sees the
    // object's earlier construction.
    g_lookup.store(lookup, std::memory_order_release);
}

const ConfigLookup* ConfigLookup::installed()
{
    return g_lookup.load(std::memory_order_acquire);
}

bool ConfigLookup::has(const std::string& key)
{
    const ConfigLookup* lookup = installed();
    return lookup && lookup->hasKey(key);
}

std::string ConfigLookup::stringOr(const std::string& key, const std::string& defaultValue)
{
    const ConfigLookup* lookup = installed();
    if (lookup && lookup->hasKey(key))
        return lookup->getString(key);
    return defaultValue;
}

std::vector<std::string> ConfigLookup::list(const std::string& key)
{
    const ConfigLookup* lookup = installed();
    if (!lookup)
        return {};
    return lookup->getList(key);
}
