#include "engine/gl/OrthoProjectedTextureOptions.h"

#include "engine/geo/CoordinateTransform.h"
#include "engine/gl/TextureMap.h"

#include <GL/glew.h>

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
    getTexture(slot) = OrthoProjectedTexture();
}

void OrthoProjectedTextureOptions::bindTextures(int firstUnit)
{
    for (int i = 0; i < slotCount; ++i) {
        if (!m_slots[i].enabled || !m_slots[i].texture)
            continue;
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + firstUnit + i));
        m_slots[i].texture->bind();
    }
}

std::string OrthoProjectedTextureOptions::shaderDefinitions()
{
    return "#define MAX_ORTHO_PROJECTED_TEXTURES " + std::to_string(slotCount) + "\n";
}

std::string OrthoProjectedTextureOptions::shaderUniforms()
{
    // The draped images are one uniform of the vertex and fragment stages:
    // declared here once, so that both stages always agree and link.
    return "struct ProjectedOrthoBlock {\n"
          "    int enabled;\n"
          "    vec2 corners[4];\n"
          "    sampler2D tmap;\n"
          "    float opacity;\n"
          "};\n"
          "uniform ProjectedOrthoBlock projectedOrthos[MAX_ORTHO_PROJECTED_TEXTURES];\n";
}
