/*
 * Provides the constructors of the collision-aware navigation modes and the camera step they
 * inherit. Each constructor passes its collision objects up to CollisionControlMode, where the
 * outer one is checked; only panning also hands on an inner one. Projected free flight builds on
 * free flight, which builds on the helicopter mode.
 */
#include "terrain/navigation/NavigationModes.h"

#include "engine/Camera.h"
#include "engine/TerrainException.h"
#include "terrain/navigation/QtCamController.h"

CollisionControlMode::CollisionControlMode(CollisionInfo* outer, CollisionInfo* inner)
    : m_outer(outer)
    , m_inner(inner)
{
    // Throwing here keeps any derived mode from being constructed without an outer object. The
    // inner one is stored unchecked.
    if (!m_outer)
        throw TerrainException("No Collision Info Object supplied!");
}

void CollisionControlMode::setCameraView(double eyeX, double eyeY, double eyeZ, double targetX, double targetY,
    double targetZ, double upX, double upY, double upZ)
{
    // Without a controller or a camera the view is left alone and no error is raised.
    if (!controller())
        return;
    if (Camera* camera = controller()->getCamera())
        camera->setLookAt(Vector3d(eyeX, eyeY, eyeZ), Vector3d(targetX, targetY, targetZ), Vector3d(upX, upY, upZ));
}

HelicopterControlMode::HelicopterControlMode(CollisionInfo* outer)
    : CollisionControlMode(outer)
{
}

FreeFlightControlMode::FreeFlightControlMode(CollisionInfo* outer)
    : HelicopterControlMode(outer)
{
}

ProjectedFreeFlightControlMode::ProjectedFreeFlightControlMode(CollisionInfo* outer)
    : FreeFlightControlMode(outer)
{
}

PanningControlMode::PanningControlMode(CollisionInfo* outer, CollisionInfo* inner)
    : CollisionControlMode(outer, inner)
{
}

SkyLineControlMode::SkyLineControlMode(CollisionInfo* outer)
    : CollisionControlMode(outer)
{
}
