#include "overlaylib/LogoOverlay.h"

#include "config/IniParameter.h"
#include "engine/SHPIconTextureCache.h"
#include "overlaylib/DecorationQuad.h"
#include "terrain-support/TextureMap.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>

namespace {

const ini_parameters::IniParameter<std::string> imageKey("LOGO_IMAGE", "logo.png");

} // namespace

LogoOverlay::LogoOverlay()
    : imageFile(imageKey.get())
{
}

void LogoOverlay::render(int x, int y, int width, int height)
{
    float rect[4];
    TextureMap* texture = shp::SHPIconTextureCache::instance().getImage(imageFile, rect, 0);
    if (!texture)
        return;

    glDisable(GL_DEPTH_TEST);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The square of the image fills the viewport exactly.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-5.0, 5.0, -5.0, 5.0, 1.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    gluLookAt(0.0, 0.0, 15.0, 0.0, 0.0, -1.0, 0.0, 1.0, 0.0);
    glViewport(x, y, std::max(width, 1), std::max(height, 1));
    DecorationQuad::setDrawingState();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    if (texture->bind() != 0)
        DecorationQuad::draw(rect);

    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    // Model-view current again, as the drawing code after us expects.
    glMatrixMode(GL_MODELVIEW);
}
