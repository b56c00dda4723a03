#pragma once
// Passes over a quadtree of nodes. QuadtreeVisitor runs the refinement
// traversal: node by node it decides whether to refine, creates missing
// children, deletes subtrees that are no longer needed and reports each node
// as inner, leaf or unconsidered through the hooks below. Children are
// visited nearest first, by the node's nearest box corner (childOrder).
//
// The traversal counts on "Quadtree/nodes" (two per node), "considered",
// "unconsidered" and "allocated", and times its phases on
// "Quadtree/refinement", "Quadtree/TIME WTF" and "Quadtree/TIME WTF2". The
// counts are kept in the visitor during a pass and added to the counters
// once at its end; the phases are timed by sampling (SampledTiming), since
// a lock and two clock reads per node would cost more than the walk.
//
// GUI/GL thread only.

#include "engine/lod/SampledTiming.h"

#include <array>
#include <cstdint>

class QuadtreeNode;

class QuadtreeVisitor {
public:
    explicit QuadtreeVisitor(unsigned maxDepth = 32);
    virtual ~QuadtreeVisitor();

    // begin; when it returns true, the refinement traversal from the root at
    // (0, 0, 0), then end. root must hold a node. Returns begin's result.
    // The drawing visitors walk the marked cut instead.
    virtual bool traverse(QuadtreeNode** root);
    // True when the node was visited as inner node or leaf.
    bool recursive_build_quadtree(QuadtreeNode** slot, std::uint32_t x, std::uint32_t y, std::uint32_t level);

    // The visiting order of the children for a nearest corner c (only c & 3
    // counts).
    static std::array<unsigned, 4> childOrder(unsigned nearestCorner);

    unsigned maxDepth() const { return m_maxDepth; }
    void setMaxDepth(unsigned depth) { m_maxDepth = depth; }

    virtual bool begin() = 0;
    virtual void end() = 0;
    virtual void preChild(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node, unsigned idx);
    virtual void postChild(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node, unsigned idx);
    virtual bool needsRefinement(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) = 0;
    // Whether the traversal refines a considered node: it has children and
    // needsRefinement says so. A visitor may answer a no it can tell cheaply
    // before asking for the children, as long as the answer is the same.
    virtual bool refines(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node);
    virtual bool consider(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) = 0;
    virtual void visitInnerNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) = 0;
    virtual bool visitLeafNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) = 0;
    virtual void visitUnconsideredNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) = 0;
    // A pass that only walks the cut another pass made keeps the nodes it
    // does not descend into: their cells may have been asked for in this
    // frame and be handed to them later.
    virtual bool keepsNodes() const { return false; }

protected:
    // Adds the pass's counts to the counters and hands over its timings
    // (traverse does so after end).
    void flushPassCounts();
    // The refinement traversal for a visitor and node type known to the
    // caller (QuadtreeTraversal.h): a visitor whose hooks are final and a
    // final node type have them called directly. Node must be the type of
    // every node of the tree.
    template <class Visitor, class Node>
    static bool buildQuadtree(
        Visitor& visitor, QuadtreeNode** slot, std::uint32_t x, std::uint32_t y, std::uint32_t level);

    unsigned m_maxDepth;
    // The leading bytes of a node the pass reads, loaded ahead for the
    // children of a node it refines.
    unsigned m_prefetchBytes = 64;

private:
    void bindTimings();

    struct PassCounts {
        unsigned nodes = 0, considered = 0, unconsidered = 0, allocated = 0;
    } m_counts;
    SampledTiming m_refinementTiming, m_considerTiming, m_leafTiming;
    bool m_timingsBound = false;
};
