#pragma once
// Engine keys that the program reads as well, each declared once (the
// others of the render options sit beside RenderOptions::readFromIni, those
// shared with the configuration module in config/ConfigKeys.h).

#include "config/IniParameter.h"

namespace keys {

// Draws the LOD meshes; also decides whether the program loads them at all.
inline const ini_parameters::IniParameter<bool> renderLodMeshes("RENDER_LODMESHES", false);

// Blends the texture channels (the blending state, the engine widget and
// its start-up).
inline const ini_parameters::IniParameter<bool> textureBlendEnable("TMAP_BLEND_ENABLE", false);

// The scene's terrain datasets by name, a list (TERRAIN_NAME_0, ...).
inline const ini_parameters::IniParameter<std::string> terrainName("TERRAIN_NAME");

// The six sky box images (SKYBOX_IMAGE_0 .. _5); a plain scene gets
// defaults when there are none.
inline const ini_parameters::IniParameter<std::string> skyboxImage("SKYBOX_IMAGE");
// The lens flare image, in the images folder; without the key the .ctx
// image, else the .png one.
inline const ini_parameters::IniParameter<std::string> novaFlareImage("NOVA_FLARE_IMG", "NovaFlare.ctx");
inline const char* const kNovaFlareFallbackImage = "NovaFlare.png";

// Mesh instances read from shape files: the scales and variance of an
// instance whose feature gives none.
inline const ini_parameters::IniParameter<float> shapefileMeshesDefaultWidthScale(
    "SHAPEFILE_MESHES_DEFAULT_WIDTH_SCALE", 50.0f);
inline const ini_parameters::IniParameter<float> shapefileMeshesDefaultHeightScale(
    "SHAPEFILE_MESHES_DEFAULT_HEIGHT_SCALE", 50.0f);
inline const ini_parameters::IniParameter<float> shapefileMeshesDefaultVariance(
    "SHAPEFILE_MESHES_DEFAULT_VARIANCE", -1.0f);

} // namespace keys
