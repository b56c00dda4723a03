/*
 * Keeps the camera in orbit around a point on the terrain. The state is geodetic: a position and
 * height each for POI and camera, plus target heights that the real ones approach gradually. Each
 * frame updateCamera applies vertical movement, zoom and pan to that state, then orbit turns the
 * view, resolves collisions and writes the engine camera. Activation derives the state from what
 * the camera sees and glides there before the mode takes over. The fly-to-POI animation reuses the
 * same state and orbit, with computed steps in place of input.
 */
#include "terrain/navigation/PoiControlMode.h"

#include "terrain/navigation/FollowPathControlMode.h"
#include "terrain/navigation/NavigationMath.h"

#include "config/IniParameter.h"
#include "engine/gl/Camera.h"
#include "engine/heights/CollisionInfo.h"
#include "engine/geo/Datum.h"
#include "engine/heights/TerrainException.h"
#include "foundation/Log.h"
#include "foundation/PerformanceCounter.h"
#include "terrain/navigation/FlyToControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/navigation/NavigationKeys.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using ini_parameters::IniParameter;
using navmath::kDegree;
using navmath::kPi;

const IniParameter<float> maxDistanceKey("NM_POI/MAX_DISTANCE", 10000.0f);
const IniParameter<float> minDistanceKey("NM_POI/MIN_DISTANCE", 1000.0f);
// Pitch settings are in degrees and are turned into radians by the constructor. Pitch counts from
// the vertical: 0 looks straight down, 90 at the horizon.
const IniParameter<float> minPitchKey("NM_POI/MIN_PITCH", 0.0f);
const IniParameter<float> maxPitchKey("NM_POI/MAX_PITCH", 90.0f);
const IniParameter<bool> heightDependentKey("NM_POI/USE_HEIGHT_DEPENDENT_MAX_PITCH", false);
const IniParameter<double> maxPitchMinHeightKey("NM_POI/MAX_PITCH_MIN_HEIGHT", 2000.0);
const IniParameter<double> maxPitchMaxHeightKey("NM_POI/MAX_PITCH_MAX_HEIGHT", 10000.0);
const IniParameter<double> maxPitchMinValueKey("NM_POI/MAX_PITCH_MIN_VALUE", 90.0);
const IniParameter<double> maxPitchMaxValueKey("NM_POI/MAX_PITCH_MAX_VALUE", 60.0);
const IniParameter<float> maxVertMovementKey("NM_POI/MAX_VERT_MOVEMENT", 150.0f);
// Applied to latitude and longitude differences, so this speed is in degrees, while the rotation
// speed below is used as radians without conversion.
const IniParameter<double> flyToPoiMaxSpeedKey("NM_FLYTOPOI/MAX_SPEED", 0.000025);
const IniParameter<double> flyToPoiMaxRotationKey("NM_FLYTOPOI/MAX_ROTATION_SPEED", kPi / 2.0);

// Shared by all fly-to-POI animations, refreshed by each construction.
struct FlyToPoiSettings {
    double angularAcceleration = 0.1 * kPi;
    double maxSpeed = 0.000025;
    double maxRotationSpeed = kPi / 2.0;
};
// A function-local static is built on first use, so it does not depend on the order in which other
// static objects are initialised.
FlyToPoiSettings& flyToPoiSettings()
{
    static FlyToPoiSettings settings;
    return settings;
}

using navmath::isFinite;
using navmath::rotate;
using navmath::sign;
using navmath::unit;

// The largest turn (radians) and the largest POI shift (in camera
// distances) one frame applies.
constexpr double kMaxTurnPerFrame = 0.5;
constexpr double kMaxPanPerFrame = 0.25;

// Length of one degree of arc on the semi-major axis, about 111 km on an Earth-sized datum. The
// pan limit uses it for latitude and longitude alike.
double metresPerDegree(const Datum& datum)
{
    return datum.semiMajorAxis() * kDegree;
}

// Adds or removes a single turn, so 181 becomes -179. That is enough for a valid longitude plus
// one frame's bounded pan.
double wrapLongitude(double lon)
{
    if (lon > 180.0)
        lon -= 360.0;
    else if (lon < -180.0)
        lon += 360.0;
    return lon;
}

double wrapLatitude(double lat)
{
    if (lat > 90.0)
        lat -= 180.0;
    else if (lat < -90.0)
        lat += 180.0;
    return lat;
}

} // namespace

// ---- maximum pitch ----

MaxPitchFunction::~MaxPitchFunction() = default;

ConstantMaxPitchFunction::ConstantMaxPitchFunction(double value)
    : m_value(value)
{
}

double ConstantMaxPitchFunction::maxPitch(double) const
{
    return m_value;
}

LinearMaxPitchFunction::LinearMaxPitchFunction(double minHeight, double maxHeight, double minValue, double maxValue)
    : m_minHeight(minHeight)
    , m_maxHeight(maxHeight)
    , m_minValue(minValue)
    , m_maxValue(maxValue)
{
}

// Outside the height range the nearer end value applies, and in between it is interpolated. With
// the default keys a height of 6000 gives t = 0.5 and thus 75 degrees, halfway between 90 and 60.
double LinearMaxPitchFunction::maxPitch(double h) const
{
    if (h > m_maxHeight)
        return m_maxValue;
    if (h < m_minHeight)
        return m_minValue;
    const double t = (h - m_minHeight) / (m_maxHeight - m_minHeight);
    return (1.0 - t) * m_minValue + t * m_maxValue;
}

// ---- POI mode ----

PoiControlMode::PoiControlMode(CollisionInfo* cameraCollision, CollisionInfo* poiCollision)
    : QObject(nullptr)
    , m_lastCameraHeight(std::numeric_limits<double>::max())
    , m_cameraCollision(cameraCollision)
    , m_poiCollision(poiCollision)
{
    // The other methods dereference both objects without a check and rely on this refusal.
    if (!cameraCollision || !poiCollision)
        throw TerrainException("No Collision Info Object supplied!", false);
    m_maxVertMovement = maxVertMovementKey.get();
    m_maxDistance = maxDistanceKey.get();
    m_minDistance = minDistanceKey.get();
    m_minPitch = minPitchKey.get() * kDegree;
    if (heightDependentKey.get())
        m_maxPitchFunction.reset(new LinearMaxPitchFunction(maxPitchMinHeightKey.get(), maxPitchMaxHeightKey.get(),
            maxPitchMinValueKey.get() * kDegree, maxPitchMaxValueKey.get() * kDegree));
    else
        m_maxPitchFunction.reset(new ConstantMaxPitchFunction(maxPitchKey.get() * kDegree));
}

PoiControlMode::~PoiControlMode() = default;

// A frame interval of 20 gives 0.02, so with a vertical rate of 150 a height changes by at most 3
// in that frame. Without a controller the step is zero and nothing moves.
double PoiControlMode::rawTimeStep() const
{
    return m_controller ? m_controller->frameInterval() / 1000.0 : 0.0;
}

double PoiControlMode::axisSpeed(int axis) const
{
    const double speed = ControlMode::axisSpeed(axis);
    // The mouse reports flag 4 while the pointer is in the lower half of
    // the view: the yaw then turns the other way round.
    if (axis == 5 && !(m_controller && (m_controller->combinedFlags() & 4)))
        return -speed;
    return speed;
}

// Rebuilds the view from the stored geodetic state instead of reading the engine camera's
// position, because the state may already hold this frame's zoom or pan. The engine camera
// contributes only its right vector.
void PoiControlMode::cameraState(Vector3d& camera, Vector3d& poi, Vector3d& up) const
{
    const Datum& datum = m_controller->datum();
    camera = datum.toCartesian(m_cameraPosition, m_cameraHeight);
    poi = datum.toCartesian(m_poiPosition, m_poiHeight);
    const Vector3d poiUp = datum.upVector(m_poiPosition.lat, m_poiPosition.lon);
    const Vector3d east = datum.eastVector(m_poiPosition.lat, m_poiPosition.lon);
    const Vector3d d = unit(poi - camera, -poiUp);
    Vector3d side;
    const Camera* engineCamera = m_controller->getCamera();
    if (m_controller->startCameraApplied() && engineCamera) {
        // Below 0.09 radians, about 5 degrees from straight down, the view and the vertical are
        // nearly parallel and their cross product loses the heading. The engine camera's right
        // vector still carries it.
        const float pitch = static_cast<float>(currentPitch());
        side = (pitch < 0.09f || std::isnan(pitch)) ? engineCamera->getRightVector() : d.cross(poiUp);
    } else {
        side = d.dot(poiUp) < 0.09 ? east : d.cross(poiUp);
    }
    // A side vector along the view (camera on the POI's vertical with a
    // right vector that cannot be trusted) falls back to east.
    up = unit(side.cross(d), unit(east.cross(d), poiUp));
}

double PoiControlMode::currentPitch() const
{
    if (m_controller && m_controller->getCamera())
        return pitchAngle();
    const Datum& datum = m_controller->datum();
    const Vector3d c = datum.toCartesian(m_cameraPosition, m_cameraHeight);
    const Vector3d p = datum.toCartesian(m_poiPosition, m_poiHeight);
    const Vector3d u = datum.upVector(m_cameraPosition.lat, m_cameraPosition.lon);
    // The negated view direction against the local vertical gives 0 for looking straight down and
    // pi/2 for the horizon. The clamp keeps rounding from pushing the argument outside the domain
    // of acos.
    const double pitch = std::acos(std::max(-1.0, std::min(1.0, -unit(p - c, -u).dot(u))));
    return std::isnan(pitch) ? 0.0 : pitch;
}

double PoiControlMode::currentHeading() const
{
    // Without a camera the heading reads pi, the same value lookNorth flies to.
    return m_controller && m_controller->getCamera() ? headingAngle() : kPi;
}

// Leaves m_cameraTargetHeight and m_distance alone. Callers raise or lower the target themselves
// when a move is intended; after a collision lift it keeps the old value, so the camera can sink
// back later.
void PoiControlMode::setCameraFromGeodetic(const Vector3d& camera)
{
    double lat = 0.0, lon = 0.0, height = 0.0;
    m_controller->datum().cartesianToGeodetic(camera, lat, lon, height);
    m_cameraPosition = GeodCoordd(lat, lon);
    m_cameraHeight = height;
}

// Sets both target heights to the present ones, so a freshly stored view starts at rest with no
// rise or sink pending.
void PoiControlMode::storeViewState(const Vector3d& poi, const Vector3d& camera)
{
    const Datum& datum = m_controller->datum();
    double lat = 0.0, lon = 0.0, height = 0.0;
    datum.cartesianToGeodetic(poi, lat, lon, height);
    m_poiPosition = GeodCoordd(lat, lon);
    m_poiHeight = height;
    setCameraFromGeodetic(camera);
    m_poiTargetHeight = m_poiHeight;
    m_cameraTargetHeight = m_cameraHeight;
    m_distance = (poi - camera).length();
}

// The steps before orbit change only the stored state; orbit is what reaches the engine camera. It
// therefore runs on every frame, even without input, so that pans, terrain changes and sinking
// become visible.
void PoiControlMode::updateCamera()
{
    static perf::TimingPerformanceCounter* counter
        = perf::getTimingCounter("POIMode/update", 0x3, 0, PERF_LOCATION + " PoiControlMode::updateCamera");
    perf::TimingScope scope(counter);
    if (!m_controller)
        return;
    const Datum& datum = m_controller->datum();
    const NavigationSpeedSettings& speeds = NavigationSpeedSettings::shared();
    // Taken once from the distance at the start of the frame, so a vertical move or zoom does not
    // alter the speed of the steps after it.
    const double s = heightSpeedCurve(m_distance);
    const double rho = rotationSpeedFactor();
    const double dt = rawTimeStep();

    // Vertical: the whole move or none of it.
    const double vertical = axisSpeed(6);
    // The new distance to the POI decides whether the move is accepted. The target height follows
    // an accepted move, otherwise the collision step would let the camera sink back to the old
    // one.
    if (vertical != 0.0) {
        const double delta = vertical * s;
        const Vector3d moved = datum.toCartesian(m_cameraPosition, m_cameraHeight + delta);
        const Vector3d poi = datum.toCartesian(m_poiPosition, m_poiHeight);
        const double r = (poi - moved).length();
        if (r >= m_minDistance && r <= m_maxDistance) {
            m_cameraHeight += delta;
            m_cameraTargetHeight = m_cameraHeight;
            m_distance = r;
        }
    }

    // Zoom along the line from the POI to the camera, within the limits.
    const double zoom = axisSpeed(2);
    if (zoom != 0.0) {
        const Vector3d camera = datum.toCartesian(m_cameraPosition, m_cameraHeight);
        const Vector3d poi = datum.toCartesian(m_poiPosition, m_poiHeight);
        const double current = (poi - camera).length();
        // Positive m moves away from the POI. At 9800 with a maximum of 10000, a step of 500 is
        // cut to 200; at 10500 the remaining room is negative and the step becomes 0.
        double m = zoom * s;
        // A camera already beyond a limit is not pulled across it by a zoom
        // the other way: zooming out never brings it nearer, nor zooming in
        // farther.
        if (current + m > m_maxDistance && m > 0.0)
            m = std::max(0.0, std::min(m, m_maxDistance - current));
        else if (current + m < m_minDistance && m < 0.0)
            m = std::min(0.0, std::max(m, m_minDistance - current));
        // A camera on the POI backs off along the POI's vertical.
        const Vector3d away = unit(camera - poi, datum.upVector(m_poiPosition.lat, m_poiPosition.lon));
        setCameraFromGeodetic(camera + away * m);
        m_cameraTargetHeight = m_cameraHeight;
        m_distance = current + m;
    }

    // Pan: the POI and the camera move together over the ground.
    {
        // Offsets summed by the controller are already in degrees; the axis movements below are
        // added to them, and the total is limited and collision-checked as one shift.
        double dLat = m_controller->summedOffset(0);
        double dLon = m_controller->summedOffset(1);
        const Camera* engineCamera = m_controller->getCamera();
        Vector3d camera, poi, up;
        cameraState(camera, poi, up);
        const Vector3d cameraUp = engineCamera ? engineCamera->getUpVector() : up;
        const Vector3d cameraRight = engineCamera ? engineCamera->getRightVector() : unit((poi - camera).cross(up), up);
        const double forward = axisSpeed(1);
        if (forward != 0.0) {
            double fLat = m_poiPosition.lat - m_cameraPosition.lat;
            double fLon = m_poiPosition.lon - m_cameraPosition.lon;
            // Forward normally runs from the camera's ground position to the POI. When the two are
            // within 0.0001 degrees, roughly 11 m, that direction is meaningless, so a point 100
            // units along the camera's up vector shows the way.
            if (std::hypot(fLat, fLon) <= 0.0001) {
                const GeodCoordd ahead = datum.toGeodetic(camera + cameraUp * 100.0);
                fLat = ahead.lat - m_cameraPosition.lat;
                fLon = ahead.lon - m_cameraPosition.lon;
            }
            const double length = std::hypot(fLat, fLon);
            if (length > 0.0 && std::isfinite(length)) {
                dLat += forward * s * fLat / length;
                dLon += forward * s * fLon / length;
            }
        }
        const double sideways = axisSpeed(0);
        if (sideways != 0.0) {
            // The camera's right vector is in Cartesian space; converting a point 100 units along
            // it yields the matching direction in latitude and longitude.
            const GeodCoordd aside = datum.toGeodetic(camera + cameraRight * 100.0);
            const double gLat = aside.lat - m_cameraPosition.lat;
            const double gLon = aside.lon - m_cameraPosition.lon;
            const double length = std::hypot(gLat, gLon);
            if (length > 0.0 && std::isfinite(length)) {
                dLat += sideways * s * gLat / length;
                dLon += sideways * s * gLon / length;
            }
        }
        // However fast the input, one frame moves the POI by at most a
        // quarter of the camera's distance: the view never jumps away.
        const double limit = kMaxPanPerFrame * std::max(m_distance, m_minDistance) / metresPerDegree(datum);
        const double shift = std::hypot(dLat, dLon);
        if (std::isfinite(shift) && shift > limit) {
            dLat *= limit / shift;
            dLon *= limit / shift;
        }
        Vector3d q = datum.toCartesian(GeodCoordd(m_poiPosition.lat + dLat, m_poiPosition.lon + dLon), 0.0);
        // A POI outside the allowed area is pulled back, and the shift is recomputed from the
        // corrected point. The camera then moves by the same amount as the POI and the view keeps
        // its angle.
        if (!m_poiCollision->isAllowed(q, -1)) {
            q = m_poiCollision->constrain(q, -1);
            const GeodCoordd clamped = datum.toGeodetic(q);
            dLat = clamped.lat - m_poiPosition.lat;
            dLon = clamped.lon - m_poiPosition.lon;
        }
        // If even the corrected point is refused, or the shift is not finite, POI and camera both
        // stay and the terrain height is not queried.
        if (m_poiCollision->isAllowed(q, -1) && std::isfinite(dLat) && std::isfinite(dLon)) {
            m_poiPosition = GeodCoordd(wrapLatitude(m_poiPosition.lat + dLat), wrapLongitude(m_poiPosition.lon + dLon));
            m_cameraPosition
                = GeodCoordd(wrapLatitude(m_cameraPosition.lat + dLat), wrapLongitude(m_cameraPosition.lon + dLon));
            const double terrain = m_poiCollision->terrainHeight(q, true);
            if (std::isfinite(terrain)) {
                m_poiTargetHeight = terrain;
                const double gap = std::fabs(m_poiHeight - m_poiTargetHeight);
                // The POI glides to the terrain height instead of jumping. With a gap of 40, dt of
                // 0.02 and a rate of 150 it moves 3; taking the smaller of gap and step prevents
                // overshooting.
                m_poiHeight += sign(m_poiTargetHeight - m_poiHeight) * std::min(gap, dt * m_maxVertMovement);
            }
        }
    }

    // Pitching is fastest close to the POI, yawing fastest looking down.
    orbit(axisSpeed(3) * (speeds.heightFuncMaxSpeed + speeds.heightFuncMinSpeed - s),
        axisSpeed(5) * std::min(rho, speeds.heightFuncMaxSpeed));

    Q_EMIT poiPositionChanged(m_poiPosition);
}

// Turns the camera around the POI by angles in radians, settles collisions and writes the result
// to the engine camera. Zero angles are a valid call: limits and collisions are still applied,
// which is how a pan reaches the screen.
void PoiControlMode::orbit(double pitchDelta, double yawDelta)
{
    const Datum& datum = m_controller->datum();
    const Vector3d poiUp = datum.upVector(m_poiPosition.lat, m_poiPosition.lon);
    Vector3d camera, poi, up;
    cameraState(camera, poi, up);

    const double pitch = currentPitch();
    // The limits also act without input. If the maximum falls to 1.05 while the pitch is 1.2, the
    // delta becomes -0.15 and the camera is brought back. The maximum is tested last and wins over
    // the minimum.
    if (pitch + pitchDelta < m_minPitch)
        pitchDelta = m_minPitch - pitch;
    const double maxPitch = m_maxPitchFunction->maxPitch(m_cameraHeight);
    if (pitch + pitchDelta > maxPitch)
        pitchDelta = maxPitch - pitch;
    // Comparisons with NaN are false, so an undefined angle passes the limits above and has to be
    // dropped here before it reaches the rotation.
    if (!std::isfinite(pitchDelta))
        pitchDelta = 0.0;
    if (!std::isfinite(yawDelta))
        yawDelta = 0.0;
    // A burst of input turns the view by a bounded angle per frame.
    pitchDelta = std::max(-kMaxTurnPerFrame, std::min(kMaxTurnPerFrame, pitchDelta));
    // Capping after the pitch limits means that a correction larger than 0.5 radians is spread
    // over several frames.
    yawDelta = std::max(-kMaxTurnPerFrame, std::min(kMaxTurnPerFrame, yawDelta));

    const Camera* engineCamera = m_controller->getCamera();
    const Vector3d right = unit(
        engineCamera ? engineCamera->getRightVector() : (poi - camera).cross(up), unit(up.cross(camera - poi), poiUp));
    // The offset is pitched about the right axis first and then yawed about the POI's vertical; a
    // turn about that vertical leaves the pitch just reached unchanged.
    Vector3d turned = poi + rotate(rotate(camera - poi, right, pitchDelta), poiUp, yawDelta);
    Vector3d turnedUp = rotate(rotate(up, poiUp, yawDelta), right, pitchDelta);
    // The view never turns over the top.
    if (turnedUp.dot(up) < 0.0 || !isFinite(turned) || !isFinite(turnedUp)) {
        turned = camera;
        turnedUp = up;
    }
    // Has to precede the collision step, which reads the stored position and height. A pitch makes
    // the new height the wanted one; a pure yaw keeps the old target.
    setCameraFromGeodetic(turned);
    if (pitchDelta != 0.0)
        m_cameraTargetHeight = m_cameraHeight;

    resolveCameraCollision(turned, poi, turnedUp);
    setCameraFromGeodetic(turned);
    // Measured again because the POI's height may have changed during the pan and the collision
    // step may have moved the camera.
    m_distance = (turned - poi).length();

    // The distance test keeps normalized() from working on a zero vector. The look-at point lies
    // 1000 units along the line to the POI, so only the direction matters, not how near the POI
    // is.
    Camera* target = m_controller->getCamera();
    if (target && m_distance > 1e-8 && isFinite(turnedUp) && isFinite(turned) && turnedUp.lengthSquared() > 0.0)
        target->setLookAt(turned, turned + (poi - turned).normalized() * 1000.0, turnedUp);
}

// Expects the stored camera position to match the camera argument. First the height over the
// terrain is settled, then the boundary of the allowed area; both steps update the argument and
// the stored state together.
void PoiControlMode::resolveCameraCollision(Vector3d& camera, const Vector3d& poi, Vector3d& up)
{
    const Datum& datum = m_controller->datum();
    const Vector3d poiUp = datum.upVector(m_poiPosition.lat, m_poiPosition.lon);
    double delta = (poi - camera).length();
    // An infinite or NaN minimum means there is no usable height under the camera; lifting and
    // sinking are then skipped and only the boundary is checked.
    const double minimum = m_cameraCollision->minimumHeight(datum.toCartesian(m_cameraPosition, 0.0), true);
    auto straightenUp = [&]() {
        const Vector3d a = poi - camera;
        // Removes from up its part along the view. Both vectors are captured by reference, so each
        // call works with the camera as it stands at that moment.
        const Vector3d fixed = a.cross(up).cross(a);
        up = unit(fixed, up);
    };
    if (minimum != std::numeric_limits<double>::infinity() && !std::isnan(minimum)) {
        // Too low a camera is swung up around the POI, not raised vertically, so its distance is
        // kept where possible. liftCamera writes back the distance it reached.
        if (minimum > m_cameraHeight) {
            m_cameraHeight = minimum;
            camera = liftCamera(camera, poi, 6, delta, 0.01, kPi, delta);
        } else if (m_cameraHeight > m_cameraTargetHeight) {
            // Sinking towards the target is bounded three ways: with 12 above the target, a frame
            // step of 3 and 5 above the minimum, the camera drops 3. It neither passes the target
            // nor the minimum.
            const double sink = std::min(
                { m_cameraHeight - m_cameraTargetHeight, rawTimeStep() * m_maxVertMovement, m_cameraHeight - minimum });
            m_cameraHeight -= sink;
            camera = datum.toCartesian(m_cameraPosition, m_cameraHeight);
        }
        // Sinking straight down changes the distance to the POI; this puts the camera back on its
        // orbit radius.
        camera = poi + unit(camera - poi, poiUp) * delta;
        straightenUp();
        setCameraFromGeodetic(camera);
    }
    if (m_cameraCollision->isAllowed(camera, -1))
        return;

    // The intersection parameters are multiples of the POI-to-camera vector, and the one with the
    // smaller magnitude is the shorter move. With a length of 4000, a parameter of -0.25 moves the
    // camera 1000 towards the POI.
    const Vector3d w = camera - poi;
    double t1 = 0.0, t2 = 0.0;
    if (m_cameraCollision->intersectBoundary(camera, w, t1, t2, -1))
        camera = camera + w * (std::fabs(t1) < std::fabs(t2) ? t1 : t2);
    else
        camera = m_cameraCollision->constrain(camera, -1);
    setCameraFromGeodetic(camera);

    // The boundary move may have ended below the minimum height at the new place, so it is checked
    // again. This lift pivots on the centre of the POI's area; its distance is discarded because
    // orbit measures it afterwards.
    const double again = m_cameraCollision->minimumHeight(datum.toCartesian(m_cameraPosition, 0.0), true);
    if (again != std::numeric_limits<double>::infinity() && again > m_cameraHeight) {
        const Vector3d centre = m_poiCollision->boundaryCentre(-1);
        double unused = 0.0;
        camera = liftCamera(camera, centre, 6, (centre - camera).length(), 0.01, kPi, unused);
        setCameraFromGeodetic(camera);
    }
    straightenUp();
}

// Searches for the lowest clear position on the circle around the pivot by turning the offset
// towards the vertical. Each recursion restarts at the last blocked position and divides only the
// step that first came clear.
Vector3d PoiControlMode::liftCamera(const Vector3d& camera, const Vector3d& pivot, int depth, double distance,
    double tolerance, double maxAngle, double& distanceOut) const
{
    const Datum& datum = m_controller->datum();
    const Vector3d poiUp = datum.upVector(m_poiPosition.lat, m_poiPosition.lon);
    const Camera* engineCamera = m_controller->getCamera();
    const Vector3d v = camera - pivot;
    const Vector3d direction = unit(v, poiUp);
    // The engine camera's right axis; without one (or looking straight
    // along the vertical) the horizontal perpendicular of the offset.
    Vector3d right = engineCamera ? engineCamera->getRightVector() : Vector3d();
    right = unit(right, unit(direction.cross(poiUp), datum.eastVector(m_poiPosition.lat, m_poiPosition.lon)));
    const double polar = std::acos(std::max(-1.0, std::min(1.0, direction.dot(poiUp))));
    // Twenty steps reach the vertical at most. From 60 degrees the step is 3 degrees; if the
    // fourth is clear, the next level starts at the third and uses steps of 0.15 degrees.
    const double step = std::min(polar, maxAngle) / 20.0;
    const Vector3d w = direction * distance;

    if (depth > 0) {
        Vector3d previous = camera;
        for (int i = 1; i <= 20; ++i) {
            const Vector3d k = pivot + rotate(w, right, -i * step);
            double lat = 0.0, lon = 0.0, height = 0.0;
            datum.cartesianToGeodetic(k, lat, lon, height);
            const double m = m_cameraCollision->minimumHeight(datum.toCartesian(GeodCoordd(lat, lon), 0.0), true);
            if (m < height) {
                // Refining stops once the camera clears the minimum by less than the tolerance or
                // the step falls under 0.00005 radians; then the position is accepted at the
                // unchanged distance.
                if (height - m >= tolerance && step >= 0.00005)
                    return liftCamera(previous, pivot, depth - 1, distance, tolerance, step, distanceOut);
                distanceOut = distance;
                return k;
            }
            previous = k;
        }
    }
    // Reached when no step was clear or the depth is used up. The end of the swing is set to the
    // minimum height there, if finite, so the distance can differ from the requested one and is
    // measured anew.
    const Vector3d k = pivot + rotate(w, right, -20.0 * step);
    const GeodCoordd g = datum.toGeodetic(k);
    const double m = m_cameraCollision->minimumHeight(datum.toCartesian(g, 0.0), true);
    const Vector3d result = std::isfinite(m) ? datum.toCartesian(g, m) : k;
    distanceOut = (result - pivot).length();
    return result;
}

double PoiControlMode::rotationSpeedFactor() const
{
    if (!m_controller || !m_controller->getCamera())
        return NavigationSpeedSettings::shared().heightFuncMaxSpeedAngle;
    const Datum& datum = m_controller->datum();
    const NavigationSpeedSettings& speeds = NavigationSpeedSettings::shared();
    const Vector3d ground0 = datum.toCartesian(m_poiPosition, 0.0);
    const Vector3d ground = datum.toCartesian(m_poiPosition, m_poiCollision->terrainHeight(ground0, true));
    const Vector3d up = datum.upVector(m_poiPosition.lat, m_poiPosition.lon);
    const Vector3d towardCamera = (m_controller->getCamera()->getPosition() - ground).normalized();
    const double a = std::acos(std::max(-1.0, std::min(1.0, towardCamera.dot(up))));
    // f is 1 with the camera straight above the POI's ground point and falls to 0 at the maximum
    // pitch: 45 degrees of a 90 degree limit give 0.5, a speed midway between the two settings. An
    // undefined ratio counts as 1.
    double f = 1.0 - a / m_maxPitchFunction->maxPitch(m_cameraHeight);
    if (std::isnan(f))
        f = 1.0;
    else if (f < 0.0)
        f = 0.0;
    return speeds.heightFuncMinSpeedAngle + f * (speeds.heightFuncMaxSpeedAngle - speeds.heightFuncMinSpeedAngle);
}

// Needs two passes. The first works out the view, pushes a glide that returns to this mode and
// answers false; the second, marked by m_activationPending, works the view out again and answers
// true.
bool PoiControlMode::activate(bool)
{
    if (!m_controller)
        return true;
    m_controller->mouseDeviceEvent(3); // the hand style: the terrain follows the pointer
    Camera* camera = m_controller->getCamera();
    if (!camera)
        return true;
    Vector3d eye = camera->getPosition();
    // A camera exactly at the origin counts as not yet placed: there is no view to take over, so
    // the mode activates without touching its state.
    if (eye.lengthSquared() == 0.0)
        return true;
    int w = 0, h = 0;
    camera->getViewportSize(w, h);
    bool hit = false;
    Vector3d q = m_controller->pickScreenPoint(w / 2, h / 2, hit);
    const double above = m_poiCollision->heightAboveTerrain(eye, false);
    // The view centre may show sky. If the bottom row hits terrain, five halvings look for the
    // highest row whose hit is nearer than 2.5 times the height above ground; with 800 rows this
    // narrows 399 rows to about 12.
    if (!hit) {
        bool bottomHit = false;
        const Vector3d bottom = m_controller->pickScreenPoint(w / 2, h - 1, bottomHit);
        if (bottomHit) {
            q = bottom;
            int lo = h / 2, hi = h - 1;
            for (int i = 0; i < 5; ++i) {
                const int mid = (hi + lo) / 2;
                bool midHit = false;
                const Vector3d candidate = m_controller->pickScreenPoint(w / 2, mid, midHit);
                if (midHit && (candidate - eye).length() < 2.5 * above) {
                    q = candidate;
                    hi = mid;
                } else {
                    lo = mid;
                }
            }
            hit = true;
        }
    }
    // Without a usable hit the POI becomes the ground point below the camera itself.
    if (!hit || !m_poiCollision->isAllowed(q, -1))
        q = eye;
    q = m_cameraCollision->groundPoint(q);

    // A camera outside the distance limits is moved along its line to the POI to one unit inside:
    // from 15000 with a maximum of 10000 it goes to 9999. Only the stored state changes here; the
    // glide moves the engine camera.
    const double d = (q - eye).length();
    const Vector3d away = unit(eye - q,
        m_controller->datum().upVector(
            m_controller->datum().toGeodetic(q).lat, m_controller->datum().toGeodetic(q).lon));
    if (d > m_maxDistance)
        eye = q + away * (m_maxDistance - 1.0);
    else if (d < m_minDistance)
        eye = q + away * (m_minDistance + 1.0);
    storeViewState(q, eye);

    if (!m_activationPending) {
        m_activationPending = true;
        Vector3d c, p, v;
        cameraState(c, p, v);
        m_controller->pushMode(new FlyToDirectionControlMode(m_poiCollision, c, p - c, v), this, nullptr);
        return false;
    }
    m_activationPending = false;
    return true;
}

void PoiControlMode::setCameraView(double eyeX, double eyeY, double eyeZ, double targetX, double targetY,
    double targetZ, double upX, double upY, double upZ)
{
    Vector3d eye(eyeX, eyeY, eyeZ), centre(targetX, targetY, targetZ);
    // Points outside the allowed area are corrected and logged, not refused, so the resulting view
    // can differ from the requested one.
    if (!m_poiCollision->isAllowed(centre, -1)) {
        centre = m_poiCollision->constrain(centre, -1);
        logging::error() << "Invalid viewpoint position!";
    }
    if (!m_cameraCollision->isAllowed(eye, -1)) {
        eye = m_cameraCollision->constrain(eye, -1);
        logging::error() << "Invalid camera position!";
    }
    centre = m_cameraCollision->groundPoint(centre);
    storeViewState(centre, eye);
    Camera* camera = m_controller ? m_controller->getCamera() : nullptr;
    // Unlike activate, which succeeds without a camera, this call treats a missing one as an
    // error.
    if (!camera)
        throw TerrainException("Camera must be available before position reset", false);
    camera->setLookAt(eye, centre, Vector3d(upX, upY, upZ));
}

// Reports whether heights are still settling, and changes state while doing so. The camera counts
// only if it also moved by more than 1 since the previous call, so one held up by terrain does not
// animate forever.
bool PoiControlMode::isAnimating()
{
    bool animating = false;
    if (std::fabs(m_poiTargetHeight - m_poiHeight) > 1.0)
        animating = true;
    else if (std::fabs(m_cameraHeight - m_cameraTargetHeight) > 1.0
        && std::fabs(m_lastCameraHeight - m_cameraHeight) > 1.0)
        animating = true;
    m_lastCameraHeight = m_cameraHeight;
    // Once settled, the targets take the present heights. A remaining gap of 0.6 is therefore
    // dropped, not closed.
    if (!animating) {
        m_poiTargetHeight = m_poiHeight;
        m_cameraTargetHeight = m_cameraHeight;
    }
    return animating;
}

void PoiControlMode::flyTo(const GeodCoordd& target, double height, double distance, int option)
{
    if (!m_controller)
        return;
    // The target is put on the ground first; height, distance and option go unchanged to the
    // fly-to mode, which hands back to this one.
    const Vector3d ground = m_poiCollision->groundPoint(m_controller->datum().toCartesian(target, 0.0));
    m_controller->pushMode(new FlyToControlMode(m_poiCollision, ground, height, distance, option), this, nullptr);
}

// Flies around the present POI, so only pitch and heading change. Uses the controller unchecked;
// both callers test it and the camera first.
void PoiControlMode::pushFlyToPoi(double targetPitch, double targetHeading, ControlMode* returnMode)
{
    m_controller->pushMode(
        new FlyToPoiControlMode(m_cameraCollision, m_poiCollision, m_poiPosition, targetPitch, targetHeading),
        returnMode, nullptr);
}

void PoiControlMode::lookNorth()
{
    if (m_controller && m_controller->getCamera())
        pushFlyToPoi(currentPitch(), kPi, this);
}

// Flies to pitch 0 with the heading kept. The return mode lets another mode take over afterwards;
// null comes back to this one.
void PoiControlMode::resetPitch(ControlMode* returnMode)
{
    if (m_controller && m_controller->getCamera())
        pushFlyToPoi(0.0, currentHeading(), returnMode ? returnMode : this);
}

// ---- fly-to-POI animation ----

FlyToPoiControlMode::FlyToPoiControlMode(CollisionInfo* cameraCollision, CollisionInfo* poiCollision,
    const GeodCoordd& target, double targetPitch, double targetHeading)
    : PoiControlMode(cameraCollision, poiCollision)
    , m_targetHeading(targetHeading)
    , m_targetPitch(targetPitch)
    , m_target(target)
    , m_startPitchGap(std::numeric_limits<double>::infinity())
    , m_startHeadingGap(std::numeric_limits<double>::infinity())
{
    // The acceleration key is a multiple of pi. The infinite start gaps set above mark that the
    // first update has yet to measure them.
    FlyToPoiSettings& settings = flyToPoiSettings();
    settings.angularAcceleration = keys::flyToAngularAcceleration.get() * kPi;
    settings.maxSpeed = flyToPoiMaxSpeedKey.get();
    settings.maxRotationSpeed = flyToPoiMaxRotationKey.get();
}

bool FlyToPoiControlMode::activate(bool interactive)
{
    if (!m_controller)
        return false;
    // A target outside the POI's allowed area refuses the activation before any view is computed
    // or glide pushed.
    if (!m_poiCollision->isAllowed(m_controller->datum().toCartesian(m_target, 0.0), -1))
        return false;
    return PoiControlMode::activate(interactive);
}

void FlyToPoiControlMode::updateCamera()
{
    if (!m_controller || !m_controller->getCamera())
        return;
    const FlyToPoiSettings& settings = flyToPoiSettings();
    const double heading = currentHeading();
    const double dp = m_targetPitch - currentPitch();
    // Folded into -pi to pi so that the turn takes the short way: heading 350 and target 10
    // degrees give 340, which becomes -20.
    double dh = heading - m_targetHeading;
    if (dh > kPi)
        dh -= 2.0 * kPi;
    else if (dh < -kPi)
        dh += 2.0 * kPi;
    const double hf = timeStep();
    // Measured on the first update only, since the rate below needs the full angle to tell how far
    // the turn has come.
    if (!std::isfinite(m_startPitchGap) || !std::isfinite(m_startHeadingGap)) {
        m_startPitchGap = std::fabs(dp);
        m_startHeadingGap = std::fabs(dh);
    }
    const double shiftLat = m_target.lat - m_poiPosition.lat;
    const double shiftLon = m_target.lon - m_poiPosition.lon;
    const double a = settings.angularAcceleration;
    // The smallest of top speed, speed gained since the start and speed from which it can still
    // brake. With a = 0.314, start gap 1 and gap 0.5, both roots give 0.56. The floor of 0.01 gets
    // the turn going when the gained speed is still 0.
    auto rate = [&](double startGap, double gap) {
        return std::max(0.01,
            std::min({ settings.maxRotationSpeed, std::sqrt(std::max(0.0, 2.0 * a * (startGap - gap))),
                std::sqrt(2.0 * a * gap) }));
    };
    const double yawStep = sign(dh) * std::min(std::fabs(dh), rate(m_startHeadingGap, std::fabs(dh)) * hf);
    const double pitchStep = sign(dp) * std::min(std::fabs(dp), rate(m_startPitchGap, std::fabs(dp)) * hf);
    const double shift = std::hypot(shiftLat, shiftLon);
    // k is the fraction of the remaining shift made in this frame, applied equally to POI and
    // camera. With nothing left it is 1, which the end test reads as arrived.
    const double k = shift > 0.0 ? std::min(shift, settings.maxSpeed * hf) / shift : 1.0;
    m_poiPosition = GeodCoordd(m_poiPosition.lat + k * shiftLat, m_poiPosition.lon + k * shiftLon);
    m_cameraPosition = GeodCoordd(m_cameraPosition.lat + k * shiftLat, m_cameraPosition.lon + k * shiftLon);
    m_cameraHeight += sign(m_cameraTargetHeight - m_cameraHeight) * heightSpeedCurve(m_cameraHeight) * hf;

    m_elapsed += hf;
    // Done when both angles are within 0.2 degrees, the shift is complete and the POI's height has
    // settled. The time limit ends an animation whose goal cannot be reached, for example because
    // a pitch limit holds it.
    if ((std::fabs(dp) < 0.0034906584 && std::fabs(dh) < 0.0034906584 && k > 0.99
            && std::fabs(m_poiHeight - m_poiTargetHeight) < 0.1)
        || m_elapsed > kMaxSeconds) {
        m_controller->finishMode(false);
        return;
    }
    orbit(pitchStep, yawStep);
    // If the heading ends up further on the positive side of its target than before the turn, half
    // of the yaw is taken back.
    if (currentHeading() - m_targetHeading > dh)
        orbit(0.0, -0.5 * yawStep);
}

void PoiControlMode::followPath(
    shp::SHPObjectPersistentGeometryPort* path, float x, float y, float z, double size, double startPosition)
{
    // The whole job is done by pushFollowPathMode, which receives this mode and the arguments
    // unchanged; the path is not checked here.
    pushFollowPathMode(*this, path, x, y, z, size, startPosition);
}
