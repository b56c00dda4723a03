/*
 * Builds the shader define that sizes arrays from slotCount.
 */
#include "engine/ProjectedTextureOptions.h"

std::string ProjectedTextureOptions::shaderDefinitions()
{
    return "#define MAX_PROJECTED_TEXTURES " + std::to_string(slotCount) + "\n";
}
