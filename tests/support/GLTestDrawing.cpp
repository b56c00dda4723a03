// Small drawings that several GL tests need.
#include <GL/glew.h>

#include <QImage>

namespace testsupport {

// Reads the back buffer into an upright picture, and draws a texture over the whole viewport with
// fixed-function GL. Both act on the context that is current.
QImage readBackBuffer(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGBA8888);
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, picture.bits());
    return picture.mirrored().convertToFormat(QImage::Format_RGB32);
}

void drawTextureOverViewport(unsigned name)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // This projection maps the unit square to the viewport, so vertices and texture coordinates
    // can use the same numbers.
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(1, 0);
    glVertex2f(1, 0);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(0, 1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

} // namespace testsupport
