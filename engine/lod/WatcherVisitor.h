#pragma once
// WatcherVisitor: the pass that renders one face of a watcher's depth cube
// map. It refines its own terrain quadtree for the face camera with a pixel
// error of 1, requests the geometry of the leaves it keeps (no textures),
// and then draws their depth only: the whole cell pushed slightly away with
// its back faces culled, then its surface without skirt pulled slightly
// nearer with its front faces culled, so that slopes the observer sees do
// not hide themselves and slopes turned away from it count as hidden.
// Nodes wholly beyond the far distance are not visited.
//
//   WatcherVisitor visitor(faceCamera, farDistance);
//   visitor.setDataset(dataset);
//   visitor.traverse(&root);
//   if (!visitor.renderDepth(programs)) { /* data missing: try again later */ }
//
// GUI/GL thread only. The depth-only fragment shader is kept per GL context
// (GLContextRecord) until its record goes or releaseDepthShader forgets the
// current context's.

#include "engine/gl/Camera.h"
#include "engine/lod/FrustumQuadtreeVisitor.h"
#include "foundation/Vector.h"

#include <memory>
#include <vector>

class GLSLFragmentShader;
class GLSLProgramManager;
class TerrainQuadtreeNode;
class Transform;

class WatcherVisitor : public FrustumQuadtreeVisitor, public DatasetCullingVisitor {
public:
    WatcherVisitor(const Camera& faceCamera, float farDistance);
    ~WatcherVisitor() override;

    // Completes the dataset's outstanding requests without waiting, starts
    // a request frame, sets the camera's near plane to 1 and its far plane
    // to the far distance. False without dataset.
    bool begin() override;
    void end() override;
    void postChild(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node, unsigned idx) override;
    bool needsRefinement(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;
    bool consider(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;
    void visitInnerNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;
    bool visitLeafNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;
    void visitUnconsideredNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;

    // Waits up to 0.15 s for the leaves' geometry, then draws the depth of
    // every leaf into the bound frame buffer and releases its geometry.
    // False when the requests did not all finish, a leaf had no geometry,
    // or the depth-only program could not be built.
    bool renderDepth(GLSLProgramManager& programs);

    const std::vector<TerrainQuadtreeNode*>& leaves() const { return m_leaves; }
    // The face camera with near 1 and the far distance, as drawn.
    const Camera& renderCamera() const { return m_renderCamera; }
    float farDistance() const { return m_farDistance; }

    // The fragment shader "DepthOnlyFragment", built and compiled at the
    // first call; null (with an error line) when it does not compile.
    static std::shared_ptr<GLSLFragmentShader> depthShader();
    static void releaseDepthShader();

private:
    void shiftCamera(const Transform* transform, GLSLProgramManager& programs);

    Camera m_renderCamera;
    Camera m_workingCamera;
    float m_farDistance;
    std::vector<TerrainQuadtreeNode*> m_leaves;
    bool m_originActive = false;
    Vector3f m_lastOrigin;
};
