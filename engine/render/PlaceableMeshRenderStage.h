#pragma once
// The stage that draws every placed model (PlaceableMesh) of a view, one
// per GL context (instance() answers the current context's record's), added
// by the engine widget to its scene at priority 52. The stage shares
// ownership of its models; they are drawn in the set's (pointer) order with
// blending, texturing, face culling (both sides of a model file's faces
// show) and the terrain's vertex programs off at the start and every GL
// attribute restored afterwards.
//
// GL objects: a model's display lists and textures belong to the context
// that drew it. A model removed from the stage has them released in the
// next frame; the context's record calls releaseGL() when it is released
// (its context current), so that nothing is left to delete at exit.
//
// GUI/GL thread only.

#include "engine/render/RenderStage.h"

#include <memory>
#include <set>
#include <vector>

class PlaceableMesh;

class PlaceableMeshRenderStage : public RenderStage {
public:
    // The stage of the current context's record (GLContextRecord::current()).
    static PlaceableMeshRenderStage& instance();

    PlaceableMeshRenderStage();
    ~PlaceableMeshRenderStage() override;

    // Inserts the model once; a null model is ignored.
    void add(const std::shared_ptr<PlaceableMesh>& mesh);
    // Erases the model; a model the stage does not hold changes nothing.
    void remove(const std::shared_ptr<PlaceableMesh>& mesh);

    void onUpdate(const Camera& camera, const RenderOptions& options) override;
    // Draws every model with the camera; the pass is not looked at.
    void onRender(const Camera& camera, int pass) override;

    // Releases the GL objects of every model, held or removed, in the
    // current context.
    void releaseGL();

    const std::set<std::shared_ptr<PlaceableMesh>>& meshes() const { return m_meshes; }

private:
    void releaseRemoved();

    std::set<std::shared_ptr<PlaceableMesh>> m_meshes;
    // Removed since the last frame, waiting for a current context.
    std::vector<std::shared_ptr<PlaceableMesh>> m_removed;
};
