/*
 * Draws terrain with one texture channel through the fixed-function pipeline, either plain or cut
 * out by a mask. The shaders set up texture units 0 and 1 in apply and undo what they must in
 * restore; the surfaces supply the channel name and own the shader through the base class's
 * m_shader. The masked surface differs from the plain one only in the shader it passes up to the
 * shared constructor.
 */
#include "engine/render/SingleTexturedTerrainSurface.h"

#include "engine/gl/GLExtensionQuery.h"
#include "engine/gl/MaskTexture.h"

#include <GL/glew.h>

SingleTextureShader::SingleTextureShader()
{
    initSupport();
}

bool SingleTextureShader::checkSupport() const
{
    return glHasExtension("GL_ARB_multitexture");
}

bool SingleTextureShader::apply()
{
    // Texture enables and environments belong to the active unit, so each unit is selected before
    // its state is set.
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    return true;
}

bool SingleTextureShader::restore()
{
    return true;
}

MaskedTextureShader::MaskedTextureShader()
{
    initSupport();
}

bool MaskedTextureShader::checkSupport() const
{
    return glHasExtension("GL_ARB_multitexture");
}

bool MaskedTextureShader::apply()
{
    glEnable(GL_ALPHA_TEST);
    // Unit 0 passes on the channel's colour and alpha, and unit 1 multiplies them by the mask. An
    // alpha of 1.0 times a mask of 0 gives 0, which fails the test, so the fragment writes neither
    // colour nor depth.
    glAlphaFunc(GL_GREATER, 0.01f);
    glDisable(GL_BLEND);
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // The mask is bound while unit 1 is still selected. Without a mask the surface cannot be
    // applied.
    if (!mask || !mask->bind())
        return false;
    glActiveTexture(GL_TEXTURE0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    return glGetError() == GL_NO_ERROR;
}

bool MaskedTextureShader::restore()
{
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    return true;
}

SingleTexturedTerrainSurface::SingleTexturedTerrainSurface(const std::string& channel)
    : SingleTexturedTerrainSurface(channel, new SingleTextureShader())
{
}

// Takes ownership of the shader, which must come from new because the destructor deletes it.
SingleTexturedTerrainSurface::SingleTexturedTerrainSurface(const std::string& channel, TerrainSurfaceShader* shader)
    : m_channel(channel)
{
    m_shader = shader;
}

SingleTexturedTerrainSurface::~SingleTexturedTerrainSurface()
{
    // Deactivated first, while the shader still exists; the pointer is then cleared so that the
    // base destructor finds no deleted shader.
    deactivate();
    delete m_shader;
    m_shader = nullptr;
}

std::string SingleTexturedTerrainSurface::channelName(unsigned index) const
{
    return index == 0 ? m_channel : std::string();
}

void SingleTexturedTerrainSurface::setChannelName(const std::string& name)
{
    // An equal name leaves the changed mark alone, so activating the surface again need not rebind
    // its channel.
    if (name == m_channel)
        return;
    m_channel = name;
    markChanged();
}

namespace {
// A function, because the shader must be complete before the base constructor runs. A null mask is
// accepted here and can be set later through maskedShader().
MaskedTextureShader* maskedShaderFor(MaskTexture* mask)
{
    auto* shader = new MaskedTextureShader();
    shader->mask = mask;
    return shader;
}
} // namespace

MaskedTexturedTerrainSurface::MaskedTexturedTerrainSurface(const std::string& channel, MaskTexture* mask)
    : SingleTexturedTerrainSurface(channel, maskedShaderFor(mask))
{
}
