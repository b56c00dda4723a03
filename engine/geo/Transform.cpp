/*
 * Gives transforms a counted push and pop on the OpenGL matrix stack, which a process-wide flag
 * can suspend.
 */
#include "engine/geo/Transform.h"

#include <GL/glew.h>

namespace {
bool g_biquadraticActive = false;
}

bool biquadraticTransformActive()
{
    return g_biquadraticActive;
}

void setBiquadraticTransformActive(bool active)
{
    g_biquadraticActive = active;
}

Transform::~Transform() = default;

void Transform::prepareShader(GLSLProgramManager*) { }

Vector3f Transform::origin() const
{
    return Vector3f();
}

// A push skipped because of the flag is not counted, so with no earlier push open its pop finds a
// count of 0 and leaves the stack alone.
void Transform::pushMatrixAndApply()
{
    if (g_biquadraticActive)
        return;
    ++m_pushCount;
    glPushMatrix();
    apply();
}

void Transform::popMatrix()
{
    if (m_pushCount <= 0)
        return;
    glPopMatrix();
    --m_pushCount;
}
