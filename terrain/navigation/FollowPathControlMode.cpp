/*
 * Flies the camera along a line drawn on the terrain and then up to a vantage point looking at a
 * given centre. pushFollowPathMode() has followPathTo() join the follow path and the closing rise
 * into one path, wraps it in a mode and pushes that on the controller. On activation the mode puts
 * a transition from the current camera pose in front of the path, or turns the camera first, and
 * updateCamera() then places the camera frame by frame. The shared FlightClock carries the flight
 * time from one frame to the next. A separate small mode quits the application when it is
 * activated.
 */
#include "terrain/navigation/FollowPathControlMode.h"

#include "config/FollowPathSettings.h"
#include "config/IniParameter.h"
#include "engine/gl/Camera.h"
#include "engine/heights/CollisionInfo.h"
#include "foundation/Log.h"
#include "shapelib/SHPLineProfile.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "terrain/navigation/FlightClock.h"
#include "terrain/navigation/FlyToControlMode.h"
#include "terrain/navigation/FollowCameraPaths.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/navigation/NavigationKeys.h"

#include <QCoreApplication>
#include <QTimer>

#include <cmath>

namespace {

using ini_parameters::IniParameter;

const IniParameter<float> followAccelerationKey("NM_FLYTO/ACCELERATION", 200.0f);
// Added to the flight time per frame in fixed-step mode, in place of the measured frame time.
const IniParameter<double> benchmarkStepKey("BENCHMARK/STEP_SIZE", 0.04);
const IniParameter<double> transitionMaximumKey("FOLLOW_PATH/TRANSITION_MAXIMUM_LENGTH", 10000.0);
const IniParameter<float> transitionSpeedKey("NM_FLYTO/SPEED_TRANSITION", 10000.0f);
// Used only for the second vantage candidate; the first one gets its height from the angle below.
const IniParameter<float> vantageHeightRatioKey("FOLLOW_PATH/VANTAGE_POINT_HEIGHT_TO_DISTANCE_RATIO", 0.8f);
const IniParameter<double> vantageAngleKey("NM_FOLLOW_PATH/VANTAGE_POINT_ANGLE", 30.0);
const IniParameter<double> vantageScaleKey("NM_FOLLOW_PATH/VANTAGE_POINT_DISTANCE_SCALE", 1.0);

const double kFollowPi = 3.14159265358979323846;

} // namespace

// Takes ownership of the path, which startFollowing() later wraps in a longer one. The minimum
// flight height and the transition limit are read once here, so later configuration changes do not
// reach a mode that already exists.
FollowPathControlMode::FollowPathControlMode(CameraPath* path, CollisionInfo* collision)
    : m_cameraPath(path)
    , m_collision(collision)
    , m_minFlightHeight(FollowPathSettings::flightHeight())
    , m_transitionMaximumLength(transitionMaximumKey.get())
{
}

FollowPathControlMode::~FollowPathControlMode() = default;

// Scales the time step in updateCamera(). Its sign also tells whether the travelled distance grows
// or shrinks, and 0 holds the flight while the camera is still placed every frame.
double FollowPathControlMode::clockFactor() const
{
    switch (m_playState) {
    case Paused:
        return 0.0;
    case FastForward:
        return 3.0;
    case Backward:
        return -1.0;
    case FastBackward:
        return -3.0;
    default:
        return 1.0;
    }
}

// Resets the flight to its start and builds the final path. It runs on every activation, so also
// after the turn that activate() pushes; a pending seek distance is left alone and survives that.
void FollowPathControlMode::startFollowing()
{
    FlightClock::instance().setTime(0.0f);
    if (m_controller) {
        m_controller->mouseDeviceEvent(3);
        m_controller->requestRedraw();
    }
    m_travelled = 0.0;
    m_flightTime = 0.0;
    m_transitionPassed = false;
    const FollowPathSettings& settings = FollowPathSettings::instance();
    m_viewYaw = settings.viewYaw;
    m_viewPitch = settings.viewPitch;
    // The path already begins with its transition. Building again would put a second transition in
    // front of the first.
    if (m_transitionBuilt)
        return;

    const Datum datum = m_controller ? m_controller->datum() : Datum::defaultDatum();
    // The setting counts half turns, so 0.5 becomes about 1.57 radians.
    const double turning = keys::flyToTurningSpeed.get() * kFollowPi;
    Camera* camera = m_controller ? m_controller->getCamera() : nullptr;
    // Two placements are needed to get a start direction, and a camera within 1 m of the first eye
    // needs no transition.
    if (camera && m_cameraPath->count() >= 2
        && (camera->getPosition() - m_cameraPath->pairAt(0).position).length() > 1.0) {
        const CameraPair a0 = m_cameraPath->pairAt(0);
        const CameraPair a1 = m_cameraPath->pairAt(1);
        std::unique_ptr<CameraPath> transition = createTransitionCameraPath(a0.position,
            (a1.position - a0.position).normalized(), a0.target, (a1.target - a0.target).normalized(), m_collision,
            datum, *camera);
        const double length = transition->length();
        // With the default limit of 10000, a transition of 12000 is dropped and the follow path is
        // used alone. The flag also makes activate() skip the turn towards the path.
        if (length > m_transitionMaximumLength) {
            m_transitionTooLong = true;
        } else {
            m_transitionTooLong = false;
            auto* combined = new CombinedCameraPath;
            combined->addPath(transition.release());
            // m_cameraPath is null from here until the reset() below, so nothing in between may
            // ask this mode for its path or length.
            combined->addPath(m_cameraPath.release());
            auto* timed = new ReparameterizedCameraPath(combined, datum);
            timed->addSpeedSection(0.0, transitionSpeedKey.get(), followAccelerationKey.get(), turning, true);
            for (SpeedSection section : m_speedSections) {
                // The sections were given relative to the start of the line. With a transition of
                // 800, a section starting at 0 now starts at 800.
                section.startDistance += length;
                timed->addSpeedSection(section);
            }
            m_cameraPath.reset(timed);
            m_transitionLength = length;
            m_transitionBuilt = true;
            return;
        }
    }

    auto* timed = new ReparameterizedCameraPath(m_cameraPath.release(), datum);
    timed->addSpeedSection(0.0, static_cast<double>(keys::flyToSpeed.get()), followAccelerationKey.get(), turning, true);
    for (const SpeedSection& section : m_speedSections)
        timed->addSpeedSection(section);
    m_transitionLength = 0.0;
    m_cameraPath.reset(timed);
}

double FollowPathControlMode::pathLength()
{
    return m_cameraPath->length();
}

// Returns false only when it has pushed a turning flight that must end before this mode goes on;
// in all other cases following starts at once.
bool FollowPathControlMode::activate(bool)
{
    startFollowing();
    if (m_transitionTooLong || !m_controller || m_cameraPath->count() == 0)
        return true;
    Camera* camera = m_controller->getCamera();
    if (!camera)
        return true;
    const CameraPair first = m_cameraPath->pairAt(0);
    // The length of the difference of two unit vectors is nearly their angle in radians, so the
    // limit of 0.01 below tolerates about 0.57 degrees.
    const Vector3d direction = (first.target - first.position).normalized();
    // One turn only: a direction flight that ends a little off the path's
    // direction must not be followed by another one, and another.
    if (m_turned || (direction - camera->getViewDirection().normalized()).length() <= 0.01)
        return true;
    m_turned = true;
    // Turn towards the path first; this mode runs again when that ends.
    auto* turn = new FlyToDirectionControlMode(
        m_collision, first.position, direction, upVectorAt(m_controller->datum(), first.position));
    m_controller->pushMode(turn, this, nullptr);
    return false;
}

void FollowPathControlMode::stop()
{
    if (m_controller)
        m_controller->finishMode(false);
}

// Adds up straight chords between eye positions sampled every step, plus the remainder up to b.
// For a = 0, b = 0.12 and step = 0.05 the samples are 0, 0.05, 0.10 and 0.12. Expects a <= b; a
// step of 0 or less measures the single chord from a to b.
double FollowPathControlMode::cameraDistanceBetween(double a, double b, double step)
{
    Vector3d p = m_cameraPath->pairAtDistance(a).position;
    double sum = 0.0;
    if (step > 0.0) {
        for (double x = a + step; x < b; x += step) {
            const Vector3d q = m_cameraPath->pairAtDistance(x).position;
            sum += (q - p).length();
            p = q;
        }
    }
    sum += (m_cameraPath->pairAtDistance(b).position - p).length();
    return sum;
}

// The inverse of cameraDistanceBetween(): walks along the path until the eye has covered the
// distance. A distance beyond the path's length ends the walk at the path's end, or less than one
// step past it.
double FollowPathControlMode::parameterAtCameraDistance(double distance, double initialStep)
{
    if (!(distance > 0.0))
        return 0.0;
    const double end = m_cameraPath->length();
    double t = 0.0;
    double accumulated = 0.0;
    double h = initialStep;
    while (accumulated < distance && t < end) {
        const double g = accumulated
            + (m_cameraPath->pairAtDistance(t + h).position - m_cameraPath->pairAtDistance(t).position).length();
        // A step that overshoots is halved and tried again, and it never grows back. On a path
        // covering 1 m per unit, distance 0.12 and step 0.05 reach 0.10; the next step would give
        // 0.15, so 0.025 and then 0.0125 are tried, and the latter is taken to 0.1125. The lower
        // bound on h guarantees that the loop ends.
        if (g - distance > 1e-6 && h > 2e-6) {
            h /= 2.0;
        } else {
            t += h;
            accumulated = g;
        }
    }
    return t;
}

// One frame: fixes the flight time, places the camera for it, then advances the time for the next
// frame and reports the position along the line.
void FollowPathControlMode::updateCamera()
{
    // A seek is given along the line, so the transition's length is added. It is used once, then
    // set to -1 so that later frames follow the clock again.
    if (m_seekDistance > 0.0) {
        m_flightTime = parameterAtCameraDistance(m_transitionLength + m_seekDistance, 0.05);
        m_transitionPassed = true;
        m_travelled = m_transitionLength + m_seekDistance;
        m_seekDistance = -1.0;
    } else {
        m_flightTime = FlightClock::instance().time();
    }
    const double t = FlightClock::instance().rate() * m_flightTime;
    const double f = clockFactor();

    // Besides both ends of the path, rewinding into a transition that has already been passed ends
    // the flight. With a transition of 800, going backwards at 790 stops here instead of flying
    // the approach in reverse. A seek counts as having passed it.
    if (t >= m_cameraPath->length() || t < 0.0 || (m_transitionPassed && m_transitionLength > m_travelled && f < 0.0)) {
        // Ends this mode: nothing of it may be touched afterwards.
        if (m_controller)
            m_controller->finishMode(false);
        return;
    }

    const Datum datum = m_controller ? m_controller->datum() : Datum::defaultDatum();
    const CameraPair pair = m_cameraPath->pairAtDistance(t);
    Vector3d p = pair.position;
    const Vector3d up = upVectorAt(datum, p);
    if (m_collision) {
        if (!m_collision->isAllowed(p, 0)) {
            logging::warning(logging::Normal) << "collisionInfo clamps " << p;
            p = m_collision->constrain(p, 0);
        }
        // Measured after the clamping above, since that may have moved the eye. With a minimum of
        // 50 and a height of 30 the eye is raised by 20 along the up vector.
        const double g = m_collision->heightAboveTerrain(p, true);
        if (g < m_minFlightHeight)
            p = p + upVectorAt(datum, p) * (m_minFlightHeight - g);
    }
    // Keeps the angles within one turn; fmod keeps the sign, so -370 becomes -10.
    m_viewYaw = std::fmod(m_viewYaw, 360.0f);
    m_viewPitch = std::fmod(m_viewPitch, 360.0f);

    if (Camera* camera = m_controller ? m_controller->getCamera() : nullptr) {
        const Vector3d look = (pair.target - p).normalized();
        // The aim point is moved 10000 further along the same ray. The view direction stays the
        // same, but the point is kept well away from the eye.
        camera->setLookAt(p, pair.target + look * 10000.0, up);
        if (m_viewYaw != 0.0f || m_viewPitch != 0.0f) {
            double o[9];
            camera->getOrientation(o);
            const float yaw = m_viewYaw * static_cast<float>(kFollowPi) / 180.0f;
            const float pitch = m_viewPitch * static_cast<float>(kFollowPi) / 180.0f;
            const float cy = std::cos(yaw), sy = std::sin(yaw);
            const float cp = std::cos(pitch), sp = std::sin(pitch);
            const float ry[3][3] = { { cy, 0, -sy }, { 0, 1, 0 }, { sy, 0, cy } };
            const float rx[3][3] = { { 1, 0, 0 }, { 0, cp, sp }, { 0, -sp, cp } };
            // Pitch matrix times yaw matrix, multiplied from the left onto the orientation just
            // set, so the offsets are relative to the path's view and do not add up over frames.
            // With yaw 90 and pitch 0 the first row becomes the negated third, the third becomes
            // the first, and the middle row stays.
            float rxy[3][3];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    rxy[i][j] = rx[i][0] * ry[0][j] + rx[i][1] * ry[1][j] + rx[i][2] * ry[2][j];
            double turned[9];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    turned[i * 3 + j] = static_cast<float>(rxy[i][0] * static_cast<float>(o[j])
                        + rxy[i][1] * static_cast<float>(o[3 + j]) + rxy[i][2] * static_cast<float>(o[6 + j]));
            camera->setOrientation(turned);
        }
    }

    const double old = m_flightTime;
    if (m_fixedSteps) {
        // Ignores the measured frame time and the play state, so each frame advances equally
        // however long it took to draw.
        m_flightTime += benchmarkStepKey.get();
    } else {
        m_flightTime += timeStep() * f;
        if (m_flightTime < 0.0)
            m_flightTime = 0.0;
    }
    // The next frame reads its flight time back from the clock, so an advance kept only in the
    // member would be lost.
    FlightClock::instance().setTime(static_cast<float>(m_flightTime));
    const double sign = f > 0.0 ? 1.0 : (f < 0.0 ? -1.0 : 0.0);
    // The interval is ordered first, so the measured distance is never negative and the sign
    // carries the direction: 12 m flown backwards from 500 gives 488.
    m_travelled += sign * cameraDistanceBetween(std::min(old, m_flightTime), std::max(old, m_flightTime), 0.05);
    if (m_controller) {
        // The reported position counts from the start of the line. With a transition of 800, a
        // travelled distance of 950 is reported as 150; on the transition itself -1 is sent.
        if (m_travelled > m_transitionLength) {
            m_transitionPassed = true;
            Q_EMIT m_controller->pathPositionChanged(m_travelled - m_transitionLength, 2);
        } else {
            Q_EMIT m_controller->pathPositionChanged(-1.0, 2);
        }
    }
}

// Finds an eye point from which something of the given size around centre fills the view. It tries
// one side of the sight line from pl to centre, then the other side, and finally a constrained
// version of the second candidate.
Vector3d followPathVantagePoint(const Vector3d& centre, double size, const Vector3d& pl, CollisionInfo* collision,
    const Datum& datum, const Camera& camera)
{
    const Vector3d up = upVectorAt(datum, centre);
    const float halfView = static_cast<float>(camera.getFieldOfView()) * 0.5f * static_cast<float>(kFollowPi) / 180.0f;
    // Distance at which a sphere of diameter size just touches the view cone. For a field of view
    // of 60 degrees and size 1000, sin(30) = 0.5 gives 1000 at scale 1.
    const double d = size / (2.0 * std::sin(halfView)) * vantageScaleKey.get();
    const double alpha = vantageAngleKey.get() * kFollowPi / 180.0;
    const Vector3d side = (centre - pl).cross(up).normalized();
    auto accepted = [&](const Vector3d& p) {
        if (!collision)
            return true;
        double latitude = 0.0, longitude = 0.0, height = 0.0;
        datum.cartesianToGeodetic(p, latitude, longitude, height);
        // Written as a negated comparison so that a minimum height that is not a number does not
        // reject the point.
        return !(collision->minimumHeight(p, true) > height) && collision->isAllowed(p, -1);
    };
    // With d = 1000 and 30 degrees, this lies about 866 to the side and 500 up.
    const Vector3d first = centre + side * (d * std::cos(alpha)) + up * (d * std::sin(alpha));
    if (accepted(first))
        return first;
    const Vector3d second = centre - side * d + up * (vantageHeightRatioKey.get() * d);
    if (accepted(second))
        return second;
    // collision cannot be null here: without it the first candidate is accepted.
    const Vector3d clamped = collision->constrain(second, -1);
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    datum.cartesianToGeodetic(clamped, latitude, longitude, height);
    const double minimum = collision->minimumHeight(clamped, true);
    const double lifted = (std::isfinite(minimum) ? std::min(height, minimum) : height) + 300.0;
    return datum.toCartesian(GeodCoordd(latitude, longitude), lifted);
}

// Builds the whole flight for a line and returns a mode the caller must take over, or null when
// there is no line or it has no vertices.
FollowPathControlMode* followPathTo(shp::SHPObjectPersistentGeometryPort* line, const Vector3d& centre, double size,
    CollisionInfo* collision, const Datum& datum, const Camera& camera)
{
    if (!line)
        return nullptr;
    // A multi-line is followed along its longest part.
    shp::SHPLineProfile profile(line);
    const shp::SHPObjectGeometryPort* port = profile.port() ? profile.port() : line;
    const std::vector<Vector3d> vertices = geometryVertices(*port, datum);
    if (vertices.empty())
        return nullptr;
    std::unique_ptr<CartesianPathCameraPath> follow = createFollowCameraPath(vertices, collision, datum);
    const int n = follow->count();
    const CameraPair last = follow->pairAt(n - 1);
    // With a single placement there is no predecessor, so the last position stands in and index -1
    // is never read.
    const Vector3d beforeLast = n >= 2 ? follow->pairAt(n - 2).position : last.position;
    const Vector3d exit = (last.position - beforeLast).normalized();
    const Vector3d vantage = followPathVantagePoint(centre, size, last.position, collision, datum, camera);
    const Vector3f away = (Vector3f(vantage) - Vector3f(centre)).normalized();
    // Starts at the last eye and look-at point of the follow path, so the view passes into the
    // rise without a jump while the look-at point moves to centre.
    std::unique_ptr<CartesianPathCameraPath> rise = createSmoothedCameraPath(
        last.position, -exit, vantage, Vector3d(away), last.target, centre, Vector3d(), collision, datum);
    auto* combined = new CombinedCameraPath;
    combined->addPath(follow.release());
    combined->addPath(rise.release());
    auto* mode = new FollowPathControlMode(combined, collision);
    // A single section from the start of the line; startFollowing() shifts it behind the
    // transition if one is built.
    SpeedSection section;
    section.startDistance = 0.0;
    section.speed = FollowPathSettings::instance().speedAtHeight(0.0);
    section.acceleration = followAccelerationKey.get();
    section.angularSpeed = keys::flyToTurningSpeed.get() * kFollowPi;
    section.heightDependent = false;
    mode->addSpeedSection(section);
    return mode;
}

// Does nothing without a camera or a usable line. A negative startPosition means no seek, so the
// flight begins with the transition.
void pushFollowPathMode(ControlMode& returnMode, shp::SHPObjectPersistentGeometryPort* line, float x, float y,
    float z, double size, double startPosition)
{
    QtCamController* controller = returnMode.controller();
    Camera* camera = controller ? controller->getCamera() : nullptr;
    if (!camera)
        return;
    FollowPathControlMode* mode = followPathTo(
        line, Vector3d(x, y, z), size, returnMode.collisionInfo(), controller->datum(), *camera);
    if (!mode)
        return;
    if (startPosition >= 0.0)
        mode->seek(startPosition);
    controller->pushMode(mode, &returnMode, nullptr);
}

// Quits the application with exit code 0; without an application object it only logs.
bool TerrainEndControlMode::activate(bool)
{
    logging::message() << "The camera path has been flown to its end.";
    // Queued: an exit asked for before the event loop runs would be lost.
    if (QCoreApplication* application = QCoreApplication::instance())
        QTimer::singleShot(0, application, [] { QCoreApplication::exit(0); });
    return true;
}
