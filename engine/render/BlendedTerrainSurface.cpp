/*
 * Programs the texture environment for a two-texture mix and names the two channels that feed it.
 * The surface creates its shader on construction and owns it until destruction. The names can be
 * replaced without touching the shader, and the weight is read from blendFactor whenever apply
 * runs.
 */
#include "engine/render/BlendedTerrainSurface.h"

#include "engine/gl/GLExtensionQuery.h"

#include <GL/glew.h>

BlendShader::BlendShader(float factor)
    : blendFactor(factor)
{
    initSupport();
}

bool BlendShader::checkSupport() const
{
    return glHasExtension("GL_ARB_texture_env_combine");
}

bool BlendShader::apply()
{
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_INTERPOLATE);
    // Unit 1 reads unit 0's texture directly, not the previous stage's result. With blendFactor
    // 0.25 source 2 is 0.25 in each colour channel, giving 0.25 of texture 0 plus 0.75 of texture
    // 1.
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE0);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_TEXTURE1);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB, GL_CONSTANT);
    glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_COLOR);
    const GLfloat colour[4] = { blendFactor, blendFactor, blendFactor, blendFactor };
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
    glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 1.0f);
    return true;
}

bool BlendShader::restore()
{
    return true;
}

BlendedTerrainSurface::BlendedTerrainSurface(const std::string& first, const std::string& second, float blendFactor)
    : m_first(first)
    , m_second(second)
{
    m_shader = new BlendShader(blendFactor);
}

BlendedTerrainSurface::~BlendedTerrainSurface()
{
    // Runs while the shader still exists. The pointer is nulled after the delete because the base
    // destructor follows and would otherwise see a dangling one.
    deactivate();
    delete m_shader;
    m_shader = nullptr;
}

std::string BlendedTerrainSurface::channelName(unsigned index) const
{
    if (index == 0)
        return m_first;
    if (index == 1)
        return m_second;
    return std::string();
}

void BlendedTerrainSurface::setFirstChannelName(const std::string& name)
{
    if (name != m_first)
        m_first = name;
}

void BlendedTerrainSurface::setSecondChannelName(const std::string& name)
{
    if (name != m_second)
        m_second = name;
}
