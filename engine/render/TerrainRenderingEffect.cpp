/*
 * Drives one complete repaint of a terrain view and records its timing. requestRedraw gets the
 * scene from the engine and the tool, overlays and swap from the widget, then weighs the engine's
 * return value, the controller's state and the matrix comparison in viewChanged to decide what
 * follows the frame. A process-wide flag, shared by the effects, keeps frames from nesting. Scoped
 * timers feed the counters, so a frame's duration is read only after its scope has closed.
 */
#include "engine/render/TerrainRenderingEffect.h"

#include "engine/render/AbstractCamController.h"
#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/TerrainEngine.h"
#include "engine/gl/VertexProgramRegistry.h"
#include "foundation/PerformanceCounter.h"

#include <GL/glew.h>

#include <cmath>
#include <string>

namespace {

// Plain bool without locking, which relies on frames being requested from one thread only.
bool g_frameInProgress = false;

const char* const kFunction = "DefaultTerrainRenderingEffect::requestRedraw";

std::string location(int line)
{
    return std::string(__FILE__) + "(" + std::to_string(line) + "): " + kFunction;
}

perf::TimingPerformanceCounter* timing(const char* name, int line)
{
    return perf::getTimingCounter(name, 0x3, perf::SubMin | perf::SubMax, location(line));
}

struct FrameCounters {
    perf::TypedPerformanceCounter<unsigned>* frameCount;
    perf::TypedPerformanceCounter<unsigned>* fps;
    perf::TimingPerformanceCounter* frameDuration;
    perf::TimingPerformanceCounter* swapDuration;
};

const FrameCounters& frameCounters()
{
    // Looked up once, on the first frame; later frames reuse the same pointers.
    static const FrameCounters c {
        perf::getTypedCounter("Rendering/Frame count", 0u, 0x3, "frames", 0, location(__LINE__)),
        perf::getTypedCounter("Rendering/FPS", 0u, 0x3, "frames", 0, location(__LINE__)),
        timing("Rendering/Frame duration", __LINE__),
        timing("Rendering/Swap duration", __LINE__),
    };
    return c;
}

// A counter started here and stopped when the scope ends.
class Timed {
public:
    // A null counter is accepted and simply times nothing.
    explicit Timed(perf::TimingPerformanceCounter* counter)
        : m_counter(counter)
    {
        if (m_counter)
            m_counter->start();
    }
    ~Timed()
    {
        if (m_counter)
            m_counter->stop();
    }
    Timed(const Timed&) = delete;
    Timed& operator=(const Timed&) = delete;

private:
    perf::TimingPerformanceCounter* m_counter;
};

} // namespace

// ---- RenderingEffectWidget ----

struct RenderingEffectWidget::Matrices {
    Matrix4d view;
    Matrix4d projection;
};

RenderingEffectWidget::RenderingEffectWidget() = default;
RenderingEffectWidget::~RenderingEffectWidget() = default;

unsigned RenderingEffectWidget::contextValue(int) const
{
    return 0;
}

// The first call has nothing to compare with and answers true. The new matrices are stored
// whatever the answer, so each comparison spans one call and not the time since the last reported
// change.
bool RenderingEffectWidget::viewChanged(double tolerance)
{
    const Camera& camera = engine().getCamera();
    const Matrix4d& view = camera.getViewMatrix();
    const Matrix4d& projection = camera.getProjectionMatrix();
    bool changed = !m_lastView;
    if (m_lastView)
        for (int i = 0; i < 16 && !changed; ++i)
            changed = std::fabs(view.m[i] - m_lastView->view.m[i]) > tolerance
                || std::fabs(projection.m[i] - m_lastView->projection.m[i]) > tolerance;
    if (!m_lastView)
        m_lastView = std::make_unique<Matrices>();
    m_lastView->view = view;
    m_lastView->projection = projection;
    return changed;
}

// ---- TerrainRenderingEffect ----

TerrainRenderingEffect::TerrainRenderingEffect() = default;
TerrainRenderingEffect::~TerrainRenderingEffect() = default;

// ---- DefaultTerrainRenderingEffect ----

DefaultTerrainRenderingEffect::DefaultTerrainRenderingEffect(
    RenderingEffectWidget& widget, AbstractCamController* controller)
    : m_widget(widget)
    , m_controller(controller)
{
}

DefaultTerrainRenderingEffect::~DefaultTerrainRenderingEffect() = default;

unsigned DefaultTerrainRenderingEffect::framesPerSecond(double milliseconds)
{
    // Written as a negated comparison so that NaN also yields 0.
    if (!(milliseconds > 0.0))
        return 0;
    const double fps = 1000.0 / milliseconds;
    // Converting a double beyond the unsigned range is undefined, hence the clamp: 16 ms gives
    // 62.5 and returns 62, while 0.0000001 ms gives 10000000000 and returns 4294967295.
    return fps >= 4294967295.0 ? 4294967295u : unsigned(fps);
}

bool DefaultTerrainRenderingEffect::frameInProgress()
{
    return g_frameInProgress;
}

void DefaultTerrainRenderingEffect::requestRedraw(bool swapBuffers)
{
    // Must come before clearFlag exists: a nested call that reached its destructor would clear the
    // flag of the outer frame.
    if (g_frameInProgress)
        return;
    g_frameInProgress = true;
    // The flag is cleared however the frame ends.
    struct Clear {
        ~Clear() { g_frameInProgress = false; }
    } clearFlag;

    // Throws when no function is bound; clearFlag still resets the flag, so later requests are not
    // blocked.
    makeCurrent();
    TerrainEngine& engine = m_widget.engine();
    RenderOptions& options = engine.getRenderOptions();
    options.setFlag(RenderOptions::QUAD_BUFFER_STEREO, m_widget.hasStereoBuffers());
    m_widget.initPerformanceCounters();
    const FrameCounters& counters = frameCounters();

    bool redraw = false;
    bool viewChanged = false;
    {
        Timed frame(counters.frameDuration);
        trace("slots");
        VertexProgramRegistry::second().setCurrentSlot(m_widget.contextValue(3));
        VertexProgramRegistry::biquadratic().setCurrentSlot(m_widget.contextValue(2));
        VertexProgramRegistry::first().setCurrentSlot(m_widget.contextValue(1));
        VertexProgramRegistry::second().setBound(false);

        if (m_controller) {
            trace("controller");
            // Moves the camera before the matrices are compared, so this step's motion counts for
            // this frame.
            m_controller->update();
        }
        trace("cameraMoved");
        viewChanged = m_widget.viewChanged(0.00001);
        trace("camera");
        m_widget.emitFrameCamera(engine.getCamera());
        // Receivers of the camera signal can have made another context current, and the GL calls
        // below need this one.
        makeCurrent();

        // glClear obeys the colour mask, so a channel left masked would keep the previous frame's
        // values.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDrawBuffer(GL_BACK);
        if (m_clear) {
            trace("clear");
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        }

        {
            trace("scene");
            static perf::TimingPerformanceCounter* counter = timing("Rendering/engine render", __LINE__);
            Timed timed(counter);
            // Kept until the end of the frame, where true makes the controller ask for another
            // one.
            redraw = engine.renderFrame();
        }

        // State the stages may have left behind.
        VertexProgramRegistry::second().disableVertexProgram();
        VertexProgramRegistry::first().disableVertexProgram();
        glDisable(GL_FOG);
        glDisable(GL_LIGHTING);
        // GL_TEXTURE_2D is enabled per texture unit, so each unit has to be selected before it is
        // disabled. Unit 0 is selected again afterwards for the passes that follow.
        for (GLenum unit : { GL_TEXTURE0, GL_TEXTURE1 }) {
            glActiveTexture(unit);
            glDisable(GL_TEXTURE_2D);
        }
        glActiveTexture(GL_TEXTURE0);

        {
            static perf::TimingPerformanceCounter* counter = timing("Rendering/Active tool time", __LINE__);
            Timed timed(counter);
            trace("tool");
            glEnable(GL_DEPTH_TEST);
            if (m_widget.hasActiveTool()) {
                // The tool is drawn with the controller's camera if there is one, else with the
                // engine's.
                const Camera* controlled = m_controller ? m_controller->getCamera() : nullptr;
                const Camera& camera = controlled ? *controlled : engine.getCamera();
                camera.apply();
                m_widget.renderActiveTool(camera);
            }
        }
        m_widget.renderOptional3DPass();
        glDisable(GL_DEPTH_TEST);
        // Without a tool the depth is taken here, before the overlays and the swap. With a tool
        // the capture waits for the extra pass after the swap.
        if (!m_widget.hasActiveTool())
            m_widget.captureDepth();

        {
            static perf::TimingPerformanceCounter* counter = timing("Rendering/Overlay time", __LINE__);
            Timed timed(counter);
            trace("overlays");
            m_widget.renderMarkerPass();
            m_widget.renderOSD();
            m_widget.renderOverlays2D();
        }
        {
            static perf::TimingPerformanceCounter* counter = timing("Rendering/Compass time", __LINE__);
            Timed timed(counter);
            trace("compass");
            m_widget.renderCompassAndLogo();
        }

        // GL writes no depth while the test is off, so it is turned on again ahead of the extra
        // pass and the next frame.
        glEnable(GL_DEPTH_TEST);
        {
            // Timed even when no swap is asked for, so the counter then covers an almost empty
            // scope.
            Timed timed(counters.swapDuration);
            if (swapBuffers) {
                trace("swap");
                m_widget.swapBuffers();
            }
        }
    }

    counters.frameCount->increment();
    // Has to stay outside the block above: the Timed destructor stops frameDuration there. The
    // extra tool pass below is therefore not part of the frame rate.
    counters.fps->setValue(framesPerSecond(counters.frameDuration->value()));
    perf::PerformanceCounter::takeSnapshot();
    perf::PerformanceCounter::handOverTimingHierarchy();

    // The depth of the scene without labels and vector shapes, for the
    // active tool's depth read-back.
    if (m_widget.hasActiveTool()) {
        // Remembers only the bits that were on. With LABELS on and SHAPE_MAPPING off, the later OR
        // restores LABELS alone and leaves the other options as the pass left them.
        const std::uint32_t kept = options.flags & (RenderOptions::LABELS | RenderOptions::SHAPE_MAPPING);
        options.setFlag(RenderOptions::LABELS | RenderOptions::SHAPE_MAPPING, false);
        glClear(GL_DEPTH_BUFFER_BIT);
        engine.renderFrame();
        options.flags |= kept;
        m_widget.captureDepth();
    }

    if (m_controller) {
        if (redraw || m_controller->isActive() || m_widget.vectorLayerChanging()) {
            trace("redraw");
            m_controller->requestRedraw();
        } else if (engine.waitsForSource()) {
            // The refinement goes on once the source is back.
            TerrainEngine* waiting = &engine;
            // The function can run after this call has returned, so the engine must outlive it.
            m_controller->requestRedrawWhen([waiting] { return !waiting->waitsForSource(); });
        }
        Camera* camera = m_controller->getCamera();
        // The camera is settled only when the view matched the previous frame's. The base
        // viewChanged answers true on its first call, so that frame skips this.
        if (!viewChanged && camera) {
            trace("rest");
            camera->update();
            camera->setChanged(false);
        }
    }
    trace("finished");
    // The in-progress flag is still set here, so a requestRedraw made directly by a receiver is
    // dropped.
    m_widget.emitFrameRendered();
}
