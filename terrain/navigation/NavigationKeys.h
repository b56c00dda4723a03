#pragma once
// The flight keys that several navigation modes read, each declared once.

#include "config/IniParameter.h"

namespace keys {

inline const ini_parameters::IniParameter<int> flyToSpeed("NM_FLYTO/SPEED", 6000);
inline const ini_parameters::IniParameter<float> flyToTurningSpeed("NM_FLYTO/TURNING_SPEED", 0.5f);
inline const ini_parameters::IniParameter<float> flyToAngularAcceleration("NM_FLYTO/ANGULAR_ACCELERATION", 0.1f);
inline const ini_parameters::IniParameter<double> flyToMaxClimbHeight("NM_FLYTO/MAX_CLIMB_HEIGHT", 6000.0);

// How quickly the projected free flight slows down after the input ends
// (0: at once).
inline const ini_parameters::IniParameter<float> freeFlightDecelerationDamping(
    "NM_FREEFLIGHT/DEACCELERATION_DAMPING_FACTOR", 0.0f);

} // namespace keys
