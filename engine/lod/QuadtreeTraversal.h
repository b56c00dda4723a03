/*
 * Walks a quadtree depth first and settles for each reached node whether it is refined, a leaf of
 * the cut or unconsidered. The visitor's consider comes first, then refines, and the visit hook
 * follows only after the children are done, so an inner node is reported after its subtree. The
 * result travels up the recursion: a parent is reported as inner only when at least one child was
 * itself visited as inner node or leaf.
 */
#pragma once
// The refinement traversal of QuadtreeVisitor, for the visitors that run it
// with their own visitor and node types (see QuadtreeVisitor::buildQuadtree).
// Include only where it is instantiated.

#include "engine/lod/QuadtreeNode.h"
#include "engine/lod/QuadtreeVisitor.h"

template <class Visitor, class Node>
bool QuadtreeVisitor::buildQuadtree(
    Visitor& visitor, QuadtreeNode** slot, std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    QuadtreeVisitor& self = visitor;
    if (!self.m_timingsBound)
        self.bindTimings();
    Node* node = static_cast<Node*>(*slot);
    self.m_counts.nodes += 2;
    double started = self.m_considerTiming.enter();
    if (!visitor.consider(x, y, level, node)) {
        self.m_considerTiming.leave(started);
        SampledTiming::Scope leaves(self.m_leafTiming);
        // A node that is not considered drops its subtree before its hook runs, unless the visitor
        // keeps nodes for another pass.
        if (!visitor.keepsNodes() && node->hasAnyChild())
            node->deleteChildren();
        ++self.m_counts.unconsidered;
        visitor.visitUnconsideredNode(x, y, level, node);
        return false;
    }
    self.m_considerTiming.leave(started);
    ++self.m_counts.considered;
    started = self.m_refinementTiming.enter();
    const bool refine = visitor.refines(x, y, level, node);
    self.m_refinementTiming.leave(started);

    if (refine) {
        // The children are visited next: start loading the lines of each
        // that the pass reads, so that their misses overlap.
        for (const QuadtreeNode* child : node->children)
            if (child)
                for (unsigned offset = 0; offset < self.m_prefetchBytes; offset += 64)
                    __builtin_prefetch(reinterpret_cast<const char*>(child) + offset);
        bool visitedChild = false;
        for (unsigned idx : childOrder(node->nearestCorner)) {
            // A missing child is made only when its cell exists, so a slot may stay null and is
            // skipped.
            if (!node->children[idx]) {
                if (!node->childExists(idx))
                    continue;
                ++self.m_counts.allocated;
                node->createChild(idx);
            }
            visitor.preChild(x, y, level, node, idx);
            // Child 3 of cell (1, 2, 4) is (3, 5, 5).
            if (buildQuadtree<Visitor, Node>(
                    visitor, &node->children[idx], 2 * x + (idx & 1), 2 * y + (idx >> 1), level + 1))
                visitedChild = true;
            visitor.postChild(x, y, level, node, idx);
        }
        if (visitedChild) {
            visitor.visitInnerNode(x, y, level, node);
            return true;
        }
        SampledTiming::Scope leaves(self.m_leafTiming);
        visitor.visitUnconsideredNode(x, y, level, node);
        return false;
    }

    SampledTiming::Scope leaves(self.m_leafTiming);
    if (!visitor.keepsNodes() && node->hasAnyChild())
        node->deleteChildren();
    if (node->tileExists()) {
        visitor.visitLeafNode(x, y, level, node);
        return true;
    }
    // Takes back the count made before refines, so that the node is counted once, as unconsidered.
    --self.m_counts.considered;
    ++self.m_counts.unconsidered;
    visitor.visitUnconsideredNode(x, y, level, node);
    return false;
}
