// The engine widget's side of a frame: readiness, the GL resource slots,
// the camera-motion check and the 2-D overlay pass after the 3-D scene.
// GLEW before the widget header, which brings Qt's GL headers.
#include <GL/glew.h>

#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/render/TerrainEngine.h"
#include "terrain/base/WindowSettings.h"

#include "config/IniParameter.h"
#include "engine/gl/Camera.h"
#include "engine/render/TerrainRenderingEffect.h"
#include "engine/gl/VertexProgramRegistry.h"
#include "overlaylib/OverlayManager.h"
#include "terrain/base/tools/Tool.h"
#include "terrain/widget/capture/ViewCapture.h"
#include "terrain/widget/ViewTools.h"


#include <algorithm>
#include <cmath>

namespace {

// Largest absolute element difference; stores the new matrix.
float largestChange(const Matrix4d& matrix, float (&last)[16])
{
    float largest = 0.0f;
    for (int i = 0; i < 16; ++i) {
        const float value = static_cast<float>(matrix[i]);
        largest = std::max(largest, std::fabs(value - last[i]));
        last[i] = value;
    }
    return largest;
}

} // namespace

namespace {

// What a rendering effect's frame uses of the engine widget.
class WidgetEffectSide : public RenderingEffectWidget {
public:
    explicit WidgetEffectSide(TerrainEngineWidget& widget)
        : m_widget(widget)
    {
    }

    TerrainEngine& engine() override { return m_widget.engine(); }
    bool hasStereoBuffers() const override { return m_widget.format().stereo(); }
    unsigned contextValue(int which) const override { return m_widget.glResourceSlot(which); }
    bool viewChanged(double tolerance) override { return m_widget.cameraMoved(static_cast<float>(tolerance)); }
    void emitFrameCamera(const Camera& camera) override { m_widget.cameraUpdated.emit(camera); }
    void emitFrameRendered() override { m_widget.frameFinished.emit(); }
    void renderOptional3DPass() override { m_widget.renderEllipsoidGuide(); }
    void renderMarkerPass() override { m_widget.renderPoiMarker(); }
    void renderOSD() override { m_widget.renderOSD(); }
    void renderOverlays2D() override { m_widget.renderOverlays2D(); }
    void renderCompassAndLogo() override
    {
        m_widget.renderCompass();
        m_widget.renderLogo();
    }
    void initPerformanceCounters() override { m_widget.initPerformanceCounters(); }
    void swapBuffers() override
    {
        // A grabbed frame is drawn off screen: nothing to show.
        if (!m_widget.capture().grabbing())
            m_widget.swapBuffers();
    }
    void captureDepth() override
    {
        // Picks wait for the whole scene (the view takes no input before):
        // the frames drawn while it still arrives read no depth back.
        if (m_widget.isSceneReady())
            m_widget.getCamera()->captureDepthSnapshot();
    }
    bool hasActiveTool() const override { return m_widget.tools().activeTool() != nullptr; }
    void renderActiveTool(const Camera& camera) override { m_widget.tools().activeTool()->render(camera); }

private:
    TerrainEngineWidget& m_widget;
};

} // namespace

RenderingEffectWidget& TerrainEngineWidget::effectSide()
{
    if (!m_effectSide)
        m_effectSide = std::make_unique<WidgetEffectSide>(*this);
    return *m_effectSide;
}

void TerrainEngineWidget::initialiseOnPolish()
{
    // Until the window is laid out the view is as large as it will be
    // beside the explorer panel.
    int viewWidth = width();
    int viewHeight = height();
    if (viewWidth < 640 || viewHeight < 480) {
        viewWidth = windowWidthKey.get() - tabWidthKey.get();
        viewHeight = windowHeightKey.get();
    }
    m_engine->getCamera().setViewport(viewWidth, viewHeight, 0, 0, 1.0);
    m_engine->getViewportCamera().setViewport(viewWidth, viewHeight, 0, 0, 1.0);
    m_engine->setViewportFieldOfView(40.0f);
    layoutOverviewMap();
    m_initialised = true;
}

void TerrainEngineWidget::finishInitialisation()
{
    setSceneReady(true);
}

unsigned TerrainEngineWidget::glResourceSlot(int kind) const
{
    switch (kind) {
    case 1:
        return m_firstProgramSlot;
    case 2:
        return m_biquadraticProgramSlot;
    case 3:
        return m_secondProgramSlot;
    default:
        return 0;
    }
}

bool TerrainEngineWidget::cameraMoved(float threshold)
{
    const Camera& camera = m_engine->getCamera();
    camera.update();
    const float view = largestChange(camera.getViewMatrix(), m_lastViewMatrix);
    const float projection = largestChange(camera.getProjectionMatrix(), m_lastProjectionMatrix);
    return threshold < view || threshold < projection;
}

void TerrainEngineWidget::renderOverlays2D()
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, width(), height(), 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Texture, viewport, depth buffer, fog, lighting, polygon stipple and
    // accumulation buffer.
    glPushAttrib(GL_TEXTURE_BIT | GL_VIEWPORT_BIT | GL_DEPTH_BUFFER_BIT | GL_FOG_BIT | GL_LIGHTING_BIT
        | GL_POLYGON_STIPPLE_BIT | GL_ACCUM_BUFFER_BIT);
    VertexProgramRegistry::first().disableVertexProgram();
    VertexProgramRegistry::second().disableVertexProgram();
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);

    OverlayManager::instance()->render(0, 0);

    glPopAttrib();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}
