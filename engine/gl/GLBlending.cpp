/*
 * Switches blending and the alpha test on or off together, so that neither outlasts the other
 * between parts.
 */
#include "engine/gl/GLBlending.h"

#include <GL/glew.h>

void setTransparentDrawing(bool transparent)
{
    if (transparent) {
        glAlphaFunc(GL_GEQUAL, 0.5f);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_ALPHA_TEST);
        glEnable(GL_BLEND);
    } else {
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_BLEND);
    }
}
