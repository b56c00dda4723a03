/*
 * Draws a filled fan through twenty arc points, 4.5 degrees apart, all at the centre's z, in
 * immediate mode.
 */
#include "shapelib/SHPVertexHandle.h"

#include <GL/glew.h>

#include <cmath>

namespace shp {

void drawVertexHandle(const Vector3d& centre, double radius)
{
    glBegin(GL_TRIANGLE_FAN);
    for (int k = 0; k < 20; ++k) {
        const double a = k * (std::acos(-1.0) / 2.0) / 20.0;
        glVertex3d(centre.x + radius * std::cos(a), centre.y + radius * std::sin(a), centre.z);
    }
    glEnd();
}

} // namespace shp
