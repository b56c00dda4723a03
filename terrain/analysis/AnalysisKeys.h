#pragma once
// The analysis windows' keys, each declared once.

#include "config/IniParameter.h"

#include <string>

namespace keys {

// The measuring window: the colour (a colour name or #RRGGBB) and width of
// the measured line, and the draping step while the path is drawn (metres;
// the step of a finished path is MEASURE_PRECISION_HIGH).
inline const ini_parameters::IniParameter<std::string> measureLineColor("MEASURE_LINE_COLOR", "magenta");
inline const ini_parameters::IniParameter<float> measureLineWidth("MEASURE_LINE_WIDTH", 20.0f);
inline const ini_parameters::IniParameter<float> measurePrecisionLow("MEASURE_PRECISION_LOW", 25.0f);

} // namespace keys
