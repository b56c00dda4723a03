/*
 * Binds and unbinds the watcher's cube map on a chosen texture unit; both calls leave that unit
 * active.
 */
#include "engine/BoxMapWatcher.h"

#include <GL/glew.h>

void BoxMapWatcher::bindCubeMap(int unit) const
{
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_CUBE_MAP, m_cubeMap);
}

void BoxMapWatcher::unbindCubeMap(int unit) const
{
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
}
