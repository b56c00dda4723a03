/*
 * Passes every update, render and depth query on to a list of shared gizmos, in list order. Adding
 * stores a shared pointer, so a gizmo lives at least until its entry is removed, and null is
 * turned away there so that the loops can dereference entries unchecked.
 */
#include "engine/render/GizmoRenderStage.h"

#include "engine/render/Gizmo.h"

#include <algorithm>

GizmoRenderStage& GizmoRenderStage::instance()
{
    static GizmoRenderStage stage;
    return stage;
}

GizmoRenderStage::GizmoRenderStage() = default;
GizmoRenderStage::~GizmoRenderStage() = default;

void GizmoRenderStage::addGizmo(const std::shared_ptr<Gizmo>& gizmo)
{
    if (gizmo)
        m_gizmos.push_back(gizmo);
}

void GizmoRenderStage::removeGizmo(const Gizmo* gizmo)
{
    const auto it = std::find_if(
        m_gizmos.begin(), m_gizmos.end(), [gizmo](const std::shared_ptr<Gizmo>& held) { return held.get() == gizmo; });
    if (it != m_gizmos.end())
        m_gizmos.erase(it);
}

void GizmoRenderStage::onUpdate(const Camera& camera, const RenderOptions& options)
{
    for (const auto& gizmo : m_gizmos)
        gizmo->onUpdate(camera, options);
}

void GizmoRenderStage::onRender(const Camera& camera, int pass)
{
    for (const auto& gizmo : m_gizmos)
        gizmo->onRender(camera, pass);
}

bool GizmoRenderStage::getDepthRange(float& nearDistance, float& farDistance)
{
    bool any = false;
    // The caller's values take part in the comparison, so they must be set beforehand: 1 to 10
    // with a gizmo's 0.5 to 4 gives 0.5 to 10.
    for (const auto& gizmo : m_gizmos) {
        float n = 0.0f, f = 0.0f;
        if (gizmo->getDepthRange(n, f)) {
            nearDistance = std::min(nearDistance, n);
            farDistance = std::max(farDistance, f);
            any = true;
        }
    }
    return any;
}
