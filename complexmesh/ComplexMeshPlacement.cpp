/*
 * Draws a complex mesh with its placement applied, in a plain fixed-function GL state. draw()
 * copies rotation and scale into the mesh's root, sets aside the caller's program, buffers and
 * attributes, renders, and puts them back. It needs a current GL context and an initialised GLEW.
 */
#include "complexmesh/ComplexMeshPlacement.h"

#include "complexmesh/ComplexMesh.h"

#include <GL/glew.h>

namespace mesh {

// The mesh must not be null, as draw() uses it without a check.
ComplexMeshPlacement::ComplexMeshPlacement(ComplexMesh* mesh)
    : m_mesh(mesh)
{
}

ComplexMeshPlacement::~ComplexMeshPlacement() = default;

void ComplexMeshPlacement::draw()
{
    Transformation& t = m_mesh->root().transformation();
    // Compares first, so that the changed flag is raised only when a value really differs and not
    // on each draw.
    if (placementSet) {
        bool differs = false;
        for (int i = 0; i < 9; ++i)
            differs = differs || t.rotation[i] != rotation.m[i];
        for (int i = 0; i < 3; ++i)
            differs = differs || t.scale[i] != scale[i];
        if (differs) {
            for (int i = 0; i < 9; ++i)
                t.rotation[i] = rotation.m[i];
            for (int i = 0; i < 3; ++i)
                t.scale[i] = scale[i];
            t.changed = true;
        }
    }
    // Stays 0 without GL 2.0 or without an active program, and then the restore at the end is
    // skipped.
    GLint program = 0;
    if (GLEW_VERSION_2_0) {
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glUseProgram(0);
    }
    // Client arrays need the plain array bindings.
    GLint arrayBuffer = 0, elementBuffer = 0;
    if (GLEW_VERSION_1_5) {
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_LIGHTING_BIT);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    if (GLEW_VERSION_1_3) {
        // Unit 1 is switched off first, so that unit 0 is the active one for the calls below.
        glActiveTexture(GL_TEXTURE1);
        glDisable(GL_TEXTURE_2D);
        glActiveTexture(GL_TEXTURE0);
        glClientActiveTexture(GL_TEXTURE0);
    }
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_LIGHTING);
    // Complex-mesh files come in both windings (cells counter-clockwise
    // seen from above, baked models clockwise from outside): both sides.
    glDisable(GL_CULL_FACE);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    m_mesh->render();
    glPopClientAttrib();
    glPopAttrib();
    if (GLEW_VERSION_1_5) {
        glBindBuffer(GL_ARRAY_BUFFER, GLuint(arrayBuffer));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, GLuint(elementBuffer));
    }
    if (program)
        glUseProgram(GLuint(program));
}

} // namespace mesh
