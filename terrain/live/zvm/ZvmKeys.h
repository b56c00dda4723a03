#pragma once
// The ski-pass statistics keys, each declared once.

#include "config/IniParameter.h"

#include <string>

namespace keys {

// The statistics service: its address and the fixed request items sent
// before the card's numbers (the lists KEY_0, KEY_1, ...; a value for every
// name).
inline const ini_parameters::IniParameter<std::string> zvmStatisticRequestUrl(
    "ZVM/STATISTIC_REQUEST_URL", "https://statistik.zvemmarin.invalid/jsp/flash/tarvesk.get");
inline const ini_parameters::IniParameter<std::string> zvmStatisticRequestParam("ZVM/STATISTIC_REQUEST_PARAM");
inline const ini_parameters::IniParameter<std::string> zvmStatisticRequestValue("ZVM/STATISTIC_REQUEST_VALUE");

// The day's time graph: grid steps (hours, metres), grid opacity, colours.
inline const ini_parameters::IniParameter<float> zvmTimeGraphHorizontalRasterSize(
    "ZVM/TIME_GRAPH_HORIZONTAL_RASTER_SIZE", 1.0f);
inline const ini_parameters::IniParameter<float> zvmTimeGraphVerticalRasterSize(
    "ZVM/TIME_GRAPH_VERTICAL_RASTER_SIZE", 500.0f);
inline const ini_parameters::IniParameter<float> zvmTimeGraphRasterOpacity("ZVM/TIME_GRAPH_RASTER_OPACITY", 0.8f);
inline const ini_parameters::IniParameter<std::string> zvmTimeGraphPrimaryColor(
    "ZVM/TIME_GRAPH_PRIMARY_COLOR", "#FF7F00");
inline const ini_parameters::IniParameter<std::string> zvmTimeGraphSecondaryColor(
    "ZVM/TIME_GRAPH_SECONDARY_COLOR", "#0000C8");

} // namespace keys
