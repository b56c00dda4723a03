#pragma once
// The overlays' keys that the program reads as well, each declared once.

#include "config/IniParameter.h"

#include <string>

namespace keys {

// The logo overlay's image, in the images folder.
inline const ini_parameters::IniParameter<std::string> logoImage("LOGO_IMAGE", "logo.png");

} // namespace keys
