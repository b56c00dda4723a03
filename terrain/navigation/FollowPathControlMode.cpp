#include "terrain/navigation/FollowPathControlMode.h"

#include "config/IniParameter.h"
#include "engine/gl/Camera.h"
#include "engine/heights/CollisionInfo.h"
#include "foundation/Log.h"
#include "terrain/navigation/FlightClock.h"
#include "terrain/navigation/QtCamController.h"

#include <QCoreApplication>
#include <QTimer>

#include <cmath>

namespace {

using ini_parameters::IniParameter;

const IniParameter<float> minFlightHeightKey("FOLLOW_PATH/MIN_FLIGHT_HEIGHT", 100.0f);
const IniParameter<int> followSpeedKey("NM_FLYTO/SPEED", 6000);
const IniParameter<float> followAccelerationKey("NM_FLYTO/ACCELERATION", 200.0f);
const IniParameter<float> followTurningSpeedKey("NM_FLYTO/TURNING_SPEED", 0.5f);
const IniParameter<double> benchmarkStepKey("BENCHMARK/STEP_SIZE", 0.04);

const double kFollowPi = 3.14159265358979323846;

Vector3d followUpAt(const Datum& datum, const Vector3d& p)
{
    double latitude = 0.0;
    double longitude = 0.0;
    double height = 0.0;
    datum.cartesianToGeodetic(p, latitude, longitude, height);
    return datum.upVector(latitude, longitude);
}

} // namespace

FollowPathControlMode::FollowPathControlMode(CameraPath* path, CollisionInfo* collision)
    : m_cameraPath(path)
    , m_collision(collision)
    , m_minFlightHeight(minFlightHeightKey.get())
{
}

FollowPathControlMode::~FollowPathControlMode() = default;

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

    const Datum datum = m_controller ? m_controller->datum() : Datum::defaultDatum();
    auto* timed = new ReparameterizedCameraPath(m_cameraPath.release(), datum);
    timed->addSpeedSection(0.0, static_cast<double>(followSpeedKey.get()), followAccelerationKey.get(),
        followTurningSpeedKey.get() * kFollowPi, true);
    for (const SpeedSection& section : m_speedSections)
        timed->addSpeedSection(section);
    m_transitionLength = 0.0;
    m_cameraPath.reset(timed);
}

double FollowPathControlMode::pathLength()
{
    return m_cameraPath->length();
}

bool FollowPathControlMode::activate(bool)
{
    startFollowing();
    return true;
}

void FollowPathControlMode::stop()
{
    if (m_controller)
        m_controller->finishMode(false);
}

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
        if (g - distance > 1e-6 && h > 2e-6) {
            h /= 2.0;
        } else {
            t += h;
            accumulated = g;
        }
    }
    return t;
}

void FollowPathControlMode::updateCamera()
{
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

    if (t >= m_cameraPath->length() || t < 0.0 || (m_transitionPassed && m_transitionLength > m_travelled && f < 0.0)) {
        // Ends this mode: nothing of it may be touched afterwards.
        if (m_controller)
            m_controller->finishMode(false);
        return;
    }

    const Datum datum = m_controller ? m_controller->datum() : Datum::defaultDatum();
    const CameraPair pair = m_cameraPath->pairAtDistance(t);
    Vector3d p = pair.position;
    const Vector3d up = followUpAt(datum, p);
    if (m_collision) {
        if (!m_collision->isAllowed(p, 0)) {
            logging::warning(10) << "collisionInfo clamps " << p;
            p = m_collision->constrain(p, 0);
        }
        const double g = m_collision->heightAboveTerrain(p, true);
        if (g < m_minFlightHeight)
            p = p + followUpAt(datum, p) * (m_minFlightHeight - g);
    }
    m_viewYaw = std::fmod(m_viewYaw, 360.0f);
    m_viewPitch = std::fmod(m_viewPitch, 360.0f);

    if (Camera* camera = m_controller ? m_controller->getCamera() : nullptr) {
        const Vector3d look = (pair.target - p).normalized();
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
        m_flightTime += benchmarkStepKey.get();
    } else {
        m_flightTime += timeStep() * f;
        if (m_flightTime < 0.0)
            m_flightTime = 0.0;
    }
    FlightClock::instance().setTime(static_cast<float>(m_flightTime));
    const double sign = f > 0.0 ? 1.0 : (f < 0.0 ? -1.0 : 0.0);
    m_travelled += sign * cameraDistanceBetween(std::min(old, m_flightTime), std::max(old, m_flightTime), 0.05);
    if (m_controller) {
        if (m_travelled > m_transitionLength) {
            m_transitionPassed = true;
            Q_EMIT m_controller->pathPositionChanged(m_travelled - m_transitionLength, 2);
        } else {
            Q_EMIT m_controller->pathPositionChanged(-1.0, 2);
        }
    }
}

bool TerrainEndControlMode::activate(bool)
{
    logging::message() << "The camera path has been flown to its end.";
    // Queued: an exit asked for before the event loop runs would be lost.
    if (QCoreApplication* application = QCoreApplication::instance())
        QTimer::singleShot(0, application, [] { QCoreApplication::exit(0); });
    return true;
}
