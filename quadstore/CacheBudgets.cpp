/*
 * Turns four configuration keys into cache limits and builds the two caches from them. Values are
 * parsed as strict decimals and bounded before they are narrowed or scaled. Both factories make a
 * new object per call, so users meant to share one budget must share the returned pointer.
 */
#include "quadstore/CacheBudgets.h"

#include "config/INIFile.h"
#include "foundation/Log.h"
#include "quadstore/CacheGroup.h"
#include "quadstore/CacheKeeper.h"
#include "quadstore/CacheKeys.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

// The key's value as an unsigned number no larger than max, or the default.
std::uint64_t readUnsigned(
    const INIFile& ini, const ini_parameters::IniParameter<unsigned long long>& parameter, std::uint64_t max)
{
    const std::string& key = parameter.key();
    const std::uint64_t defaultValue = parameter.defaultValue();
    if (!ini.hasKey(key))
        return defaultValue;
    const std::string text = INIFile::trim(ini.getString(key));
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it, so a stale ERANGE would reject a good
    // number.
    errno = 0;
    const unsigned long long value = std::strtoull(begin, &end, 10);
    // strtoull itself would accept a sign and wrap "-1" to a huge value. Empty text also leaves
    // end on the terminator, so it needs its own test; "12x" stops at the x.
    if (text.empty() || text[0] == '-' || text[0] == '+' || *end != '\0' || errno == ERANGE || value > max) {
        logging::warning(logging::Important)
            << "Cache budgets: " << key << " = \"" << text << "\" is not a valid number; using " << defaultValue;
        return defaultValue;
    }
    return value;
}

constexpr std::uint64_t kMiB = 1048576;

} // namespace

CacheBudgets readCacheBudgets(const INIFile& ini)
{
    const std::uint64_t maxNodes = std::numeric_limits<std::uint32_t>::max();
    // The largest MiB count whose product with kMiB still fits 64 bits, 2^44 - 1.
    const std::uint64_t maxMiB = std::numeric_limits<std::uint64_t>::max() / kMiB;
    CacheBudgets b;
    b.instanceNodes = static_cast<std::uint32_t>(readUnsigned(ini, keys::instanceCacheNodes, maxNodes));
    b.instanceBytes = readUnsigned(ini, keys::instanceCacheSizeMB, maxMiB) * kMiB;
    b.compressedNodes = static_cast<std::uint32_t>(readUnsigned(ini, keys::compressedCacheNodes, maxNodes));
    b.compressedBytes = readUnsigned(ini, keys::compressedCacheSizeMB, maxMiB) * kMiB;
    return b;
}

CacheBudgets readCacheBudgets()
{
    return readCacheBudgets(INIFile::instance());
}

std::shared_ptr<CacheGroup> makeCacheGroup(const CacheBudgets& budgets)
{
    return std::make_shared<CacheGroup>(CacheGroup::LRU, budgets.instanceNodes, budgets.instanceBytes);
}

std::shared_ptr<quadcache::CacheKeeper> makeCacheKeeper(const CacheBudgets& budgets)
{
    return std::make_shared<quadcache::CacheKeeper>(budgets.compressedNodes, budgets.compressedBytes);
}
