#include "config/StartConfiguration.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "foundation/Log.h"
#include "foundation/StringConversion.h"

#include <climits>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace {

using ini_parameters::IniParameter;

const IniParameter<bool> showCompass("SHOW_COMPASS", true);
const IniParameter<bool> showOsd("SHOW_OSD", true);
const IniParameter<bool> advertismentDialog("ADVERTISMENT_DIALOG", false);
const IniParameter<bool> showPoiMarker("SHOW_POIMARKER", true);
const IniParameter<bool> showToolbar("SHOW_TOOLBAR", false);
const IniParameter<std::string> startNavigationModeName("START_NAVIGATIONMODE", "NM_POI");
const IniParameter<bool> adjustableUserSettings("ADJUSTABLE_USER_SETTINGS", false);
const IniParameter<bool> saveCameraPosSetting("SAVE_CAMERA_POS_SETTING", true);
const IniParameter<float> pixelErrorParameter("PIXEL_ERROR", 2.0f);
const IniParameter<bool> stereoMode("AVAILABILITY/STEREO_MODE", true);
const IniParameter<bool> progressiveRenderingParameter("PROGRESSIVE_RENDERING", true);
const IniParameter<int> eyeSeparationLow("EYE_SEPARATION_LOW", 20);
const IniParameter<int> eyeSeparationMid("EYE_SEPARATION_MID", 25);
const IniParameter<int> eyeSeparationHi("EYE_SEPARATION_HI", 42);
const IniParameter<int> focalLengthLow("FOCAL_LENGTH_LOW", 300);
const IniParameter<int> focalLengthMid("FOCAL_LENGTH_MID", 580);
const IniParameter<int> focalLengthHi("FOCAL_LENGTH_HI", 900);
const IniParameter<float> eyeSeparationParameter("EYE_SEPARATION", 100.0f);
const IniParameter<float> focalLengthParameter("FOCAL_LENGTH", 1000.0f);
const IniParameter<bool> exportToGpxFunction("AVAILABILITY/EXPORT_TO_GPX_FUNCTION", true);
const IniParameter<int> gpxExportMaxVerticesParameter("GPX_EXPORT_MAX_VERTICES", 450);
const IniParameter<float> followPathMinSliderDistance("FOLLOW_PATH/MIN_SLIDER_DISTANCE", 200.0f);
const IniParameter<float> followPathMaxSliderDistance("FOLLOW_PATH/MAX_SLIDER_DISTANCE", 5000.0f);
const IniParameter<float> followPathViewDistanceParameter("FOLLOW_PATH/VIEW_DISTANCE", 500.0f);
const IniParameter<double> userNavigationMinSpeed("USER_NAVIGATION_MIN_SPEED", 0.25);
const IniParameter<double> userNavigationMaxSpeed("USER_NAVIGATION_MAX_SPEED", 2.0);
const IniParameter<std::string> osdFormatName("OSD_FORMAT", "LATLON");
const IniParameter<std::string> osdHeightDatumName("OSD_HEIGHTDATUM", "EGM96ORTHO");
const IniParameter<std::string> osdInfoTypeName("OSD_INFO_TYPE", "CURSOR");

// The parameter's value, or its default (with an error line) when the text
// in the store cannot be converted: a misspelt entry must not stop start-up.
template <typename T> T read(const INIFile& store, const IniParameter<T>& parameter)
{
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
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<float>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<float>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

} // namespace

StartConfiguration& StartConfiguration::instance()
{
    static const std::unique_ptr<StartConfiguration> record = std::make_unique<StartConfiguration>(INIFile::instance());
    return *record;
}

StartConfiguration::StartConfiguration(const INIFile& store)
{
    readFromIni(store);
}

int StartConfiguration::navigationModeCode(const std::string& text, bool& known)
{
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
    return 0;
}

int StartConfiguration::osdInfoTypeCode(const std::string& text)
{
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
    explorerPanelShown = true;
    compassShown = read(store, showCompass);
    fullScreen = false;
    stereoOn = false;
    osdShown = read(store, showOsd);
    explorerPart1Shown = true;
    explorerPart2Shown = true;
    tabWidgetShown = true;
    advertisementDialog = read(store, advertismentDialog);
    poiMarkerShown = read(store, showPoiMarker);
    toolbarShown = read(store, showToolbar);

    bool known = true;
    startNavigationMode = navigationModeCode(read(store, startNavigationModeName), known);
    if (!known)
        logging::warning(50) << "Given ini-Entry to specify the start navigation mode is not supported. 3D Mode is "
                                "taken.";

    userSettingsAdjustable = read(store, adjustableUserSettings);
    saveCameraPosition = read(store, saveCameraPosSetting);
    pixelError = read(store, pixelErrorParameter);
    stereoAvailable = read(store, stereoMode);
    progressiveRendering = read(store, progressiveRenderingParameter);
    eyeSeparationPresets
        = { read(store, eyeSeparationLow), read(store, eyeSeparationMid), read(store, eyeSeparationHi) };
    focalLengthPresets = { read(store, focalLengthLow), read(store, focalLengthMid), read(store, focalLengthHi) };
    eyeSeparation = read(store, eyeSeparationParameter);
    focalLength = read(store, focalLengthParameter);
    gpxExportAvailable = read(store, exportToGpxFunction);
    gpxExportMaxVertices = read(store, gpxExportMaxVerticesParameter);
    followPathSliderRange = { truncateToInt(read(store, followPathMinSliderDistance)),
        truncateToInt(read(store, followPathMaxSliderDistance)) };
    followPathViewDistance = truncateToInt(read(store, followPathViewDistanceParameter));
    userNavigationSpeedRange = { read(store, userNavigationMinSpeed), read(store, userNavigationMaxSpeed) };

    osdFormat = osdFormatCode(read(store, osdFormatName));
    osdHeightDatum = heightDatumCode(read(store, osdHeightDatumName));
    osdInfoType = osdInfoTypeCode(read(store, osdInfoTypeName));
}
