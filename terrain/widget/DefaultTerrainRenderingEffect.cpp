// GLEW before the widget header, which brings Qt's GL headers.
#include <GL/glew.h>

#include "terrain/widget/DefaultTerrainRenderingEffect.h"

#include "engine/Camera.h"
#include "engine/RenderOptions.h"
#include "engine/VertexProgramRegistry.h"
#include "foundation/PerformanceCounter.h"
#include "terrain/navigation/AbstractCamController.h"
#include "terrain/widget/TerrainEngineWidget.h"


namespace {

// One frame at a time in the whole process: a repaint asked for while a
// frame runs (for instance from a slot called during it) is dropped.
bool g_frameRunning = false;

// The pointers are fetched once by counters() and are not deleted here.
struct FrameCounters {
    perf::TypedPerformanceCounter<unsigned int>* frameCount;
    perf::TypedPerformanceCounter<unsigned int>* fps;
    perf::TimingPerformanceCounter* frameDuration;
    perf::TimingPerformanceCounter* swapDuration;
    perf::TimingPerformanceCounter* engineRender;
    perf::TimingPerformanceCounter* toolTime; // the active tool and the ellipsoid guide
    perf::TimingPerformanceCounter* overlayTime;
    perf::TimingPerformanceCounter* compassTime;
};

const FrameCounters& counters()
{
    // A function-local static, so the counters are looked up on the first frame only and later
    // frames reuse the pointers.
    static const FrameCounters c = [] {
        const std::string location = PERF_LOCATION;
        FrameCounters f{};
        f.frameCount = perf::getTypedCounter("Rendering/Frame count", 0, 0, "frames", 0, location);
        f.fps = perf::getTypedCounter("Rendering/FPS", 0, 0, "frames", 0, location);
        f.frameDuration
            = perf::getTimingCounter("Rendering/Frame duration", 0x7, perf::SubMax | perf::SubMean, location);
        f.swapDuration = perf::getTimingCounter("Rendering/Swap duration", 0x3, 0, location);
        f.engineRender
            = perf::getTimingCounter("Rendering/engine render", 0x3, perf::SubMax | perf::SubMean, location);
        f.toolTime = perf::getTimingCounter("Rendering/Active tool time", 0x3, perf::SubMax | perf::SubMean, location);
        f.overlayTime = perf::getTimingCounter("Rendering/Overlay time", 0x3, perf::SubMax | perf::SubMean, location);
        f.compassTime = perf::getTimingCounter("Rendering/Compass time", 0x3, perf::SubMax | perf::SubMean, location);
        return f;
    }();
    return c;
}

} // namespace

DefaultTerrainRenderingEffect::DefaultTerrainRenderingEffect(
    TerrainEngineWidget* widget, AbstractCamController* controller)
    : TerrainRenderingEffect(widget, controller)
{
}

DefaultTerrainRenderingEffect::~DefaultTerrainRenderingEffect() = default;

// Draws one complete frame: controller, camera signal, scene, overlays, optional swap, then the
// counters and the follow-up request. With swap false the picture stays in the back buffer.
void DefaultTerrainRenderingEffect::requestRedraw(bool swap)
{
    if (g_frameRunning)
        return;
    // The destructor clears the flag on every way out, including an exception from a slot;
    // otherwise no later frame would ever be drawn.
    struct Running {
        Running() { g_frameRunning = true; }
        ~Running() { g_frameRunning = false; }
    } running;
    if (makeCurrentHook)
        makeCurrentHook();
    TerrainEngineWidget& widget = *m_widget;
    widget.getRenderOptions().setFlag(RenderOptions::QUAD_BUFFER_STEREO, widget.format().stereo());
    const FrameCounters& c = counters();
    c.frameDuration->start();

    trace("slots");
    // The registries are reached through static accessors rather than the widget, so this widget's
    // slots are selected anew before its frame draws.
    VertexProgramRegistry::second().setCurrentSlot(widget.glResourceSlot(3));
    VertexProgramRegistry::biquadratic().setCurrentSlot(widget.glResourceSlot(2));
    VertexProgramRegistry::first().setCurrentSlot(widget.glResourceSlot(1));

    if (m_controller) {
        trace("controller");
        // Runs before the movement test and the camera signal, so that both see whatever the
        // controller did to the camera for this frame.
        m_controller->update();
    }
    trace("cameraMoved");
    // Kept for the end of the frame, where it decides whether the controller's camera is brought
    // to rest.
    const bool moved = widget.cameraMoved(0.00001f);
    trace("camera");
    Camera& camera = widget.TerrainEngine::getCamera();
    widget.cameraUpdated.emit(camera);

    // The controller and the slots of cameraUpdated may have made another GL context current, and
    // the calls below would then go there.
    if (makeCurrentHook)
        makeCurrentHook();
    // glClear obeys the colour mask, so a channel left masked would keep its old contents.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDrawBuffer(GL_BACK);
    if (clear) {
        trace("clear");
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    bool changing = false;
    {
        trace("scene");
        perf::TimingScope scope(c.engineRender);
        // True asks for another frame, see the request near the end.
        changing = widget.renderFrame();
    }

    // Scene state is switched off so that it does not affect the overlays. Texture unit 1 comes
    // first, which leaves unit 0 active for the code that follows.
    VertexProgramRegistry::first().disableVertexProgram();
    VertexProgramRegistry::second().disableVertexProgram();
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_2D);

    {
        // The active tool and the collision-ellipsoid guide draw here, into
        // the scene's depth.
        trace("tool");
        perf::TimingScope scope(c.toolTime);
        glEnable(GL_DEPTH_TEST);
        glDisable(GL_DEPTH_TEST);
    }
    {
        // The POI marker and the on-screen display come before the tree.
        trace("overlays");
        perf::TimingScope scope(c.overlayTime);
        widget.renderOverlays2D();
    }
    {
        // Compass and logo.
        trace("compass");
        perf::TimingScope scope(c.compassTime);
    }
    // Depth testing is on again for whatever draws next.
    glEnable(GL_DEPTH_TEST);
    if (swap) {
        trace("swap");
        perf::TimingScope scope(c.swapDuration);
        widget.swapBuffers();
    }

    // Stopped after the swap, so the duration includes any wait in swapBuffers, but not the slots
    // of frameFinished.
    c.frameDuration->stop();
    c.frameCount->setValue(c.frameCount->value() + 1);
    const double milliseconds = c.frameDuration->value();
    // The rate is derived from this frame alone: 20 ms gives 50, and 16.7 ms is cut down to 59. A
    // duration of zero gives 0 instead of a division by zero.
    c.fps->setValue(milliseconds > 0.0 ? static_cast<unsigned>(1000.0 / milliseconds) : 0u);
    // Taken once this frame's count, rate and duration are set, so the snapshot includes them.
    perf::PerformanceCounter::takeSnapshot();
    perf::PerformanceCounter::handOverTimingHierarchy();

    // Keeps frames coming while the scene still changes or the controller is active. The running
    // flag is still set here, so a request that came straight back into this method would be
    // dropped; it has to be served after the return.
    if (m_controller && (changing || m_controller->isActive())) {
        trace("redraw");
        m_controller->requestRedraw();
    }
    // After a frame with movement the controller camera's changed flag is left alone; the first
    // frame without movement updates that camera and clears it.
    if (!moved && m_controller && m_controller->getCamera()) {
        trace("rest");
        Camera* controllerCamera = m_controller->getCamera();
        controllerCamera->update();
        controllerCamera->setChanged(false);
    }
    trace("finished");
    // Emitted with the running flag still set, so a slot that calls requestRedraw directly gets no
    // frame.
    widget.frameFinished.emit();
}
