#pragma once
// The configuration keys of the tile caches: each declared here once, with
// its one default; CacheBudgets reads them (see CacheBudgets.h for how a bad
// value is treated) and the start-up's memory check lowers the sizes.

#include "config/IniParameter.h"

namespace keys {

// Entries of the instance cache and its bytes, in MiB.
inline const ini_parameters::IniParameter<unsigned long long> instanceCacheNodes("INSTANCE_CACHE_NODES", 16384);
inline const ini_parameters::IniParameter<unsigned long long> instanceCacheSizeMB("INSTANCE_CACHE_SIZE_MB", 256);
// Buffers of the compressed cache and its bytes, in MiB.
inline const ini_parameters::IniParameter<unsigned long long> compressedCacheNodes("COMPRESSED_CACHE_NODES", 16384);
inline const ini_parameters::IniParameter<unsigned long long> compressedCacheSizeMB("COMPRESSED_CACHE_SIZE_MB", 256);

} // namespace keys
