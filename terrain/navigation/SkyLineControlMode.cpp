/*
 * Each updateCamera() makes one camera step from the controller's input. It turns copies of the
 * view and up vectors, works out a drag or coast displacement, adds the axis motion and a kept
 * forward speed, and passes the sum to moveWithinEllipsoid(), pullUp() and applyCamera(). The
 * coasting state, the last drag's velocity and the forward speed persist between calls, so a step
 * depends on the flags of earlier ones. stop() clears the forward speed and coasting, the two
 * things isAnimating() reports.
 */
#include "terrain/navigation/SkyLineControlMode.h"

#include "engine/gl/Camera.h"
#include "engine/geo/Datum.h"
#include "terrain/navigation/NavigationMath.h"
#include "terrain/navigation/QtCamController.h"

#include <algorithm>
#include <cmath>

using navmath::isFinite;

namespace {

// The process time (seconds) of the last drag or coast step, -1 before any.
float& lastStepTime()
{
    static float time = -1.0f;
    return time;
}

} // namespace

SkyLineControlMode::SkyLineControlMode(CollisionInfo* collision)
    : HelicopterControlMode(collision)
{
}

bool SkyLineControlMode::activate(bool)
{
    if (m_controller)
        m_controller->mouseDeviceEvent(3);
    return true;
}

bool SkyLineControlMode::isAnimating()
{
    // A forward speed keeps the camera moving after the key is released.
    return m_coasting || std::fabs(m_forwardSpeed) > 1e-6;
}

void SkyLineControlMode::stop()
{
    HelicopterControlMode::stop();
    m_forwardSpeed = 0.0;
    m_coasting = false;
}

void SkyLineControlMode::updateCamera()
{
    Camera* camera = m_controller ? m_controller->getCamera() : nullptr;
    if (!camera)
        return;
    const Datum& datum = m_controller->datum();
    const Vector3d c = camera->getPosition();
    const Vector3d verticalUp = upAt(c);
    const Vector3d right = camera->getRightVector();
    const Vector3d cameraView = camera->getViewDirection();
    if (!isFinite(c) || !isFinite(verticalUp))
        return;
    // The copies take the turn; the motion below still uses the view and right vector from before
    // it.
    Vector3d v = cameraView;
    Vector3d u = camera->getUpVector();
    turn(v, u, right, verticalUp);

    // The drag or coast step.
    const int flags = m_controller->combinedFlags();
    const float now = static_cast<float>(m_controller->nowMs() / 1000.0);
    Vector3d drag;
    if (flags & 1) {
        m_coasting = true;
        lastStepTime() = now;
    } else if (m_coasting && !(flags & 2)) {
        // Onward in the direction of the last drag.
        const double k = (now - lastStepTime()) / 100.0;
        drag = Vector3d(m_coastVelocity[0], m_coastVelocity[1], m_coastVelocity[2]) * k;
        lastStepTime() = now;
    } else if (m_controller->summedOffset(0) != 0.0 || m_controller->summedOffset(1) != 0.0) {
        double lat = 0.0, lon = 0.0, height = 0.0;
        datum.cartesianToGeodetic(c, lat, lon, height);
        const GeodCoordd moved(lat + static_cast<float>(m_controller->summedOffset(0)),
            lon + static_cast<float>(m_controller->summedOffset(1)));
        // Both ends lie at the same height, so the drag follows the ellipsoid; a non-finite result
        // counts as no drag.
        drag = datum.toCartesian(moved, height) - c;
        if (!isFinite(drag))
            drag = Vector3d();
        // Kept for coasting: a 200 m drag stores 100, and a coast step 0.5 s long then moves 100 *
        // 0.5 / 100 = 0.5 m.
        m_coastVelocity[0] = static_cast<float>(drag.x / 2.0);
        m_coastVelocity[1] = static_cast<float>(drag.y / 2.0);
        m_coastVelocity[2] = static_cast<float>(drag.z / 2.0);
    } else {
        m_coasting = false;
        lastStepTime() = -1.0f;
    }

    const double s = heightSpeed(c);
    Vector3d motion = drag + (cameraView * -axis(2) + right * axis(0) + verticalUp * axis(6)) * s;
    const double forward = axis(1);
    // Without flag 2 the speed is kept even when no axis moves; with it, a frame without input
    // drops the speed to zero.
    if (!(flags & 2) || forward != 0.0 || axis(5) != 0.0 || axis(3) != 0.0 || motion.lengthSquared() != 0.0)
        m_forwardSpeed = std::max(-m_maxSpeed, std::min(m_maxSpeed, m_forwardSpeed + forward));
    else
        m_forwardSpeed = 0.0;
    // Up cross right points forward and stays horizontal however steeply the camera looks.
    motion = motion + verticalUp.cross(right) * (s * m_forwardSpeed);
    if (!isFinite(motion))
        motion = Vector3d();

    Vector3d eye = moveWithinEllipsoid(c, motion, verticalUp);
    pullUp(eye, v, eye - c, verticalUp);
    applyCamera(eye, v, u);
}
