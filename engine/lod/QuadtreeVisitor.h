#pragma once
// Passes over a quadtree of nodes. QuadtreeVisitor runs the refinement
// traversal: node by node it decides whether to refine, creates missing
// children, deletes subtrees that are no longer needed and reports each node
// as inner, leaf or unconsidered through the hooks below. Children are
// visited nearest first, by the node's nearest box corner (childOrder).
//
// The traversal counts on "Quadtree/nodes" (two per node), "considered",
// "unconsidered" and "allocated", and times its phases on
// "Quadtree/refinement", "Quadtree/TIME WTF" and "Quadtree/TIME WTF2".
//
// GUI/GL thread only.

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
    virtual bool consider(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) = 0;
    virtual void visitInnerNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) = 0;
    virtual bool visitLeafNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) = 0;
    virtual void visitUnconsideredNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node) = 0;

protected:
    unsigned m_maxDepth;
};
