#pragma once
// Point-list operations of the vector layer: simplification, smoothing and
// resampling along the terrain.

#include "foundation/Vector.h"

#include <functional>
#include <vector>

class HeightQuery;
class OGRLineString;
class OGRSpatialReference;
struct Datum;

namespace shp {

class SHPObjectGeometryPort;

// A cartesian point to the point on (or above) the surface it follows.
using SurfaceFunction = std::function<Vector3d(const Vector3d&)>;
using SurfaceFunctionf = std::function<Vector3f(const Vector3f&)>;

// Puts cartesian points of the datum onto the terrain: the terrain height
// at the point's latitude and longitude (asked in single precision). With
// notBelow a result nearer the datum's centre than the point gives the
// point itself. Where the terrain gives no finite height the point stays.
class TerrainProjection {
public:
    TerrainProjection(const HeightQuery* heights, const Datum& datum, bool notBelow);
    Vector3d operator()(const Vector3d& p) const;

private:
    const HeightQuery* m_heights;
    const Datum& m_datum;
    bool m_notBelow;
};

// Appends the path with points inserted so that consecutive points are at
// most about step apart (the piece before an input point up to
// sqrt(1.02) * step), every point a value of the surface function and
// every input point, projected, part of it. False, with a warning and
// nothing appended, for an empty path, a step that is not a positive
// number, or a path that would need more than maxDensifiedPoints points.
constexpr double maxDensifiedPoints = 1e7;
bool densifyPath(std::vector<Vector3d>& out, const std::vector<Vector3d>& path, const SurfaceFunction& surface,
    double step);
bool densifyPath(std::vector<Vector3f>& out, const std::vector<Vector3f>& path, const SurfaceFunctionf& surface,
    float step);

// Fills out with the line draped over the terrain: the vertices (x, y,
// z * heightScale) in the input's reference taken to the default shape
// datum, densified over the terrain projection at step, and taken back
// (z / heightScale); a closed input stays closed exactly. With notBelow a
// point of the terrain below the line's own height keeps its own (a user's
// path drawn above the ground). False, with a warning and out a copy of the input,
// for a line without a spatial reference (or one that cannot be taken to
// WGS 84) and for a step that is not a positive number.
bool drapeLineString(OGRLineString& out, const OGRLineString& in, const HeightQuery* heights, double step,
    const OGRSpatialReference* reference, double heightScale, bool notBelow);

// 0 for the first vertex, then the running sum of the straight distances
// between consecutive vertices in scene coordinates; empty without points.
std::vector<float> cumulativeLengths(const SHPObjectGeometryPort& port);

// Douglas-Peucker reduction of cartesian points in the local frame (east,
// south, up) at their centroid; the axis flags select the coordinates the
// distances are measured in. The first and last points always stay; a
// point survives when its distance from the chord of its range exceeds
// the tolerance. Fewer than 3 points are copied.
void simplifyPolyline(const std::vector<Vector3f>& in, std::vector<Vector3f>& out, const Datum& datum,
    float tolerance, bool useX = true, bool useY = true, bool useZ = true);

// The range reduction of simplifyPolyline on the points' own coordinates
// (no local frame): the first and last points always stay, and a point
// survives when its distance from the chord of its range, summed over the
// selected axes, exceeds the tolerance. Lists of fewer than 3 points are
// copied.
void simplifyPoints(const std::vector<Vector3f>& points, std::vector<Vector3f>& out, float tolerance, bool useX = true,
    bool useY = true, bool useZ = true);
void simplifyPoints(const std::vector<Vector3d>& points, std::vector<Vector3d>& out, double tolerance,
    bool useX = true, bool useY = true, bool useZ = true);

// A moving weighted mean over the points within the support R of each
// inner point, on the selected axes only (the other coordinates stay).
// Going backwards from the point itself and then forwards from its next
// neighbour, each neighbour adds its straight distance from the centre to
// a running sum s and, while s <= R, counts with the weight cos(s / R *
// pi / 2). The first and the last point are never used and stay as they
// are; fewer than 3 points or R <= 0 copy the list. The exponent is
// accepted for the setting SHAPE_SMOOTHING_EXPONENT and has no effect.
void smoothPolyline(const std::vector<Vector3f>& points, std::vector<Vector3f>& out, float support, float exponent,
    bool smoothX, bool smoothY, bool smoothZ);
// The same in double precision (the line objects' planar points).
void smoothPoints(const std::vector<Vector3d>& points, std::vector<Vector3d>& out, double support, double exponent,
    bool useX, bool useY, bool useZ);

// Planar display points (longitude * scaleX, latitude * scaleY, height)
// laid on the terrain the way every line of the vector layer is draped:
// taken to the default shape datum, densified over the terrain projection
// (densifyPath, results may lie below the input) at step, and taken back.
// A line that would need more than maxPoints points takes a longer step.
// False (out a copy of the input) where densifyPath refuses the line.
bool drapePlanarPoints(std::vector<Vector3d>& out, const std::vector<Vector3d>& planar, const HeightQuery* heights,
    double scaleX, double scaleY, double step, std::size_t maxPoints = 200000);

} // namespace shp
