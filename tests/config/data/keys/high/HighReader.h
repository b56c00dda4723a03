#pragma once
// Declares the low module's key again, over two lines and with another
// default; the commented example below is no declaration.
#include "config/IniParameter.h"

//   const IniParameter<int> example("PLANTED/ONCE", 3);
inline const ini_parameters::IniParameter<float> plantedAgain(
    "PLANTED/TWICE", 5.0f);
