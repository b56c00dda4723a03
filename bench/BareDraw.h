#pragma once
// The baselines of the GL benchmarks: the same triangles drawn bare from
// buffer objects, and the fragments a draw lets through the depth test.
// Needs GLEW's header before any GL header.

#include <GL/glew.h>

namespace benchsupport {

// Draws vertices (x, y, z floats in vertexBuffer, s, t in texCoordBuffer)
// as triangles with the texture replacing the colour, depth-tested, and
// waits for the frame; the caller binds the target and sets the camera.
// With an index buffer (32-bit indices) vertices counts the indices drawn.
inline void drawTexturedTriangles(
    GLuint texture, GLuint vertexBuffer, GLuint texCoordBuffer, int vertices, GLuint indexBuffer = 0)
{
    glEnable(GL_DEPTH_TEST);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, texCoordBuffer);
    glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    if (indexBuffer) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glDrawElements(GL_TRIANGLES, vertices, GL_UNSIGNED_INT, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    } else {
        glDrawArrays(GL_TRIANGLES, 0, vertices);
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisable(GL_TEXTURE_2D);
    glFinish();
}

// Fragments that passed the depth test in one more call of draw, per pixel
// of a view of pixels pixels: how often the pass shades each pixel.
template <typename Draw> double fragmentsPerPixel(Draw draw, double pixels)
{
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_SAMPLES_PASSED, query);
    draw();
    glEndQuery(GL_SAMPLES_PASSED);
    GLuint samples = 0;
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
    glDeleteQueries(1, &query);
    return double(samples) / pixels;
}

} // namespace benchsupport
