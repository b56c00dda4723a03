/*
 * Gives a wrapped camera path a time scale. computeTimes simulates a flight along it, segment by
 * segment under the speed sections, and stores one arrival time per placement. pairAtDistance
 * takes such a time, finds its segment and blends the two placements around it, with cubicThrough
 * shaping the progress. The times are cached: addSpeedSection marks them stale through m_dirty,
 * and times, length and pairAtDistance recompute them when needed. The placement count, single
 * placements and geometry come straight from the wrapped path.
 */
#include "terrain/navigation/ReparameterizedCameraPath.h"

#include "foundation/Log.h"
#include "terrain/navigation/ControlMode.h"

#include <algorithm>
#include <cmath>

namespace {

// The speed towards which a flight brakes at the end of the last section.
constexpr double kFinalSpeed = 0.01;
// Sub-steps of one segment before the rest of it is cruised: the speed
// changes of a segment end after a handful of steps, this only stops
// arithmetic that makes no more progress.
constexpr int kMaxSubSteps = 1000;

double signOf(double x)
{
    return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0);
}

Vector3d unitDirection(const CameraPair& pair)
{
    const Vector3d d = pair.target - pair.position;
    // A zero vector gives no number, and so no turn.
    return d / d.length();
}

} // namespace

ReparameterizedCameraPath::ReparameterizedCameraPath(CameraPath* wrapped, const Datum& datum)
    : m_wrapped(wrapped)
    , m_datum(datum)
{
}

ReparameterizedCameraPath::~ReparameterizedCameraPath() = default;

bool ReparameterizedCameraPath::addSpeedSection(
    double startDistance, double speed, double acceleration, double angularSpeed, bool heightDependent)
{
    return addSpeedSection(SpeedSection { startDistance, speed, acceleration, angularSpeed, heightDependent });
}

// Sections have to be added in order of startDistance: computeTimes walks the list once, front to
// back, and does not sort it.
bool ReparameterizedCameraPath::addSpeedSection(const SpeedSection& section)
{
    // Written so that a value that is not a number is refused as well.
    if (!(section.speed > 0.0) || !(section.acceleration > 0.0) || !(section.angularSpeed > 0.0)
        || std::isnan(section.startDistance)) {
        logging::warning(logging::Normal)
            << "ReparameterizedCameraPath::addSpeedSection: section at " << section.startDistance
            << " m refused: speed " << section.speed << ", acceleration " << section.acceleration << ", turning speed "
            << section.angularSpeed << " must be above 0";
        return false;
    }
    m_sections.push_back(section);
    m_dirty = true;
    return true;
}

std::vector<double> ReparameterizedCameraPath::times()
{
    if (m_dirty)
        computeTimes();
    return m_times;
}

int ReparameterizedCameraPath::count()
{
    return m_wrapped->count();
}

double ReparameterizedCameraPath::length()
{
    if (m_dirty)
        computeTimes();
    // The length is a duration, the arrival time of the last placement.
    return m_times.empty() ? 0.0 : m_times.back();
}

CameraPair ReparameterizedCameraPath::pairAt(int index)
{
    return m_wrapped->pairAt(index);
}

void ReparameterizedCameraPath::exportGeometry(CameraPathGeometryOwner* owner)
{
    m_wrapped->exportGeometry(owner);
}

// Value at s of the cubic through (0, 0), (1, 1), (b, c) and (d, e), where s is the share of a
// segment's time and the result the share of its distance. b, d, 0 and 1 must all differ, or the
// determinant is 0. Evenly spaced neighbours, b = c = -1 and d = e = 2, give back s itself.
double ReparameterizedCameraPath::cubicThrough(double b, double c, double d, double e, double s)
{
    // a3 + a2 + a1 = 1, a3 b^3 + a2 b^2 + a1 b = c, a3 d^3 + a2 d^2 + a1 d = e:
    // Cramer's rule on the 3 x 3 system.
    const double m[3][3] = { { 1.0, 1.0, 1.0 }, { b * b * b, b * b, b }, { d * d * d, d * d, d } };
    const double r[3] = { 1.0, c, e };
    auto det = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
            + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double whole = det(m);
    double coefficient[3];
    for (int column = 0; column < 3; ++column) {
        double replaced[3][3];
        for (int row = 0; row < 3; ++row)
            for (int k = 0; k < 3; ++k)
                replaced[row][k] = k == column ? r[row] : m[row][k];
        coefficient[column] = det(replaced) / whole;
    }
    return ((coefficient[0] * s + coefficient[1]) * s + coefficient[2]) * s;
}

CameraPair ReparameterizedCameraPath::pairAtDistance(double t)
{
    if (m_dirty)
        computeTimes();
    const int n = static_cast<int>(m_times.size());
    if (n == 0)
        return CameraPair();
    const int H = static_cast<int>(std::upper_bound(m_times.begin(), m_times.end(), t) - m_times.begin());
    const int I = H - 1;
    if (I < 0)
        return m_wrapped->pairAt(0);
    if (I == n - 1)
        return m_wrapped->pairAt(n - 1);

    const std::vector<double>& T = m_times;
    const double span = T[H] - T[I];
    const double s = (t - T[I]) / span;
    const CameraPair pairI = m_wrapped->pairAt(I);
    const CameraPair pairH = m_wrapped->pairAt(H);
    const double D = (pairH.position - pairI.position).length();

    // A previous placement less than 0.001 away in time is not used: it would put b close to 0 and
    // make the cubic's system nearly singular.
    const bool havePrevious = I > 0 && !(std::fabs(T[I] - T[I - 1]) < 0.001);
    const bool haveNextPlacement = H + 1 < n;
    const bool haveNext = haveNextPlacement && !(std::fabs(T[H + 1] - T[H]) < 0.001);

    double p = s;
    if (n <= 2) {
        p = s;
    } else if (!havePrevious) {
        if (haveNextPlacement) {
            const double d = 1.0 + (T[H + 1] - T[H]) / span;
            const double e = 1.0 + (m_wrapped->pairAt(H + 1).position - pairH.position).length() / D;
            // c is the value at -1 of the parabola through (0, 0), (1, 1) and (d, e), so the cubic
            // term vanishes and that parabola is used. With d = 2 and e = 3, c is 0, and s = 0.5
            // gives 0.375.
            p = cubicThrough(-1.0, (2.0 * e - d * d - d) / (d * d - d), d, e, s);
        }
    } else if (!haveNext) {
        const double b = (T[I - 1] - T[I]) / span;
        const double c = -(m_wrapped->pairAt(I - 1).position - pairI.position).length() / D;
        // The mirrored case: the point made up at 2 lies on the parabola through (b, c), (0, 0)
        // and (1, 1). With b = -1 and c = -2 its value is 1, and s = 0.5 gives 0.625.
        p = cubicThrough(b, c, 2.0, (2.0 * b * b + 2.0 * c - 4.0 * b) / (b * b - b), s);
    } else {
        const double b = (T[I - 1] - T[I]) / span;
        const double c = -(m_wrapped->pairAt(I - 1).position - pairI.position).length() / D;
        const double d = 1.0 + (T[H + 1] - T[H]) / span;
        const double e = 1.0 + (m_wrapped->pairAt(H + 1).position - pairH.position).length() / D;
        p = cubicThrough(b, c, d, e, s);
    }
    // The cubic can overshoot; the limits keep the camera between the two placements. std::min
    // hands back a p that is not a number, and the negated test then makes it 0.
    p = std::min(p, 1.0);
    if (!(p > 0.0))
        p = 0.0;

    return CameraPair { pairI.position * (1.0 - p) + pairH.position * p,
        pairI.target * (1.0 - p) + pairH.target * p };
}

void ReparameterizedCameraPath::computeTimes()
{
    const int n = m_wrapped->count();
    m_times.assign(static_cast<std::size_t>(std::max(n, 0)), 0.0);
    const double pathLength = m_wrapped->length();

    // Distance and speed carry over from one segment to the next. Without sections, speed and
    // acceleration are 1: a single 10 m segment takes 1 s for the first 0.5 m and 9.5 s for the
    // rest, unless its turn takes longer.
    double travelled = 0.0;
    double v = 0.0;
    double total = 0.0;
    std::size_t j = 0;
    double speed = 1.0;
    double acceleration = 1.0;
    double nextSpeed = 1.0;
    double angularSpeed = 1.0;
    bool heightDependent = false;
    double changeAt = pathLength;

    CameraPair prev = n > 0 ? m_wrapped->pairAt(0) : CameraPair();
    for (int i = 1; i < n; ++i) {
        const CameraPair cur = m_wrapped->pairAt(i);
        double latitude = 0.0;
        double longitude = 0.0;
        double height = 0.0;
        m_datum.cartesianToGeodetic(cur.position, latitude, longitude, height);
        double g = (cur.position - prev.position).length();
        double segTime = 0.0;

        int steps = 0;
        // A segment without length skips this loop and gets its time from the turn alone.
        while (g > 0.0) {
            // A section counts as reached 0.1 before its start. If several are reached at once,
            // the last of them applies.
            while (j < m_sections.size() && travelled >= m_sections[j].startDistance - 0.1) {
                const SpeedSection& section = m_sections[j];
                speed = section.speed;
                acceleration = section.acceleration;
                angularSpeed = section.angularSpeed;
                heightDependent = section.heightDependent;
                if (j + 1 < m_sections.size()) {
                    nextSpeed = m_sections[j + 1].speed;
                    changeAt = m_sections[j + 1].startDistance;
                } else {
                    nextSpeed = kFinalSpeed;
                    changeAt = pathLength;
                }
                ++j;
            }
            double target = heightDependent ? speed * heightSpeedCurve(height) : speed;

            // Start the change to the next section's speed early enough to
            // have it done where that section begins.
            const double a = signOf(nextSpeed - v) * acceleration;
            const double timeToNext = (nextSpeed - v) / a;
            // Solves v t + a t^2 / 2 = changeAt - travelled for t. Slowing from 10 to 5 at 1 takes
            // 5 s: with 40 m left the distance lasts 5.53 s and the speed holds, with 37.5 m left
            // it lasts 5 s and braking starts. With 60 m left the flight would stop short, the
            // root is not a number and the target stays. The same happens when v already equals
            // nextSpeed.
            const double timeToChange
                = signOf(a) * std::sqrt((v / a) * (v / a) + 2.0 * (changeAt - travelled) / a) - v / a;
            if (!std::isnan(timeToChange) && timeToNext >= timeToChange)
                target = nextSpeed;

            if (std::fabs(target - v) < 0.01 || ++steps > kMaxSubSteps) {
                // Cruise. A flight that has not started moving (or a speed
                // curve that answers 0) goes at the target speed, at least
                // the final one, so that the time stays finite.
                double cruise = v > 0.0 ? v : target;
                if (!(cruise > 0.0))
                    cruise = kFinalSpeed;
                segTime += g / cruise;
                travelled += g;
                v = target;
                break;
            }
            const double G = signOf(target - v) * acceleration;
            const double tReach = (target - v) / G;
            // Time to cover the rest of the segment under G. If braking would stop the flight
            // before that, it is not a number, the comparison below fails and the flight goes on
            // to reach the target speed inside the segment.
            const double tSeg = signOf(G) * std::sqrt((v / G) * (v / G) + 2.0 * g / G) - v / G;
            if (tReach > tSeg) {
                v = v + G * tSeg;
                travelled += g;
                segTime += tSeg;
                break;
            }
            const double l = v * tReach + G * tReach * tReach / 2.0;
            travelled += l;
            const double rest = g - l;
            segTime += tReach;
            v = target;
            if (!(rest < g)) {
                // No progress in this precision: the rest at the new speed.
                steps = kMaxSubSteps;
            }
            g = rest;
        }

        // Rounding may put the cosine of parallel directions just above 1.
        double cosine = unitDirection(prev).dot(unitDirection(cur));
        if (cosine > 1.0)
            cosine = 1.0;
        else if (cosine < -1.0)
            cosine = -1.0;
        const double angle = std::acos(cosine);
        // The segment lasts at least as long as its turn: a quarter turn (1.571 rad) at an angular
        // speed of 0.5 takes 3.14 s, even if the distance is covered sooner.
        if (!std::isnan(angle))
            segTime = std::max(segTime, angle / angularSpeed);
        total += segTime;
        // The stored times never decrease, which the binary search in pairAtDistance needs.
        m_times[static_cast<std::size_t>(i)] = total;
        prev = cur;
    }
    m_dirty = false;
}
