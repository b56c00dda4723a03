#pragma once
// The engine widget as the rendering effects see it: a GL widget that is the
// navigation's view (camera, datum, height query, controller, a default
// start view, cursors), with the per-terrain height range, and two
// signals of the program's own kind: cameraUpdated (once per frame with the
// current camera) and frameFinished (at the end of every frame).
//
// GUI/GL thread only.

#include "foundation/Callback.h"
#include "foundation/Vector.h"
#include "terrain/navigation/NavigationView.h"

#include <QGLWidget>

class Camera;
class HeightQuery;
class QCursor;
struct MouseMode;
class QtCamController;
struct Datum;

class AbstractTerrainEngineWidget : public QGLWidget, public NavigationView {
    Q_OBJECT
public:
    AbstractTerrainEngineWidget(QGLContext* context, QWidget* parent, const char* name);
    ~AbstractTerrainEngineWidget() override;

    // No widget takes its time step from anywhere but the wall clock yet.
    bool usesFixedFrameTime() const override;
    double fixedFrameTime() const override;
    virtual bool getBBoxMinMaxHeight(const Vector3f& position, unsigned terrainIndex, float& minHeight,
        float& maxHeight) = 0;
    // No cursors unless a widget chooses them.
    MouseMode* addMouseMode(int priority, Qt::KeyboardModifiers modifierMask, bool matchesNoModifiers,
        const QCursor& cursor) override;

    Callback1<const Camera&>::Signal cameraUpdated;
    Callback0<>::Signal frameFinished;
};
