/*
 * Builds and tears down a quadtree cell; the destructor, deleteChildren and deleteChild call one
 * another through delete, so removing a node removes its whole subtree.
 */
#include "engine/lod/QuadtreeNode.h"

#include "foundation/PerformanceCounter.h"

QuadtreeNode::QuadtreeNode(std::uint32_t cellX, std::uint32_t cellY, std::uint32_t cellLevel)
    : x(cellX)
    , y(cellY)
    , level(cellLevel)
    , distance(0.0f)
    , nearestCorner(0)
    , isInner(0)
    , isLeaf(0)
{
}

QuadtreeNode::~QuadtreeNode()
{
    static auto* deleted
        = perf::getTypedCounter("Quadtree/deleted", 0u, 0x117, "#nodes", perf::SubMin | perf::SubMax, PERF_LOCATION);
    deleted->increment();
    deleteChildren();
}

void QuadtreeNode::deleteChild(unsigned idx)
{
    // Only the low two bits of idx count, and deleting an absent child does nothing.
    delete children[idx & 3];
    children[idx & 3] = nullptr;
}

void QuadtreeNode::deleteChildren()
{
    // Most nodes a pass reaches are leaves without children.
    if (!hasAnyChild())
        return;
    for (unsigned i = 0; i < 4; ++i)
        deleteChild(i);
}
