#pragma once
// A key list with one key that a reader above declares again, and one that
// is declared once.
#include "config/IniParameter.h"

namespace keys {
inline const ini_parameters::IniParameter<float> planted("PLANTED/TWICE", 1.0f);
inline const ini_parameters::IniParameter<int> single("PLANTED/ONCE", 2);
} // namespace keys
