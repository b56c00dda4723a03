#include "engine/gl/ProjectedTextureOptions.h"

#include "engine/gl/TextureMap.h"

#include <GL/glew.h>

#include <stdexcept>

ProjectedTextureOptions& ProjectedTextureOptions::instance()
{
    static ProjectedTextureOptions options;
    return options;
}

ProjectedTexture& ProjectedTextureOptions::getTexture(int slot)
{
    if (slot < 0 || slot >= slotCount)
        throw std::out_of_range("ProjectedTextureOptions::getTexture: slot out of range");
    return m_slots[slot];
}

void ProjectedTextureOptions::clearSlot(int slot)
{
    getTexture(slot) = ProjectedTexture();
}

void ProjectedTextureOptions::bindTextures(int firstUnit)
{
    if (m_changePending) {
        for (int i = 0; i < slotCount; ++i)
            clearSlot(i);
        m_changePending = false;
    }
    for (int i = 0; i < slotCount; ++i) {
        if (!m_slots[i].enabled || !m_slots[i].texture)
            continue;
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + firstUnit + i));
        m_slots[i].texture->bind();
    }
}

std::string ProjectedTextureOptions::shaderDefinitions()
{
    return "#define MAX_PROJECTED_TEXTURES " + std::to_string(slotCount) + "\n";
}
