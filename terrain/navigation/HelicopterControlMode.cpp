/*
 * Flies the camera freely inside a collision boundary and above the terrain. Each frame reads the
 * pose back from the engine camera, turns view and up vector, scales the motion by the height
 * above the terrain, cuts it at the boundary, lifts it off the ground, removes roll and writes the
 * pose back. The order matters, because each step works on the result of the one before. Between
 * frames the mode itself keeps just the forward speed, which activation and stopping clear.
 * Flights to a target, a heading or a path run in separate modes pushed on the controller, with a
 * mode to return to.
 */
#include "terrain/navigation/HelicopterControlMode.h"

#include "terrain/navigation/FollowPathControlMode.h"

#include "config/IniParameter.h"
#include "engine/gl/Camera.h"
#include "engine/heights/CollisionInfo.h"
#include "engine/geo/Datum.h"
#include "engine/heights/TerrainException.h"
#include "terrain/navigation/FlyToControlMode.h"
#include "terrain/navigation/NavigationMath.h"
#include "terrain/navigation/QtCamController.h"

#include <algorithm>
#include <cmath>

namespace {

using ini_parameters::IniParameter;
using navmath::isFinite;
using navmath::rotate;
using navmath::unit;

// A move is walked in steps of about a metre, but in no more steps than
// this, so that a huge motion cannot stall the frame.
constexpr int kMaxWalkSteps = 10000;
// A point put onto the boundary's surface counts as outside: it is moved
// this far (metres) further in.
constexpr double kInsideMargin = 0.001;

const IniParameter<float> maxSpeedKey("NM_HELICOPTER/MAX_SPEED", 500.0f);
const IniParameter<double> groundPullupKey("NM_HELICOPTER/GROUND_PULLUP_FACTOR", 0.8);

} // namespace

HelicopterControlMode::HelicopterControlMode(CollisionInfo* collision)
    : m_collision(collision)
{
    // The other methods use m_collision without testing it, so a null pointer has to be refused
    // here.
    if (!m_collision)
        throw TerrainException("No Collision Info Object supplied!", false);
    m_maxSpeed = maxSpeedKey.get();
    m_groundPullupFactor = groundPullupKey.get();
}

double HelicopterControlMode::axis(int index) const
{
    // Goes through the virtual axisSpeed, so the scaling of a derived mode such as the free flight
    // takes effect in every axis read here.
    const double value = axisSpeed(index);
    return std::isfinite(value) ? value : 0.0;
}

Vector3d HelicopterControlMode::upAt(const Vector3d& position) const
{
    // m_controller is used untested here and in heightOf, so callers must have checked it first,
    // as updateCamera does.
    const GeodCoordd g = m_controller->datum().toGeodetic(position);
    return m_controller->datum().upVector(g.lat, g.lon);
}

double HelicopterControlMode::heightOf(const Vector3d& position) const
{
    double lat = 0.0, lon = 0.0, height = 0.0;
    m_controller->datum().cartesianToGeodetic(position, lat, lon, height);
    return height;
}

double HelicopterControlMode::heightSpeed(const Vector3d& position) const
{
    const double s = heightSpeedCurve(heightOf(position) - m_collision->terrainHeight(position, true));
    // No terrain below (a height that is not a number): the slowest speed.
    return std::isnan(s) ? NavigationSpeedSettings::shared().heightFuncMinSpeed : s;
}

bool HelicopterControlMode::activate(bool)
{
    m_speed = 0.0;
    if (!m_controller)
        return true;
    m_controller->mouseDeviceEvent(2);
    Camera* camera = m_controller->getCamera();
    if (!camera)
        return true;
    Vector3d p = camera->getPosition();
    if (m_collision->isAllowed(p, -1))
        return true;
    // Outside the boundary: back in, and lifted in 100 m steps above the
    // minimum height where the boundary's surface lies below it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const Vector3d q = m_collision->constrain(p, -1);
        const double minimum = m_collision->minimumHeight(q, false);
        if (!std::isfinite(minimum) || !isFinite(q))
            break;
        // The boundary point is accepted if it lies above the minimum height. Otherwise the next
        // attempt starts over the same latitude and longitude: with q at 50 m and a minimum of 80
        // m, p becomes 180 m and is constrained again.
        if (minimum < heightOf(q)) {
            camera->setPosition(q);
            return true;
        }
        p = m_controller->datum().toCartesian(m_controller->datum().toGeodetic(q), minimum + 100.0);
    }
    // Reached after five failed attempts, or as soon as a height or point is not finite.
    m_controller->applyStartCamera();
    return true;
}

void HelicopterControlMode::turn(Vector3d& v, Vector3d& u, const Vector3d& right, const Vector3d& verticalUp) const
{
    // View and up vector turn about the same axis by the same angle, which keeps the angle between
    // them. Pitch follows yaw but still uses the right vector from before the yaw; in level flight
    // updateCamera takes out the roll this can leave.
    const Vector3d yawAxis = m_levelFlight ? verticalUp : unit(u, verticalUp);
    const double yaw = -axis(5);
    if (yaw != 0.0) {
        v = rotate(v, yawAxis, yaw);
        u = rotate(u, yawAxis, yaw);
    }
    const double pitch = -axis(3);
    if (pitch != 0.0) {
        const Vector3d pitchedUp = rotate(u, right, pitch);
        // Level flight: the up vector never points below the horizon.
        if (!m_levelFlight || verticalUp.dot(pitchedUp) >= 0.0) {
            v = rotate(v, right, pitch);
            u = pitchedUp;
        }
    }
}

void HelicopterControlMode::applyCamera(const Vector3d& eye, const Vector3d& view, const Vector3d& up) const
{
    Camera* camera = m_controller->getCamera();
    if (!camera || !isFinite(eye) || !isFinite(view) || !isFinite(up))
        return;
    const double viewLength = view.length(), upLength = up.length();
    if (!(viewLength > 1e-9) || !(upLength > 1e-9))
        return;
    // An up vector along the view leaves the orientation undefined.
    if (view.cross(up).length() < 1e-9 * viewLength * upLength)
        return;
    // The target only carries the direction, so the view is brought to unit length and the target
    // always lies 1000 units ahead of the eye.
    camera->setLookAt(eye, eye + view / viewLength * 1000.0, up);
}

void HelicopterControlMode::updateCamera()
{
    if (!m_controller)
        return;
    Camera* camera = m_controller->getCamera();
    if (!camera)
        return;

    // Whatever exceeds the limit is dropped, not stored: at a limit of 500, a speed of 490 plus 20
    // becomes 500, and an opposite input slows the camera at once.
    m_speed = std::max(-m_maxSpeed, std::min(m_maxSpeed, m_speed + axis(1)));
    if (!std::isfinite(m_speed))
        m_speed = 0.0;

    Vector3d c = camera->getPosition();
    const Vector3d verticalUp = upAt(c);
    const Vector3d right = camera->getRightVector();
    const Vector3d cameraView = camera->getViewDirection();
    const Vector3d cameraUp = camera->getUpVector();
    if (!isFinite(c) || !isFinite(verticalUp))
        return;
    Vector3d u = cameraUp;
    Vector3d v = cameraView;
    turn(v, u, right, verticalUp);

    const double s = heightSpeed(c);
    // Uses the camera's axes from before this frame's turn, so a turn changes the flight direction
    // from the next frame on. With a forward speed of 2 and a height factor of 3 the camera moves
    // 6 units along its view.
    const Vector3d motion
        = (right * axis(0) + cameraView * m_speed + cameraUp * axis(2) + verticalUp * axis(6)) * s;
    if (isFinite(motion)) {
        // The pull-up reaches as far as the camera really moved: a move cut
        // short by the boundary pushes no further.
        Vector3d moved = moveWithinEllipsoid(c, motion, verticalUp);
        // The difference is computed before the call, so the motion that pullUp sees stays fixed
        // while it changes moved.
        pullUp(moved, v, moved - c, verticalUp);
        c = moved;
    }

    if (m_levelFlight) {
        // Roll removal: the up vector in the vertical plane of the view, or,
        // looking almost straight down, the view in the plane of the up.
        if (verticalUp.dot(v) + 1.0 < 0.02) {
            // This branch covers views within about 11.5 degrees of straight down (a dot product
            // below -0.98). There the view has little horizontal part left to define a vertical
            // plane, so the up vector sets the plane and the view is adjusted to it.
            const Vector3d side = unit(u.cross(verticalUp), Vector3d());
            v = unit(v - side * side.dot(v), v);
        } else {
            const Vector3d side = unit(v.cross(verticalUp), Vector3d());
            u = unit(u - side * side.dot(u), u);
            // The part removed above is horizontal and cannot change which side of the horizon the
            // up vector is on. The test therefore catches a camera that was already upside down
            // when the frame began.
            if (u.dot(verticalUp) <= 0.0)
                u = -u;
        }
    }
    applyCamera(c, v, u);
}

Vector3d HelicopterControlMode::moveWithinEllipsoid(const Vector3d& start, const Vector3d& motion, const Vector3d& up) const
{
    Vector3d r = start + motion;
    if (!isFinite(r))
        return start;
    // Just the end point is tested; the walk below runs only when that point is outside.
    if (m_collision->isAllowed(r, -1))
        return r;
    const double length = motion.length();
    // Too short a move to take a direction from, so the end point is simply constrained.
    if (length <= 0.001) {
        r = m_collision->constrain(r, -1);
    } else {
        const Vector3d d = motion / length;
        const Vector3d horizontal = d - up * d.dot(up);
        // A move of 2.5 m takes 3 steps of about 0.83 m. Beyond 10000 m the step grows instead of
        // the count: 50000 m is walked in steps of 5 m.
        const int steps = static_cast<int>(std::min<double>(std::ceil(length), kMaxWalkSteps));
        const double step = length / steps;
        r = start;
        for (int i = 0; i < steps; ++i) {
            const Vector3d t = r + d * step;
            if (m_collision->isAllowed(t, -1)) {
                r = t;
                continue;
            }
            // Slide: the horizontal part of the step without its part along
            // the boundary's normal.
            const Vector3d n = m_collision->boundaryNormal(r, -1);
            const Vector3d h = horizontal * step;
            // With h = (1, 0, 0) and n = (0.6, 0.8, 0) the step becomes (0.64, -0.48, 0), which
            // runs along the surface. A purely vertical move has no horizontal part, so it stays
            // at the last point reached.
            r = r + h - n * h.dot(n);
            if (!m_collision->isAllowed(r, -1)) {
                const Vector3d w = n - up * n.dot(up);
                double t1 = 0.0, t2 = 0.0;
                // On a curved boundary the slide can still end outside. The correction runs along
                // the horizontal part of the normal and takes the nearer crossing: of -0.2 and
                // -900 it uses -0.2.
                if (m_collision->intersectBoundary(r, w, t1, t2, -1))
                    r = r + w * (std::fabs(t1) < std::fabs(t2) ? t1 : t2) - unit(w, n) * kInsideMargin;
                else
                    r = m_collision->constrain(r, -1);
            }
            if (!isFinite(r))
                return start;
        }
    }
    // The result is either a point the boundary allows or start, which is returned untested.
    return isFinite(r) && m_collision->isAllowed(r, -1) ? r : start;
}

void HelicopterControlMode::pullUp(Vector3d& position, Vector3d& view, const Vector3d& motion, const Vector3d& up) const
{
    // The clearance above the minimum height; negative means below it. At -5 the position rises by
    // 5 along the vertical and the clearance then counts as 0.
    double a = heightOf(position) - m_collision->minimumHeight(position, true);
    // No minimum height here (uncovered ground): nothing to keep above.
    if (!std::isfinite(a))
        return;
    if (a < 0.0) {
        // Lifted onto the minimum height, where the pull-up below starts.
        position = position - up * a;
        a = 0.0;
    }
    if (!m_levelFlight)
        return;
    const double length = motion.length();
    const double reach = m_groundPullupFactor * length;
    // A clearance at or beyond the reach leaves view and position alone. The test is written so
    // that a reach that is not a number also returns.
    if (!(length > 0.0) || !(reach > a))
        return;
    const double minimum = m_collision->minimumHeight(position, false);
    const Vector3d n = m_collision->terrainNormal(position);
    if (!std::isfinite(minimum) || !isFinite(n))
        return;
    // With a motion of 10, a factor of 0.8 and a clearance of 2, the reach is 8 and t is 0.75. Its
    // square, 0.5625, is capped at 0.5, so the view loses at most a sixteenth of its vertical
    // part; a level view stays as it is.
    const double t = std::min(1.0 - a / reach, 1.0);
    const Vector3d pitched = view - up * (std::min(t * t, 0.5) * up.dot(view) * 0.125);
    view = unit(pitched, view);
    // Not out of the boundary.
    const Vector3d pushed = position + n * ((reach - a) * 0.125);
    // In the same example the push is (8 - 2) x 0.125 = 0.75 along the terrain normal. If that
    // would leave the boundary, the position stays but the changed view is kept.
    if (m_collision->isAllowed(pushed, -1))
        position = pushed;
}

void HelicopterControlMode::setCameraView(double eyeX, double eyeY, double eyeZ, double targetX, double targetY,
    double targetZ, double upX, double upY, double upZ)
{
    if (!m_controller)
        return;
    if (Camera* camera = m_controller->getCamera())
        camera->setLookAt(Vector3d(eyeX, eyeY, eyeZ), Vector3d(targetX, targetY, targetZ), Vector3d(upX, upY, upZ));
}

bool HelicopterControlMode::isAnimating()
{
    // The kept forward speed alone moves the camera on without new input; the other axes add
    // nothing once they read 0.
    return std::fabs(m_speed) > 1e-6;
}

void HelicopterControlMode::stop()
{
    m_speed = 0.0;
}

void HelicopterControlMode::flyTo(const GeodCoordd& target, double height, double distance, int option)
{
    if (!m_controller)
        return;
    // The target is taken at height 0 and then replaced by its ground point. Where that is not
    // finite, the call does nothing.
    const Vector3d ground = m_collision->groundPoint(m_controller->datum().toCartesian(target, 0.0));
    if (!isFinite(ground))
        return;
    m_controller->pushMode(new FlyToControlMode(m_collision, ground, height, distance, option), this, nullptr);
}

void HelicopterControlMode::pushAlignment(
    const Vector3d& eye, const Vector3d& direction, const Vector3d& up, ControlMode* returnMode)
{
    m_controller->pushMode(new FlyToDirectionControlMode(m_collision, eye, direction, up), returnMode, nullptr);
}

void HelicopterControlMode::turnHeading(bool north)
{
    Camera* camera = m_controller ? m_controller->getCamera() : nullptr;
    if (!camera)
        return;
    const Vector3d eye = camera->getPosition();
    const GeodCoordf g = m_controller->datum().toGeodetic(Vector3f(float(eye.x), float(eye.y), float(eye.z)));
    const Vector3f upF = m_controller->datum().upVector(g.lat, g.lon);
    const Vector3d up = unit(Vector3d(upF.x, upF.y, upF.z), upAt(eye));
    // The heading is pi facing north and 0 facing south.
    const double heading = headingAngle();
    // Facing halfway between, at a heading of pi/2, north needs a turn of -pi/2 and south one of
    // +pi/2. View and up vector are rotated together, so the pitch is kept.
    const double angle = north ? -(navmath::kPi - heading) : heading;
    pushAlignment(eye, rotate(camera->getViewDirection(), up, angle), rotate(camera->getUpVector(), up, angle), this);
}

void HelicopterControlMode::lookNorth()
{
    turnHeading(true);
}

void HelicopterControlMode::lookSouth()
{
    turnHeading(false);
}

void HelicopterControlMode::resetPitch(ControlMode* returnMode)
{
    ControlMode* back = returnMode ? returnMode : this;
    Camera* camera = m_controller ? m_controller->getCamera() : nullptr;
    if (!camera)
        return;
    const Vector3d position = camera->getPosition();
    const Vector3d up = upAt(position);
    const Vector3d ground = m_collision->groundPoint(position);
    if (!isFinite(ground) || !isFinite(up)) {
        // No ground to look down on: straight on to the return mode.
        ControlMode::resetPitch(returnMode);
        return;
    }
    // The new eye stands vertically over the ground point, as far from it as the camera was: 300 m
    // away becomes 300 m above.
    const Vector3d eye = ground + up * (ground - position).length();
    const Vector3d view = camera->getViewDirection();
    // Crossing side with up again gives the horizontal part of the old view, so the former heading
    // becomes the top of the picture. Within about 18 degrees of the vertical that part is too
    // short, and the camera's up vector supplies the heading instead.
    const Vector3d side = std::fabs(view.dot(up)) < 0.95 ? up.cross(view) : up.cross(camera->getUpVector());
    pushAlignment(eye, unit(ground - eye, -up), side.cross(up), back);
}

void HelicopterControlMode::followPath(
    shp::SHPObjectPersistentGeometryPort* path, float x, float y, float z, double size, double startPosition)
{
    pushFollowPathMode(*this, path, x, y, z, size, startPosition);
}
