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

} // namespace keys
