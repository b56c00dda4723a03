#pragma once
// ProjectedTextureRenderStage: draws the view cones of the projected
// photographs added to it and reports the distances their cones span, so
// that the engine's near and far planes take them in. The projection onto
// the terrain is the terrain shader's (ProjectedTextureOptions), not this
// stage's. One process-wide stage, added to the scene by the engine widget
// at priority 55; the photographs' panel adds and removes its photographs.
//
// GUI/GL thread only.

#include "engine/imagery/ProjectedTexture.h"
#include "engine/render/RenderStage.h"

#include <vector>

class ProjectedTextureRenderStage : public RenderStage {
public:
    static ProjectedTextureRenderStage& instance();

    ProjectedTextureRenderStage();
    ~ProjectedTextureRenderStage() override;

    // Appends (the same texture may be added twice).
    void addProjectedTexture(const ProjectedTexture::ptr& texture);
    // Removes the first entry holding the texture; nothing when none does.
    void removeProjectedTexture(const ProjectedTexture::ptr& texture);
    const std::vector<ProjectedTexture::ptr>& textures() const { return m_textures; }

    // The smallest and largest distance from the eye to a cone point.
    void onUpdate(const Camera& camera, const RenderOptions& options) override;
    void onRender(const Camera& camera, int pass) override;
    // False without textures; else 0.99 x the nearest and 1.01 x the
    // farthest distance of the last update.
    bool getDepthRange(float& nearDistance, float& farDistance) override;

private:
    float m_nearDistance;
    float m_farDistance;
    std::vector<ProjectedTexture::ptr> m_textures;
};
