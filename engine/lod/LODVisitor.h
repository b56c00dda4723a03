#pragma once
// LODVisitor: the terrain's refinement pass. Once per frame the terrain stage
// runs it over its root node: it refines the quadtree by the screen-space
// criterion and asks the terrain dataset, node by node, for the geometry and
// texture pieces the node needs at the resolution it needs, one sub-level
// per channel and frame, with a priority in [1, 2) that grows with the
// node's projected sample spacing. Pieces finer than wanted are released.
//
// Before a pass the owner copies in the frame camera, pixelError,
// minSampleSpacing, the stereo settings and the options, and calls the
// dataset's nextRequestFrame; afterwards it reads nearDepth, farDepth,
// refinementComplete and leafCount.
//
// GUI/GL thread only. The pass never waits for data, except for requests
// made without waitInFrame (impostor candidates), which wait inside
// requestNode.

#include "engine/lod/FrustumQuadtreeVisitor.h"
#include "engine/gl/RenderOptions.h"
#include "engine/lod/TerrainQuadtreeNode.h"

#include <deque>
#include <utility>
#include <vector>

class LODVisitor : public FrustumQuadtreeVisitor, public DatasetCullingVisitor {
public:
    LODVisitor();
    ~LODVisitor() override;

    // The refinement traversal with the hooks below called directly (they
    // are final), then end.
    bool traverse(QuadtreeNode** root) override;
    bool begin() override;
    void end() override;
    bool needsRefinement(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) final;
    bool refines(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) final;
    bool consider(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) final;
    void preChild(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node, unsigned idx) final
    {
        FrustumQuadtreeVisitor::preChild(x, y, level, node, idx);
    }
    void postChild(std::uint32_t, std::uint32_t, std::uint32_t, QuadtreeNode*, unsigned) final { }
    void visitInnerNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) final;
    bool visitLeafNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) final;
    void visitUnconsideredNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) final;
    bool keepsNodes() const final { return false; }

    // The finest sub-level the node's distance asks for: 0xFFFFFFFF at a
    // distance of 0 or less, else the halvings of the projected spacing
    // that still exceed the distance (at most 32).
    std::uint32_t computeWantedLevel(std::uint32_t x, std::uint32_t y, std::uint32_t level, float distance) const;
    // 2 - 1 / (P + 1), P being the node's projected spacing in pixel errors
    // at its distance, not nearer than where the finest samples reach the
    // pixel error.
    float requestPriority(std::uint32_t x, std::uint32_t y, std::uint32_t level, const QuadtreeNode* node) const;

    // The process-wide minimum level (TERRAIN_MINLEVEL): coarser nodes are
    // always refined.
    static void setMinimumLevel(std::uint32_t level);
    static std::uint32_t minimumLevel();

    // The process-wide queue of impostor records to draw, emptied by the
    // terrain stage when it draws them.
    static std::vector<TerrainQuadtreeNode::Impostor*>& impostorQueue();
    // Empties the per-frame node lists (the terrain stage, at its render).
    void resetFrameState();

    RenderOptions options;
    // Leaf requests made in the pass.
    float leafCount = 0.0f;
    // Per frame, with IMPOSTORS: the nodes requested; with
    // RECORD_INITIALISED_NODES: the nodes requested and their levels.
    std::vector<TerrainQuadtreeNode*> requestedNodes;
    std::vector<std::pair<TerrainQuadtreeNode*, std::uint32_t>> initialisedNodes;

protected:
    // GL state around the pass: saves the texture and fog attributes and
    // switches texturing, fog and lighting off; restored at the end. A pass
    // without GL overrides both.
    virtual void saveRenderState();
    virtual void restoreRenderState();

private:
    void initRequestedNode(
        std::uint32_t x, std::uint32_t y, std::uint32_t level, TerrainQuadtreeNode* node, bool leaf);
    bool belowFirstDataLevel(std::uint32_t level) const
    {
        if (m_domain != m_firstLevelDomain)
            keepFirstDataLevel();
        return !m_domain || std::int64_t(level) < std::int64_t(m_firstDataLevel);
    }
    void keepFirstDataLevel() const;
    // With progressive rendering, a piece the drawing needs has not arrived.
    bool holdsBackRefinement(TerrainQuadtreeNode* node) const;
    // Whether the pass's domain holds the node's cell; the node's own answer
    // when its context has the pass's domain.
    bool inDomain(const TerrainQuadtreeNode* node, std::uint32_t x, std::uint32_t y, std::uint32_t level,
        bool partial) const
    {
        if (node->context() != m_knownContext)
            knowContext(node->context());
        if (m_contextInDomain && node->x == x && node->y == y && node->level == level)
            return node->inDomain(partial);
        return domainContains(x, y, level, partial);
    }
    void knowContext(const TerrainNodeContext* context) const;
    bool domainContains(std::uint32_t x, std::uint32_t y, std::uint32_t level, bool partial) const;
    static float priorityOf(const void* request);
    // computeWantedLevel and requestPriority for a cell whose absolute x
    // sample spacing is known.
    std::uint32_t wantedLevel(float spacing, float distance) const;
    float priority(std::uint32_t x, std::uint32_t y, std::uint32_t level, float spacing, float distance) const;
    // The absolute x sample spacing of a cell.
    float levelSpacing(std::uint32_t x, std::uint32_t y, std::uint32_t level) const;

    ProjectedSpacing m_projectedSpacing;
    bool m_stateSaved = false;
    // The deepest-level spacing of priority, kept for the pass by cell.
    mutable bool m_finestKnown = false;
    mutable std::uint32_t m_finestCell[3] = {};
    mutable float m_finestSpacing = 0.0f;
    mutable const GeoRefFactory* m_finestDomain = nullptr;
    // The last node context met in the pass and whether its domain is the
    // pass's.
    mutable const TerrainNodeContext* m_knownContext = nullptr;
    // The first data level of a domain, kept for the pass.
    mutable const GeoRefFactory* m_firstLevelDomain = nullptr;
    mutable int m_firstDataLevel = 0;
    mutable bool m_contextInDomain = false;
    SampledTiming m_leafTiming, m_innerTiming, m_unconsideredTiming, m_requestTiming;
};
