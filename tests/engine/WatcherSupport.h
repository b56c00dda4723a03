#pragma once
// Lines of sight over the generated relief, worked out on the CPU from the
// relief's own height function, for the watcher tests: where a ray from an
// eye first meets the ground, and how far a straight line between two
// points clears the ground. Points are render-space; the ground is found by
// converting back to UTM through the dataset's coordinate transform.

#include "engine/geo/CoordinateTransform.h"
#include "engine/dataset/GeoRefFactory.h"
#include "engine/geo/RenderSpace.h"
#include "tests/engine/ReliefSupport.h"

#include <algorithm>
#include <cmath>

namespace watchertest {

// Height of a render-space point above the relief (negative below it).
inline double heightAboveRelief(const GeoRefFactory& factory, const Vector3d& point)
{
    Vector2d utm;
    double height = 0;
    factory.renderSpace()->transform().cartesianToProjected(point, utm, height);
    return height - relieftest::reliefHeight(utm.x, utm.y);
}

// Distance along the unit direction from the eye to the first ground hit
// (to a few centimetres), or -1 when the ray stays above the ground up to
// maxDistance.
inline double rayToRelief(const GeoRefFactory& factory, const Vector3d& eye, const Vector3d& direction, double maxDistance)
{
    const double step = 4.0;
    double previous = 0.0;
    for (double s = step; s <= maxDistance; s += step) {
        if (heightAboveRelief(factory, eye + direction * s) > 0.0) {
            previous = s;
            continue;
        }
        double lo = previous, hi = s;
        for (int i = 0; i < 20; ++i) {
            const double mid = 0.5 * (lo + hi);
            (heightAboveRelief(factory, eye + direction * mid) > 0.0 ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    }
    return -1.0;
}

// The least height above the relief of the straight line from the eye to
// the target, leaving out the last `skip` metres before the target.
inline double clearance(const GeoRefFactory& factory, const Vector3d& eye, const Vector3d& target, double skip = 40.0)
{
    const Vector3d d = target - eye;
    const double length = d.length();
    double least = 1e30;
    for (double s = 10.0; s < length - skip; s += 10.0)
        least = std::min(least, heightAboveRelief(factory, eye + d * (s / length)));
    return least;
}

// What GL samples for a direction: the cube face (0 +x, 1 -x, 2 +y, 3 -y,
// 4 +z, 5 -z) and the face coordinates s, t in 0..1.
inline int cubeFace(const Vector3d& r, double& s, double& t)
{
    const double ax = std::fabs(r.x), ay = std::fabs(r.y), az = std::fabs(r.z);
    int face = 0;
    double ma = 0, sc = 0, tc = 0;
    if (ax >= ay && ax >= az) {
        face = r.x > 0 ? 0 : 1;
        ma = ax;
        sc = r.x > 0 ? -r.z : r.z;
        tc = -r.y;
    } else if (ay >= az) {
        face = r.y > 0 ? 2 : 3;
        ma = ay;
        sc = r.x;
        tc = r.y > 0 ? r.z : -r.z;
    } else {
        face = r.z > 0 ? 4 : 5;
        ma = az;
        sc = r.z > 0 ? r.x : -r.x;
        tc = -r.y;
    }
    s = 0.5 * (sc / ma + 1.0);
    t = 0.5 * (tc / ma + 1.0);
    return face;
}

// The direction through face coordinates s, t of a cube face (the inverse
// of cubeFace, not normalised).
inline Vector3d cubeDirection(int face, double s, double t)
{
    const double sc = 2.0 * s - 1.0, tc = 2.0 * t - 1.0;
    switch (face) {
    case 0: return Vector3d(1, -tc, -sc);
    case 1: return Vector3d(-1, -tc, sc);
    case 2: return Vector3d(sc, 1, tc);
    case 3: return Vector3d(sc, -1, -tc);
    case 4: return Vector3d(sc, -tc, 1);
    default: return Vector3d(-sc, -tc, -1);
    }
}

} // namespace watchertest
