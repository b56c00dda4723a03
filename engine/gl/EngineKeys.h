#pragma once
// Engine keys that the program reads as well, each declared once (the
// others of the render options sit beside RenderOptions::readFromIni, those
// shared with the configuration module in config/ConfigKeys.h).

#include "config/IniParameter.h"

namespace keys {

// Draws the LOD meshes; also decides whether the program loads them at all.
inline const ini_parameters::IniParameter<bool> renderLodMeshes("RENDER_LODMESHES", false);

} // namespace keys
