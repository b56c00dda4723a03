/*
 * Sets GL's winding and culling state for mesh drawing. The process-wide switch is read at each
 * cullBackFaces call, whereas restoreEngineFaces turns culling on whatever the switch says.
 */
#include "engine/gl/MeshFaces.h"

#include <GL/glew.h>

#include <atomic>

namespace meshfaces {

namespace {
std::atomic<bool> g_culling { true };
}

void setCulling(bool on)
{
    g_culling = on;
}

bool culling()
{
    return g_culling;
}

void cullBackFaces(Front front)
{
    glFrontFace(front == Front::Clockwise ? GL_CW : GL_CCW);
    glCullFace(GL_BACK);
    if (g_culling)
        glEnable(GL_CULL_FACE);
    else
        glDisable(GL_CULL_FACE);
}

void restoreEngineFaces()
{
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    glEnable(GL_CULL_FACE);
}

} // namespace meshfaces
