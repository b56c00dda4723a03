// The cache budgets read from the configuration.

#include "quadstore/CacheBudgets.h"

#include "config/INIFile.h"
#include "quadstore/CacheGroup.h"
#include "quadstore/CacheKeeper.h"

#include <gtest/gtest.h>

// Reads the budgets from an empty configuration and then from one with usable and unusable values,
// and checks that the group and the keeper made from the second result carry its budgets.
TEST(CacheBudgets, DefaultsValuesAndBadValues)
{
    INIFile ini;
    CacheBudgets b = readCacheBudgets(ini);
    EXPECT_EQ(b.instanceNodes, 16384u);
    EXPECT_EQ(b.instanceBytes, 256ull * 1048576);
    EXPECT_EQ(b.compressedNodes, 16384u);
    EXPECT_EQ(b.compressedBytes, 256ull * 1048576);

    ini.setString("INSTANCE_CACHE_NODES", "1000");
    ini.setString("INSTANCE_CACHE_SIZE_MB", "6144"); // beyond 32 bits in bytes
    // A negative count and a number with trailing letters are both rejected whole, and each falls
    // back to its own default: 16384 nodes and 256 MB.
    ini.setString("COMPRESSED_CACHE_NODES", "-5");
    ini.setString("COMPRESSED_CACHE_SIZE_MB", "12abc");
    b = readCacheBudgets(ini);
    EXPECT_EQ(b.instanceNodes, 1000u);
    EXPECT_EQ(b.instanceBytes, 6144ull * 1048576);
    EXPECT_EQ(b.compressedNodes, 16384u);
    EXPECT_EQ(b.compressedBytes, 256ull * 1048576);

    EXPECT_EQ(makeCacheGroup(b)->byteBudget(), 6144ull * 1048576);
    EXPECT_EQ(makeCacheKeeper(b)->entryBudget(), 16384u);
}
