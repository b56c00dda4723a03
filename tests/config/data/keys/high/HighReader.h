#pragma once
// Declares the low module's key again, over two lines and with another
// default; the commented example below is no declaration.
#include "config/INIFile.h"
#include "config/IniParameter.h"

//   const IniParameter<int> example("PLANTED/ONCE", 3);
inline const ini_parameters::IniParameter<float> plantedAgain(
    "PLANTED/TWICE", 5.0f);

// A read of a key by its literal string instead of through a
// declaration; the commented one below is no read.
//   const bool example = INIFile::instance().getBoolOr("PLANTED/ONCE", true);
inline bool plantedLiteral(const INIFile& store)
{
    return store.getBoolOr("PLANTED/LITERAL", true);
}
