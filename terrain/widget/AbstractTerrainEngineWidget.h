#pragma once
// The engine widget as the camera controller and the rendering effects see
// it: a GL widget with the camera, the datum, the height query, the
// controller, a default start view and the per-terrain height range, and two
// signals of the program's own kind: cameraUpdated (once per frame with the
// current camera) and frameFinished (at the end of every frame).
//
// GUI/GL thread only.

#include "foundation/Callback.h"
#include "foundation/Vector.h"

#include <QGLWidget>

class Camera;
class HeightQuery;
class QCursor;
struct MouseMode;
class QtCamController;
struct Datum;

class AbstractTerrainEngineWidget : public QGLWidget {
    Q_OBJECT
public:
    AbstractTerrainEngineWidget(QGLContext* context, QWidget* parent, const char* name);
    ~AbstractTerrainEngineWidget() override;

    // A navigation mode's time step may come from the widget instead of the
    // wall clock; no widget does so yet.
    virtual bool usesFixedFrameTime() const;
    virtual double fixedFrameTime() const;
    // The default start view: eye, look-at target and up vector.
    virtual void overviewCameraPose(Vector3d& position, Vector3d& target, Vector3d& up) = 0;
    virtual Datum getDatum() const = 0;
    virtual Camera* getCamera() = 0;
    // Null until a height surface is added.
    virtual HeightQuery* heightQuery() = 0;
    virtual QtCamController* camController() = 0;
    virtual bool getBBoxMinMaxHeight(const Vector3f& position, unsigned terrainIndex, float& minHeight,
        float& maxHeight) = 0;
    // Registers a cursor for the keyboard modifiers under which it applies
    // (see MouseModeManager); null when the widget chooses no cursors.
    virtual MouseMode* addMouseMode(int priority, Qt::KeyboardModifiers modifierMask, bool matchesNoModifiers,
        const QCursor& cursor);

    Callback1<const Camera&>::Signal cameraUpdated;
    Callback0<>::Signal frameFinished;
};
