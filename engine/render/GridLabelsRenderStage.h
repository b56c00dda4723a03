#pragma once
// GridLabelsRenderStage: the scene stage reserved for the labels of the
// coordinate grid. It draws nothing, reports no progress and no depth range,
// and leaves the GL state alone. One process-wide instance, which the engine
// widget adds to the scene. GUI/GL thread only.

#include "engine/render/RenderStage.h"

class GridLabelsRenderStage : public RenderStage {
public:
    static GridLabelsRenderStage& instance();

    void onUpdate(const Camera& camera, const RenderOptions& options) override;
    void onRender(const Camera& camera, int pass) override;
    bool getProgress(Progress& progress) override;
    bool getDepthRange(float& nearDistance, float& farDistance) override;
};
