#pragma once
// RenderStage: anything the engine draws (the terrain, the sky box, meshes,
// vector layers, gizmos). Stages live in stage lists, which are stages
// themselves, so the scene is a small tree. Each frame a list forwards
// onUpdate, then onRender, to its enabled stages in priority order.
//
// GUI/GL thread only. A stage fed by worker threads guards its own data.

class Camera;
struct RenderOptions;

class RenderStage {
public:
    // Loading progress: units done out of a total.
    struct Progress {
        float done = 0.0f;
        float total = 0.0f;
    };

    RenderStage() = default;
    RenderStage(const RenderStage&) = delete;
    RenderStage& operator=(const RenderStage&) = delete;

    // Per-frame update before rendering, with the engine's camera and options.
    virtual void onUpdate(const Camera& camera, const RenderOptions& options) = 0;
    // Draws; pass is the pass number of the list entry that calls the stage.
    virtual void onRender(const Camera& camera, int pass) = 0;
    // Fills progress and returns true when the stage has loading progress
    // to report. The base reports nothing; a list adds to progress.
    virtual bool getProgress(Progress& progress);
    virtual ~RenderStage();
    // Fills the nearest and farthest distance along the view direction at
    // which the stage has visible content and returns true. The base
    // reports nothing.
    virtual bool getDepthRange(float& nearDistance, float& farDistance);

    // Disabled stages are skipped by the lists in update, render and
    // progress, but their depth range still counts.
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

protected:
    // Kept up to date by stages that report loading progress.
    Progress m_progress;

private:
    bool m_enabled = true;
};
