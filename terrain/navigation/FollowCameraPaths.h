#pragma once
// The camera paths of a followed line. The camera does not fly on the line
// itself: it flies a smoothed curve behind and above it while it looks at a
// smoothed copy of the line. When following starts while the camera is
// elsewhere, a transition brings it from where it is to the start of the
// follow path. Tuning values come from the FOLLOW_PATH section of the
// configuration (and NM_FLYTO/MAX_CLIMB_HEIGHT,
// NM_FLYTO/ISO_DISTANCE_TO_HEIGHT_FACTOR), read on every build.
//
// All points are scene cartesian points of the datum. GUI thread only.

#include "engine/geo/Datum.h"
#include "foundation/Vector.h"
#include "terrain/navigation/CameraPath.h"

#include <memory>
#include <utility>
#include <vector>

class Camera;
class CollisionInfo;

namespace shp {
class SHPObjectGeometryPort;
}

// The up vector of the datum at a scene point.
Vector3d upVectorAt(const Datum& datum, const Vector3d& point);

// The line's vertices as scene points of the datum.
std::vector<Vector3d> geometryVertices(const shp::SHPObjectGeometryPort& geometry, const Datum& datum);

// Samples every sampleDistance metres along the vertices, then the last
// vertex. distances (optional) gets the distance of every sample along the
// line; fractions (optional) gets per segment the fractions at which its
// samples fall, the last segment's list ending in 1.
std::vector<Vector3d> resampleGroundPath(const std::vector<Vector3d>& vertices, double sampleDistance,
    std::vector<double>* distances = nullptr, std::vector<std::vector<double>>* fractions = nullptr);

// The camera's distance behind (back) and above (up) the looked-at point
// for FOLLOW_PATH/VIEW_DISTANCE, and the elevation angle in degrees.
void followCameraOffsets(double& back, double& up, double& angleDegrees);

// The follow path of a line: eyes behind and above, targets on the
// smoothed line. distancePairs (optional) gets (ground distance, eye path
// length) for every placement.
std::unique_ptr<CartesianPathCameraPath> createFollowCameraPath(const std::vector<Vector3d>& vertices,
    CollisionInfo* collision, const Datum& datum, std::vector<std::pair<double, double>>* distancePairs = nullptr,
    std::vector<std::vector<double>>* fractions = nullptr);

// A flight from P0 (leaving along d0, used with its length) to P1 (arriving
// along d1) while the look-at point moves from q0 to q1 (arriving along
// e1). Bends the start until both curves are gentle and the view is not
// steep, in at most 16 attempts.
std::unique_ptr<CartesianPathCameraPath> createSmoothedCameraPath(Vector3d p0, Vector3d d0, const Vector3d& p1,
    const Vector3d& d1, const Vector3d& q0, const Vector3d& q1, const Vector3d& e1, CollisionInfo* collision,
    const Datum& datum);

// The transition's eye line from P0 to P1: a horizontal connection with
// U-turns where needed, then heights that climb over what lies ahead.
PathPolyline buildTransitionPolyline(const Vector3d& p0, const Vector3d& d0, const Vector3d& p1, const Vector3d& d1,
    CollisionInfo* collision, const Datum& datum);

// The transition from the camera's pose to the follow path's start (its
// first eye s with direction sd, its first look-at point g with direction
// gd).
std::unique_ptr<CartesianPathCameraPath> createTransitionCameraPath(const Vector3d& s, const Vector3d& sd,
    const Vector3d& g, const Vector3d& gd, CollisionInfo* collision, const Datum& datum, const Camera& camera);
