#pragma once
// The render stage of one LOD-mesh dataset (buildings streamed per quadtree
// cell). Each frame the culling visitor refines a tree of LODMeshNodes by
// screen-space error and asks the dataset for the cells it keeps; the
// drawing visitor then draws every leaf's meshes in its cell frame.
//
//   auto* stage = new LODMeshRenderer;
//   if (stage->open("/data/village", false)) {
//       stage->offset = Vector3d(0, 0, 10);   // east, north, up in metres
//       engine.addMeshStage(stage);          // scene priority 30, pass 0
//   }
//
// The offset shifts the whole dataset along the local east, north and up
// directions at the dataset's origin. With progressive rendering a frame
// does not wait for cells (a parent stands in for children still loading
// and needsRedraw asks for further frames); without it every frame waits
// for the cells it asked for.
//
// GUI/GL thread only; the dataset decodes cells on its pipeline workers.

#include "engine/gl/Camera.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/RenderStage.h"
#include "foundation/Vector.h"

#include <memory>
#include <string>

class LODMeshDatasetInterface;
class LODMeshNode;
class LODMeshRenderVisitor;
class LODMeshVisitor;
class QuadtreeNode;

class LODMeshRenderer : public RenderStage {
public:
    LODMeshRenderer();
    // The tree first (its nodes release their cells while the dataset is
    // there), then the dataset, then the visitors.
    ~LODMeshRenderer() override;

    void onUpdate(const Camera& camera, const RenderOptions& options) override;
    void onRender(const Camera& camera, int pass) override;
    bool getProgress(Progress& progress) override;
    // The near and far depths the culling visitor found in its last pass.
    bool getDepthRange(float& nearDistance, float& farDistance) override;

    // Opens a local LOD-mesh dataset in place of any held; false (nothing
    // held, not loaded) when it does not open. Exceptions of the dataset's
    // opening are caught and logged.
    bool open(const std::string& path, bool encrypted);
    // Takes an opened dataset (ownership passes) in place of any held.
    bool setDataset(LODMeshDatasetInterface* dataset);
    // False when both visitors found their last pass complete, and while
    // the cells still missing wait for a source that is away (a map server
    // gone: see waitsForSource).
    virtual bool needsRedraw() const;
    // The dataset's cells wait for a source that is away (a map server
    // gone): no further frame is wanted for them meanwhile.
    bool waitsForSource() const;

    bool isLoaded() const { return m_loaded; }
    LODMeshDatasetInterface* dataset() const { return m_dataset.get(); }
    LODMeshNode* root() const;
    LODMeshVisitor& cullingVisitor() { return *m_cull; }
    LODMeshRenderVisitor& drawingVisitor() { return *m_draw; }
    // The frame camera moved by minus the offset (see the class comment).
    Camera viewCamera(const Camera& camera) const;

    // East, north and up in metres.
    Vector3d offset;

private:
    void deleteTree();

    std::unique_ptr<LODMeshDatasetInterface> m_dataset;
    bool m_loaded = false;
    std::unique_ptr<LODMeshVisitor> m_cull;
    std::unique_ptr<LODMeshRenderVisitor> m_draw;
    QuadtreeNode* m_root = nullptr;
    RenderOptions m_options;
};
