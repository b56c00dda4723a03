#pragma once
// FrustumQuadtreeVisitor: the quadtree visitor that culls nodes against a
// camera's frustum, orders children by the nearest box corner, refines a
// node while one sample spacing of its level, seen at the node's nearest
// view-depth, covers more than pixelError pixels, and measures the depth
// range of the leaves it keeps.
//
// Plane masks are kept per depth, not per node: the traversal is depth
// first and preChild copies the parent's mask to the child's depth, so the
// planes a parent lies wholly inside are not tested again below it.
//
// DatasetCullingVisitor binds a visitor to a dataset and its georeference
// domain.
//
// GUI/GL thread only; the owner copies the frame camera in before a pass.

#include "engine/gl/Camera.h"
#include "engine/lod/QuadtreeVisitor.h"

#include <vector>

class GeoRefFactory;
class GeoReferencedDatasetInterface;

class FrustumQuadtreeVisitor : public QuadtreeVisitor {
public:
    static constexpr float kFarthest = 3.4028235e38f;

    explicit FrustumQuadtreeVisitor(unsigned maxDepth = 32);
    ~FrustumQuadtreeVisitor() override;

    bool begin() override;
    void end() override;
    void preChild(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node, unsigned idx) override;
    bool needsRefinement(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;
    bool consider(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;
    void visitInnerNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;
    bool visitLeafNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;
    void visitUnconsideredNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) override;

    // The larger of the camera's pixels per world unit at distance 1, taken
    // at begin (the camera stays as it is during a pass).
    float pixelsPerUnit() const { return m_pixelsPerUnit; }
    // The planes still to test below the depth.
    unsigned planeMask(unsigned depth) const { return m_planeMasks[depth]; }

    float pixelError = 1.0f;
    Camera camera;
    Camera leftCamera;
    Camera rightCamera;
    bool stereo = false;
    float eyeSeparation = 0.0f;
    float focalLength = 0.0f;
    // False when a derived visitor held back a refinement for missing data.
    bool refinementComplete = true;
    // Nodes whose sample spacing is at most this are never refined.
    float minSampleSpacing = 0.0f;
    // View-depth range of the box corners of the leaves kept in the pass.
    float nearDepth = kFarthest;
    float farDepth = -kFarthest;

protected:
    // The screen-space criterion of needsRefinement alone, untimed, for a
    // node's sample spacing and distance.
    bool criterionRefines(float size, float distance) const
    {
        if (minSampleSpacing >= size)
            return false;
        const float ppu = pixelsPerUnit();
        if (!camera.isOrthographic())
            return distance < m_projectedSize.of(size, ppu, pixelError);
        return size * ppu >= pixelError;
    }

    // spacing * ppu / pixelError, kept for the last spacing asked: the
    // nodes a pass meets one after the other mostly share their spacing,
    // and the division is the longest step of their measures.
    class ProjectedSpacing {
    public:
        float of(float spacing, float ppu, float error) const
        {
            if (spacing != m_spacing || ppu != m_ppu || error != m_error) {
                m_spacing = spacing;
                m_ppu = ppu;
                m_error = error;
                m_value = spacing * ppu / error;
            }
            return m_value;
        }

    private:
        mutable float m_spacing = -1.0f, m_ppu = 0.0f, m_error = 0.0f, m_value = 0.0f;
    };
    ProjectedSpacing m_projectedSize;

    SampledTiming m_refineTiming;
    Vector3f m_viewDirection;
    float m_viewOffset = 0.0f;
    Vector3d m_eye;
    Vector3d m_direction;
    float m_pixelsPerUnit = 0.0f;
    std::vector<unsigned> m_planeMasks;
    // The cameras' planes, taken at begin.
    FrustumBoxTest m_frustum, m_leftFrustum, m_rightFrustum;
    // The node the last consider measured and its farthest box corner: a
    // leaf's depth range needs only its nearest and farthest corner.
    const QuadtreeNode* m_lastConsidered = nullptr;
    unsigned m_lastFarCorner = 0;
};

class DatasetCullingVisitor {
public:
    virtual ~DatasetCullingVisitor();
    // The dataset and its georeference domain (not owned).
    void setDataset(GeoReferencedDatasetInterface* dataset);
    GeoReferencedDatasetInterface* dataset() const { return m_dataset; }
    const GeoRefFactory* domain() const { return m_domain; }

protected:
    GeoReferencedDatasetInterface* m_dataset = nullptr;
    const GeoRefFactory* m_domain = nullptr;
};
