/*
 * Runs a whole pass and keeps its statistics. traverse calls begin, walks from the root cell
 * through buildQuadtree, calls end and then hands the pass's counts and sampled times to the
 * process-wide counters. The timings are bound at the first node walked, and the counts gather in
 * the visitor until the flush resets them.
 */
#include "engine/lod/QuadtreeVisitor.h"

#include "engine/lod/QuadtreeNode.h"
#include "engine/lod/QuadtreeTraversal.h"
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

bool QuadtreeVisitor::refines(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node)
{
    // hasChildren is asked first, so needsRefinement runs only for nodes that can be refined.
    return node->hasChildren() && needsRefinement(x, y, level, node);
}

std::array<unsigned, 4> QuadtreeVisitor::childOrder(unsigned nearestCorner)
{
    // The second child lies across y from the first, the third across x and the last diagonally
    // opposite. For corner 1 that gives 1, 3, 0, 2; for corner 0 the unsigned 0 - 2 wraps and the
    // mask leaves 2, giving 0, 2, 1, 3.
    const unsigned first = nearestCorner & 3;
    const unsigned second = (first - 2) & 3;
    return { first, second, 3 - second, 3 - first };
}

bool QuadtreeVisitor::traverse(QuadtreeNode** root)
{
    // A pass refused by begin gets neither end nor a flush.
    if (!begin())
        return false;
    recursive_build_quadtree(root, 0, 0, 0);
    end();
    flushPassCounts();
    return true;
}

void QuadtreeVisitor::bindTimings()
{
    const TraversalCounters& c = counters();
    m_refinementTiming = SampledTiming(c.refinement);
    m_considerTiming = SampledTiming(c.consider);
    m_leafTiming = SampledTiming(c.leaves);
    m_timingsBound = true;
}

void QuadtreeVisitor::flushPassCounts()
{
    const TraversalCounters& c = counters();
    if (m_counts.nodes)
        c.nodes->add(m_counts.nodes);
    if (m_counts.considered)
        c.considered->add(m_counts.considered);
    if (m_counts.unconsidered)
        c.unconsidered->add(m_counts.unconsidered);
    if (m_counts.allocated)
        c.allocated->add(m_counts.allocated);
    // Zeroed here, or the next pass would add these counts again.
    m_counts = PassCounts();
    m_refinementTiming.flush();
    m_considerTiming.flush();
    m_leafTiming.flush();
}

bool QuadtreeVisitor::recursive_build_quadtree(
    QuadtreeNode** slot, std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    // With the base types as template arguments the hooks are called virtually.
    return buildQuadtree<QuadtreeVisitor, QuadtreeNode>(*this, slot, x, y, level);
}
