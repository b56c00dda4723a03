#pragma once
// The process-wide stage of all gizmos, drawn by the engine widget at scene
// priority 75. Gizmos are shared with the dialogs that made them and drawn
// in the order they were added.
//
// GL thread only.

#include "engine/render/RenderStage.h"

#include <memory>
#include <vector>

class Gizmo;

class GizmoRenderStage : public RenderStage {
public:
    static GizmoRenderStage& instance();

    GizmoRenderStage();
    ~GizmoRenderStage() override;

    // Appends the gizmo (a second add draws it twice).
    void addGizmo(const std::shared_ptr<Gizmo>& gizmo);
    // Removes the first entry holding the gizmo; nothing when there is none.
    void removeGizmo(const Gizmo* gizmo);
    const std::vector<std::shared_ptr<Gizmo>>& gizmos() const { return m_gizmos; }

    void onUpdate(const Camera& camera, const RenderOptions& options) override;
    void onRender(const Camera& camera, int pass) override;
    // Widens the caller's range by every gizmo's; true when any reported.
    bool getDepthRange(float& nearDistance, float& farDistance) override;

private:
    std::vector<std::shared_ptr<Gizmo>> m_gizmos;
};
