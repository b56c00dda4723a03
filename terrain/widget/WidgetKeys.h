#pragma once
// The engine widget's keys that the main window or the start-up read as
// well, each declared once.

#include "config/IniParameter.h"

namespace keys {

// The coordinate grid: the widget's grid labels and the settings dialog's
// grid page.
inline const ini_parameters::IniParameter<bool> gridAvailable("AVAILABILITY/GRID", true);
// Seconds without input after which the camera returns to its start view
// (0: never).
inline const ini_parameters::IniParameter<int> cameraResetInterval("CAMERA_RESET_INTERVAL", 300);

// The spacing of a height profile's samples along its path, in metres.
inline const ini_parameters::IniParameter<double> heightProfileResolution("HEIGHTPROFILE_RESOLUTION", 3.0);

} // namespace keys
