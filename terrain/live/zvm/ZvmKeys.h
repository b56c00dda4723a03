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

// The statistics panel: the seasons of the season box (ids sent as
// IDSEASON, names shown, language-specific), the text beside the holder's
// tick (rich text, language-specific), the example pictures of the two
// numbers, and the lift attributes read in the current language.
inline const ini_parameters::IniParameter<std::string> zvmStatisticRequestSessionId(
    "ZVM/STATISTIC_REQUEST_SESSION_ID", std::string());
inline const ini_parameters::IniParameter<std::string> zvmStatisticRequestSessionName(
    "ZVM/STATISTIC_REQUEST_SESSION_NAME", std::string());
inline const ini_parameters::IniParameter<std::string> zvmAccessAgreementText(
    "ZVM/ACCESS_AGREEMENT_TEXT", "Ich bestätige der rechtmäßige<br> Inhaber des Skipasses zu sein:");
inline const ini_parameters::IniParameter<std::string> zvmSkiPassExampleImage("ZVM/SKI_PASS_EXAMPLE_IMAGE", std::string());
inline const ini_parameters::IniParameter<std::string> zvmSkiCardExampleImage("ZVM/SKI_CARD_EXAMPLE_IMAGE", std::string());
inline const ini_parameters::IniParameter<std::string> zvmLiftTypeAttribute("ZVM/LIFT_TYPE_ATTRIBUTE", "DE_GRP_3");
inline const ini_parameters::IniParameter<std::string> zvmLiftSkiingRegionAttribute(
    "ZVM/LIFT_SKIING_REGION_ATTRIBUTE", "TVB");

// The day table: slope metres per metre of lift, and the colour of the
// selected day's lifts.
inline const ini_parameters::IniParameter<float> zvmLiftLengthToSlopeLengthFactor(
    "ZVM/LIFT_LENGTH_TO_SLOPE_LENGTH_FACTOR", 1.5f);
inline const ini_parameters::IniParameter<std::string> zvmLiftHighlightColor("ZVM/LIFT_HIGHLIGHT_COLOR", "#660066");

// Layers switched on below the skiing region of a lift ridden on the
// selected day (language-specific list of paths such as "Pisten/Rot"), and
// how many of a lift's leading groups name its skiing region.
inline const ini_parameters::IniParameter<std::string> zvmCheckItemsOfSkiingRegion(
    "ZVM/CHECK_ITEMS_OF_SKIING_REGION", std::string());
inline const ini_parameters::IniParameter<unsigned> zvmSkiingRegionGroupAmount("ZVM/SKIING_REGION_GROUP_AMOUNT", 1u);

// The icons of the animation by lift type (lists of the same index).
inline const ini_parameters::IniParameter<std::string> zvmLiftType("ZVM/LIFT_TYPE");
inline const ini_parameters::IniParameter<std::string> zvmLiftAnimationIcon("ZVM/LIFT_ANIMATION_ICON", std::string());

// The flight to a lift of the table (m/s), and the animation of a day: its
// fly-to scales, timer tick (ms), minutes of the day played per second, and
// the moving icon's size, font and font size.
inline const ini_parameters::IniParameter<double> zvmFlyToSpeed("ZVM/FLYTO_SPEED", 50000.0);
inline const ini_parameters::IniParameter<double> zvmFlyToHeightScale("ZVM/FLYTO_HEIGHT_SCALE", 1.5);
inline const ini_parameters::IniParameter<double> zvmOverviewDistanceScale("ZVM/OVERVIEW_DISTANCE_SCALE", 1.0);
inline const ini_parameters::IniParameter<unsigned> zvmAnimationRefreshInterval("ZVM/ANIMATION_REFRESH_INTERVAL", 100u);
inline const ini_parameters::IniParameter<unsigned> zvmAnimationTimeProgressPerSecond(
    "ZVM/ANIMATION_TIME_PROGRESS_PER_SECOND", 5u);
inline const ini_parameters::IniParameter<float> zvmLiftAnimationIconSize("ZVM/LIFT_ANIMATION_ICON_SIZE", 50.0f);
inline const ini_parameters::IniParameter<std::string> zvmLiftAnimationFont("ZVM/LIFT_ANIMATION_FONT", "Etelka Text Pro");
inline const ini_parameters::IniParameter<float> zvmLiftAnimationFontSize("ZVM/LIFT_ANIMATION_FONT_SIZE", 20.0f);

} // namespace keys
