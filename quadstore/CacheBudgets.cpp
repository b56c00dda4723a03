#include "quadstore/CacheBudgets.h"

#include "config/INIFile.h"
#include "foundation/Log.h"
#include "quadstore/CacheGroup.h"
#include "quadstore/CacheKeeper.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

// The key's value as an unsigned number no larger than max, or the default.
std::uint64_t readUnsigned(const INIFile& ini, const char* key, std::uint64_t defaultValue, std::uint64_t max)
{
    if (!ini.hasKey(key))
        return defaultValue;
    const std::string text = INIFile::trim(ini.getString(key));
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(begin, &end, 10);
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
    const std::uint64_t maxMiB = std::numeric_limits<std::uint64_t>::max() / kMiB;
    CacheBudgets b;
    b.instanceNodes = static_cast<std::uint32_t>(readUnsigned(ini, "INSTANCE_CACHE_NODES", 16384, maxNodes));
    b.instanceBytes = readUnsigned(ini, "INSTANCE_CACHE_SIZE_MB", 256, maxMiB) * kMiB;
    b.compressedNodes = static_cast<std::uint32_t>(readUnsigned(ini, "COMPRESSED_CACHE_NODES", 16384, maxNodes));
    b.compressedBytes = readUnsigned(ini, "COMPRESSED_CACHE_SIZE_MB", 256, maxMiB) * kMiB;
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
