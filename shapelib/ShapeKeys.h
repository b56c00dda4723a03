#pragma once
// The vector layers' keys that the program reads as well (fly-to distances,
// the extrusion of drawn paths, the height scale of shapes), each declared
// once.

#include "config/IniParameter.h"

#include <string>

namespace keys {

// The distance from which a flight approaches an object.
inline const ini_parameters::IniParameter<float> flyToDistance("FLYTO_DISTANCE", 500.0f);
// The attribute that holds an object's own fly-to distance; no default:
// readers that may run without it check ini_parameters::has or use getOr.
inline const ini_parameters::IniParameter<std::string> flyToDistanceField("FLYTO_DISTANCE_FIELD");
inline const ini_parameters::IniParameter<float> shapeExtrusionHeight("SHAPE_EXTRUSION_HEIGHT", 20.0f);
inline const ini_parameters::IniParameter<float> shapeZScale("SHAPE_ZSCALE", 0.1f);
// How the layers are drawn on the relief: EXTRUDED, TEXTURE, FULL3D or STENCIL.
inline const ini_parameters::IniParameter<std::string> shapeRenderMode("SHAPE_RENDERMODE", "EXTRUDED");

} // namespace keys
