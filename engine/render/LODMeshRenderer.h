#pragma once
// The mesh stages the terrain engine owns (LOD-mesh renderers and the mesh
// stages added with them), as the engine's frame sees them: render stages
// that can ask for another frame while they still load. Loading and drawing
// meshes belong to the concrete renderers.
//
// GUI/GL thread only.

#include "engine/render/RenderStage.h"

class LODMeshRenderer : public RenderStage {
public:
    ~LODMeshRenderer() override = default;
    // True while the renderer still loads (another frame is wanted).
    virtual bool needsRedraw() const { return false; }
};
