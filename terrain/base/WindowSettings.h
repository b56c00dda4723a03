#pragma once
// The main window's size and its explorer panel's width, in pixels.

#include "config/IniParameter.h"

inline const ini_parameters::IniParameter<int> windowWidthKey(
    "WINDOW_WIDTH", 1200, ini_parameters::MinMaxValidator(640, 1920));
inline const ini_parameters::IniParameter<int> windowHeightKey(
    "WINDOW_HEIGHT", 800, ini_parameters::MinMaxValidator(480, 1440));
inline const ini_parameters::IniParameter<int> tabWidthKey("TAB_WIDTH", 325, ini_parameters::MinMaxValidator(120, 640));
