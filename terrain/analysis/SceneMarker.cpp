/*
 * Keeps one gizmo in the shared render stage while its dialog shows; m_inScene makes repeated show
 * or hide events add or remove it just once.
 */
#include "terrain/analysis/SceneMarker.h"

#include "engine/render/Gizmo.h"
#include "engine/render/GizmoRenderStage.h"

#include <QWidget>

SceneMarker::SceneMarker(std::shared_ptr<Gizmo> gizmo)
    : m_gizmo(std::move(gizmo))
{
}

SceneMarker::~SceneMarker()
{
    // Needed when the marker is destroyed without a dialogHidden before it.
    if (m_inScene)
        GizmoRenderStage::instance().removeGizmo(m_gizmo.get());
}

void SceneMarker::dialogShown(QWidget* dialog)
{
    if (!m_inScene) {
        GizmoRenderStage::instance().addGizmo(m_gizmo);
        m_inScene = true;
    }
    if (dialog && dialog->parentWidget())
        dialog->parentWidget()->update();
}

void SceneMarker::dialogHidden(QWidget* dialog)
{
    if (m_inScene) {
        GizmoRenderStage::instance().removeGizmo(m_gizmo.get());
        m_inScene = false;
    }
    if (dialog && dialog->parentWidget())
        dialog->parentWidget()->update();
}
