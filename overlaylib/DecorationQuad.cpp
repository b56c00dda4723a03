/*
 * Draws an image rectangle on the square in immediate mode. The caller runs setDrawState and binds
 * the texture first, since draw does neither.
 */
#include <GL/glew.h>

#include "overlaylib/DecorationQuad.h"

void DecorationQuad::draw(const float rect[4]) const
{
    // (s0, t0) lands on the top left corner and (s1, t1) on the bottom right. Both triangles wind
    // clockwise seen from +z.
    const float s0 = rect[0], t0 = rect[1], s1 = rect[2], t1 = rect[3];
    glBegin(GL_TRIANGLES);
    glTexCoord2f(s0, t0);
    glVertex3fv(corners[0]);
    glTexCoord2f(s1, t0);
    glVertex3fv(corners[1]);
    glTexCoord2f(s0, t1);
    glVertex3fv(corners[2]);
    glTexCoord2f(s1, t1);
    glVertex3fv(corners[3]);
    glTexCoord2f(s0, t1);
    glVertex3fv(corners[2]);
    glTexCoord2f(s1, t0);
    glVertex3fv(corners[1]);
    glEnd();
}

void DecorationQuad::setDrawState()
{
    if (GLEW_ARB_vertex_program)
        glDisable(GL_VERTEX_PROGRAM_ARB);
    if (GLEW_ARB_multitexture || GLEW_VERSION_1_3) {
        glActiveTexture(GL_TEXTURE1);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
        glDisable(GL_FOG);
        // The texture calls below act on the active unit, so unit 0 must be selected again first.
        glActiveTexture(GL_TEXTURE0);
    }
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}
