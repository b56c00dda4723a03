#pragma once
// The rendering effect that draws an ordinary frame of the engine widget:
// the camera controller's update, clearing, the engine's scene, the buffer
// swap and the frame signals, then a redraw request while the camera moved,
// the scene is incomplete or the controller is still active.
//
// The widget gives each effect two hooks when it pushes it: one makes the
// widget's GL context current, one pops the effect off the widget's stack.
//
// GUI/GL thread only.

#include "foundation/Vector.h"

#include <functional>

class AbstractCamController;
class TerrainEngineWidget;

class DefaultTerrainRenderingEffect {
public:
    DefaultTerrainRenderingEffect(TerrainEngineWidget* widget, AbstractCamController* controller);
    virtual ~DefaultTerrainRenderingEffect();

    // One frame.
    virtual void render();

    std::function<void()> makeCurrentHook;
    std::function<void()> popHook;

protected:
    TerrainEngineWidget* m_widget;
    AbstractCamController* m_controller;

private:
    // The eye and axes of the previous frame, to see whether the camera moved.
    Vector3d m_lastEye;
    Vector3d m_lastDirection;
    Vector3d m_lastUp;
};
