#pragma once
// A repaint of the 3-D view is one call of the rendering effect on top of
// the engine widget's effect stack. DefaultTerrainRenderingEffect runs the
// whole frame in a fixed order: the camera controller's step, the clear, the
// engine frame, the active tool, the on-screen display and 2-D overlays,
// compass and logo, the buffer swap, the frame statistics, a depth-only
// re-render while a tool is active, and whether another frame must follow
// (asked of the controller, which starts its redraw timer).
//
//   DefaultTerrainRenderingEffect effect(widget, controller);
//   effect.bindMakeCurrent([&] { widget.makeCurrent(); });
//   effect.requestRedraw(true);   // on every repaint
//
// The engine widget is seen through RenderingEffectWidget, which it
// implements; every part of the frame the widget does not have is a no-op.
//
// GUI/GL thread only. One frame at a time in the whole process: a request
// made while a frame runs (from an event a stage processes) is dropped.

#include <functional>
#include <memory>

class AbstractCamController;
class Camera;
class TerrainEngine;

// What the frame uses of the engine widget.
class RenderingEffectWidget {
public:
    RenderingEffectWidget();
    virtual ~RenderingEffectWidget();

    virtual TerrainEngine& engine() = 0;
    // The GL format has stereo (quad) buffers.
    virtual bool hasStereoBuffers() const { return false; }
    // Sets up the widget's counters; called at the start of every frame.
    virtual void initPerformanceCounters() { }
    // The widget's slots in the ARB vertex-program registries: value 1 for
    // the first, 2 for the biquadratic and 3 for the second registry.
    virtual unsigned contextValue(int which) const;
    // Compares the main camera's view and projection matrices with those of
    // the previous call element by element; true when any differs by more
    // than tolerance. Keeps the new ones.
    virtual bool viewChanged(double tolerance);
    // The per-frame camera signal and the frame-rendered signal.
    virtual void emitFrameCamera(const Camera&) { }
    virtual void emitFrameRendered() { }
    // The tool registry's active tool, drawn with a camera.
    virtual bool hasActiveTool() const { return false; }
    virtual void renderActiveTool(const Camera&) { }
    // The optional passes; each runs only when the widget switched it on.
    virtual void renderOptional3DPass() { }
    virtual void renderMarkerPass() { }
    virtual void renderOSD() { }
    virtual void renderOverlays2D() { }
    virtual void renderCompassAndLogo() { }
    virtual void swapBuffers() { }
    // Keeps the depth of the frame just drawn for the picks until the next
    // frame (the depth buffer is undefined after the swap).
    virtual void captureDepth() { }
    // The vector layers are still changing (they want more frames).
    virtual bool vectorLayerChanging() const { return false; }

private:
    struct Matrices;
    std::unique_ptr<Matrices> m_lastView;
};

class TerrainRenderingEffect {
public:
    TerrainRenderingEffect();
    virtual ~TerrainRenderingEffect();
    TerrainRenderingEffect(const TerrainRenderingEffect&) = delete;
    TerrainRenderingEffect& operator=(const TerrainRenderingEffect&) = delete;

    // Renders one frame; swapBuffers: show the back buffer at the end.
    virtual void requestRedraw(bool swapBuffers) = 0;

    // Bound by the widget when it pushes the effect. Calling an unbound one
    // throws std::bad_function_call.
    void bindPop(std::function<void()> pop) { m_pop = std::move(pop); }
    void bindMakeCurrent(std::function<void()> makeCurrent) { m_makeCurrent = std::move(makeCurrent); }
    void pop() { m_pop(); }

    // When set (the default), each frame starts by clearing colour and depth.
    void setClear(bool clear) { m_clear = clear; }
    bool clears() const { return m_clear; }

    // When set, called with the name of each step of a frame as it begins
    // ("slots", "controller", "cameraMoved", "camera", "clear", "scene",
    // "tool", "overlays", "compass", "swap", "redraw", "rest", "finished"),
    // so that the order of a frame can be followed.
    std::function<void(const char* step)> traceHook;

protected:
    void makeCurrent() { m_makeCurrent(); }
    void trace(const char* step) const
    {
        if (traceHook)
            traceHook(step);
    }
    bool m_clear = true;

private:
    std::function<void()> m_pop;
    std::function<void()> m_makeCurrent;
};

class DefaultTerrainRenderingEffect : public TerrainRenderingEffect {
public:
    // controller may be null: then nothing asks for further frames.
    DefaultTerrainRenderingEffect(RenderingEffectWidget& widget, AbstractCamController* controller);
    ~DefaultTerrainRenderingEffect() override;

    void requestRedraw(bool swapBuffers) override;

    // "Rendering/FPS" for a frame of that many milliseconds: 1000 / ms,
    // truncated; 0 for a duration of 0 or less.
    static unsigned framesPerSecond(double milliseconds);
    // A frame is being rendered somewhere in the process.
    static bool frameInProgress();

private:
    RenderingEffectWidget& m_widget;
    AbstractCamController* m_controller;
};
