#pragma once
// The live GPS keys, each declared once.

#include "config/IniParameter.h"

#include <string>

namespace keys {

// When not empty: the recording replays this NMEA file instead of reading
// the serial port (port name and baud rate are then not used).
inline const ini_parameters::IniParameter<std::string> comportFile("COMPORT_FILE", "");

} // namespace keys
