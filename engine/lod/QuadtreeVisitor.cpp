#include "engine/lod/QuadtreeVisitor.h"

#include "engine/lod/QuadtreeNode.h"
#include "foundation/PerformanceCounter.h"

namespace {

struct TraversalCounters {
    perf::TypedPerformanceCounter<unsigned>* nodes;
    perf::TypedPerformanceCounter<unsigned>* considered;
    perf::TypedPerformanceCounter<unsigned>* unconsidered;
    perf::TypedPerformanceCounter<unsigned>* allocated;
    perf::TimingPerformanceCounter* refinement;
    perf::TimingPerformanceCounter* consider;
    perf::TimingPerformanceCounter* leaves;
};

const TraversalCounters& counters()
{
    // Counts per frame: registered, reported, shown, reset after each
    // snapshot, statistics at the snapshot.
    static const TraversalCounters c = [] {
        const std::string location = PERF_LOCATION;
        auto count = [&](const char* name) {
            return perf::getTypedCounter(name, 0u, 0x117, "#nodes", perf::SubMin | perf::SubMax, location);
        };
        auto timing = [&](const char* name) {
            return perf::getTimingCounter(name, 0x3, perf::SubMin | perf::SubMax, location);
        };
        return TraversalCounters { count("Quadtree/nodes"), count("Quadtree/considered"),
            count("Quadtree/unconsidered"), count("Quadtree/allocated"), timing("Quadtree/refinement"),
            timing("Quadtree/TIME WTF"), timing("Quadtree/TIME WTF2") };
    }();
    return c;
}

} // namespace

QuadtreeVisitor::QuadtreeVisitor(unsigned maxDepth)
    : m_maxDepth(maxDepth)
{
}

QuadtreeVisitor::~QuadtreeVisitor() = default;

void QuadtreeVisitor::preChild(std::uint32_t, std::uint32_t, std::uint32_t, QuadtreeNode*, unsigned) { }

void QuadtreeVisitor::postChild(std::uint32_t, std::uint32_t, std::uint32_t, QuadtreeNode*, unsigned) { }

std::array<unsigned, 4> QuadtreeVisitor::childOrder(unsigned nearestCorner)
{
    const unsigned first = nearestCorner & 3;
    const unsigned second = (first - 2) & 3;
    return { first, second, 3 - second, 3 - first };
}

bool QuadtreeVisitor::traverse(QuadtreeNode** root)
{
    if (!begin())
        return false;
    recursive_build_quadtree(root, 0, 0, 0);
    end();
    return true;
}

bool QuadtreeVisitor::recursive_build_quadtree(
    QuadtreeNode** slot, std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    const TraversalCounters& c = counters();
    QuadtreeNode* node = *slot;
    c.nodes->increment();
    c.nodes->increment();
    c.consider->start();
    if (!consider(x, y, level, node)) {
        c.consider->stop();
        c.leaves->start();
        node->deleteChildren();
        c.unconsidered->increment();
        visitUnconsideredNode(x, y, level, node);
        c.leaves->stop();
        return false;
    }
    c.consider->stop();
    c.considered->increment();
    c.refinement->start();
    const bool refine = node->hasChildren() && needsRefinement(x, y, level, node);
    c.refinement->stop();

    if (refine) {
        c.consider->start();
        bool visitedChild = false;
        for (unsigned idx : childOrder(node->nearestCorner)) {
            if (!node->children[idx]) {
                if (!node->childExists(idx))
                    continue;
                c.allocated->increment();
                node->createChild(idx);
            }
            preChild(x, y, level, node, idx);
            if (recursive_build_quadtree(&node->children[idx], 2 * x + (idx & 1), 2 * y + (idx >> 1), level + 1))
                visitedChild = true;
            postChild(x, y, level, node, idx);
        }
        c.consider->stop();
        if (visitedChild) {
            visitInnerNode(x, y, level, node);
            return true;
        }
        c.leaves->start();
        visitUnconsideredNode(x, y, level, node);
        c.leaves->stop();
        return false;
    }

    c.leaves->start();
    node->deleteChildren();
    bool visited;
    if (node->tileExists()) {
        visitLeafNode(x, y, level, node);
        visited = true;
    } else {
        c.considered->setValue(c.considered->value() - 1);
        c.unconsidered->increment();
        visitUnconsideredNode(x, y, level, node);
        visited = false;
    }
    c.leaves->stop();
    return visited;
}
