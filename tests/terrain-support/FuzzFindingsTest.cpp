// Inputs that the fuzz targets (fuzz/) found to crash, hang or exhaust a
// reader, kept as they were found in data/fuzz/<target>/. Each must now be
// refused, or read, quickly and cleanly; the sanitizer build runs them too.

#include "terrain-support/MultiIndexedIO.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string finding(const std::string& target, const std::string& name)
{
    return std::string(VELMAROK_TEST_DATA_DIR) + "/fuzz/" + target + "/" + name;
}

} // namespace

// Channel 0's record claims billions of levels. Opening channel 1 of a dense
// store adds up the size of channel 0's tables first, which walked every one
// of those levels; the size is now out of reach at once and the open fails.
TEST(FuzzFindings, IndexedStoreWithAbsurdLevelCountsOfAnotherChannel)
{
    MultiIndexedIO store(false);
    EXPECT_FALSE(store.open(finding("indexed_store", "other-channel-levels-overflow.dat"), 1, true));
    EXPECT_FALSE(store.isOpen());
}
