/*
 * Moves the camera toward a goal in small steps, one per call of updateCamera, until a frame
 * brings no noticeable motion. Each frame copies position, view and up vector from the camera,
 * measures the situation into a FlightState and passes the copies through advance, adjustHeight,
 * turn, pitch and roll; the result is written back once. The order matters, because adjustHeight
 * looks at the position advance left and pitch at the turned view. FlyToDirectionControlMode
 * reuses this loop and replaces the goal directions and some of the steps.
 */
#include "terrain/navigation/FlyToControlMode.h"
#include "terrain/navigation/NavigationMath.h"

#include "config/IniParameter.h"
#include "engine/gl/Camera.h"
#include "engine/heights/CollisionInfo.h"
#include "engine/geo/Datum.h"
#include "engine/heights/TerrainException.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/navigation/NavigationKeys.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using ini_parameters::IniParameter;
using navmath::kPi;

const IniParameter<double> accelerationTimeKey("NM_FLYTO/ACCELERATION_TIME", 2.0);
const IniParameter<double> decelerationDistanceKey("NM_FLYTO/DECELERATION_DISTANCE", 2000.0);
const IniParameter<double> heightDependenceKey("NM_FLYTO/SPEED_HEIGHT_DEPENDENCE_FACTOR", 2.0);
const IniParameter<int> isoFallSpeedKey("NM_FLYTO/ISO_FALL_SPEED", 3000);
const IniParameter<float> pitchSpeedKey("NM_FLYTO/PITCH_SPEED", 1.0f);
const IniParameter<float> rollSpeedKey("NM_FLYTO/ROLL_SPEED", 0.5f);

struct FlyToSettings {
    double speed = 6000.0;
    double accelerationTime = 2.0;
    double decelerationDistance = 2000.0;
    double heightDependence = 2.0;
    double maxClimbHeight = 6000.0;
    double isoFallSpeed = 3000.0;
    double turningSpeed = 0.5 * kPi;
    double pitchSpeed = kPi;
    double rollSpeed = 0.5 * kPi;
    double angularAcceleration = 0.1 * kPi;
};
FlyToSettings& settings()
{
    static FlyToSettings values;
    return values;
}

using navmath::rotate;
using navmath::sign;
using navmath::unit;

// Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN. A NaN
// argument comes out as angle 0, because std::min then keeps its first argument.
double safeAcos(double c)
{
    return std::acos(std::max(-1.0, std::min(1.0, c)));
}

} // namespace

// The infinite start gaps mean not yet measured; turn and pitch replace them with the first angle
// they see.
FlyToControlMode::FlyToControlMode(
    CollisionInfo* collision, const Vector3d& target, double height, double distance, int option)
    : m_collision(collision)
    , m_target(target)
    , m_finalDistance(distance < 0.0 ? 0.0 : distance)
    , m_rotateOnly(option != 0)
    , m_startHeadingGap(std::numeric_limits<double>::infinity())
    , m_startPitchGap(std::numeric_limits<double>::infinity())
{
    if (!collision)
        throw TerrainException("No Collision Info Object supplied!", false);
    m_targetHeight = collision->minimumHeight(target, true) + height;
    FlyToSettings& s = settings();
    s.speed = keys::flyToSpeed.get();
    s.accelerationTime = accelerationTimeKey.get();
    s.decelerationDistance = decelerationDistanceKey.get();
    s.heightDependence = heightDependenceKey.get();
    s.maxClimbHeight = keys::flyToMaxClimbHeight.get();
    s.isoFallSpeed = isoFallSpeedKey.get();
    s.turningSpeed = keys::flyToTurningSpeed.get() * kPi;
    s.pitchSpeed = pitchSpeedKey.get() * kPi;
    s.rollSpeed = rollSpeedKey.get() * kPi;
    s.angularAcceleration = keys::flyToAngularAcceleration.get() * kPi;
}

Vector3d FlyToControlMode::upAt(const Vector3d& p) const
{
    const GeodCoordd g = m_controller->datum().toGeodetic(p);
    return m_controller->datum().upVector(g.lat, g.lon);
}

Vector3d FlyToControlMode::horizontalPart(const Vector3d& w, const Vector3d& p) const
{
    const Vector3d up = upAt(p);
    return w - up * w.dot(up);
}

double FlyToControlMode::heightOf(const Vector3d& p) const
{
    double lat = 0.0, lon = 0.0, height = 0.0;
    m_controller->datum().cartesianToGeodetic(p, lat, lon, height);
    return height;
}

Vector3d FlyToControlMode::cameraPosition() const
{
    return m_controller->getCamera()->getPosition();
}

bool FlyToControlMode::activate(bool)
{
    if (!m_controller)
        return false;
    m_controller->mouseDeviceEvent(3); // the hand style while flying
    if (!m_collision->isAllowed(m_target, -1))
        return false;
    m_elapsed = 0.0;
    m_controller->requestRedraw();
    return true;
}

// Gives the signed angle about up that brings the horizontal part of a onto t, at most limit
// either way. With up along z, h along x and t along y it is +90 degrees.
double FlyToControlMode::turnAngle(
    const Vector3d& a, const Vector3d& b, const Vector3d& t, const Vector3d& up, double limit) const
{
    // Within about 26 degrees of the vertical a has little horizontal part, so b, the camera's up
    // vector in the calls here, gives the heading.
    const Vector3d source = std::fabs(a.dot(up)) >= 0.9 ? b : a;
    const Vector3d h = unit(source - up * source.dot(up), Vector3d());
    const double c = h.dot(t);
    if (c >= 1.0)
        return 0.0;
    double angle = safeAcos(c) * (up.dot(h.cross(t)) < 0.0 ? -1.0 : 1.0);
    angle = std::max(-limit, std::min(limit, angle));
    return std::isnan(angle) ? 0.0 : angle;
}

void FlyToControlMode::targetDirections(const Vector3d& p, Vector3d& direction, Vector3d& horizontal) const
{
    direction = unit(m_target - p, Vector3d());
    horizontal = unit(horizontalPart(direction, p), Vector3d());
}

Vector3d FlyToControlMode::currentHeading() const
{
    const Camera& camera = *m_controller->getCamera();
    const Vector3d w = camera.getViewDirection().normalized();
    const Vector3d up = upAt(camera.getPosition());
    const Vector3d source = w.dot(up) > 0.995 ? camera.getUpVector() : w;
    return unit(source - up * source.dot(up), Vector3d());
}

double FlyToControlMode::headingDeviation(const Vector3d& d) const
{
    const double c = currentHeading().dot(d);
    return c <= 0.999 ? safeAcos(c) : 0.0;
}

// Compares the angles that w and the goal direction make with the vertical. A level view at 90
// degrees and a goal 30 degrees below the horizon, at 120, give -30 degrees: negative means the
// view stands above the goal.
double FlyToControlMode::pitchOffset(const Vector3d& p, const Vector3d& w) const
{
    Vector3d direction, horizontal;
    targetDirections(p, direction, horizontal);
    const Vector3d up = upAt(p);
    if ((w - up * w.dot(up)).dot(horizontal) < 0.0)
        direction = unit(up * (2.0 * direction.dot(up)) - direction, direction);
    const double offset = safeAcos(w.dot(up)) - safeAcos(direction.dot(up));
    return std::isnan(offset) ? 0.0 : offset;
}

double FlyToControlMode::speedFactor() const
{
    const FlyToSettings& s = settings();
    const Vector3d camera = cameraPosition();
    const double o = heightSpeedCurve(heightOf(camera) - m_collision->minimumHeight(camera, true));
    Vector3d direction, horizontal;
    targetDirections(camera, direction, horizontal);
    const double r = (m_target - camera).dot(horizontal);
    const double t = s.heightDependence;
    // With a weight above 1 the height term turns negative close to the
    // ground, which would fly the camera away from the target for good
    // when the climb limit keeps it low: it is held at the curve's lowest
    // speed instead.
    const double heightTerm = std::max(t * o + 1.0 - t, NavigationSpeedSettings::shared().heightFuncMinSpeed);
    return heightTerm * std::min(1.0, (m_approachTime + 0.5) / s.accelerationTime)
        * std::min(1.0, r / s.decelerationDistance + 0.2);
}

void FlyToControlMode::advance(Vector3d& c, bool& moved, const FlightState& state)
{
    // Forward motion waits until the camera faces within 45 degrees of the goal; m_approachStarted
    // then keeps it going if the deviation grows again. The factor 0.99 makes a final distance of
    // 500 m count as reached from about 505 m.
    if ((headingDeviation(state.horizontal) < kPi / 4.0 || m_approachStarted)
        && 0.99 * state.remaining > m_finalDistance) {
        // The step follows the camera's own heading, not the line to the target, so the path
        // curves while turn() swings the view round.
        c = c + state.heading * std::min(timeStep() * state.speed, state.remaining - m_finalDistance);
        moved = true;
        m_approachStarted = true;
    }
    // A step into a forbidden place is undone, but a camera that already stands in one may move
    // on, or it could not get out.
    if (!m_collision->isAllowed(c, -1) && m_collision->isAllowed(cameraPosition(), -1)) {
        c = cameraPosition();
        moved = false;
    }
}

// Picks the goal height by the share of the path still ahead: above 66 percent the climb height,
// down to 35 percent the present height, after that the target height. If the target lies higher
// above the camera than the distance left, its height is the goal at once.
void FlyToControlMode::adjustHeight(Vector3d& c, bool& moved, const FlightState& state)
{
    const FlyToSettings& s = settings();
    const double dt = timeStep();
    const double a = headingDeviation(state.horizontal);
    const double hc = heightOf(c);
    const double r = std::fabs(state.remaining) / state.speed;
    const bool movedNow = (c - cameraPosition()).lengthSquared() > 0.0;
    const double m = movedNow ? m_collision->minimumHeight(c, true) : state.minimumHeight;
    const double d = state.remaining - m_finalDistance;
    const double u0 = m_targetHeight - hc;
    double u = u0, g = 1.0;
    if (u0 < d && d > 0.66 * m_pathLength) {
        // At least 1, so the logarithm is not negative; a camera at or above the climb height gets
        // g = 0 and so a climb rate of 0.
        u = std::max(m_climbHeight - hc, 1.0);
        g = std::log(u);
    } else if (u0 < d && d > 0.35 * m_pathLength) {
        u = 0.0;
    }
    if ((0.99 * state.remaining > m_finalDistance && std::fabs(u) > 5.0 && a < kPi / 4.0) || hc < m) {
        // Spreads the height change over the flying time r that is left: 1000 m with 10 seconds to
        // go gives 100 m/s when g is 1.
        const double rate = g * std::min(g * s.isoFallSpeed, std::fabs(u) / r);
        const double dh = dt * sign(u) * rate;
        if (!std::isfinite(dh))
            return;
        // A climb is carried out at once, a descent only if the new height stays above the iso
        // surface.
        if (m_collision->isoSurfaceHeight(c, 512.0) < hc + dh || dh > 0.0) {
            c = c + state.up * dh;
            moved = true;
        }
    }
}

void FlyToControlMode::turn(Vector3d&, Vector3d& v, Vector3d& u, bool& moved, const FlightState& state)
{
    if (m_turnDone)
        return;
    const FlyToSettings& s = settings();
    const double dt = timeStep();
    const Vector3d toTarget = m_target - cameraPosition();
    const double f = horizontalPart(toTarget, cameraPosition()).length();
    const double alpha = turnAngle(v, u, state.horizontal, state.up, 2.0 * kPi);
    if (!std::isfinite(m_startHeadingGap))
        m_startHeadingGap = std::fabs(alpha);
    const Vector3d n = unit(state.up.cross(state.heading), Vector3d());
    // The rate that keeps the camera on a circle through the target: f is the chord and
    // n.dot(horizontal) the sine of the heading error. With f = 2000, a sine of 0.5 and a speed of
    // 1000, the radius is 2000 and the rate 0.5 radians per second.
    double pursuit = state.speed / std::fabs(f / (2.0 * n.dot(state.horizontal)));
    if (m_finalDistance > state.remaining || !std::isfinite(pursuit))
        pursuit = 0.01;
    const double a = s.angularAcceleration;
    // Constant angular acceleration: the first root grows with the angle already turned, the
    // second shrinks with the angle left, and the smallest of both and the speed limit rules. On
    // the first frame the first root is 0, so pursuit is what sets the turn going.
    m_turnRate = std::max(std::min({ std::sqrt(std::max(0.0, 2.0 * a * (m_startHeadingGap - std::fabs(alpha)))),
                              s.turningSpeed, std::sqrt(2.0 * a * std::fabs(alpha)) }),
        pursuit);
    if (std::fabs(alpha) <= 0.00005) {
        m_turnDone = true;
        return;
    }
    double step = dt * m_turnRate >= std::fabs(alpha) ? alpha : sign(alpha) * dt * m_turnRate;
    if (std::isnan(step))
        step = 0.0;
    v = rotate(m_controller->getCamera()->getViewDirection().normalized(), state.up, step);
    u = rotate(u, state.up, step);
    // A remainder below 0.005 radians is still turned away but no longer keeps the mode alive.
    if (std::fabs(alpha) > 0.005)
        moved = true;
}

void FlyToControlMode::pitch(Vector3d& c, Vector3d& v, Vector3d& u, bool& moved)
{
    const FlyToSettings& s = settings();
    const double dt = timeStep();
    const Vector3d right = unit(v.cross(u), Vector3d());
    const double p1 = pitchOffset(cameraPosition(), v);
    const double m = pitchOffset(c, v);
    if (!std::isfinite(m_startPitchGap))
        m_startPitchGap = std::fabs(m);
    double q = 0.0;
    if (!m_turnDone) {
        q = m_pitchRateScale * m_turnRate;
    } else {
        const double a = s.angularAcceleration;
        q = (dt > 0.0 ? std::max(std::fabs(m) - std::fabs(p1), 0.0) / dt : 0.0)
            + std::max(0.01,
                std::min({ std::sqrt(std::max(0.0, 2.0 * a * (m_startPitchGap - std::fabs(m)))), s.pitchSpeed,
                    std::sqrt(2.0 * a * std::fabs(m)) }));
    }
    // Once the turn is done, only a view above the goal is corrected; one below it stays.
    if (std::fabs(m) > 0.0002 && (!m_turnDone || m < 0.0)) {
        double step = dt * q >= std::fabs(m) ? m : sign(m) * dt * q;
        if (!std::isfinite(step))
            step = 0.0;
        v = rotate(v, right, step);
        u = rotate(u, right, step);
        if (std::fabs(m) > 0.002)
            moved = true;
    }
}

void FlyToControlMode::roll(Vector3d&, Vector3d&, Vector3d&, bool&) { }

void FlyToControlMode::updateCamera()
{
    if (!m_controller || !m_controller->getCamera())
        return;
    Camera& camera = *m_controller->getCamera();
    const FlyToSettings& s = settings();
    const double dt = timeStep();
    bool moved = false;
    m_elapsed += dt;
    // Counts from the first forward step, so time spent turning on the spot does not use up the
    // acceleration ramp.
    if (m_approachStarted)
        m_approachTime += dt;

    Vector3d c = camera.getPosition();
    Vector3d v = camera.getViewDirection().normalized();
    Vector3d u = camera.getUpVector().normalized();
    const Vector3d uc = upAt(c);
    Vector3d direction, horizontal;
    targetDirections(c, direction, horizontal);

    if (m_firstFrame) {
        m_start = c;
        const double l = (m_target - c).dot(horizontal);
        m_pathLength = std::max(l - m_finalDistance, 0.0);
        double maxIso = 0.0;
        const Vector3d h = currentHeading();
        const int n = static_cast<int>(2.0 * l / 1024.0 + 1.5);
        for (int i = 0; i < n; ++i) {
            const double iso = m_collision->isoSurfaceHeight(c + h * (i * l / n), 1024.0);
            if (std::isfinite(iso) && iso > maxIso)
                maxIso = iso;
        }
        // With 1500 m as the highest obstacle and 16 km to fly this gives 3500 m, unless the limit
        // is lower.
        m_climbHeight = std::min(maxIso + m_pathLength / 8.0, s.maxClimbHeight);
        const double turnTotal = std::fabs(turnAngle(v, u, horizontal, uc, 2.0 * kPi));
        const double tilt = safeAcos(v.dot(uc));
        if (turnTotal > tilt)
            m_pitchRateScale = tilt / turnTotal;
        m_firstFrame = false;
    }

    FlightState state;
    state.direction = direction;
    state.horizontal = horizontal;
    state.heading = currentHeading();
    state.remaining = (m_target - c).dot(horizontal);
    state.horizontalDistance = horizontalPart(m_target - c, c).length();
    state.minimumHeight = m_collision->minimumHeight(c, true);
    state.up = uc;
    const double length = std::max(m_pathLength, 1.0);
    const double k = std::max(0.0, std::min(length, (c - m_start).dot(horizontal)));
    // The last factor is a parabola over the distance flown: 1 at both ends, 2 halfway, 1.75 after
    // a quarter.
    state.speed = speedFactor() * s.speed * (1.0 + 4.0 * (length * k - k * k) / (length * length));

    if (!m_rotateOnly) {
        advance(c, moved, state);
        adjustHeight(c, moved, state);
    }
    turn(c, v, u, moved, state);
    pitch(c, v, u, moved);
    roll(c, v, u, moved);

    // One test for nine numbers: a NaN or infinity in any of them makes the sum non-finite.
    const bool valid = std::isfinite(c.x + c.y + c.z + v.x + v.y + v.z + u.x + u.y + u.z);
    if (valid)
        camera.setLookAt(c, c + v * 1000000.0, u);
    // The elapsed time must be positive, since a first frame with a zero time step moves nothing
    // and would end the flight at once.
    if ((!moved || !valid) && m_elapsed > 0.0)
        m_controller->finishMode(false);
}

// ---- direction flight ----

FlyToDirectionControlMode::FlyToDirectionControlMode(
    CollisionInfo* collision, const Vector3d& eye, const Vector3d& direction, const Vector3d& up)
    : FlyToControlMode(collision, eye, 0.0, 0.5, 0)
    , m_targetDirection(unit(direction, Vector3d(0, 0, -1)))
    , m_targetUp(unit(up, Vector3d(0, 0, 1)))
{
}

bool FlyToDirectionControlMode::activate(bool interactive)
{
    if (!m_controller || !m_controller->getCamera())
        return false;
    // The base constructor took the minimum height at the eye point; the height of the eye itself
    // replaces it here, because heightOf needs the controller.
    m_targetHeight = heightOf(m_target);
    if (!FlyToControlMode::activate(interactive))
        return false;
    const Vector3d camera = cameraPosition();
    m_startHorizontalDistance = horizontalPart(m_target - camera, camera).length();
    m_startHeight = heightOf(camera);
    return true;
}

void FlyToDirectionControlMode::targetDirections(const Vector3d& p, Vector3d& direction, Vector3d& horizontal) const
{
    direction = m_targetDirection;
    const Vector3d h = horizontalPart(m_targetDirection, p);
    // A goal looking almost straight up or down has no heading of its own; the wanted up vector
    // gives it.
    horizontal = unit(h.length() < 0.05 ? horizontalPart(m_targetUp, p) : h, Vector3d());
}

// Flies toward the eye without waiting for the turn, at the configured speed with no ramp or
// braking; the step is capped at the distance left.
void FlyToDirectionControlMode::advance(Vector3d& c, bool& moved, const FlightState&)
{
    const Vector3d h = horizontalPart(unit(m_target - c, Vector3d()), c);
    const double distance = horizontalPart(m_target - c, c).length();
    if (0.99 * distance > m_finalDistance) {
        c = c + unit(h, Vector3d()) * std::min(timeStep() * settings().speed, distance);
        moved = true;
    }
    if (!m_collision->isAllowed(c, -1) && m_collision->isAllowed(cameraPosition(), -1)) {
        c = cameraPosition();
        moved = false;
    }
}

void FlyToDirectionControlMode::adjustHeight(Vector3d& c, bool& moved, const FlightState& state)
{
    const double hc = heightOf(c);
    double goal = m_targetHeight;
    // Interpolates between start and goal height: from 1000 m down to 200 m, a ratio of 0.5 gives
    // 600 m. The test keeps the divisor away from zero.
    if (m_startHorizontalDistance > 0.5)
        goal = m_targetHeight
            + ((m_target - c).dot(state.horizontal) / m_startHorizontalDistance) * (m_startHeight - m_targetHeight);
    const double m = m_collision->minimumHeight(c, true);
    double height = goal;
    if (m > goal) {
        height = m;
    } else if (std::fabs(hc - m_targetHeight) > 5.0) {
        moved = true;
    }
    if (std::isfinite(height))
        c = c + upAt(c) * (height - hc);
}

void FlyToDirectionControlMode::roll(Vector3d&, Vector3d& v, Vector3d& u, bool& moved)
{
    // Rolling waits until the view is within about 0.002 radians of its goal, so that both up
    // vectors are compared across nearly the final axis.
    if (v.dot(m_targetDirection) <= 0.999998)
        return;
    const Vector3d a = u - v * u.dot(v);
    const Vector3d b = m_targetUp - v * m_targetUp.dot(v);
    if (a.length() < 0.001 || b.length() < 0.1)
        return;
    const Vector3d an = a.normalized(), bn = b.normalized();
    double angle = -safeAcos(an.dot(bn)) * sign(v.dot(bn.cross(an)));
    if (std::isnan(angle))
        angle = 0.0;
    if (std::fabs(angle) > 0.0005) {
        const double limit = settings().rollSpeed * timeStep();
        const double step = std::fabs(angle) < limit ? angle : sign(angle) * limit;
        u = rotate(u, v, step);
        if (std::fabs(angle) > 0.005)
            moved = true;
    }
}
