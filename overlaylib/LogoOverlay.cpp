/*
 * Draws the logo image as a textured square in a viewport of its own, then puts back the caller's
 * viewport and both matrices.
 */
#include <GL/glew.h>

#include "overlaylib/LogoOverlay.h"

#include "config/IniParameter.h"
#include "engine/gl/TextureMapImage.h"
#include "engine/render/SHPIconTextureCache.h"
#include "overlaylib/OverlayKeys.h"

#include <GL/glu.h>

namespace {

} // namespace

LogoOverlay::LogoOverlay()
    : m_imageFile(keys::logoImage.get())
{
}

void LogoOverlay::render(int x, int y, int width, int height)
{
    float rect[4] = {};
    TextureMap* logo = shp::SHPIconTextureCache::instance().getImage(m_imageFile, rect);
    // Leaving before any GL call keeps the state untouched when there is no image.
    if (!logo)
        return;
    glDisable(GL_DEPTH_TEST);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);

    // The square fills the viewport exactly.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-5.0, 5.0, -5.0, 5.0, 1.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The eye at z = 15 puts the plane z = 0 between the clipping distances 1 and 100.
    gluLookAt(0.0, 0.0, 15.0, 0.0, 0.0, -1.0, 0.0, 1.0, 0.0);
    glViewport(x, y, width, height);

    DecorationQuad::setDrawState();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    logo->bind();
    m_quad.draw(rect);

    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    // The modelview matrix was pushed last and its stack is still selected, so it is popped first.
    glPopMatrix();
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
}
