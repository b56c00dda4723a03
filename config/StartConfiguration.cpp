/*
 * Fills the start-up settings record from the INI store. readFromIni does the work: it sets some
 * fields to fixed values and gets the others through read(), which falls back to a default for
 * text that does not convert. Names of modes and formats become integer codes through the static
 * code functions, and floating-point distances become ints through truncateToInt. instance()
 * builds one shared record from the global store at its first call.
 */
#include "config/StartConfiguration.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "foundation/Log.h"
#include "foundation/StringConversion.h"
#include "config/ConfigKeys.h"

#include <climits>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace {

using ini_parameters::IniParameter;

const IniParameter<bool> showToolbar("SHOW_TOOLBAR", false);
const IniParameter<bool> adjustableUserSettings("ADJUSTABLE_USER_SETTINGS", false);
const IniParameter<bool> stereoMode("AVAILABILITY/STEREO_MODE", true);
// The low, mid and high values become the preset lists in that order; the current eye separation
// and focal length come from entries of their own.
const IniParameter<int> eyeSeparationLow("EYE_SEPARATION_LOW", 20);
const IniParameter<int> eyeSeparationMid("EYE_SEPARATION_MID", 25);
const IniParameter<int> eyeSeparationHi("EYE_SEPARATION_HI", 42);
const IniParameter<int> focalLengthLow("FOCAL_LENGTH_LOW", 300);
const IniParameter<int> focalLengthMid("FOCAL_LENGTH_MID", 580);
const IniParameter<int> focalLengthHi("FOCAL_LENGTH_HI", 900);
const IniParameter<double> userNavigationMinSpeed("USER_NAVIGATION_MIN_SPEED", 0.25);
const IniParameter<double> userNavigationMaxSpeed("USER_NAVIGATION_MAX_SPEED", 2.0);

// The parameter's value, or its default (with an error line) when the text
// in the store cannot be converted: a misspelt entry must not stop start-up.
template <typename T> T read(const INIFile& store, const IniParameter<T>& parameter)
{
    // Each parameter falls back by itself, so one bad entry leaves the others as stored.
    // Exceptions other than runtime_error still reach the caller.
    try {
        return parameter.get(store);
    } catch (const std::runtime_error& e) {
        logging::error() << "StartConfiguration: " << e.what() << "; the default is taken";
        return parameter.defaultValue();
    }
}

// Truncation toward zero; values beyond int (and NaN) are clamped instead of
// being undefined.
int truncateToInt(float value)
{
    // NaN fails both comparisons below and would otherwise reach the cast.
    if (std::isnan(value))
        return 0;
    // As a float INT_MAX rounds up to 2147483648, which no longer fits an int, hence >=. The next
    // smaller float, 2147483520, does fit.
    if (value >= static_cast<float>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<float>(INT_MIN))
        return INT_MIN;
    // 12.9 gives 12 and -12.9 gives -12.
    return static_cast<int>(value);
}

} // namespace

StartConfiguration& StartConfiguration::instance()
{
    // Built once, at the first call, so the global store must be filled by then. Later changes to
    // the store show up only after another readFromIni.
    static const std::unique_ptr<StartConfiguration> record = std::make_unique<StartConfiguration>(INIFile::instance());
    return *record;
}

StartConfiguration::StartConfiguration(const INIFile& store)
{
    readFromIni(store);
}

int StartConfiguration::navigationModeCode(const std::string& text, bool& known)
{
    // The flag is needed because 0 is both the code of NM_POI and the fallback. The comparison is
    // case-sensitive, so "nm_poi" counts as unknown.
    known = true;
    if (text == "NM_POI")
        return 0;
    if (text == "NM_PANNING")
        return 1;
    if (text == "NM_FREEFLIGHT")
        return 3;
    if (text == "NM_SKYLINE")
        return 4;
    known = false;
    return 0;
}

int StartConfiguration::osdFormatCode(const std::string& text)
{
    if (text == "UTM")
        return 2;
    if (text == "UTMREF")
        return 3;
    // Plain LATLON is a synonym of LATLON_DMS. Text that matches no name ends in 0 without a log
    // line.
    if (text == "LATLON" || text == "LATLON_DMS")
        return 1;
    if (text == "LATLON_DM")
        return 4;
    if (text == "LATLON_D")
        return 5;
    return 0;
}

int StartConfiguration::heightDatumCode(const std::string& text)
{
    if (text == "WGS84ELLPS")
        return 1;
    if (text == "WGS84ORTHO")
        return 2;
    if (text == "EGM96ORTHO")
        return 3;
    if (text == "EGM08ORTHO")
        return 4;
    // As with the OSD format, 0 stands for any text not listed above.
    return 0;
}

int StartConfiguration::osdInfoTypeCode(const std::string& text)
{
    // Works on a copy in upper case, so "viewer" and "VIEWER" both give 0. Unknown text gives -1
    // here, because 0 is already taken.
    std::string upper = text;
    toUpperString(upper);
    if (upper == "VIEWER")
        return 0;
    if (upper == "POI")
        return 1;
    if (upper == "CURSOR")
        return 2;
    return -1;
}

void StartConfiguration::readFromIni(const INIFile& store)
{
    // The fields given literals here do not depend on the store; a repeated call puts them back to
    // these values.
    explorerPanelShown = true;
    compassShown = read(store, keys::showCompass);
    fullScreen = false;
    stereoOn = false;
    osdShown = read(store, keys::showOsd);
    explorerPart1Shown = true;
    explorerPart2Shown = true;
    tabWidgetShown = true;
    advertisementDialog = read(store, keys::advertismentDialog);
    poiMarkerShown = read(store, keys::showPoiMarker);
    toolbarShown = read(store, showToolbar);

    bool known = true;
    startNavigationMode = navigationModeCode(read(store, keys::startNavigationMode), known);
    // Start-up goes on with code 0; the message appears at verbose level only.
    if (!known)
        logging::warning(logging::Verbose)
            << "Given ini-Entry to specify the start navigation mode is not supported. 3D Mode is "
               "taken.";

    userSettingsAdjustable = read(store, adjustableUserSettings);
    saveCameraPosition = read(store, keys::saveCameraPosSetting);
    pixelError = read(store, keys::pixelError);
    stereoAvailable = read(store, stereoMode);
    progressiveRendering = read(store, keys::progressiveRendering);
    eyeSeparationPresets
        = { read(store, eyeSeparationLow), read(store, eyeSeparationMid), read(store, eyeSeparationHi) };
    focalLengthPresets = { read(store, focalLengthLow), read(store, focalLengthMid), read(store, focalLengthHi) };
    eyeSeparation = read(store, keys::eyeSeparation);
    focalLength = read(store, keys::focalLength);
    gpxExportAvailable = read(store, keys::exportToGpxFunction);
    gpxExportMaxVertices = read(store, keys::gpxExportMaxVertices);
    // Both ends lose their fraction: a stored 12.7 becomes 12.
    followPathSliderRange = { truncateToInt(read(store, keys::followPathMinSliderDistance)),
        truncateToInt(read(store, keys::followPathMaxSliderDistance)) };
    followPathViewDistance = truncateToInt(read(store, keys::followPathViewDistance));
    // Kept as doubles, since truncation would turn the default minimum of 0.25 into 0.
    userNavigationSpeedRange = { read(store, userNavigationMinSpeed), read(store, userNavigationMaxSpeed) };

    // Unknown names give 0 for the format and the height datum but -1 for the info type, so code
    // using these fields must expect both.
    osdFormat = osdFormatCode(read(store, keys::osdFormat));
    osdHeightDatum = heightDatumCode(read(store, keys::osdHeightDatum));
    osdInfoType = osdInfoTypeCode(read(store, keys::osdInfoType));
}
