#include "overlaylib/DecorationQuad.h"

#include "engine/VertexProgramRegistry.h"

#include <GL/glew.h>

constexpr float DecorationQuad::kCorners[4][3];

std::array<DecorationVertex, 6> DecorationQuad::triangles(const float rect[4])
{
    const float s0 = rect[0], t0 = rect[1], s1 = rect[2], t1 = rect[3];
    auto vertex = [](float s, float t, int corner) {
        return DecorationVertex { s, t, kCorners[corner][0], kCorners[corner][1], kCorners[corner][2] };
    };
    return { vertex(s0, t0, 0), vertex(s1, t0, 1), vertex(s0, t1, 2), vertex(s1, t1, 3), vertex(s0, t1, 2),
        vertex(s1, t0, 1) };
}

void DecorationQuad::draw(const float rect[4])
{
    glBegin(GL_TRIANGLES);
    for (const DecorationVertex& v : triangles(rect)) {
        glTexCoord2f(v.s, v.t);
        glVertex3f(v.x, v.y, v.z);
    }
    glEnd();
}

// Texturing, blending and the texture environment as the compass and the
// logo draw their images: the image's colours times the current colour.
void DecorationQuad::setDrawingState()
{
    VertexProgramRegistry::first().disableVertexProgram();
    VertexProgramRegistry::second().disableVertexProgram();
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}
