#pragma once
// The two passes over a LOD-mesh quadtree. LODMeshVisitor refines, culls and
// requests: cells coarser than the minimum level (LODMESH_MIN_LEVEL) are
// always refined and ask for nothing; from that level on a cell is culled by
// the frustum and, with view-dependent meshes, dropped when its box projects
// lower than meshPixelError pixels; kept cells ask for their mesh.
// LODMeshRenderVisitor draws the marked cut: each leaf's mesh in its cell
// frame, faded in between meshPixelError and meshPixelError * (1 + ramp)
// pixels of projected height. The leaves' textures go into the visitor's
// texture atlas: the pass queues each leaf whose meshes have a merged form
// and draws the queue at its end, page by page (one bind per page, one draw
// per cell and page); meshes that stay out of the atlas are drawn after,
// each with its own texture, and a cell without a merged form at once.
//
// The owner (the LOD-mesh render stage) sets the dataset, camera, pixel
// errors and stereo fields before each refinement pass and the options and
// frame camera before each drawing pass.
//
// GUI/GL thread only.

#include "engine/gl/Camera.h"
#include "engine/lod/FrustumQuadtreeVisitor.h"
#include "engine/gl/RenderOptions.h"

#include <memory>
#include <vector>

class LODMesh;
class LODMeshAtlas;
class LODMeshNode;
class Transform;

class LODMeshVisitor : public FrustumQuadtreeVisitor, public DatasetCullingVisitor {
public:
    LODMeshVisitor();

    bool needsRefinement(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;
    bool consider(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;
    void visitInnerNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;
    bool visitLeafNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;
    void visitUnconsideredNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;

    // The largest window-space length of the box's four vertical edges
    // (corner i to i + 4); 0 for a null node or one without a box.
    virtual float projectedHeight(QuadtreeNode* node);
    // 2 - 1 / (P + 1): P is the cell's projected sample spacing in pixel
    // errors at its distance, not nearer than where the dataset's finest
    // samples reach the pixel error. 1 without a dataset.
    float requestPriority(std::uint32_t x, std::uint32_t y, std::uint32_t level, const QuadtreeNode* node) const;

    int minimumLevel = 4;
    bool viewDependent = false;
    float meshPixelError = 1.0f;

private:
    void request(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node);
};

class LODMeshRenderVisitor : public QuadtreeVisitor {
public:
    LODMeshRenderVisitor();

    bool begin() override;
    void end() override;
    // Draws the cut the cull pass made: deletes no node.
    bool keepsNodes() const override { return true; }
    bool needsRefinement(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;
    bool consider(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;
    void visitInnerNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;
    bool visitLeafNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;
    void visitUnconsideredNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;

    // As LODMeshVisitor's, seen with the frame camera.
    virtual float projectedHeight(QuadtreeNode* node);
    // (height - pixelError) / (pixelError * ramp): 0 at pixelError pixels,
    // 1 at pixelError * (1 + ramp); not clamped (the alpha test drops what
    // falls below).
    static float fade(float projectedHeight, float pixelError, float ramp);

    Camera frameCamera;
    RenderOptions options;
    int minimumLevel = 4;
    bool cutComplete = true;
    // Leaves drawn with their meshes in the last pass.
    unsigned drawnLeaves = 0;
    // Off: every leaf draws its meshes at once, each with its own texture.
    bool batching = true;

    // The atlas the pass's merged forms use (made on the first pass).
    const std::shared_ptr<LODMeshAtlas>& atlas() const { return m_atlas; }

private:
    struct Queued {
        LODMesh* mesh;
        Transform* transform;
        float opacity;
    };
    void shiftCamera(const Transform* transform);
    void drawQueue();

    std::shared_ptr<LODMeshAtlas> m_atlas;
    std::vector<Queued> m_queue;
    Camera m_camera;
    bool m_originActive = false;
    Vector3f m_lastOrigin;
    int m_polygonModes[2] = { 0, 0 };
};
