/*
 * Checks how the start-up record is filled from INI text: defaults for absent keys, conversion of
 * numbers and switches, code tables for named modes, and the handling of values that do not fit.
 * Almost every test turns a string into its own INIFile, constructs a StartConfiguration from it
 * and compares fields, so these tests do not influence each other. The last test uses the
 * process-wide store and the shared record instead, and has to cope with that record having been
 * filled earlier.
 */
#include "config/StartConfiguration.h"

#include "ConfigTestSupport.h"
#include "IniScope.h"
#include "config/INIFile.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

// Searched for as a part of the log output, so the wording must match the logged message exactly
// while any prefix may surround it.
const char* const kModeWarning
    = "Given ini-Entry to specify the start navigation mode is not supported. 3D Mode is taken.";

// Parses the text through a stream, so no file on disk is involved. Each call returns a separate
// store, independent of INIFile::instance().
INIFile storeOf(const std::string& text)
{
    INIFile store;
    std::istringstream in(text);
    store.loadFromStream(in);
    return store;
}

TEST(StartConfiguration, EmptyStoreGivesEveryDefault)
{
    configtest::CapturedLog log;
    const StartConfiguration config(storeOf(""));
    EXPECT_TRUE(config.explorerPanelShown);
    EXPECT_TRUE(config.compassShown);
    EXPECT_FALSE(config.fullScreen);
    EXPECT_FALSE(config.stereoOn);
    EXPECT_TRUE(config.osdShown);
    EXPECT_TRUE(config.explorerPart1Shown);
    EXPECT_TRUE(config.explorerPart2Shown);
    EXPECT_TRUE(config.tabWidgetShown);
    EXPECT_FALSE(config.advertisementDialog);
    EXPECT_TRUE(config.poiMarkerShown);
    EXPECT_FALSE(config.toolbarShown);
    EXPECT_EQ(config.startNavigationMode, 0);
    EXPECT_FALSE(config.userSettingsAdjustable);
    EXPECT_TRUE(config.saveCameraPosition);
    EXPECT_EQ(config.pixelError, 2.0);
    EXPECT_TRUE(config.stereoAvailable);
    EXPECT_TRUE(config.progressiveRendering);
    // The order is low, mid, high, as the three separate keys in the next test show.
    EXPECT_EQ(config.eyeSeparationPresets, (std::vector<int> { 20, 25, 42 }));
    EXPECT_EQ(config.focalLengthPresets, (std::vector<int> { 300, 580, 900 }));
    EXPECT_EQ(config.eyeSeparation, 100.0);
    EXPECT_EQ(config.focalLength, 1000.0);
    EXPECT_TRUE(config.gpxExportAvailable);
    EXPECT_EQ(config.gpxExportMaxVertices, 450);
    EXPECT_EQ(config.followPathSliderRange, (std::vector<int> { 200, 5000 }));
    EXPECT_EQ(config.followPathViewDistance, 500);
    EXPECT_EQ(config.userNavigationSpeedRange, (std::vector<double> { 0.25, 2.0 }));
    EXPECT_EQ(config.osdFormat, 1);
    EXPECT_EQ(config.osdHeightDatum, 3);
    EXPECT_EQ(config.osdInfoType, 2);
    // Missing keys are normal and must not produce error lines.
    EXPECT_EQ(log.err(), "");
}

TEST(StartConfiguration, ValuesFromTheStore)
{
    // Each value differs from its default, so a key that is not read shows up as a failure. Keys
    // before the first bracketed line belong to no section; those after it belong to the section
    // named there. The key names must be spelled exactly as the record looks them up,
    // ADVERTISMENT_DIALOG included.
    const StartConfiguration config(
        storeOf("SHOW_COMPASS = 0\nSHOW_OSD = 0\nADVERTISMENT_DIALOG = 1\n"
                "SHOW_POIMARKER = 0\nSHOW_TOOLBAR = 1\nADJUSTABLE_USER_SETTINGS = 1\n"
                "SAVE_CAMERA_POS_SETTING = 0\nPIXEL_ERROR = 3.5\nPROGRESSIVE_RENDERING = 0\n"
                "EYE_SEPARATION_LOW = 1\nEYE_SEPARATION_MID = 2\nEYE_SEPARATION_HI = 3\n"
                "FOCAL_LENGTH_LOW = 4\nFOCAL_LENGTH_MID = 5\nFOCAL_LENGTH_HI = 6\n"
                "EYE_SEPARATION = 0.1\nFOCAL_LENGTH = 750\nGPX_EXPORT_MAX_VERTICES = 99\n"
                "USER_NAVIGATION_MIN_SPEED = 0.5\nUSER_NAVIGATION_MAX_SPEED = 4\n"
                "[AVAILABILITY]\nSTEREO_MODE = 0\nEXPORT_TO_GPX_FUNCTION = 0\n"
                "[FOLLOW_PATH]\nMIN_SLIDER_DISTANCE = -0.5\nMAX_SLIDER_DISTANCE = 7000.9\n"
                "VIEW_DISTANCE = 499.9\n"));
    EXPECT_FALSE(config.compassShown);
    EXPECT_FALSE(config.osdShown);
    EXPECT_TRUE(config.advertisementDialog);
    EXPECT_FALSE(config.poiMarkerShown);
    EXPECT_TRUE(config.toolbarShown);
    EXPECT_TRUE(config.userSettingsAdjustable);
    EXPECT_FALSE(config.saveCameraPosition);
    EXPECT_EQ(config.pixelError, 3.5);
    EXPECT_FALSE(config.stereoAvailable);
    EXPECT_FALSE(config.progressiveRendering);
    EXPECT_EQ(config.eyeSeparationPresets, (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ(config.focalLengthPresets, (std::vector<int> { 4, 5, 6 }));
    // The value passes through a float, and 0.1f widened to double is slightly more than 0.1.
    // Comparing with the plain double literal would fail.
    EXPECT_EQ(config.eyeSeparation, static_cast<double>(0.1f)); // a float widened exactly
    EXPECT_EQ(config.focalLength, 750.0);
    EXPECT_FALSE(config.gpxExportAvailable);
    EXPECT_EQ(config.gpxExportMaxVertices, 99);
    // -0.5 tells truncation from rounding down, which would give -1, and 7000.9 tells it from
    // rounding to nearest, which would give 7001.
    EXPECT_EQ(config.followPathSliderRange, (std::vector<int> { 0, 7000 })); // truncated toward zero
    // Rounding 499.9 would give 500, which is also the default, so 499 proves both the truncation
    // and that the key was read.
    EXPECT_EQ(config.followPathViewDistance, 499);
    EXPECT_EQ(config.userNavigationSpeedRange, (std::vector<double> { 0.5, 4.0 }));
}

TEST(StartConfiguration, NavigationModes)
{
    struct Case {
        const char* text;
        int code;
        bool warned;
    };
    // The names are case-sensitive, and anything unsupported falls back to code 0. NM_POI has that
    // code too, so only the warning tells a real choice from the fallback. An empty value counts
    // as unsupported.
    for (const Case& c : { Case { "NM_POI", 0, false }, Case { "NM_PANNING", 1, false },
             Case { "NM_FREEFLIGHT", 3, false }, Case { "NM_SKYLINE", 4, false }, Case { "nm_poi", 0, true },
             Case { "NM_BENCHMARK", 0, true }, Case { "", 0, true } }) {
        // The warning appears at log level 50 and is absent at 49, which the check after the loop
        // confirms. The two numbers pin the level of the message.
        configtest::CapturedLog log(50);
        const StartConfiguration config(storeOf(std::string("START_NAVIGATIONMODE = ") + c.text + "\n"));
        EXPECT_EQ(config.startNavigationMode, c.code) << c.text;
        EXPECT_EQ(log.err().find(kModeWarning) != std::string::npos, c.warned) << c.text << ": " << log.err();
    }
    configtest::CapturedLog quiet(49);
    const StartConfiguration config(storeOf("START_NAVIGATIONMODE = NM_WHATEVER\n"));
    EXPECT_EQ(config.startNavigationMode, 0);
    EXPECT_EQ(quiet.err(), "");
}

TEST(StartConfiguration, OsdCodeTables)
{
    struct Case {
        const char* key;
        const char* text;
        // A pointer to member lets one table cover three different int fields.
        int StartConfiguration::*member;
        int code;
    };
    // Unknown text does not keep the default here. Format and height datum become 0, although
    // their defaults are 1 and 3, and the info type becomes -1 because 0 already means VIEWER.
    // Only the info type ignores case: "viewer" is accepted while "latlon" gives 0.
    const Case cases[] = {
        { "OSD_FORMAT", "UTM", &StartConfiguration::osdFormat, 2 },
        { "OSD_FORMAT", "UTMREF", &StartConfiguration::osdFormat, 3 },
        { "OSD_FORMAT", "LATLON", &StartConfiguration::osdFormat, 1 },
        { "OSD_FORMAT", "LATLON_DMS", &StartConfiguration::osdFormat, 1 },
        { "OSD_FORMAT", "LATLON_DM", &StartConfiguration::osdFormat, 4 },
        { "OSD_FORMAT", "LATLON_D", &StartConfiguration::osdFormat, 5 },
        { "OSD_FORMAT", "latlon", &StartConfiguration::osdFormat, 0 },
        { "OSD_FORMAT", "MGRS", &StartConfiguration::osdFormat, 0 },
        { "OSD_HEIGHTDATUM", "WGS84ELLPS", &StartConfiguration::osdHeightDatum, 1 },
        { "OSD_HEIGHTDATUM", "WGS84ORTHO", &StartConfiguration::osdHeightDatum, 2 },
        { "OSD_HEIGHTDATUM", "EGM96ORTHO", &StartConfiguration::osdHeightDatum, 3 },
        { "OSD_HEIGHTDATUM", "EGM08ORTHO", &StartConfiguration::osdHeightDatum, 4 },
        { "OSD_HEIGHTDATUM", "egm08ortho", &StartConfiguration::osdHeightDatum, 0 },
        { "OSD_INFO_TYPE", "VIEWER", &StartConfiguration::osdInfoType, 0 },
        { "OSD_INFO_TYPE", "viewer", &StartConfiguration::osdInfoType, 0 },
        { "OSD_INFO_TYPE", "ViEwEr", &StartConfiguration::osdInfoType, 0 },
        { "OSD_INFO_TYPE", "poi", &StartConfiguration::osdInfoType, 1 },
        { "OSD_INFO_TYPE", "Cursor", &StartConfiguration::osdInfoType, 2 },
        { "OSD_INFO_TYPE", "MOUSE", &StartConfiguration::osdInfoType, -1 },
    };
    for (const Case& c : cases) {
        const StartConfiguration config(storeOf(std::string(c.key) + " = " + c.text + "\n"));
        EXPECT_EQ(config.*c.member, c.code) << c.key << " = " << c.text;
    }
}

TEST(StartConfiguration, UnconvertibleValuesKeepTheDefaultWithAnErrorLine)
{
    configtest::CapturedLog log;
    // The first two values cannot be converted at all. 1e30 is a valid number that is merely too
    // large for the int field, so it takes a different path.
    const StartConfiguration config(
        storeOf("SHOW_COMPASS = maybe\nPIXEL_ERROR = fine\n[FOLLOW_PATH]\nVIEW_DISTANCE = 1e30\n"));
    EXPECT_TRUE(config.compassShown);
    EXPECT_EQ(config.pixelError, 2.0);
    EXPECT_NE(log.err().find("'SHOW_COMPASS = maybe' is not a yes/no value"), std::string::npos) << log.err();
    // The message names the key, the rejected text and the value used in its place.
    EXPECT_NE(log.err().find("'PIXEL_ERROR = fine' is not a number: using 2"), std::string::npos) << log.err();
    // Far beyond int: clamped, not undefined.
    EXPECT_EQ(config.followPathViewDistance, 2147483647);
}

TEST(StartConfiguration, ProcessWideRecordIsReadOnce)
{
    configtest::IniScope ini;
    // These must be set before the first instance() call, because the record reads the store only
    // then.
    ini.set("SHOW_TOOLBAR", "1");
    ini.set("OSD_FORMAT", "UTM");
    // Filled from the process-wide store on the first call (unless an earlier
    // test of this program asked first).
    StartConfiguration& first = StartConfiguration::instance();
    // Taken from the record instead of assumed, since another test may have caused it to be filled
    // with other values.
    const bool toolbar = first.toolbarShown;
    const int format = first.osdFormat;

    // Both new values are chosen to differ from what the record holds. With format 2, for example,
    // UTMREF is written, which would read as 3, so a second reading of the store could not go
    // unnoticed.
    ini.set("SHOW_TOOLBAR", toolbar ? "0" : "1");
    ini.set("OSD_FORMAT", format == 3 ? "UTM" : "UTMREF");
    StartConfiguration& again = StartConfiguration::instance();
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(again.toolbarShown, toolbar);
    EXPECT_EQ(again.osdFormat, format);
}

} // namespace
