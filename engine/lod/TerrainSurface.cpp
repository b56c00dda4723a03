/*
 * Tracks the process-wide current surface and whether its shader state is applied. Activating a
 * surface runs the outgoing one's deactivate first, so the old shader undoes its GL state before
 * the new shader applies its own. A shader's support answer is cached at the first question, and
 * binding depends on it.
 */
#include "engine/lod/TerrainSurface.h"

#include "engine/gl/TextureMap.h"

#include <GL/glew.h>

namespace {
TerrainSurface* currentSurface = nullptr;
}

TerrainSurfaceShader::~TerrainSurfaceShader() = default;

bool TerrainSurfaceShader::isSupported() const
{
    if (!m_supportAsked) {
        m_supported = checkSupport();
        m_supportAsked = true;
    }
    return m_supported;
}

bool TerrainSurfaceShader::bind()
{
    if (!m_bound && isSupported())
        m_bound = apply();
    return m_bound;
}

bool TerrainSurfaceShader::unbind()
{
    // m_bound turns true only after isSupported() has answered, so the cached answer is enough
    // here. When restore() fails the shader stays bound, and a later unbind tries again.
    if (m_bound && m_supported)
        m_bound = !restore();
    return !m_bound;
}

TerrainSurface::~TerrainSurface()
{
    // A destroyed surface must not stay current.
    if (currentSurface == this)
        currentSurface = nullptr;
}

std::string TerrainSurface::channelName(unsigned) const
{
    return std::string();
}

std::vector<std::string> TerrainSurface::channelNames() const
{
    std::vector<std::string> names;
    const unsigned count = channelCount();
    names.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        names.push_back(channelName(i));
    return names;
}

bool TerrainSurface::sameChannels(const TerrainSurface& other) const
{
    return channelNames() == other.channelNames();
}

void TerrainSurface::activate()
{
    if (currentSurface == this)
        return;
    if (currentSurface)
        currentSurface->deactivate();
    if (m_shader)
        m_shader->bind();
    currentSurface = this;
}

void TerrainSurface::deactivate()
{
    if (currentSurface != this)
        return;
    if (m_shader)
        m_shader->unbind();
    currentSurface = nullptr;
}

TerrainSurface* TerrainSurface::current()
{
    return currentSurface;
}

void deactivateCurrentSurface()
{
    if (currentSurface)
        currentSurface->deactivate();
}

void bindTextureUnits(const std::vector<TextureMap*>& textures)
{
    for (std::size_t i = 0; i < textures.size(); ++i) {
        // A null entry leaves its unit as it was: for {a, null, b}, a goes to unit 0 and b to unit
        // 2.
        if (!textures[i])
            continue;
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + i));
        textures[i]->bind();
    }
}
