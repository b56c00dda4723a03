/*
 * Checks which text a terrain exception carries for each reason, how the generic flag replaces it
 * for display, and how the NETWORK/ACTIVE key alters the text of a failed dataset.
 */
#include "terrain/widget/TerrainExceptionReasons.h"

#include "config/INIFile.h"

#include <gtest/gtest.h>

TEST(TerrainExceptionReasons, ReasonsCarryTheirTextsAndTheGenericFlagHidesThem)
{
    // The row for a failed dataset holds only outside network mode, so a value left over from
    // elsewhere has to go first.
    INIFile::instance().erase("NETWORK/ACTIVE");
    const struct {
        int reason;
        const char* text;
    } cases[] = {
        { TerrainExceptionReasons::NoDataset, "No terrain dataset specified!" },
        { TerrainExceptionReasons::DatasetOpenFailed, "Error opening the datasets!" },
        { TerrainExceptionReasons::OverviewMapOpenFailed, "Error opening the overview map: %1" },
        { TerrainExceptionReasons::ConfigurationMissing, "The configuration file '%1' is missing or damaged!" },
        { TerrainExceptionReasons::NoServerConnection, "A connection to the server could not be established." },
        { 10, "Terrain exception." },
        { -1, "Terrain exception." },
    };
    // The %1 marks come back unfilled, and the numbers 10 and -1, which match no reason, get the
    // general text but keep their number.
    for (const auto& c : cases) {
        TerrainException e = TerrainExceptionReasons::exception(c.reason, false);
        EXPECT_STREQ(e.what(), c.text);
        EXPECT_EQ(e.displayText(), c.text);
        EXPECT_EQ(e.reason(), c.reason);
        EXPECT_EQ(TerrainExceptionReasons::exception(c.reason, true).displayText(), "Terrain exception.");
    }
}

TEST(TerrainExceptionReasons, DatasetFailureInNetworkModeIsAConnectionFailure)
{
    INIFile::instance().setString("NETWORK/ACTIVE", "1");
    EXPECT_STREQ(TerrainExceptionReasons::exception(TerrainExceptionReasons::DatasetOpenFailed, false).what(),
        "A connection to the server could not be established.");
    INIFile::instance().setString("NETWORK/ACTIVE", "0");
    // The key is looked up anew: setting it to 0 brings the dataset text back at once.
    EXPECT_EQ(TerrainExceptionReasons::text(TerrainExceptionReasons::DatasetOpenFailed), "Error opening the datasets!");
    INIFile::instance().erase("NETWORK/ACTIVE");
}
