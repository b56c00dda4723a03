#pragma once
// The engine widget's keys that the main window or the start-up read as
// well, each declared once.

#include "config/IniParameter.h"

#include <string>

namespace keys {

// The coordinate grid: the widget's grid labels and the settings dialog's
// grid page.
inline const ini_parameters::IniParameter<bool> gridAvailable("AVAILABILITY/GRID", true);
// Seconds without input after which the camera returns to its start view
// (0: never).
inline const ini_parameters::IniParameter<int> cameraResetInterval("CAMERA_RESET_INTERVAL", 300);

// The image of the point-of-interest marker, in the view and on the
// overview map.
inline const ini_parameters::IniParameter<std::string> mapPoiMarker("MAP_POI_MARKER", "poimarker.png");

// The placed models: the main window's panel "Modell Platzierer" and the
// view's stage that draws them.
inline const ini_parameters::IniParameter<bool> placeableMeshes("AVAILABILITY/PLACEABLE_MESHES", false);

// The flight recorder: whether the main window has the panel "Flugpfade".
inline const ini_parameters::IniParameter<bool> recording("RECORDING", false);

// The spacing of a height profile's samples along its path, in metres.
inline const ini_parameters::IniParameter<double> heightProfileResolution("HEIGHTPROFILE_RESOLUTION", 3.0);

// The video encoder of rendered flights: a program name (looked up on the
// PATH) or a path. Read from the program's own configuration or a scene
// opened from this computer only (a scene fetched from a server keeps the
// local value), since it names a program that is started.
inline const ini_parameters::IniParameter<std::string> videoRenderingBinary("VIDEO_RENDERING_BINARY", "ffmpeg");
// The terrain's pixel error while a flight is rendered into a video.
inline const ini_parameters::IniParameter<double> videoRenderingQuality("VIDEO_RENDERING_QUALITY", 2.0);

// The overview map shown (the map and the main window's menu entry), and
// the logo overlay shown.
inline const ini_parameters::IniParameter<bool> showMap("SHOW_MAP", true);
inline const ini_parameters::IniParameter<bool> showLogo("SHOW_LOGO", false);
// The system check fails a requirement on purpose (for trying the dialog):
// vertex programs, texture compression, or a fake requirement of its own.
inline const ini_parameters::IniParameter<bool> forceFailureVertexPrograms("FORCE_FAILURE_VERTEX_PROGRAMS", false);
inline const ini_parameters::IniParameter<bool> forceFailureTextureCompression(
    "FORCE_FAILURE_TEXTURE_COMPRESSION", false);
inline const ini_parameters::IniParameter<bool> forceFailureFake("FORCE_FAILURE_FAKE", false);
// The height (metres) over which the ground position is smoothed.
inline const ini_parameters::IniParameter<double> groundPosSmoothingHeight("GROUNDPOS_SMOOTHING_HEIGHT", 100.0);
// Texture blending: the mask's colour and its image (none when empty).
inline const ini_parameters::IniParameter<std::string> maskColor("MASK_COLOR", "white");
inline const ini_parameters::IniParameter<std::string> maskTexture("MASK_TEXTURE", "");
// Fonts the overlays fall back on, a list.
inline const ini_parameters::IniParameter<std::string> alternativeFont("ALTERNATIVE_FONT");
// The screenshot dialog's first folder; no default: without the key the
// user's pictures folder.
inline const ini_parameters::IniParameter<std::string> screenshotDefaultDir("SCREENSHOT_DEFAULT_DIR");

} // namespace keys
