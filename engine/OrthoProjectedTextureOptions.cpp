/*
 * Keeps one process-wide set of texture slots and tells shaders its size.
 */
#include "engine/OrthoProjectedTextureOptions.h"

#include "engine/CoordinateTransform.h"

#include <stdexcept>

OrthoProjectedTextureOptions& OrthoProjectedTextureOptions::instance()
{
    static OrthoProjectedTextureOptions options;
    return options;
}

OrthoProjectedTexture& OrthoProjectedTextureOptions::getTexture(int slot)
{
    if (slot < 0 || slot >= slotCount)
        throw std::out_of_range("OrthoProjectedTextureOptions::getTexture: slot out of range");
    return m_slots[slot];
}

void OrthoProjectedTextureOptions::clearSlot(int slot)
{
    // getTexture checks the range, so a bad slot throws before anything is reset.
    getTexture(slot) = OrthoProjectedTexture();
}

std::string OrthoProjectedTextureOptions::shaderDefinitions()
{
    // Built from slotCount so that shader arrays and the slots here agree in size.
    return "#define MAX_ORTHO_PROJECTED_TEXTURES " + std::to_string(slotCount) + "\n";
}
