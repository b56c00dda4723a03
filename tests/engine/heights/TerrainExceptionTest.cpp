/*
 * Checks both ways to build a TerrainException: from text alone, which is also its display text,
 * and from reason, text and generic flag, where a fixed sentence is displayed instead.
 */
#include "engine/heights/TerrainException.h"

#include <gtest/gtest.h>

TEST(TerrainException, CarriesItsTextReasonAndGenericFlag)
{
    TerrainException free("requirements not met");
    EXPECT_STREQ(free.what(), "requirements not met");
    EXPECT_EQ(free.displayText(), "requirements not met");
    EXPECT_EQ(free.reason(), -1);
    EXPECT_FALSE(free.generic());

    TerrainException numbered(3, "Error opening the iso fields!", true);
    EXPECT_STREQ(numbered.what(), "Error opening the iso fields!");
    EXPECT_EQ(numbered.displayText(), "Terrain exception.");
    EXPECT_EQ(numbered.reason(), 3);
    EXPECT_TRUE(numbered.generic());
}
