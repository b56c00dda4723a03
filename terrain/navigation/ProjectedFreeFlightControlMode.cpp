/*
 * Moves and turns the camera from seven smoothed input axes without letting it roll. updateCamera
 * first advances the smoothed values, even when no camera is there, then shifts the point in the
 * local horizontal frame, turns the view, and passes the result through the inherited boundary,
 * pull-up and apply steps. The smoothed values are shared state: axisSpeed reports them and
 * isAnimating tests them. init has to run before the first frame for the configured damping to
 * count.
 */
#include "terrain/navigation/ProjectedFreeFlightControlMode.h"

#include "config/INIFile.h"
#include "engine/gl/Camera.h"
#include "terrain/navigation/NavigationKeys.h"
#include "terrain/navigation/NavigationMath.h"
#include "terrain/navigation/QtCamController.h"

#include <cmath>
#include <stdexcept>
#include <string>

using navmath::isFinite;
using navmath::rotate;
using navmath::unit;

ProjectedFreeFlightControlMode::ProjectedFreeFlightControlMode(CollisionInfo* collision)
    : HelicopterControlMode(collision)
{
    m_levelFlight = false;
}

void ProjectedFreeFlightControlMode::init(QtCamController* controller)
{
    HelicopterControlMode::init(controller);
    const INIFile& ini = INIFile::instance();
    for (int i = 0; i < kAxisCount; ++i)
        m_axes[i].damping = ini.getFloatOr(name() + "/AXIS_DAMPING_" + std::to_string(i), 0.0f);
    m_decelerationDamping = ini.getFloatOr(keys::freeFlightDecelerationDamping);
}

double ProjectedFreeFlightControlMode::axisDamping(int axis) const
{
    if (axis < 0 || axis >= kAxisCount)
        throw std::out_of_range("ProjectedFreeFlightControlMode::axisDamping: axis index out of range");
    return m_axes[axis].damping;
}

void ProjectedFreeFlightControlMode::setAxisDamping(int axis, double value)
{
    if (axis < 0 || axis >= kAxisCount)
        throw std::out_of_range("ProjectedFreeFlightControlMode::setAxisDamping: axis index out of range");
    m_axes[axis].damping = value;
}

double ProjectedFreeFlightControlMode::axisSpeed(int axis) const
{
    if (axis < 0 || axis >= kAxisCount)
        throw std::out_of_range("ProjectedFreeFlightControlMode::axisSpeed: axis index out of range");
    return m_axes[axis].value;
}

bool ProjectedFreeFlightControlMode::isAnimating()
{
    for (const SmoothedAxis& a : m_axes)
        if (std::fabs(a.value) > 0.0001)
            return true;
    return false;
}

void ProjectedFreeFlightControlMode::updateCamera()
{
    // Exponential smoothing per frame. With damping 0.8 and raw input 1, the value goes 0, 0.2,
    // 0.36; once the input stops and the deceleration factor is 0.5, f is 0.4 and each frame keeps
    // 40 percent.
    for (SmoothedAxis& a : m_axes) {
        const int i = static_cast<int>(&a - m_axes);
        double raw = ControlMode::axisSpeed(i);
        if (!std::isfinite(raw))
            raw = 0.0;
        double f = a.damping;
        if (std::fabs(raw) < 0.0001)
            f *= m_decelerationDamping;
        a.value += (raw - a.value) * (1.0 - f);
        // Without this snap the value would only creep toward the input; landing on it exactly
        // lets isAnimating turn false after release.
        if (std::fabs(a.value - raw) < 0.0001 || !std::isfinite(a.value))
            a.value = raw;
    }
    Camera* camera = m_controller ? m_controller->getCamera() : nullptr;
    if (!camera)
        return;

    const Vector3d c = camera->getPosition();
    const Vector3d verticalUp = upAt(c);
    const Vector3d u = camera->getUpVector();
    Vector3d v = camera->getViewDirection();
    if (!isFinite(c) || !isFinite(verticalUp))
        return;
    // The radial direction, the horizontal forward and right.
    const Vector3d radial = unit(c, verticalUp);
    // Up cross view points left, and left cross radial points forward. This still works looking
    // straight down: with north as the picture's top, forward is north.
    const Vector3d forward = unit(u.cross(v).cross(radial), unit(v - radial * v.dot(radial), Vector3d()));
    const Vector3d right = forward.cross(radial);

    const double k = heightSpeed(c);
    Vector3d moved = c + (right * axis(0) + forward * axis(1) + radial * axis(2)) * k;
    if (!isFinite(moved))
        moved = c;

    const Vector3d radialMoved = unit(moved, radial);
    const Vector3d side = forward.cross(radialMoved);
    Vector3d up = side.cross(v);
    // Yaw and pitch are merged into one rotation vector whose length is the angle: 0.03 of yaw and
    // 0.04 of pitch turn by about 0.05.
    const Vector3d w = radialMoved * axis(5) + side * axis(3);
    const double angle = w.length();
    if (angle > 0.0 && std::isfinite(angle)) {
        const Vector3d turnAxis = w / angle;
        v = rotate(v, turnAxis, angle);
        up = rotate(up, turnAxis, angle);
    }

    moved = moveWithinEllipsoid(c, moved - c, radial);
    pullUp(moved, v, moved - c, radial);
    applyCamera(moved, v, up);
}
