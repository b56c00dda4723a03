/*
 * Interpolates keyed vectors over time and places a camera from three such sequences. start()
 * stores the time origin; each update() writes the elapsed time into the shared FlightClock, reads
 * the clock back and evaluates position, direction and up at that one time. isFinished() looks at
 * the same clock, so its answer changes with update() and not with the timer itself.
 */
#include "terrain/navigation/SplineControllerCatmull.h"

#include "engine/gl/Camera.h"
#include "engine/gl/Engine.h"
#include "foundation/Timer.h"
#include "terrain/navigation/FlightClock.h"

#include <algorithm>

namespace {

Vector3d keyVector(const SplineKey& key)
{
    return Vector3d(key.x, key.y, key.z);
}

// The distance from the eye to the look-at centre of a placed camera.
constexpr double kLookAtDistance = 1500.0;

} // namespace

void SplineKeys::evaluate(float t, Vector3d& out) const
{
    const std::size_t n = m_keys.size();
    if (n == 0)
        return;
    if (t <= m_keys.front().t) {
        out = keyVector(m_keys.front());
        return;
    }
    // With this and the check above, t lies strictly between the first and last key times, so the
    // search below always finds a key with one before it.
    if (t >= lastTime()) {
        out = keyVector(m_keys.back());
        return;
    }
    // The first key not earlier than t: t(e-1) < t <= t(e), 1 <= e <= n-1.
    const auto found = std::lower_bound(
        m_keys.begin(), m_keys.end(), t, [](const SplineKey& key, float value) { return key.t < value; });
    const std::size_t e = static_cast<std::size_t>(found - m_keys.begin());
    const SplineKey& k0 = m_keys[e - 1];
    const SplineKey& k1 = m_keys[e];
    // Always positive, even with duplicate key times, because the search gives t(e-1) < t <= t(e).
    const double delta = static_cast<double>(k1.t) - static_cast<double>(k0.t);
    const float s = static_cast<float>((static_cast<double>(t) - k0.t) / delta);
    const float s2 = s * s;
    const float s3 = s2 * s;

    Vector3d m0;
    if (e > 1) {
        const SplineKey& before = m_keys[e - 2];
        // The slope across both neighbours, scaled to this segment's length: with keys at 0, 1 and
        // 3 s, the segment from 1 to 3 takes 2/3 of the difference between the outer keys.
        m0 = (keyVector(k1) - keyVector(before)) * (delta / (static_cast<double>(k1.t) - before.t));
    }
    Vector3d m1;
    if (e < n - 1) {
        const SplineKey& after = m_keys[e + 1];
        m1 = (keyVector(after) - keyVector(k0)) * (delta / (static_cast<double>(after.t) - k0.t));
    }
    // Hermite weights; at s = 0.5 they are 0.5, 0.5, 0.125 and -0.125, so with zero tangents the
    // result is the midpoint.
    const double h00 = 2.0 * s3 - 3.0 * s2 + 1.0;
    const double h01 = 3.0 * s2 - 2.0 * s3;
    const double h10 = static_cast<double>(s3) - 2.0 * s2 + s;
    const double h11 = static_cast<double>(s3) - s2;
    out = keyVector(k0) * h00 + keyVector(k1) * h01 + m0 * h10 + m1 * h11;
}

CameraController::~CameraController() = default;

SplineControllerCatmull::SplineControllerCatmull(
    const SplineKeys* positions, const SplineKeys* directions, const SplineKeys* ups)
    : m_positions(positions)
    , m_directions(directions)
    , m_ups(ups)
{
}

double SplineControllerCatmull::applicationSeconds()
{
    if (TimerAPI* timer = Engine::timer())
        return timer->getTime();
    // Built once, on the first call without an engine timer, so later fallback calls share its
    // origin.
    static Win32Timer processTimer;
    return processTimer.getTime();
}

void SplineControllerCatmull::start()
{
    m_startTime = static_cast<float>(applicationSeconds());
}

bool SplineControllerCatmull::isFinished() const
{
    // Only the position keys count; longer direction or up sequences do not prolong the flight.
    const float last = m_positions ? m_positions->lastTime() : 0.0f;
    return last <= FlightClock::instance().time();
}

void SplineControllerCatmull::update()
{
    if (!m_camera || !m_positions || !m_directions || !m_ups)
        return;
    const float now = static_cast<float>(applicationSeconds());
    FlightClock::instance().setTime(now - m_startTime);
    // Read back and not taken from the timer, since a held clock ignores setTime().
    const float t = FlightClock::instance().time();
    Vector3d eye;
    Vector3d dir;
    Vector3d up;
    m_positions->evaluate(t, eye);
    m_directions->evaluate(t, dir);
    m_ups->evaluate(t, up);
    m_camera->setLookAt(eye, eye + dir * kLookAtDistance, up);
}
