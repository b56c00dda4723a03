#pragma once
// The main window's keys that the start-up reads as well, each declared once.

#include "config/IniParameter.h"

#include <string>

namespace keys {

inline const ini_parameters::IniParameter<bool> showAdvertisement("SHOW_ADVERTISEMENT", false);
// The window icon's image file.
inline const ini_parameters::IniParameter<std::string> windowIcon("WINDOW_ICON", "48x48.png");

} // namespace keys
