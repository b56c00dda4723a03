#pragma once
// The configuration keys that the configuration module reads and that the
// engine, the vector layers or the program read as well: each is declared
// here once, with its type and its one default, and every reader uses this
// declaration (a key declared twice could read two defaults).
//
//   const float separation = keys::eyeSeparation.get();
//
// Keys read by one module only stay beside their reader.

#include "config/IniParameter.h"

#include <string>

namespace keys {

// ---- start view and display switches ----
inline const ini_parameters::IniParameter<bool> showCompass("SHOW_COMPASS", true);
inline const ini_parameters::IniParameter<bool> showOsd("SHOW_OSD", true);
inline const ini_parameters::IniParameter<bool> showPoiMarker("SHOW_POIMARKER", true);
inline const ini_parameters::IniParameter<bool> advertismentDialog("ADVERTISMENT_DIALOG", false);
inline const ini_parameters::IniParameter<std::string> startNavigationMode("START_NAVIGATIONMODE", "NM_POI");
inline const ini_parameters::IniParameter<bool> saveCameraPosSetting("SAVE_CAMERA_POS_SETTING", true);

// ---- the engine's drawing (root keys of the render options) ----
inline const ini_parameters::IniParameter<float> pixelError("PIXEL_ERROR", 2.0f);
inline const ini_parameters::IniParameter<bool> progressiveRendering("PROGRESSIVE_RENDERING", true);
// Stereo: the options record's values; the engine widget, the settings
// dialog and the start configuration read the same defaults.
inline const ini_parameters::IniParameter<float> eyeSeparation("EYE_SEPARATION", 100.0f);
inline const ini_parameters::IniParameter<float> focalLength("FOCAL_LENGTH", 1000.0f);
// The camera's opening angle in degrees. A function: cameras made during
// static initialisation read it, so it is built on first use.
inline const ini_parameters::IniParameter<float>& fieldOfView()
{
    static const ini_parameters::IniParameter<float> parameter("FIELD_OF_VIEW", 45.0f);
    return parameter;
}
inline const ini_parameters::IniParameter<bool> adjustableFov("AVAILABILITY/ADJUSTABLE_FOV", false);

// ---- on-screen display ----
inline const ini_parameters::IniParameter<std::string> osdFormat("OSD_FORMAT", "LATLON");
inline const ini_parameters::IniParameter<std::string> osdHeightDatum("OSD_HEIGHTDATUM", "EGM96ORTHO");
inline const ini_parameters::IniParameter<std::string> osdInfoType("OSD_INFO_TYPE", "CURSOR");

// ---- GPX export and path flights ----
inline const ini_parameters::IniParameter<bool> exportToGpxFunction("AVAILABILITY/EXPORT_TO_GPX_FUNCTION", true);
inline const ini_parameters::IniParameter<int> gpxExportMaxVertices("GPX_EXPORT_MAX_VERTICES", 450);
inline const ini_parameters::IniParameter<float> followPathMinSliderDistance("FOLLOW_PATH/MIN_SLIDER_DISTANCE", 200.0f);
inline const ini_parameters::IniParameter<float> followPathMaxSliderDistance("FOLLOW_PATH/MAX_SLIDER_DISTANCE", 5000.0f);
inline const ini_parameters::IniParameter<float> followPathViewDistance("FOLLOW_PATH/VIEW_DISTANCE", 500.0f);
inline const ini_parameters::IniParameter<float> followPathMinFlightHeight("FOLLOW_PATH/MIN_FLIGHT_HEIGHT", 100.0f);

// ---- folders ----
// The program's base folder: relative folders of the configuration lie
// below it (set at start-up; "." before).
inline const ini_parameters::IniParameter<std::string> baseDir("BASE_DIR", ".");
// The images folder, below the base folder (the folder registry reads it
// through the configuration lookup).
inline const ini_parameters::IniParameter<std::string> imageDir("IMAGE_DIR", "images");

// ---- where the per-user settings live ----
inline const ini_parameters::IniParameter<std::string> registryVendor("REGISTRY_VENDOR", "Velmarok");
inline const ini_parameters::IniParameter<std::string> registryAppName("REGISTRY_APPNAME", "VoskletVis");
inline const ini_parameters::IniParameter<bool> useUserSettings("USE_USER_SETTINGS", true);

} // namespace keys
