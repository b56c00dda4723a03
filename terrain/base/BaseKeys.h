#pragma once
// The keys that the lowest layer of the program reads and the layers above
// read as well, each declared once.

#include "config/IniParameter.h"

#include <string>

namespace keys {

// The window icon's image file (the main window, the tray icon of the
// messages, the update check).
inline const ini_parameters::IniParameter<std::string> windowIcon("WINDOW_ICON", "48x48.png");

} // namespace keys
