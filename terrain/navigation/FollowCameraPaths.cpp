/*
 * Builds camera paths for following a line and for flying from the present view to a given
 * position and look-at point; both come out as a polyline of camera positions paired with one of
 * points to look at. The PathPolyline methods shape a point list in place and reset the cached
 * length whenever they change it. createFollowCameraPath resamples the line, smooths it into the
 * look-at points and shifts a copy back and up for the camera. createTransitionCameraPath chooses
 * between a long route from buildTransitionPolyline and a short blend from
 * createSmoothedCameraPath.
 */
#include "terrain/navigation/FollowCameraPaths.h"

#include "config/FollowPathSettings.h"
#include "config/IniParameter.h"
#include "engine/gl/Camera.h"
#include "engine/heights/CollisionInfo.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "config/ConfigKeys.h"
#include "terrain/navigation/NavigationKeys.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using ini_parameters::IniParameter;

const IniParameter<double> sampleDistanceKey("FOLLOW_PATH/SAMPLE_DISTANCE", 50.0);
const IniParameter<float> groundSmoothingKey("FOLLOW_PATH/GROUND_PATH_SMOOTHING_FACTOR", 300.0f);
const IniParameter<float> cameraSmoothingKey("FOLLOW_PATH/CAMERA_PATH_SMOOTHING_FACTOR", 100.0f);
const IniParameter<float> tangentSmoothingKey("FOLLOW_PATH/TANGENT_SMOOTHING_FACTOR", 0.8f);
const IniParameter<float> minPathHeightKey("FOLLOW_PATH/MIN_PATH_HEIGHT", 130.0f);
const IniParameter<float> minDistanceAngleKey("FOLLOW_PATH/MIN_DISTANCE_ANGLE", 25.0f);
const IniParameter<float> maxDistanceAngleKey("FOLLOW_PATH/MAX_DISTANCE_ANGLE", 60.0f);
const IniParameter<float> maxPathCurvatureKey("FOLLOW_PATH/MAX_PATH_CURVATURE", 0.3f);
const IniParameter<float> minTangentLengthKey("FOLLOW_PATH/MIN_TANGENT_LENGTH", 1000.0f);
const IniParameter<float> maxTangentLengthKey("FOLLOW_PATH/MAX_TANGENT_LENGTH", 5000.0f);
const IniParameter<float> parallelThresholdKey("FOLLOW_PATH/PATH_PARALLEL_THRESHOLD", 0.95f);
const IniParameter<float> turnRadiusKey("FOLLOW_PATH/TURN_RADIUS", 1250.0f);
const IniParameter<float> standardTransitionKey("FOLLOW_PATH/STANDARD_TRANSITION_MIN_DISTANCE", 2000.0f);
const IniParameter<float> transitionOffsetKey("FOLLOW_PATH/TRANSITION_PATH_OFFSET", 1000.0f);
const IniParameter<float> isoDistanceFactorKey("NM_FLYTO/ISO_DISTANCE_TO_HEIGHT_FACTOR", 0.3f);

constexpr double kPathPi = 3.14159265358979323846;

// The part of v across the up vector u (unit).
Vector3d horizontalPart(const Vector3d& v, const Vector3d& u)
{
    return v - u * v.dot(u);
}

double geodeticHeight(const Datum& datum, const Vector3d& p)
{
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    datum.cartesianToGeodetic(p, latitude, longitude, height);
    return height;
}

// v turned about the unit axis by the angle (radians), right-handed.
Vector3d rotateAbout(const Vector3d& v, const Vector3d& axis, double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return v * c + axis.cross(v) * s + axis * (axis.dot(v) * (1.0 - c));
}

Vector3d unitDirection(const Vector3d& from, const Vector3d& to)
{
    return (to - from).normalized();
}

// Height queries answer +/-infinity where no surface covers a point; such a
// point has no known obstacle.
double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

} // namespace

// ---- PathPolyline shaping ----

Vector3d upVectorAt(const Datum& datum, const Vector3d& point)
{
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    datum.cartesianToGeodetic(point, latitude, longitude, height);
    return datum.upVector(latitude, longitude);
}

Vector3d PathPolyline::upAt(const Vector3d& point) const
{
    return upVectorAt(m_datum, point);
}

// The loop leaves out the end point, which is then added exactly, so a call appends n + 1 points,
// p0 included. A curve joined to an earlier one therefore repeats a point unless the caller
// removes the last one first.
void PathPolyline::appendCubicBezier(
    const Vector3d& p0, const Vector3d& c1, const Vector3d& c2, const Vector3d& p3, unsigned n)
{
    m_cachedLength = kUnknownLength;
    m_points.reserve(m_points.size() + n + 1);
    for (unsigned i = 0; i < n; ++i) {
        const double u = double(i) / double(n);
        const double v = 1.0 - u;
        m_points.push_back(p0 * (v * v * v) + c1 * (3.0 * u * v * v) + c2 * (3.0 * u * u * v) + p3 * (u * u * u));
    }
    m_points.push_back(p3);
}

// Repeats the first point k times, so that a path read index by index stands still at its start
// for k steps.
void PathPolyline::padFront(int k)
{
    if (k <= 0 || m_points.empty())
        return;
    m_cachedLength = kUnknownLength;
    m_points.insert(m_points.begin(), std::size_t(k), m_points.front());
}

// Solves (1 + s) x[i] - s/2 (x[i-1] + x[i+1]) = p[i] for each axis, with both end points fixed. A
// larger s pulls points harder towards their neighbours: the values 0, 6, 0 with s = 2 become 0,
// 2, 0. Fewer than three points have no inner one to move.
void PathPolyline::smooth(double s)
{
    const std::size_t n = m_points.size();
    if (n < 3)
        return;
    m_cachedLength = kUnknownLength;
    // Tridiagonal rows: identity at both ends, -s/2, 1 + s, -s/2 inside.
    const double off = -s / 2.0;
    const double diagonal = 1.0 + s;
    std::vector<double> c(n, 0.0), d(n, 0.0);
    for (int axis = 0; axis < 3; ++axis) {
        // Forward elimination (first row: identity).
        c[0] = 0.0;
        d[0] = m_points[0][axis];
        for (std::size_t i = 1; i + 1 < n; ++i) {
            // For s of 0 or more this pivot is at least 1 + s/2, so it cannot become zero.
            const double m = diagonal - off * c[i - 1];
            c[i] = off / m;
            d[i] = (m_points[i][axis] - off * d[i - 1]) / m;
        }
        d[n - 1] = m_points[n - 1][axis];
        // Back substitution.
        double next = d[n - 1];
        for (std::size_t i = n - 1; i-- > 1;) {
            next = d[i] - c[i] * next;
            m_points[i][axis] = next;
        }
    }
}

// Lifts points that are too low by just what they lack, along the local up vector. The last point
// is left as it is, and so are points whose height above the terrain is not finite.
void PathPolyline::ensureMinimumHeight(double h)
{
    if (!m_collision || m_points.size() < 2)
        return;
    m_cachedLength = kUnknownLength;
    for (std::size_t i = 0; i + 1 < m_points.size(); ++i) {
        const double g = m_collision->heightAboveTerrain(m_points[i], true);
        if (std::isfinite(g) && g < h)
            m_points[i] += upAt(m_points[i]) * (h - g);
    }
}

// For three points in a row, takes the distance of the middle one from the line through the outer
// two, divided by the distance of those two, in the horizontal plane at the first point. It has no
// unit: a right-angled corner with equal legs gives 0.5, a straight run 0.
double PathPolyline::maxCurvature() const
{
    if (m_points.size() < 3)
        return 0.0;
    const Vector3d u = upAt(m_points.front());
    double result = 0.0;
    for (std::size_t i = 0; i + 2 < m_points.size(); ++i) {
        const Vector3d a = horizontalPart(m_points[i + 1] - m_points[i], u);
        const Vector3d c = horizontalPart(m_points[i + 2] - m_points[i], u);
        const double cc = c.dot(c);
        if (!(cc > 0.0))
            continue;
        const double value = (a - c * (a.dot(c) / cc)).length() / std::sqrt(cc);
        result = std::max(result, value);
    }
    return result;
}

// Moves the points from the line to where the camera stands, back along a smoothed tangent and up.
// With a memory of 0.8 each segment adds 20 percent of its own direction, so corners swing the
// camera round gradually.
void PathPolyline::offsetCamera(const PathPolyline& ground, double back, double up, double tangentMemory,
    double minPathHeight, double minFlightHeight)
{
    const int n = count();
    if (n < 2)
        return;
    m_cachedLength = kUnknownLength;
    Vector3d t = unitDirection(m_points[0], m_points[1]);
    Vector3d u;
    // Goes forward because a point's direction is taken from itself and its successor, both still
    // unmoved at that moment.
    for (int i = 0; i + 1 < n; ++i) {
        const Vector3d s = unitDirection(m_points[i], m_points[i + 1]);
        t = (s * (1.0 - tangentMemory) + t * tangentMemory).normalized();
        u = upAt(m_points[i]);
        t = horizontalPart(t, u).normalized();
        m_points[i] = m_points[i] + u * up - t * back;
        if (i == 0 || !m_collision || !(m_collision->heightAboveTerrain(m_points[i], false) < minPathHeight))
            continue;
        // Too low beside a slope: pull the camera towards the raised ground
        // point behind it that is nearest.
        const std::vector<Vector3d>& g = ground.points();
        const int start = std::min(i, int(g.size()) - 1);
        double accumulated = 0.0;
        double bestDistance = std::numeric_limits<double>::infinity();
        Vector3d raised = m_points[i];
        for (int j = start; j >= 0; --j) {
            if (accumulated > 5.0 * back)
                break;
            const Vector3d candidate = g[j] + u * up;
            const double distance = (candidate - m_points[i]).length();
            if (distance < bestDistance) {
                bestDistance = distance;
                raised = candidate;
            }
            if (j > 0)
                accumulated += (g[j] - g[j - 1]).length();
        }
        const double span = (raised - m_points[i]).length();
        if (!(span > 0.0))
            continue;
        // One step is 15 m of the way to the raised point, and f is the share of the old position
        // that is kept. Over 150 m the tries run 0.9, 0.8 and so on; if 0.7 is the first that is
        // high enough, one more step gives 0.6.
        const double step = 15.0 / span;
        double f = 1.0 - step;
        while (f >= step) {
            const Vector3d p = m_points[i] * f + raised * (1.0 - f);
            if (m_collision->heightAboveTerrain(p, false) >= minPathHeight)
                break;
            f -= step;
        }
        f -= step;
        m_points[i] = m_points[i] * f + raised * (1.0 - f);
    }
    m_points[n - 1] = m_points[n - 1] + u * up - t * back;
    ensureMinimumHeight(minFlightHeight);
}

// Replaces the stretch between two distances along the path by n evenly spaced points. With points
// at 0, 10, 20 and 30, the range 10 to 20 and n = 3, the path becomes 0, 10, 15, 20, 30.
void PathPolyline::resampleRange(double from, double to, int n)
{
    const int count = this->count();
    if (count < 2 || n < 2 || !(to > from))
        return;
    std::vector<double> cumulative(std::size_t(count), 0.0);
    for (int k = 1; k < count; ++k)
        cumulative[k] = cumulative[k - 1] + (m_points[k] - m_points[k - 1]).length();
    const double total = cumulative.back();
    // The segment whose stretch holds d (count - 1 at or beyond the end).
    auto segmentOf = [&](double d, int first, double& fraction) {
        for (int k = std::max(first, 0); k + 1 < count; ++k) {
            const double len = cumulative[k + 1] - cumulative[k];
            if (d < cumulative[k + 1] && len > 0.0) {
                fraction = std::max(0.0, (d - cumulative[k]) / len);
                return k;
            }
        }
        fraction = 0.0;
        return count - 1;
    };
    const double step = (to - from) / double(n - 1);
    std::vector<Vector3d> emitted;
    emitted.reserve(std::size_t(n));
    int segment = 0;
    double fraction = 0.0;
    // The half step of tolerance keeps the last point when the summed positions overshoot the end
    // by rounding.
    for (double position = from; position < to + step / 2.0; position += step) {
        segment = segmentOf(std::min(position, total), segment, fraction);
        emitted.push_back(pointAt(segment, fraction));
    }
    double fromFraction = 0.0, toFraction = 0.0;
    const int fromSegment = segmentOf(from, 0, fromFraction);
    const int toSegment = segmentOf(std::min(to, total), fromSegment, toFraction);
    // The old points from from up to to's segment start go (a point lying
    // exactly at from goes too: the first emitted point takes its place).
    const int first = fromFraction > 0.0 ? fromSegment + 1 : fromSegment;
    const int last = std::min(toSegment, count - 1);
    m_cachedLength = kUnknownLength;
    if (last >= first)
        m_points.erase(m_points.begin() + first, m_points.begin() + last + 1);
    m_points.insert(m_points.begin() + std::min(first, int(m_points.size())), emitted.begin(), emitted.end());
}

// Turns a camera path into look-at points by replacing each point with one further along. With an
// initial lead of 50, growth 1 and points 50 m apart, the lead is 50, 100, 150 and so on up to the
// maximum. Working forwards in place is possible because a point depends on itself and later ones.
void PathPolyline::placeLookAhead(double maximum, double initial, double growth)
{
    const int n = count();
    if (n == 0)
        return;
    m_cachedLength = kUnknownLength;
    double d = initial;
    double noted = 0.0;
    for (int i = 0; i < n; ++i) {
        if (i + 1 < n)
            noted = (m_points[i + 1] - m_points[i]).length();
        // The point d metres ahead of point i, along the polyline as it is now.
        double remaining = d;
        Vector3d ahead = m_points[n - 1];
        for (int k = i; k + 1 < n; ++k) {
            const double len = (m_points[k + 1] - m_points[k]).length();
            if (remaining < len) {
                ahead = m_points[k] + (m_points[k + 1] - m_points[k]) * (remaining / len);
                break;
            }
            remaining -= len;
        }
        m_points[i] = ahead;
        if (i >= 1) {
            const Vector3d& previous = m_points[i - 1];
            const double gap = (m_points[i] - previous).lengthSquared();
            // Near the end the points bunch up at the last one; the path is cut there, so it can
            // come out with fewer points than before. The gap is a squared distance.
            if (gap == 0.0 || gap <= 1e-5 * (m_points[i].length() + 1.0)) {
                m_points.erase(m_points.begin() + i, m_points.end());
                return;
            }
        }
        d = std::min(d + growth * noted, maximum);
    }
}

// Joins two positions and directions by a Bezier curve, with a U-turn added at an end whose
// direction points almost straight against the course. The force flags flip that choice: true adds
// a turn that was not wanted and drops one that was.
void PathPolyline::connectWithTurns(
    Vector3d p0, Vector3d d0, const Vector3d& p1, const Vector3d& d1, bool forceStartTurn, bool forceEndTurn)
{
    m_points.clear();
    m_cachedLength = kUnknownLength;
    const double sampleDistance = sampleDistanceKey.get();
    const double threshold = parallelThresholdKey.get();
    const double radius = turnRadiusKey.get();
    const Vector3d up = upAt(p0);
    const Vector3d d0h = horizontalPart(d0, up).normalized();
    const Vector3d d1h = horizontalPart(d1, up).normalized();
    const Vector3d g = horizontalPart(p1 - p0, up).normalized();
    // Half the distance, within limits: with the defaults 6 km gives 3000 and 1 km gives 1000.
    const double tangent = std::max(
        std::min((p0 - p1).length() / 2.0, double(maxTangentLengthKey.get())), double(minTangentLengthKey.get()));

    // With a threshold of 0.95 the start direction must lie within about 18 degrees of the
    // opposite of the course; a zero direction asks for no turn.
    const bool startWanted = d0.length() > 0.05 && d0h.dot(g) < -threshold;
    if (startWanted != forceStartTurn) {
        const Vector3d side = d0h.cross(up).normalized();
        // The turn goes to the side where the end point lies.
        const Vector3d a = p0 + side * (2.0 * radius);
        const Vector3d b = p0 - side * (2.0 * radius);
        const Vector3d end = (a - p1).length() <= (b - p1).length() ? a : b;
        // Swings round to a point one turning diameter aside and arrives there flying against the
        // old direction, so the rest of the route starts from end with -d0h. The doubled point is
        // removed because the next curve begins with it.
        appendCubicBezier(p0, p0 + d0 * radius, end + d0h * radius, end, 100);
        m_points.pop_back();
        p0 = end;
        d0 = -d0h;
    }
    const double approximate = ((p0 + d0 * tangent) - (p1 - d1 * tangent)).length() + 2.0 * tangent;
    const unsigned n = unsigned(std::max(std::ceil(approximate / sampleDistance), 4.0));

    const bool endWanted = d1.length() > 0.05 && g.dot(d1h) < -threshold;
    if (endWanted != forceEndTurn) {
        const Vector3d side = d1h.cross(up).normalized();
        const Vector3d a = p1 + side * (2.0 * radius);
        const Vector3d b = p1 - side * (2.0 * radius);
        const Vector3d end = (a - p0).length() <= (b - p0).length() ? a : b;
        // Arrives at end flying against d1, so the U-turn that follows can finish at p1 in the
        // direction d1.
        appendCubicBezier(p0, p0 + d0 * tangent, end + d1h * tangent, end, n);
        m_points.pop_back();
        appendCubicBezier(end, end - d1h * radius, p1 - d1 * radius, p1, 100);
    } else {
        appendCubicBezier(p0, p0 + d0 * tangent, p1 - d1 * tangent, p1, n);
    }
}

// ---- builders ----

std::vector<Vector3d> geometryVertices(const shp::SHPObjectGeometryPort& geometry, const Datum& datum)
{
    std::vector<Vector3d> vertices;
    const int n = geometry.getNumPoints();
    vertices.reserve(std::size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
        Vector3d p;
        geometry.getCartesianPoint(p, i, datum);
        vertices.push_back(p);
    }
    return vertices;
}

// Samples by distance along the line; the first and last vertex are kept, inner ones fall away
// unless a sample hits them. Vertices at 0, 120 and 200 with a distance of 50 give samples at 0,
// 50, 100, 150 and 200. fractions gets one list per segment with the places of the samples inside
// it: about 0.42 and 0.83 for the first, 0.375 and 1 for the second.
std::vector<Vector3d> resampleGroundPath(const std::vector<Vector3d>& vertices, double sampleDistance,
    std::vector<double>* distances, std::vector<std::vector<double>>* fractions)
{
    std::vector<Vector3d> samples;
    if (distances)
        distances->clear();
    if (fractions)
        fractions->clear();
    if (vertices.empty())
        return samples;
    samples.push_back(vertices.front());
    if (distances)
        distances->push_back(0.0);
    if (vertices.size() == 1)
        return samples;
    // With zero or a negative distance the sampling loop below would not end.
    if (!(sampleDistance > 0.0))
        sampleDistance = 50.0;
    double next = sampleDistance;
    double before = 0.0;
    for (std::size_t k = 1; k < vertices.size(); ++k) {
        const Vector3d& a = vertices[k - 1];
        const Vector3d& b = vertices[k];
        const double after = before + (b - a).length();
        std::vector<double> segmentFractions;
        // The strict comparison leaves the final vertex to the push_back after the loop, so it is
        // not stored twice, and passes over segments of zero length without dividing.
        while (next < after) {
            const double f = (next - before) / (after - before);
            samples.push_back(a + (b - a) * f);
            if (distances)
                distances->push_back(next);
            segmentFractions.push_back(f);
            next += sampleDistance;
        }
        if (k + 1 == vertices.size())
            segmentFractions.push_back(1.0);
        if (fractions)
            fractions->push_back(std::move(segmentFractions));
        before = after;
    }
    samples.push_back(vertices.back());
    if (distances)
        distances->push_back(before);
    return samples;
}

// Splits the view distance into a horizontal and a vertical part, with an angle that moves from
// its minimum at the near end of the slider to its maximum at the far end. At 1000 m and 60
// degrees the camera stands 500 m back and about 866 m up.
void followCameraOffsets(double& back, double& up, double& angleDegrees)
{
    const double viewDistance = FollowPathSettings::viewDistance();
    const double low = keys::followPathMinSliderDistance.get();
    const double high = keys::followPathMaxSliderDistance.get();
    const double f = high != low ? (viewDistance - low) / (high - low) : 0.0;
    angleDegrees = (1.0 - f) * minDistanceAngleKey.get() + f * maxDistanceAngleKey.get();
    const double alpha = angleDegrees * kPathPi / 180.0;
    back = std::cos(alpha) * viewDistance;
    up = std::sin(alpha) * viewDistance;
}

// The order of the steps matters: the look-at points are the smoothed ground line, the camera
// starts from a copy of them, and the shift needs the unsmoothed ground to pull a low camera
// towards. The second smoothing evens out the jumps such pulls leave.
std::unique_ptr<CartesianPathCameraPath> createFollowCameraPath(const std::vector<Vector3d>& vertices,
    CollisionInfo* collision, const Datum& datum, std::vector<std::pair<double, double>>* distancePairs,
    std::vector<std::vector<double>>* fractions)
{
    double back = 0.0, up = 0.0, angle = 0.0;
    followCameraOffsets(back, up, angle);
    std::vector<double> distances;
    PathPolyline ground(collision, datum);
    ground.mutablePoints() = resampleGroundPath(vertices, sampleDistanceKey.get(), &distances, fractions);
    // A line without heights (or one below the relief) is followed on the
    // ground it is drawn on: samples below the terrain are raised onto it,
    // so that the camera flies beside and above the line, not above a path
    // deep under the ground.
    if (collision)
        for (Vector3d& p : ground.mutablePoints()) {
            const Vector3d onGround = collision->groundPoint(p);
            double lat = 0.0, lon = 0.0, height = 0.0, groundHeight = 0.0;
            if (std::isfinite(onGround.x + onGround.y + onGround.z)
                && datum.cartesianToGeodetic(p, lat, lon, height)
                && datum.cartesianToGeodetic(onGround, lat, lon, groundHeight) && groundHeight > height)
                p = onGround;
        }

    auto targets = std::make_unique<PathPolyline>(ground);
    targets->smooth(groundSmoothingKey.get());
    auto positions = std::make_unique<PathPolyline>(*targets);
    positions->offsetCamera(ground, back, up, tangentSmoothingKey.get(), minPathHeightKey.get(),
        FollowPathSettings::flightHeight());
    positions->smooth(cameraSmoothingKey.get());

    // Pairs each distance along the line with the distance along the camera path at the same
    // index, so a place on one can be looked up on the other. The last pair holds both full
    // lengths.
    if (distancePairs) {
        distancePairs->clear();
        const std::vector<Vector3d>& p = positions->points();
        double along = 0.0;
        for (std::size_t i = 0; i + 1 < p.size(); ++i) {
            if (i > 0)
                along += (p[i] - p[i - 1]).length();
            distancePairs->emplace_back(i < distances.size() ? distances[i] : 0.0, along);
        }
        distancePairs->emplace_back(distances.empty() ? 0.0 : distances.back(), positions->length());
    }
    return std::make_unique<CartesianPathCameraPath>(positions.release(), targets.release());
}

// Tries up to 16 pairs of curves and takes the first that is neither too bent nor looks within
// about 32 degrees of the vertical; the sixteenth is taken as it comes, which ends the loop.
std::unique_ptr<CartesianPathCameraPath> createSmoothedCameraPath(Vector3d p0, Vector3d d0, const Vector3d& p1,
    const Vector3d& d1, const Vector3d& q0, const Vector3d& q1, const Vector3d& e1, CollisionInfo* collision,
    const Datum& datum)
{
    const double maxCurvature = maxPathCurvatureKey.get();
    PathPolyline probe(collision, datum);
    const Vector3d up = probe.upAt(p0);
    const double handle = 0.3 * (p0 - p1).length();
    const double targetHandle = 0.3 * (q0 - q1).length();
    const int n = std::max(int(std::floor(1.6 * (p0 - p1).length() / sampleDistanceKey.get())), 50);
    for (int k = 0;; ++k) {
        auto positions = std::make_unique<PathPolyline>(collision, datum);
        positions->appendCubicBezier(p0, p0 + d0 * handle, p1 - d1 * handle, p1, unsigned(n));
        // For the first eight retries the look-at point waits at its start, longer each time, up
        // to half of the path at k = 8.
        const int lag = k <= 8 ? k * n / 16 : 0;
        const Vector3d v = unitDirection(positions->points()[0], positions->points()[1]);
        auto targets = std::make_unique<PathPolyline>(collision, datum);
        targets->appendCubicBezier(
            q0, q0 + v * targetHandle, q1 - e1 * targetHandle, q1, unsigned(positions->count() - lag));
        targets->padFront(lag);
        bool accepted = k >= 15;
        if (!accepted) {
            bool steep = false;
            const int both = std::min(positions->count(), targets->count());
            for (int i = 0; i < both && !steep; ++i)
                steep = std::fabs(unitDirection(positions->points()[i], targets->points()[i]).dot(up)) > 0.85;
            accepted = !steep && positions->maxCurvature() <= maxCurvature && targets->maxCurvature() <= maxCurvature;
        }
        if (accepted)
            return std::make_unique<CartesianPathCameraPath>(positions.release(), targets.release());
        // Bend the start sideways, more with every attempt past the eighth.
        const Vector3d side = up.cross(v).normalized();
        const int next = k + 1;
        if (next > 8) {
            // The start direction is turned a little further to the side and made longer, from 0.3
            // at k = 9 up to 2.1 at k = 15. A zero direction first gets one halfway between side
            // and travel.
            if (d0.length() > 0.1)
                d0 = (d0.normalized() + side * 0.2).normalized() * (0.3 * (next - 8));
            else
                d0 = (side + v).normalized() * 0.3;
        }
    }
}

// Picks the route first and the heights afterwards. The route with its natural turns is kept if it
// is not too bent; otherwise the start turn is flipped, and if that is still too bent the end turn
// instead, and the least bent of those tried wins.
PathPolyline buildTransitionPolyline(const Vector3d& p0, const Vector3d& d0, const Vector3d& p1, const Vector3d& d1,
    CollisionInfo* collision, const Datum& datum)
{
    const double maxCurvature = maxPathCurvatureKey.get();
    PathPolyline line(collision, datum);
    line.connectWithTurns(p0, d0, p1, d1, false, false);
    double curvature = line.maxCurvature();
    if (curvature > maxCurvature) {
        PathPolyline best = line;
        double bestCurvature = curvature;
        line.connectWithTurns(p0, d0, p1, d1, true, false);
        curvature = line.maxCurvature();
        if (curvature > maxCurvature) {
            if (curvature < bestCurvature) {
                best = line;
                bestCurvature = curvature;
            }
            line.connectWithTurns(p0, d0, p1, d1, false, true);
            if (line.maxCurvature() > bestCurvature)
                line = best;
        }
    }
    std::vector<Vector3d>& p = line.mutablePoints();
    const int n = int(p.size());
    if (n == 0 || !collision)
        return line;

    // The height still needed ahead of every point: the highest obstacle or
    // point height from there to the end.
    const double maxClimb = keys::flyToMaxClimbHeight.get();
    const double factor = isoDistanceFactorKey.get();
    const double minFlightHeight = FollowPathSettings::flightHeight();
    std::vector<double> heights(std::size_t(n), 0.0);
    for (int i = 0; i < n; ++i)
        heights[i] = geodeticHeight(datum, p[i]);
    std::vector<double> required(std::size_t(n), 0.0);
    double q = 0.0;
    double highest = 0.0;
    double remaining = 0.0; // path length from point i + 1 to the end
    for (int i = n - 1; i >= 0; --i) {
        if (i + 2 < n)
            remaining += (p[i + 2] - p[i + 1]).length();
        // The second argument of the query grows with the distance left: 10 km at a factor of 0.3
        // give 3000. Once q reaches the climb limit, further queries could not raise the result.
        if (q < maxClimb)
            q = std::min(finiteOr(collision->isoSurfaceHeight(p[i], factor * remaining), 0.0), maxClimb);
        highest = std::max({ q, highest, heights[i] });
        required[i] = highest;
    }

    // Forwards: follow the shape's height changes at first, blending over the
    // first 1500 m into a climb of 0.3, capped by what is needed ahead and
    // lifted above the terrain.
    const std::vector<Vector3d> unmoved = p;
    double profile = heights[0];
    double flown = 0.0;
    for (int j = 0; j < n; ++j) {
        double target = std::min(profile, required[j]);
        const double floor = finiteOr(collision->terrainHeight(unmoved[j], true), -1e300) + minFlightHeight;
        // Resetting the profile as well lets the climb go on from the lifted height instead of
        // falling back.
        if (floor > target) {
            profile = floor;
            target = profile;
        }
        // The first point stays where it is, so that the flight starts at p0.
        if (j > 0)
            p[j] = unmoved[j] + line.upAt(unmoved[j]) * (target - heights[j]);
        if (j + 1 < n) {
            const double w = horizontalPart(unmoved[j + 1] - unmoved[j], line.upAt(unmoved[j + 1])).length();
            const double f = std::min(flown / 1500.0, 1.0);
            // After 750 m both parts count half: a step of 50 m on which the shape rises 4 m adds
            // 2 + 7.5 = 9.5 m.
            profile += (1.0 - f) * (heights[j + 1] - heights[j]) + f * 0.3 * w;
            flown += w;
        }
    }
    return line;
}

std::unique_ptr<CartesianPathCameraPath> createTransitionCameraPath(const Vector3d& s, const Vector3d& sd,
    const Vector3d& g, const Vector3d& gd, CollisionInfo* collision, const Datum& datum, const Camera& camera)
{
    const Vector3d eye = camera.getPosition();
    Vector3d view = camera.getViewDirection().normalized();
    PathPolyline probe(collision, datum);
    const Vector3d up = probe.upAt(eye);
    // Within about 26 degrees of the vertical a view gives hardly any course to start in; of the
    // two turned views the one nearer the horizon is taken.
    if (std::fabs(view.dot(up)) > 0.9) {
        // Turn a steep view 45 degrees towards the horizon.
        const Vector3d right = camera.getRightVector().normalized();
        const Vector3d a = rotateAbout(view, right, kPathPi / 4.0);
        const Vector3d b = rotateAbout(view, right, -kPathPi / 4.0);
        view = std::fabs(a.dot(up)) < std::fabs(b.dot(up)) ? a : b;
    }
    PathPolyline eyes = buildTransitionPolyline(eye, view, s, sd, collision, datum);
    const double offset = transitionOffsetKey.get();
    if (eyes.length() > standardTransitionKey.get() && (eye - s).length() > offset) {
        auto targets = std::make_unique<PathPolyline>(eyes);
        targets->placeLookAhead(offset, 50.0, 1.0);
        // The last stretch gets 40 camera points, matching the 40 that the curve below adds to the
        // look-at points, so the gaze moves from the path ahead to g while the camera covers that
        // stretch.
        eyes.resampleRange(eyes.length() - offset, eyes.length(), 40);
        const std::vector<Vector3d>& k = targets->points();
        const Vector3d last = k.back();
        const Vector3d d = k.size() >= 2 ? unitDirection(k[k.size() - 2], last) : view;
        targets->appendCubicBezier(last, last + d * 150.0, g - gd * 150.0, g, 39);
        return std::make_unique<CartesianPathCameraPath>(new PathPolyline(eyes), targets.release());
    }
    // The first look-at point lies along the view from the eye, so a view that was not turned
    // above carries on without a jump. The zero start direction leaves the blend free to choose
    // its course.
    return createSmoothedCameraPath(eye, Vector3d(), s, sd, eye + view * (g - s).length(), g, gd, collision, datum);
}
