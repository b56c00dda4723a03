#pragma once
// The display and navigation settings the program starts with, read once
// from the INI store on first use and never re-read: later changes of the
// store (another configuration, a remote one) do not reach the record.
//
// The main window takes the start navigation mode and the start state of its
// view toggles from it; the settings dialog its reset values and which pages
// it offers. The OSD format and height datum codes defined here are also the
// codes the per-user settings keep. GUI thread only.

#include <string>
#include <vector>

class INIFile;

class StartConfiguration {
public:
    // Created and filled from the process-wide INI store on the first call.
    static StartConfiguration& instance();

    // A record filled from the given store (for tools and tests).
    explicit StartConfiguration(const INIFile& store);

    // Fills every member in the order below from the store. A value the
    // typed parameter cannot convert is reported as an error line and its
    // default is taken.
    void readFromIni(const INIFile& store);

    // ---- code tables (exact, case-sensitive unless noted) ----
    // "NM_POI" 0, "NM_PANNING" 1, "NM_FREEFLIGHT" 3, "NM_SKYLINE" 4; known
    // is false (and the code 0) for any other text.
    static int navigationModeCode(const std::string& text, bool& known);
    // "UTM" 2, "UTMREF" 3, "LATLON" and "LATLON_DMS" 1, "LATLON_DM" 4,
    // "LATLON_D" 5, else 0.
    static int osdFormatCode(const std::string& text);
    // "WGS84ELLPS" 1, "WGS84ORTHO" 2, "EGM96ORTHO" 3, "EGM08ORTHO" 4, else 0.
    static int heightDatumCode(const std::string& text);
    // Upper-cased with the global locale first: "VIEWER" 0, "POI" 1,
    // "CURSOR" 2, else -1.
    static int osdInfoTypeCode(const std::string& text);

    bool explorerPanelShown = true; // fixed
    bool compassShown = true; // SHOW_COMPASS
    bool fullScreen = false; // fixed
    bool stereoOn = false; // fixed
    bool osdShown = true; // SHOW_OSD
    bool explorerPart1Shown = true; // fixed
    bool explorerPart2Shown = true; // fixed
    bool tabWidgetShown = true; // fixed
    bool advertisementDialog = false; // ADVERTISMENT_DIALOG
    bool poiMarkerShown = true; // SHOW_POIMARKER
    bool toolbarShown = false; // SHOW_TOOLBAR
    int startNavigationMode = 0; // START_NAVIGATIONMODE
    bool userSettingsAdjustable = false; // ADJUSTABLE_USER_SETTINGS
    bool saveCameraPosition = true; // SAVE_CAMERA_POS_SETTING
    double pixelError = 2.0; // PIXEL_ERROR
    bool stereoAvailable = true; // AVAILABILITY/STEREO_MODE
    bool progressiveRendering = true; // PROGRESSIVE_RENDERING
    std::vector<int> eyeSeparationPresets; // low, mid, high: EYE_SEPARATION_LOW/_MID/_HI
    std::vector<int> focalLengthPresets; // low, mid, high: FOCAL_LENGTH_LOW/_MID/_HI
    double eyeSeparation = 100.0; // EYE_SEPARATION
    double focalLength = 1000.0; // FOCAL_LENGTH
    bool gpxExportAvailable = true; // AVAILABILITY/EXPORT_TO_GPX_FUNCTION
    int gpxExportMaxVertices = 450; // GPX_EXPORT_MAX_VERTICES
    std::vector<int> followPathSliderRange; // minimum, maximum: FOLLOW_PATH/MIN_/MAX_SLIDER_DISTANCE
    int followPathViewDistance = 500; // FOLLOW_PATH/VIEW_DISTANCE
    std::vector<double> userNavigationSpeedRange; // minimum, maximum: USER_NAVIGATION_MIN_/MAX_SPEED
    int osdFormat = 1; // OSD_FORMAT
    int osdHeightDatum = 3; // OSD_HEIGHTDATUM
    int osdInfoType = 2; // OSD_INFO_TYPE
};
