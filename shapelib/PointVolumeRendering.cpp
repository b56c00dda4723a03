/*
 * Builds the vertices of a prism around a geodetic point and draws them again from a start index
 * and a count. The two halves share only the vertex order: upper cap, lower cap, then side. A
 * change to that order or to the number of sides must be made in both.
 */
#include "shapelib/PointVolumeRendering.h"

#include "engine/geo/Datum.h"
#include "shapelib/SHPShapefileRenderer.h"

#include <GL/glew.h>

#include <cmath>

namespace shp {

void PointVolumeRendering::appendVolume(
    const SHPShapefileRenderer& renderer, const Vector3d& g, double radius, std::vector<Vector3f>& out)
{
    Vector3d east(1, 0, 0), south(0, 1, 0);
    if (!renderer.isFlat()) {
        east = renderer.getDatum().eastVector(g.x, g.y);
        south = renderer.getDatum().southVector(g.x, g.y);
    }
    const Vector3d top = renderer.geodeticToScene(g.x, g.y, g.z + 0.5, true);
    const Vector3d bottom = renderer.geodeticToScene(g.x, g.y, g.z - 0.5, true);
    Vector3d ring[20];
    const double pi = std::acos(-1.0);
    for (int k = 0; k < 20; ++k) {
        // Steps of 18 degrees: k = 0 points east, k = 5 south.
        const double a = k * pi / 10.0;
        ring[k] = (east * std::cos(a) + south * std::sin(a)) * radius;
    }
    out.reserve(out.size() + kVerticesPerVolume);
    for (int k = 0; k < 20; ++k)
        out.push_back(Vector3f(top + ring[k]));
    // Runs backwards so that this cap winds opposite to the upper one.
    for (int k = 19; k >= 0; --k)
        out.push_back(Vector3f(bottom + ring[k]));
    for (int k = 0; k < 20; ++k) {
        out.push_back(Vector3f(top + ring[k]));
        out.push_back(Vector3f(bottom + ring[k]));
    }
    out.push_back(Vector3f(top + ring[0]));
    out.push_back(Vector3f(bottom + ring[0]));
}

void PointVolumeRendering::drawVolume(int start, int count)
{
    // Inverts count = 4c + 2; a count below 6 gives c = 0 and draws nothing.
    const int c = (count - 2) / 4;
    if (c <= 0)
        return;
    glDrawArrays(GL_TRIANGLE_FAN, start, c);
    glDrawArrays(GL_TRIANGLE_FAN, start + c, c);
    glDrawArrays(GL_TRIANGLE_STRIP, start + 2 * c, 2 * c + 2);
}

} // namespace shp
