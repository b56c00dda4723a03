/*
 * Works on lines as point lists: thinning them, smoothing them, laying them over the terrain and
 * measuring them. Both kinds of thinning end in reduceRange(), which only marks points to keep, so
 * the kept points are copies of the input. Draping takes geographic or planar points to
 * earth-centred cartesian space, lets densify() walk the path in steps while TerrainProjection
 * puts each new point on the ground, and converts the result back. Results are generally built
 * aside and handed over at the end, and a line that cannot be draped is returned as it came.
 */
#include "shapelib/SHPPolylineTools.h"

#include "engine/geo/Datum.h"
#include "engine/heights/HeightQuery.h"
#include "foundation/Log.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPShapefile.h"

#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace shp {

namespace {

// Marks the points of (first, last) that stay: the farthest point from the
// chord of a range splits it while its squared distance, summed over the
// masked axes only, exceeds tolerance2. The projection onto the chord uses
// all three axes. In the precision of the points' scalar.
template <typename V, typename T>
void reduceRange(const std::vector<V>& p, std::vector<char>& keep, std::size_t first, std::size_t last, T tolerance2,
    const bool mask[3])
{
    auto masked = [&](const V& v) {
        T s = T(0);
        for (int a = 0; a < 3; ++a)
            if (mask[a])
                s += T(v[a]) * T(v[a]);
        return s;
    };
    // Ranges left of a split wait on the stack; the loop goes on right of it.
    std::vector<std::pair<std::size_t, std::size_t>> pending { { first, last } };
    while (!pending.empty()) {
        std::size_t from = pending.back().first;
        const std::size_t to = pending.back().second;
        pending.pop_back();
        while (to - from > 1) {
            const V d = p[to] - p[from];
            const T L = masked(d);
            T m = T(0);
            std::size_t split = 0;
            for (std::size_t i = from + 1; i < to; ++i) {
                const V e = p[i] - p[from];
                T D;
                // The ends of the range coincide, as in a closed line, so there is no chord to
                // project onto and the distance from the start point counts instead.
                if (L < T(1e-10))
                    D = masked(e);
                else {
                    const T r = T(d.x) * T(e.x) + T(d.y) * T(e.y) + T(d.z) * T(e.z);
                    // A foot before the start or beyond the end of the chord is replaced by that
                    // end, so distances are to the segment and not to its endless line.
                    if (r <= T(0))
                        D = masked(e);
                    else if (r >= L)
                        D = masked(p[i] - p[to]);
                    else
                        D = masked(p[i] - (p[from] + d * (r / L)));
                }
                if (D > m) {
                    m = D;
                    split = i;
                }
            }
            // A point exactly at the tolerance is dropped. For (0,0), (1,1), (2,0) the middle
            // point has a squared distance of 1: a tolerance of 0.5 (0.25 squared) keeps it, a
            // tolerance of 1 does not.
            if (!(m > tolerance2))
                break;
            keep[split] = 1;
            // The explicit stack replaces recursion, so a long line cannot exhaust the call stack.
            // Both parts are shorter than the range they came from, which ends the loop.
            pending.push_back({ from, split });
            from = split;
        }
        keep[from] = 1;
        keep[to] = 1;
    }
}

template <typename V, typename T>
void reducePoints(const std::vector<V>& points, std::vector<V>& out, T tolerance, bool x, bool y, bool z)
{
    // With fewer than three points there is nothing to drop, and an empty list would make size() -
    // 1 below wrap around.
    if (points.size() < 3) {
        out = points;
        return;
    }
    const bool mask[3] = { x, y, z };
    std::vector<char> keep(points.size(), 0);
    keep.front() = keep.back() = 1;
    reduceRange(points, keep, 0, points.size() - 1, tolerance * tolerance, mask);
    std::vector<V> result;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (keep[i])
            result.push_back(points[i]);
    // Building the result aside allows out to be the same vector as points.
    out = std::move(result);
}

// The moving cosine-weighted mean: for inner point i, the points j = i, i - 1,
// ..., 1 and then i + 1, ..., n - 2 are taken while the running sum of their
// straight distances from point i stays within the support; the ends are
// never used and stay. Computed in double precision.
template <typename V>
void smoothRun(const std::vector<V>& points, std::vector<V>& out, double support, bool x, bool y, bool z)
{
    const std::size_t n = points.size();
    if (n <= 2 || !(support > 0.0)) {
        out = points;
        return;
    }
    const double halfPi = std::acos(-1.0) / 2.0;
    std::vector<V> result(n);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const Vector3d c(double(points[i].x), double(points[i].y), double(points[i].z));
        double weights = 0.0;
        Vector3d sum;
        // Adds point j; false once the running distance leaves the support.
        auto take = [&](std::size_t j, double& run) {
            const Vector3d p(double(points[j].x), double(points[j].y), double(points[j].z));
            // The sum adds each point's straight distance from c, so it grows faster than the
            // path. With points 1 apart and a support of 2, the direct neighbour has run 1 and
            // weight cos(45°) = 0.71; the next one brings run to 1 + 2 = 3 and ends the search.
            run += (c - p).length();
            if (run > support)
                return false;
            const double w = std::cos(run / support * halfPi);
            weights += w;
            sum = sum + p * w;
            return true;
        };
        double run = 0.0;
        // Point i itself comes first with run 0 and weight 1. Stopping at 1 leaves out the first
        // point and keeps the unsigned index from wrapping.
        for (std::size_t j = i; j >= 1; --j)
            if (!take(j, run))
                break;
        run = 0.0;
        for (std::size_t j = i + 1; j + 1 < n; ++j)
            if (!take(j, run))
                break;
        // Since the point counts itself with weight 1, the fallback is reached only when a
        // non-finite neighbour has spoilt the sum; the point then stays where it is.
        const Vector3d q = weights > 0.0 ? sum / weights : c;
        // Starting from the original point leaves the axes that are not selected unchanged.
        V o = points[i];
        if (x)
            o.x = decltype(o.x)(q.x);
        if (y)
            o.y = decltype(o.y)(q.y);
        if (z)
            o.z = decltype(o.z)(q.z);
        result[i] = o;
    }
    result.front() = points.front();
    result.back() = points.back();
    out = std::move(result);
}

} // namespace

void simplifyPoints(
    const std::vector<Vector3f>& points, std::vector<Vector3f>& out, float tolerance, bool x, bool y, bool z)
{
    reducePoints(points, out, tolerance, x, y, z);
}

void simplifyPoints(
    const std::vector<Vector3d>& points, std::vector<Vector3d>& out, double tolerance, bool x, bool y, bool z)
{
    reducePoints(points, out, tolerance, x, y, z);
}

void smoothPolyline(const std::vector<Vector3f>& points, std::vector<Vector3f>& out, float support, float,
    bool x, bool y, bool z)
{
    smoothRun(points, out, double(support), x, y, z);
}

void smoothPoints(const std::vector<Vector3d>& points, std::vector<Vector3d>& out, double support, double,
    bool x, bool y, bool z)
{
    smoothRun(points, out, support, x, y, z);
}

} // namespace shp

// ---- draping, lengths and simplification in cartesian space ----

namespace shp {

TerrainProjection::TerrainProjection(const HeightQuery* heights, const Datum& datum, bool notBelow)
    : m_heights(heights)
    , m_datum(datum)
    , m_notBelow(notBelow)
{
}

// Keeps latitude and longitude and replaces the height by the terrain's. The point comes back
// unchanged when there is no height source, the conversion fails or the terrain height is not
// finite.
Vector3d TerrainProjection::operator()(const Vector3d& p) const
{
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    if (!m_heights || !m_datum.cartesianToGeodetic(p, latitude, longitude, height))
        return p;
    const float terrain = m_heights->getHeight(float(latitude), float(longitude));
    if (!std::isfinite(terrain))
        return p;
    Vector3d q;
    m_datum.geodeticToCartesian(latitude, longitude, double(terrain), q);
    // Compares squared distances from the earth's centre, so with m_notBelow a point above the
    // ground stays there and only one below it is lifted.
    if (m_notBelow && q.dot(q) < p.dot(p))
        return p;
    return q;
}

namespace {

template <typename V> double squaredLength(const V& v)
{
    return double(v.x) * double(v.x) + double(v.y) * double(v.y) + double(v.z) * double(v.z);
}

template <typename V> bool finitePoint(const V& v)
{
    return std::isfinite(double(v.x)) && std::isfinite(double(v.y)) && std::isfinite(double(v.z));
}

// Walks from each projected path point towards the next one, t, one step at a time. Each step
// starts from the last projected point, so the walk follows the surface and not the chord. Every
// exit from the inner loop adds t first, so all path points appear in the result in projected
// form.
template <typename V, typename T, typename F>
bool densify(std::vector<V>& out, const std::vector<V>& path, const F& surface, T step)
{
    if (path.empty() || !surface) {
        logging::warning(logging::Important) << "densifyPath: nothing to densify";
        return false;
    }
    if (!(step > T(0)) || !std::isfinite(double(step))) {
        logging::warning(logging::Important)
            << "densifyPath: step length " << double(step) << " refused, it must be positive";
        return false;
    }
    double total = 0.0;
    for (std::size_t i = 1; i < path.size(); ++i)
        total += std::sqrt(squaredLength(path[i] - path[i - 1]));
    // The estimate is one point per step plus the path's own: 1000 m with 3 points at a step of 10
    // gives 103, and a budget of 4 * 103 + 16 = 428. The negated comparison also refuses a NaN
    // length.
    const double expected = total / double(step) + double(path.size());
    if (!(expected <= maxDensifiedPoints)) {
        logging::warning(logging::Important) << "densifyPath: a path of " << total << " m at a step of " << double(step)
                                             << " m would need too many points";
        return false;
    }
    // A bound on the points made, so that a surface function that keeps
    // pushing points back cannot hold the loop.
    std::size_t budget = std::size_t(4.0 * expected) + 16;
    const double step2 = double(step) * double(step);
    std::vector<V> result;
    result.push_back(surface(path.front()));
    for (std::size_t i = 1; i < path.size(); ++i) {
        const V t = surface(path[i]);
        for (;;) {
            const V c = result.back();
            const double tc2 = squaredLength(t - c);
            // A remainder up to about 1% longer than the step is covered in one go: at a step of
            // 10 the limit is 102, so 10.09 m (101.8 squared) goes straight to t. Non-finite
            // points and a spent budget also end the walk here, as further steps could not be
            // relied on to arrive.
            if (double(float(tc2)) < 1.02 * step2 || !finitePoint(t) || !finitePoint(c) || budget == 0) {
                result.push_back(t);
                break;
            }
            --budget;
            const double tc = std::sqrt(tc2);
            const V u = tc > std::ldexp(1.0, -52) ? (t - c) * T(1.0 / tc) : V();
            const V k = c + u * step;
            if (!(tc2 > squaredLength(t - k))) {
                result.push_back(t);
                continue;
            }
            const V projected = surface(k);
            // The surface has put the new point back within about 0.35 mm of c, so more steps
            // would make no headway. A NaN projection fails the comparison too and also leads
            // straight to t.
            if (!(squaredLength(projected - c) >= std::ldexp(1.0, -23))) {
                result.push_back(t);
                break;
            }
            result.push_back(projected);
        }
    }
    // Appends, so earlier contents of out are kept; the refusals above return before out is
    // touched.
    out.insert(out.end(), result.begin(), result.end());
    return true;
}

// GDAL allocates the transformations itself, and they have to be released through DestroyCT rather
// than by a plain delete.
struct TransformDeleter {
    void operator()(OGRCoordinateTransformation* t) const { OGRCoordinateTransformation::DestroyCT(t); }
};
using TransformPtr = std::unique_ptr<OGRCoordinateTransformation, TransformDeleter>;

// The transformations between the reference and WGS 84 (longitude first);
// false when there is no reference or they cannot be made.
bool makeWgs84Transforms(const OGRSpatialReference* reference, TransformPtr& toWgs84, TransformPtr& fromWgs84)
{
    if (!reference)
        return false;
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // The copy is needed because the axis order is changed and the reference is const. Without the
    // traditional order, GDAL may expect latitude first for some systems, and x and y would be
    // swapped.
    OGRSpatialReference source(*reference);
    source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    toWgs84.reset(OGRCreateCoordinateTransformation(&source, &wgs84));
    fromWgs84.reset(OGRCreateCoordinateTransformation(&wgs84, &source));
    return toWgs84 && fromWgs84;
}

} // namespace

bool densifyPath(
    std::vector<Vector3d>& out, const std::vector<Vector3d>& path, const SurfaceFunction& surface, double step)
{
    return densify(out, path, surface, step);
}

bool densifyPath(
    std::vector<Vector3f>& out, const std::vector<Vector3f>& path, const SurfaceFunctionf& surface, float step)
{
    return densify(out, path, surface, step);
}

bool drapeLineString(OGRLineString& out, const OGRLineString& in, const HeightQuery* heights, double step,
    const OGRSpatialReference* reference, double heightScale, bool notBelow)
{
    // Emptied before the input is read, so out and in must be different objects. An empty input
    // gives an empty line and true.
    out.empty();
    out.assignSpatialReference(const_cast<OGRSpatialReference*>(reference));
    if (in.getNumPoints() == 0)
        return true;
    TransformPtr toWgs84, fromWgs84;
    // The height scale is also divided by at the end, so zero must be refused along with
    // non-finite values.
    const bool scaled = heightScale != 0.0 && std::isfinite(heightScale);
    if (!makeWgs84Transforms(reference, toWgs84, fromWgs84) || !scaled || !(step > 0.0) || !std::isfinite(step)) {
        logging::warning(logging::Important)
            << "drapeLineString: line left as it is ("
            << (reference ? (scaled ? "step length must be positive" : "height scale is 0") : "no spatial reference")
            << ")";
        out.addSubLineString(&in);
        return false;
    }
    const Datum& datum = defaultShapeDatum();
    std::vector<Vector3d> path;
    path.reserve(std::size_t(in.getNumPoints()));
    for (int i = 0; i < in.getNumPoints(); ++i) {
        // Heights are scaled on the way in and unscaled on the way out. At a scale of 0.5 a stored
        // 200 enters as 100, and terrain at 150 is stored as 300.
        double x = in.getX(i), y = in.getY(i), z = in.getZ(i) * heightScale;
        if (!toWgs84->Transform(1, &x, &y, &z)) {
            logging::warning(logging::Important)
                << "drapeLineString: vertex " << i << " cannot be taken to WGS 84, line left as it is";
            out.addSubLineString(&in);
            return false;
        }
        Vector3d p;
        // Transformed x is longitude and y latitude, while the datum takes latitude first.
        datum.geodeticToCartesian(y, x, z, p);
        path.push_back(p);
    }
    std::vector<Vector3d> draped;
    if (!densifyPath(draped, path, TerrainProjection(heights, datum, notBelow), step)) {
        out.addSubLineString(&in);
        return false;
    }
    // Sized once for the loop below; FALSE skips clearing the new points, as each one is set
    // there.
    out.setNumPoints(int(draped.size()), FALSE);
    int n = 0;
    for (const Vector3d& p : draped) {
        double latitude = 0.0, longitude = 0.0, height = 0.0;
        datum.cartesianToGeodetic(p, latitude, longitude, height);
        double x = longitude, y = latitude, z = height;
        fromWgs84->Transform(1, &x, &y, &z);
        out.setPoint(n++, x, y, z / heightScale);
    }
    // A closed ring (an area) stays closed exactly: its last point went
    // through the conversions on its own.
    const int last = in.getNumPoints() - 1;
    if (last > 0 && n > 1 && in.getX(0) == in.getX(last) && in.getY(0) == in.getY(last) && in.getZ(0) == in.getZ(last))
        out.setPoint(n - 1, out.getX(0), out.getY(0), out.getZ(0));
    return true;
}

// Planar x and y are longitude and latitude times their scales. The step is lengthened when the
// path would need more new points than maxPoints leaves beside the given ones: 100 km with 4
// points at a step of 2 needs 50000, more than 20000 - 4, so the step becomes about 5. Since out
// is cleared first, it must not be the same vector as planar.
bool drapePlanarPoints(std::vector<Vector3d>& out, const std::vector<Vector3d>& planar, const HeightQuery* heights,
    double scaleX, double scaleY, double step, std::size_t maxPoints)
{
    out.clear();
    if (planar.empty())
        return true;
    if (!(scaleX != 0.0) || !(scaleY != 0.0) || !std::isfinite(scaleX) || !std::isfinite(scaleY)) {
        logging::warning(logging::Important) << "drapePlanarPoints: no planar scale, line left as it is";
        out = planar;
        return false;
    }
    const Datum& datum = defaultShapeDatum();
    std::vector<Vector3d> path;
    path.reserve(planar.size());
    double total = 0.0;
    for (const Vector3d& p : planar) {
        Vector3d c;
        datum.geodeticToCartesian(p.y / scaleY, p.x / scaleX, p.z, c);
        if (!path.empty())
            total += std::sqrt(squaredLength(c - path.back()));
        path.push_back(c);
    }
    // A long line takes a longer step rather than more points.
    if (maxPoints > planar.size() && std::isfinite(total) && step > 0.0
        && total / step > double(maxPoints - planar.size()))
        step = total / double(maxPoints - planar.size());
    std::vector<Vector3d> draped;
    // With notBelow false, points above the ground are brought down to it as well. If the path is
    // refused, the caller gets its planar points back with false.
    if (!densifyPath(draped, path, TerrainProjection(heights, datum, false), step)) {
        out = planar;
        return false;
    }
    out.reserve(draped.size());
    for (const Vector3d& c : draped) {
        double latitude = 0.0, longitude = 0.0, height = 0.0;
        datum.cartesianToGeodetic(c, latitude, longitude, height);
        out.emplace_back(longitude * scaleX, latitude * scaleY, height);
    }
    return true;
}

// Entry i is the straight-line length from point 0 through point i, in cartesian space: legs of 3
// and 4 give 0, 3, 7. The sum runs in double and is narrowed only when stored, so rounding does
// not build up along the line.
std::vector<float> cumulativeLengths(const SHPObjectGeometryPort& port)
{
    std::vector<float> lengths;
    const int n = port.getNumPoints();
    if (n <= 0)
        return lengths;
    lengths.reserve(std::size_t(n));
    const Datum& datum = defaultShapeDatum();
    Vector3d previous;
    port.getCartesianPoint(previous, 0, datum);
    double sum = 0.0;
    lengths.push_back(0.0f);
    for (int i = 1; i < n; ++i) {
        // Starting from the previous point means that a point the port does not fill in adds no
        // length.
        Vector3d p = previous;
        port.getCartesianPoint(p, i, datum);
        sum += std::sqrt(squaredLength(p - previous));
        lengths.push_back(float(sum));
        previous = p;
    }
    return lengths;
}

// Thins a cartesian line in a local frame at its centroid, so that useX, useY and useZ select
// east, south and up. With useZ false, for example, height differences no longer keep a point. The
// frame serves only to choose; the points written to out are the original ones. For three or more
// points out must not be the same vector as in, because it is cleared before in is read.
void simplifyPolyline(const std::vector<Vector3f>& in, std::vector<Vector3f>& out, const Datum& datum,
    float tolerance, bool useX, bool useY, bool useZ)
{
    if (in.size() < 3) {
        out = in;
        return;
    }
    out.clear();
    Vector3d centroid;
    for (const Vector3f& v : in)
        centroid = centroid + Vector3d(v.x, v.y, v.z);
    centroid = centroid / double(in.size());
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    datum.cartesianToGeodetic(centroid, latitude, longitude, height);
    const Vector3d east = datum.eastVector(latitude, longitude);
    const Vector3d south = datum.southVector(latitude, longitude);
    const Vector3d up = datum.upVector(latitude, longitude);
    std::vector<Vector3f> local;
    local.reserve(in.size());
    for (const Vector3f& v : in) {
        // Subtracting the centroid in double first keeps the local values small enough for float,
        // which at earth-radius size resolves only half a metre.
        const Vector3d r = Vector3d(v.x, v.y, v.z) - centroid;
        local.push_back(Vector3f(float(r.dot(east)), float(r.dot(south)), float(r.dot(up))));
    }
    std::vector<char> keep(in.size(), 0);
    keep.front() = keep.back() = 1;
    const bool mask[3] = { useX, useY, useZ };
    reduceRange(local, keep, 0, in.size() - 1, tolerance * tolerance, mask);
    for (std::size_t i = 0; i < in.size(); ++i)
        if (keep[i])
            out.push_back(in[i]);
}

} // namespace shp
