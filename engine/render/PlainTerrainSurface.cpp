/*
 * Draws terrain in one plain colour by handing the base surface a member shader that only sets GL
 * state.
 */
#include "engine/render/PlainTerrainSurface.h"

#include <GL/glew.h>

PlainColourShader::PlainColourShader(float red, float green, float blue)
    : colour { red, green, blue }
{
    initSupport();
}

bool PlainColourShader::apply()
{
    for (GLenum unit : { GL_TEXTURE1, GL_TEXTURE0 }) {
        glActiveTexture(unit);
        glDisable(GL_TEXTURE_2D);
    }
    glColor3fv(colour);
    return true;
}

PlainTerrainSurface::PlainTerrainSurface(float red, float green, float blue)
    : m_plainShader(red, green, blue)
{
    m_shader = &m_plainShader;
}

PlainTerrainSurface::~PlainTerrainSurface()
{
    // Done here because m_shader points at m_plainShader, and that member is already destroyed
    // when the base destructor starts.
    deactivate();
}

void PlainTerrainSurface::activate()
{
    if (current() == this) {
        m_plainShader.unbind();
        m_plainShader.bind();
        return;
    }
    TerrainSurface::activate();
}
