#pragma once
// The view as the camera controller and the navigation modes see it: the
// camera, the datum, the height query, the controller, a default start view
// and the cursors of the mouse modes. The engine widget implements it;
// navigation never includes the widget.
//
// GUI/GL thread only.

#include "foundation/Vector.h"

#include <Qt>

class Camera;
class HeightQuery;
class QCursor;
struct MouseMode;
class QtCamController;
struct Datum;

class NavigationView {
public:
    virtual ~NavigationView() = default;

    // A navigation mode's time step may come from the view instead of the
    // wall clock.
    virtual bool usesFixedFrameTime() const = 0;
    virtual double fixedFrameTime() const = 0;
    // The default start view: eye, look-at target and up vector.
    virtual void overviewCameraPose(Vector3d& position, Vector3d& target, Vector3d& up) = 0;
    virtual Datum getDatum() const = 0;
    virtual Camera* getCamera() = 0;
    // Null until a height surface is added.
    virtual HeightQuery* heightQuery() = 0;
    virtual QtCamController* camController() = 0;
    // Registers a cursor for the keyboard modifiers under which it applies
    // (see MouseModeManager); null when the view chooses no cursors.
    virtual MouseMode* addMouseMode(
        int priority, Qt::KeyboardModifiers modifierMask, bool matchesNoModifiers, const QCursor& cursor) = 0;
};
