/*
 * Turns the helicopter frame into a rolling flight: the roll is written to the camera first, and
 * the base update then reads that camera back and puts yaw, pitch and motion on top.
 */
#include "terrain/navigation/FreeFlightControlMode.h"

#include "engine/gl/Camera.h"
#include "terrain/navigation/NavigationMath.h"
#include "terrain/navigation/QtCamController.h"

#include <cmath>

FreeFlightControlMode::FreeFlightControlMode(CollisionInfo* collision)
    : HelicopterControlMode(collision)
{
    m_levelFlight = false;
}

double FreeFlightControlMode::axisSpeed(int axis) const
{
    const double speed = ControlMode::axisSpeed(axis);
    if (axis != 1)
        return speed;
    const double interval = m_controller ? m_controller->frameInterval() : 0.0;
    return interval > 0.0 ? speed / interval : 0.0;
}

void FreeFlightControlMode::updateCamera()
{
    // Cleared before the base update adds axis 1, so nothing carries over between frames: an axis
    // value of 20 over an interval of 10 gives a speed of 2.
    m_speed = 0.0;
    Camera* camera = m_controller ? m_controller->getCamera() : nullptr;
    if (!camera)
        return;
    const double roll = -axis(4);
    if (roll != 0.0) {
        const Vector3d eye = camera->getPosition();
        const Vector3d view = camera->getViewDirection();
        const Vector3d up = navmath::rotate(camera->getUpVector(), view, roll);
        if (navmath::isFinite(eye) && navmath::isFinite(up))
            camera->setLookAt(eye, eye + view * 10000.0, up);
    }
    HelicopterControlMode::updateCamera();
}
