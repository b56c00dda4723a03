#include "terrain/widget/DefaultTerrainRenderingEffect.h"

#include "engine/Camera.h"
#include "terrain/navigation/AbstractCamController.h"
#include "terrain/widget/TerrainEngineWidget.h"

DefaultTerrainRenderingEffect::DefaultTerrainRenderingEffect(
    TerrainEngineWidget* widget, AbstractCamController* controller)
    : m_widget(widget)
    , m_controller(controller)
{
}

DefaultTerrainRenderingEffect::~DefaultTerrainRenderingEffect() = default;

void DefaultTerrainRenderingEffect::render()
{
    if (makeCurrentHook)
        makeCurrentHook();
    if (m_controller)
        m_controller->update();

    Camera& camera = m_widget->TerrainEngine::getCamera();
    const Vector3d eye = camera.getPosition();
    const Vector3d direction = camera.getViewDirection();
    const Vector3d up = camera.getUpVector();
    const bool moved = eye != m_lastEye || direction != m_lastDirection || up != m_lastUp;
    m_lastEye = eye;
    m_lastDirection = direction;
    m_lastUp = up;

    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    m_widget->beginFrame();
    const bool sceneWantsMore = m_widget->renderScene();
    glDisable(GL_FOG);
    m_widget->cameraUpdated.emit(camera);
    m_widget->swapBuffers();
    m_widget->endFrame();
    m_widget->frameFinished.emit();

    if (m_controller && (sceneWantsMore || moved || m_controller->isActive()))
        m_controller->requestRedraw();
}
