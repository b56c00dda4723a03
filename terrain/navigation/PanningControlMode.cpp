/*
 * Turns the POI mode into a view from straight above by changing how it is entered and how it
 * flies. The constructor replaces four of the limits read by the base class, and activate runs in
 * passes: a pitch reset if needed, the base activation, then the placement above the POI. Moving,
 * zooming and turning stay inherited.
 */
#include "terrain/navigation/PanningControlMode.h"

#include "config/IniParameter.h"
#include "engine/gl/Camera.h"
#include "engine/heights/CollisionInfo.h"
#include "engine/geo/Datum.h"
#include "terrain/navigation/FlyToControlMode.h"
#include "terrain/navigation/NavigationMath.h"
#include "terrain/navigation/QtCamController.h"

#include <cmath>

namespace {

using ini_parameters::IniParameter;
using navmath::isFinite;
using navmath::unit;

// A pitch up to 0.2 degrees counts as looking straight down.
constexpr double kLevelPitch = 0.0034906584;

const IniParameter<float> panningMaxDistanceKey("NM_PANNING/MAX_DISTANCE", 10000.0f);
const IniParameter<float> panningMinDistanceKey("NM_PANNING/MIN_DISTANCE", 1000.0f);
const IniParameter<float> panningMinPitchKey("NM_PANNING/MIN_PITCH", 0.0f);
const IniParameter<float> panningMaxVertMovementKey("NM_PANNING/MAX_VERT_MOVEMENT", 150.0f);

} // namespace

PanningControlMode::PanningControlMode(CollisionInfo* cameraCollision, CollisionInfo* poiCollision)
    : PoiControlMode(cameraCollision, poiCollision)
{
    // Runs after the base constructor, which has already filled these fields from the NM_POI keys;
    // the maximum pitch function still comes from there.
    m_maxDistance = panningMaxDistanceKey.get();
    m_minDistance = panningMinDistanceKey.get();
    m_minPitch = panningMinPitchKey.get() * navmath::kDegree;
    m_maxVertMovement = panningMaxVertMovementKey.get();
}

bool PanningControlMode::activate(bool interactive)
{
    Camera* camera = m_controller ? m_controller->getCamera() : nullptr;
    // A pitched view is first turned down by the current mode, which then
    // hands over to this one.
    if (interactive && camera && m_controller->currentMode() && m_controller->currentMode() != this
        && pitchAngle() > kLevelPitch) {
        m_controller->resetPitch(this);
        return false;
    }
    // The base activation answers false on its first pass, after pushing a glide, so the placement
    // below waits for the pass that answers true.
    if (!PoiControlMode::activate(interactive))
        return false;
    if (!camera || camera->getPosition().lengthSquared() == 0.0)
        return true;

    const Datum& datum = m_controller->datum();
    const Vector3d up = datum.upVector(m_poiPosition.lat, m_poiPosition.lon);
    const Vector3d ground = m_cameraCollision->groundPoint(datum.toCartesian(m_poiPosition, 0.0));
    const Vector3d eye = ground + up * (ground - camera->getPosition()).length();
    const Vector3d view = camera->getViewDirection();
    // Within about 18 degrees of the vertical the view direction gives no usable heading, so the
    // camera's up vector supplies it. Crossing side with up leaves the horizontal part of that
    // vector.
    const Vector3d side = std::fabs(view.dot(up)) < 0.95 ? up.cross(view) : up.cross(camera->getUpVector());
    const Vector3d heading = unit(side.cross(up), datum.northVector(m_poiPosition.lat, m_poiPosition.lon));
    if (!isFinite(ground) || !isFinite(eye) || !isFinite(heading) || (eye - ground).length() < 1e-6)
        return true;
    camera->setLookAt(eye, ground, heading);
    storeViewState(ground, eye);
    return true;
}

void PanningControlMode::flyTo(const GeodCoordd& target, double, double, int option)
{
    Camera* camera = m_controller ? m_controller->getCamera() : nullptr;
    if (option != 0 || !camera)
        return;
    double lat = 0.0, lon = 0.0, height = 0.0;
    m_controller->datum().cartesianToGeodetic(camera->getPosition(), lat, lon, height);
    // Taking only the height from the camera's own position makes a camera at 2500 arrive at 2500
    // over the target.
    const Vector3d eye = m_controller->datum().toCartesian(target, height);
    m_controller->pushMode(
        new FlyToDirectionControlMode(m_poiCollision, eye, camera->getViewDirection(), camera->getUpVector()), this,
        nullptr);
}
