#pragma once
// The process-wide budgets of the instance cache and the compressed cache,
// read from the configuration (the keys are declared in CacheKeys.h):
//   INSTANCE_CACHE_NODES      entries of the instance cache   (default 16384)
//   INSTANCE_CACHE_SIZE_MB    its bytes, in MiB               (default 256)
//   COMPRESSED_CACHE_NODES    buffers of the compressed cache (default 16384)
//   COMPRESSED_CACHE_SIZE_MB  its bytes, in MiB               (default 256)
// Every read looks the keys up again. A value that is not a whole number
// (or is negative) gives the default with a warning; sizes are 64-bit, so
// budgets of 4096 MiB and more keep their value.
//
// The dataset layer (GeoReferencedDataset) makes the process's one group
// and one keeper from these and passes them to every QuadtreeCache::init;
// the tile-cache benchmark makes its caches the same way.

#include <cstdint>
#include <memory>

class CacheGroup;
class INIFile;

namespace quadcache {
class CacheKeeper;
}

struct CacheBudgets {
    std::uint32_t instanceNodes;
    std::uint64_t instanceBytes;
    std::uint32_t compressedNodes;
    std::uint64_t compressedBytes;
};

// From the given store, or the process-wide one.
CacheBudgets readCacheBudgets(const INIFile& ini);
CacheBudgets readCacheBudgets();

// An LRU instance cache and a compressed cache with these budgets.
std::shared_ptr<CacheGroup> makeCacheGroup(const CacheBudgets& budgets);
std::shared_ptr<quadcache::CacheKeeper> makeCacheKeeper(const CacheBudgets& budgets);
