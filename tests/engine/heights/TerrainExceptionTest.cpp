#include "engine/heights/TerrainException.h"

#include "config/INIFile.h"

#include <gtest/gtest.h>

TEST(TerrainException, ReasonsCarryTheirTextsAndTheGenericFlagHidesThem)
{
    INIFile::instance().erase("NETWORK/ACTIVE");
    const struct {
        int reason;
        const char* text;
    } cases[] = {
        { TerrainException::NoDataset, "No terrain dataset specified!" },
        { TerrainException::DatasetOpenFailed, "Error opening the datasets!" },
        { TerrainException::OverviewMapOpenFailed, "Error opening the overview map: %1" },
        { TerrainException::ConfigurationMissing, "The configuration file '%1' is missing or damaged!" },
        { TerrainException::NoServerConnection, "A connection to the server could not be established." },
    };
    for (const auto& c : cases) {
        TerrainException e(c.reason, false);
        EXPECT_STREQ(e.what(), c.text);
        EXPECT_EQ(e.displayText(), c.text);
        EXPECT_EQ(e.reason(), c.reason);
        EXPECT_EQ(TerrainException(c.reason, true).displayText(), "Terrain exception.");
    }
    TerrainException free("requirements not met");
    EXPECT_EQ(free.displayText(), "requirements not met");
    EXPECT_EQ(free.reason(), -1);
}

TEST(TerrainException, DatasetFailureInNetworkModeIsAConnectionFailure)
{
    INIFile::instance().setString("NETWORK/ACTIVE", "1");
    EXPECT_STREQ(TerrainException(TerrainException::DatasetOpenFailed, false).what(),
        "A connection to the server could not be established.");
    INIFile::instance().setString("NETWORK/ACTIVE", "0");
    EXPECT_STREQ(TerrainException(TerrainException::DatasetOpenFailed, false).what(), "Error opening the datasets!");
    INIFile::instance().erase("NETWORK/ACTIVE");
}
