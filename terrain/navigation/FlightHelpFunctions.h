#pragma once
// What user-interface parts may do with the camera without knowing the
// navigation modes: start flights, set the camera, and reach the
// controller's camera, datum and the current mode's collision object. A fly-
// to does nothing while a tool holds the mouse in the 3-D view.
//
//   FlightHelpFunctions flights(controller);
//   flights.flyTo(target, 200.0, 500.0, nullptr);
//   flights.flyToMarker(marker, 1.0f, 1.0f, nullptr);
//
// GUI thread only.

#include "engine/geo/Datum.h"
#include "foundation/GeodCoord.h"
#include "foundation/Vector.h"

class Camera;
class CollisionInfo;
class FlightListener;
class QtCamController;

// What a fly-to needs of a map object: where its marker stands in the world,
// the kind of its geometry and, by kind, its own fly-to distance or the half
// extents of its bounding box.
struct FlightMarker {
    enum class Kind { Point, Extended, Other };
    Vector3d worldPosition;
    Kind kind = Kind::Other;
    // Points: the object's own fly-to distance, and the size of its icon
    // in metres (0: none), which the flight stays far enough from to show
    // it at an icon's usual size.
    double flyToDistance = 0.0;
    double iconSize = 0.0;
    // Lines and areas: half the extents of the bounding box; none, no flight.
    bool hasBox = false;
    Vector3d boxHalfExtents;
};

class FlightHelpFunctions {
public:
    // A point with an icon is flown to no nearer than this many times the
    // icon's size.
    static constexpr double kIconDistanceFactor = 8.0;

    explicit FlightHelpFunctions(QtCamController* controller);
    virtual ~FlightHelpFunctions() = default;

    QtCamController* controller() const { return m_controller; }
    virtual Camera* getCamera() const;
    virtual Datum getDatum() const;
    virtual CollisionInfo* getCollisionInfo() const;

    void requestRedraw();
    // Ends the current mode when it is a temporary one (an animation).
    void finishTemporaryMode();
    void setCameraView(double eyeX, double eyeY, double eyeZ, double centreX, double centreY, double centreZ,
        double upX, double upY, double upZ);
    // Flies to the target from the height and horizontal distance given;
    // false (and nothing happens) while a tool is active.
    bool flyTo(const GeodCoordd& target, double height, double distance, FlightListener* listener);
    // Flies to a map object's marker: points from their own distance, lines
    // and areas from a distance at which their box fills the view, others
    // at the marker's height; false when nothing is started.
    bool flyToMarker(const FlightMarker& marker, float heightFactor, float distanceFactor, FlightListener* listener);
    // Whether a flight is under way whose end the listener will be told.
    bool flightPending(const FlightListener* listener) const;
    // The listener is not told about the current flight's end (it is going
    // away).
    void forgetFlightListener(const FlightListener* listener);

    // The height and distance flyToMarker flies from, for a camera's vertical
    // field of view (degrees) and the default fly-to distance; false for a
    // line or area without a box.
    static bool markerFlight(const FlightMarker& marker, double markerHeight, double fieldOfViewDegrees,
        double defaultDistance, double& height, double& distance);

private:
    QtCamController* m_controller;
};
