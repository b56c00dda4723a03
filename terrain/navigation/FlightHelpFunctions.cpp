/*
 * Gives flight code a thin layer over the controller that tolerates a null one: calls are then
 * dropped or answer null, false or a default datum. flyToMarker converts a marker's world position
 * to geodetic coordinates, lets markerFlight choose height and distance by kind, scales both and
 * passes them to flyTo. The result says only whether a flight was handed to the controller;
 * flightPending tells whether that listener's flight is still under way.
 */
#include "terrain/navigation/FlightHelpFunctions.h"

#include "engine/gl/Camera.h"
#include "terrain/navigation/ControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/base/tools/ToolRegistry.h"

#include <algorithm>
#include <cmath>

FlightHelpFunctions::FlightHelpFunctions(QtCamController* controller)
    : m_controller(controller)
{
}

Camera* FlightHelpFunctions::getCamera() const { return m_controller ? m_controller->getCamera() : nullptr; }

Datum FlightHelpFunctions::getDatum() const { return m_controller ? m_controller->datum() : Datum(); }

CollisionInfo* FlightHelpFunctions::getCollisionInfo() const
{
    return m_controller ? m_controller->modeCollisionInfo() : nullptr;
}

void FlightHelpFunctions::requestRedraw()
{
    if (m_controller)
        m_controller->requestRedraw();
}

void FlightHelpFunctions::finishTemporaryMode()
{
    // finishMode must not end a permanent mode, hence the test of the current one.
    if (m_controller && m_controller->currentMode() && m_controller->currentMode()->isTemporary())
        m_controller->finishMode(true);
}

void FlightHelpFunctions::setCameraView(double eyeX, double eyeY, double eyeZ, double centreX, double centreY,
    double centreZ, double upX, double upY, double upZ)
{
    if (m_controller)
        m_controller->setCameraView(eyeX, eyeY, eyeZ, centreX, centreY, centreZ, upX, upY, upZ);
}

bool FlightHelpFunctions::flyTo(const GeodCoordd& target, double height, double distance, FlightListener* listener)
{
    // A tool holding the mouse keeps the camera where the user put it.
    if (!m_controller || tools::ToolRegistry::instance().activeTool)
        return false;
    m_controller->flyTo(target, height, distance, 0, listener);
    return true;
}

bool FlightHelpFunctions::markerFlight(const FlightMarker& marker, double markerHeight, double fieldOfViewDegrees,
    double defaultDistance, double& height, double& distance)
{
    distance = defaultDistance;
    switch (marker.kind) {
    case FlightMarker::Kind::Point:
        // Half as high as far: the view looks down at about 27 degrees,
        // the object in front with the ground around it and the horizon
        // near the top. An icon of S metres takes about a tenth of the
        // view's height from 8 S.
        distance = std::max(marker.flyToDistance, kIconDistanceFactor * std::max(marker.iconSize, 0.0));
        height = distance / 2.0;
        return true;
    case FlightMarker::Kind::Extended: {
        if (!marker.hasBox)
            return false;
        // Half extents of 30, 40 and 0 give a diagonal of 100. A field of view of 90 degrees has a
        // half angle of 45 with tangent 1, so the diagonal fills the view from 100 / 2 = 50; the
        // default distance is the lower limit.
        const double diagonal = (marker.boxHalfExtents * 2.0).length();
        const double halfAngle = fieldOfViewDegrees * M_PI / 360.0;
        // A half angle of 0 would divide by zero, so the diagonal itself then serves as the
        // distance.
        const double fitting = halfAngle > 0.0 ? diagonal / (2.0 * std::tan(halfAngle)) : diagonal;
        distance = std::max(fitting, defaultDistance);
        height = distance / 2.0;
        return true;
    }
    case FlightMarker::Kind::Other:
        break;
    }
    height = markerHeight;
    return true;
}

bool FlightHelpFunctions::flyToMarker(
    const FlightMarker& marker, float heightFactor, float distanceFactor, FlightListener* listener)
{
    if (!m_controller)
        return false;
    GeodCoordd target;
    double markerHeight = 0.0;
    if (!getDatum().cartesianToGeodetic(marker.worldPosition, target.lat, target.lon, markerHeight))
        return false;
    const Camera* camera = getCamera();
    double height = 0.0, distance = 0.0;
    if (!markerFlight(marker, markerHeight, camera ? camera->getFieldOfView() : 45.0,
            QtCamController::defaultFlyToDistance(), height, distance))
        return false;
    // The factors scale the finished values, after the limits in markerFlight: distance 400 and
    // height 200 with factors 2 and 0.5 become 800 and 100.
    return flyTo(target, height * heightFactor, distance * distanceFactor, listener);
}

bool FlightHelpFunctions::flightPending(const FlightListener* listener) const
{
    // Both conditions are needed: the controller must hold this very listener, and its current
    // mode must be temporary. A null listener is never pending.
    return m_controller && listener && m_controller->flightListener() == listener && m_controller->currentMode()
        && m_controller->currentMode()->isTemporary();
}

void FlightHelpFunctions::forgetFlightListener(const FlightListener* listener)
{
    if (m_controller)
        m_controller->forgetFlightListener(listener);
}
