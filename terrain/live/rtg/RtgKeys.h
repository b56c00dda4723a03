#pragma once
// The ski-route planner's configuration keys (section RTG), each declared
// once. Lists are read as the key with "_0", "_1", ... appended.

#include "config/IniParameter.h"

#include <string>

namespace keys {

// The planner service's address; the request appends idLanguage and
// idSkitourPlannerMaster to whatever query it already has.
inline const ini_parameters::IniParameter<std::string> rtgBaseUrl("RTG/BASE_URL", std::string());
// The transit-id mapping file; a relative name lies in the persistent-file
// folder (NETWORK/DATASET_PERSISTENTS) and is read again whenever the map
// server's synchronisation replaces it.
inline const ini_parameters::IniParameter<std::string> rtgTransitIdMappingFile(
    "RTG/TRANSIT_ID_MAPPING_FILE", std::string());

// A transit's duration: the ride up at the lift's speed, then the run down,
// this many times as long as the lift, at the skiing speed (m/s).
inline const ini_parameters::IniParameter<float> rtgLiftLengthToSlopeLengthFactor(
    "RTG/LIFT_LENGTH_TO_SLOPE_LENGTH_FACTOR", 1.5f);
inline const ini_parameters::IniParameter<float> rtgLiftVelocity("RTG/LIFT_VELOCITY", 4.0f);
inline const ini_parameters::IniParameter<float> rtgSlopeVelocity("RTG/SLOPE_VELOCITY", 8.3333f);
// Added to a place's id to give the shape id of its object.
inline const ini_parameters::IniParameter<unsigned> rtgLocationIdOffset("RTG/LOCATION_ID_OFFSET", 5000u);

// The route's animation: route minutes per real second; the lifts that
// carry skiers both ways; forced directions ("12-14" or "12->14": lift 14
// after lift 12; "*12-14": lift 12 before lift 14) with their values.
inline const ini_parameters::IniParameter<unsigned> rtgAnimationTimeProgressPerSecond(
    "RTG/ANIMATION_TIME_PROGRESS_PER_SECOND", 10u);
inline const ini_parameters::IniParameter<unsigned> rtgTwoDirectionLiftId("RTG/TWO_DIRECTION_LIFT_ID");
inline const ini_parameters::IniParameter<std::string> rtgForcedAnimationLiftSequence(
    "RTG/FORCED_ANIMATION_LIFT_SEQUENCE");
inline const ini_parameters::IniParameter<bool> rtgForcedAnimationLiftDirection("RTG/FORCED_ANIMATION_LIFT_DIRECTION");

// The route panel: the depth of the layer group that holds a ski region,
// and the sub-groups of it switched on for a route.
inline const ini_parameters::IniParameter<unsigned> rtgSkiingRegionBaseGroup("RTG/SKIING_REGION_BASE_GROUP", 0u);
inline const ini_parameters::IniParameter<std::string> rtgSkiingRegionCheckGroup("RTG/SKIING_REGION_CHECK_GROUP");

// The route overview document.
inline const ini_parameters::IniParameter<std::string> rtgPdfFontName("RTG/PDF_FONT_NAME", "Arial-Black");
inline const ini_parameters::IniParameter<std::string> rtgPdfFallbackFontName("RTG/PDF_FALLBACK_FONT_NAME", "Helvetia");
inline const ini_parameters::IniParameter<unsigned> rtgPdfCaptionFontSize("RTG/PDF_CAPTION_FONT_SIZE", 12u);
inline const ini_parameters::IniParameter<unsigned> rtgPdfTableFontSize("RTG/PDF_TABLE_FONT_SIZE", 8u);
inline const ini_parameters::IniParameter<float> rtgPdfProfileWidthScaling("RTG/PDF_PROFILE_WITDH_SCALING", 1.5f);
inline const ini_parameters::IniParameter<float> rtgPdfProfileHeightScaling("RTG/PDF_PROFILE_HEIGHT_SCALING", 1.5f);
inline const ini_parameters::IniParameter<std::string> rtgPdfLogo("RTG/PDF_LOGO", std::string());

// Declared for configurations that carry it; nothing reads it.
inline const ini_parameters::IniParameter<double> rtgNotCorrelatedLiftDistance("RTG/NOT_CORRELATED_LIFT_DISTANCE", 20000.0);

} // namespace keys
