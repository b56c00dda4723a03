#pragma once
// A way of drawing the engine widget's frames. The widget keeps a stack of
// effects and hands each repaint to the one on top; an effect pushed over
// another draws the frames until it pops itself through its pop hook.
//
// traceHook, when set, is called with the name of each step of a frame as
// the step begins, so that the order of a frame can be followed and tested.
//
// GUI/GL thread only.

#include <functional>

class AbstractCamController;
class TerrainEngineWidget;

class TerrainRenderingEffect {
public:
    TerrainRenderingEffect(TerrainEngineWidget* widget, AbstractCamController* controller);
    TerrainRenderingEffect(const TerrainRenderingEffect&) = delete;
    TerrainRenderingEffect& operator=(const TerrainRenderingEffect&) = delete;
    virtual ~TerrainRenderingEffect();
    // Draws one frame; swaps the buffers at its end when swap is set.
    virtual void requestRedraw(bool swap) = 0;

    // Set by the widget when it pushes the effect.
    std::function<void()> popHook;
    std::function<void()> makeCurrentHook;
    // Clear colour and depth before the scene.
    bool clear = true;
    std::function<void(const char* step)> traceHook;

protected:
    void trace(const char* step) const
    {
        if (traceHook)
            traceHook(step);
    }

    AbstractCamController* m_controller;
    TerrainEngineWidget* m_widget;
};
