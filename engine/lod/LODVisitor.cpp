/*
 * Walks the terrain quadtree for one camera and decides which nodes are kept and what data they
 * ask for. traverse brackets the walk with begin and end; in between, consider drops nodes outside
 * the domain or frustum, refines chooses between descending and stopping, and the visit methods
 * hand nodes to initRequestedNode, which queues a valid impostor or updates geometry and texture
 * requests. Answers about the domain are kept for one pass and dropped in begin. The node lists
 * last until resetFrameState, which traverse does not call.
 */
#include "engine/lod/LODVisitor.h"

#include "engine/dataset/GeoRefFactory.h"
#include "engine/lod/QuadtreeTraversal.h"
#include "foundation/PerformanceCounter.h"

#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

// Shared by all visitors. It is read anew for each node, so a change made during a pass takes
// effect midway through it.
std::atomic<std::uint32_t> g_minimumLevel { 0 };

perf::TimingPerformanceCounter* timer(const char* name)
{
    return perf::getTimingCounter(name, 0x3, perf::SubMin | perf::SubMax, PERF_LOCATION);
}

} // namespace

LODVisitor::LODVisitor()
    : FrustumQuadtreeVisitor(32)
    , m_leafTiming(timer("Traversal/visitLeaf"))
    , m_innerTiming(timer("Traversal/visit Inner"))
    , m_unconsideredTiming(timer("Traversal/visit Unconsidered"))
    , m_requestTiming(timer("Traversal/InitRequested"))
{
    // A terrain node's fields the pass reads (its links, levels, box,
    // spacing and piece slots) lie in its first four cache lines; the run
    // of the first texture slot follows in the fifth.
    m_prefetchBytes = 256;
}

LODVisitor::~LODVisitor() = default;

void LODVisitor::setMinimumLevel(std::uint32_t level)
{
    g_minimumLevel = level;
}

std::uint32_t LODVisitor::minimumLevel()
{
    return g_minimumLevel;
}

// One queue serves all visitors, and resetFrameState leaves it alone. It holds plain pointers to
// impostors the nodes own, so it must be emptied before those nodes reset theirs or are deleted.
std::vector<TerrainQuadtreeNode::Impostor*>& LODVisitor::impostorQueue()
{
    static std::vector<TerrainQuadtreeNode::Impostor*> queue;
    return queue;
}

// requestedNodes holds plain node pointers, so clear it before deleting nodes it names.
void LODVisitor::resetFrameState()
{
    requestedNodes.clear();
    initialisedNodes.clear();
}

void LODVisitor::saveRenderState()
{
    glPushAttrib(GL_TEXTURE_BIT | GL_FOG_BIT);
    // Unit 0 comes last so that it is the active unit when the loop ends.
    for (GLenum unit : { GL_TEXTURE1, GL_TEXTURE0 }) {
        glActiveTexture(unit);
        glDisable(GL_TEXTURE_2D);
    }
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    m_stateSaved = true;
}

void LODVisitor::restoreRenderState()
{
    // The flag keeps a call without a preceding save from popping an attribute group that someone
    // else pushed.
    if (m_stateSaved)
        glPopAttrib();
    m_stateSaved = false;
}

bool LODVisitor::traverse(QuadtreeNode** root)
{
    // A derived begin may refuse the pass; end is then not run, so such a begin must leave nothing
    // pushed.
    if (!begin())
        return false;
    buildQuadtree<LODVisitor, TerrainQuadtreeNode>(*this, root, 0, 0, 0);
    end();
    flushPassCounts();
    return true;
}

bool LODVisitor::begin()
{
    FrustumQuadtreeVisitor::begin();
    saveRenderState();
    leafCount = 0.0f;
    // These three mark answers kept under a domain or context pointer. A domain can change between
    // passes while its address stays the same, so comparing pointers alone would let stale answers
    // through.
    m_finestKnown = false;
    m_knownContext = nullptr;
    m_firstLevelDomain = nullptr;
    return true;
}

void LODVisitor::end()
{
    m_leafTiming.flush();
    m_innerTiming.flush();
    m_unconsideredTiming.flush();
    m_requestTiming.flush();
    restoreRenderState();
    FrustumQuadtreeVisitor::end();
}

// The domain is stored beside the answer so that a switch of domain can be noticed. Without a
// domain the level is 0, and no level lies below that.
void LODVisitor::keepFirstDataLevel() const
{
    m_firstLevelDomain = m_domain;
    m_firstDataLevel = m_domain ? m_domain->firstDataLevel() : 0;
}

// True while a piece the options ask for is missing; a piece whose option is off does not count.
bool LODVisitor::holdsBackRefinement(TerrainQuadtreeNode* node) const
{
    return (options.hasFlag(RenderOptions::CELL_RENDERING) && !node->hasGeometry())
        || (options.hasFlag(RenderOptions::TEXTURE_MAPPING) && !node->texturesReady());
}

bool LODVisitor::needsRefinement(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node)
{
    // Tested first, so a node on these levels is refined even when its own pieces are missing.
    if (belowFirstDataLevel(level) || level < g_minimumLevel)
        return true;
    if (options.hasFlag(RenderOptions::PROGRESSIVE_RENDERING)
        && holdsBackRefinement(static_cast<TerrainQuadtreeNode*>(node))) {
        // Set before the criterion is asked, so it also turns false for a node whose spacing would
        // have been fine enough anyway.
        refinementComplete = false;
        return false;
    }
    return FrustumQuadtreeVisitor::needsRefinement(x, y, level, node);
}

bool LODVisitor::refines(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node)
{
    // Most nodes of a pass are leaves the criterion does not refine: they
    // need not ask the dataset for their children.
    auto* terrainNode = static_cast<TerrainQuadtreeNode*>(node);
    // The levels that needsRefinement always refines must not take this shortcut. node->distance
    // has to be set already, as the criterion compares it with the projected spacing.
    if (!belowFirstDataLevel(level) && level >= g_minimumLevel
        && !criterionRefines(terrainNode->getWorldSampleSpacing(), node->distance)) {
        // What needsRefinement notes for a node with children that lacks a
        // piece, it notes here too.
        if (options.hasFlag(RenderOptions::PROGRESSIVE_RENDERING) && holdsBackRefinement(terrainNode)
            && terrainNode->hasChildren())
            refinementComplete = false;
        return false;
    }
    return QuadtreeVisitor::refines(x, y, level, node);
}

bool LODVisitor::domainContains(std::uint32_t x, std::uint32_t y, std::uint32_t level, bool partial) const
{
    return m_domain->contains(x, y, level, partial);
}

// Keeps the answer for one context only, the last one given. A null context counts as outside the
// domain.
void LODVisitor::knowContext(const TerrainNodeContext* context) const
{
    m_knownContext = context;
    m_contextInDomain = context && context->domain() == m_domain;
}

// Partial overlap with the domain is enough here, since descendants may lie wholly inside;
// visitLeafNode asks for more. The domain comes first, so cells outside it skip the frustum work.
bool LODVisitor::consider(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node)
{
    if (!m_domain || !inDomain(static_cast<TerrainQuadtreeNode*>(node), x, y, level, true))
        return false;
    return FrustumQuadtreeVisitor::consider(x, y, level, node);
}

std::uint32_t LODVisitor::computeWantedLevel(std::uint32_t x, std::uint32_t y, std::uint32_t level, float distance) const
{
    return wantedLevel(levelSpacing(x, y, level), distance);
}

// Counts how often the node's projected spacing must be halved, one halving per level, until it no
// longer exceeds the distance. The count is relative to the node, not an absolute level. It is at
// most 32, except at distance 0 or less, where the largest value stands for no limit.
std::uint32_t LODVisitor::wantedLevel(float spacing, float distance) const
{
    if (distance <= 0.0f)
        return 0xFFFFFFFFu;
    float projected = m_projectedSpacing.of(spacing, pixelsPerUnit(), pixelError);
    // Written as a negation so that a NaN also ends here with 0.
    if (!(projected > distance))
        return 0;
    // The halvings of projected until it no longer exceeds distance, read
    // off the two exponents and mantissas of normal numbers: halving only
    // lowers the exponent.
    std::uint32_t p, d;
    std::memcpy(&p, &projected, sizeof p);
    std::memcpy(&d, &distance, sizeof d);
    const std::uint32_t pe = p >> 23, de = d >> 23; // both positive
    // Infinity has exponent 255 and goes to the loop. With de at least 2 the halved value ends at
    // exponent de - 1 or higher, so it stays a normal number and each halving is exact.
    if (pe < 255 && de >= 2) {
        // For 14 against 3 the exponents differ by 2 and mantissa 1.75 exceeds 1.5, giving 3: 14,
        // 7, 3.5, 1.75. For 10 against 3, 1.25 is below 1.5, giving 2: 10, 5, 2.5. Equal mantissas
        // add nothing, because 12 halved twice is 3, which no longer exceeds 3.
        const std::uint32_t k = pe - de + ((p & 0x7FFFFFu) > (d & 0x7FFFFFu) ? 1u : 0u);
        return std::min<std::uint32_t>(k, 32);
    }
    std::uint32_t n = 0;
    while (projected > distance && n < 32) {
        projected *= 0.5f;
        ++n;
    }
    return n;
}

float LODVisitor::requestPriority(std::uint32_t x, std::uint32_t y, std::uint32_t level, const QuadtreeNode* node) const
{
    return priority(x, y, level, levelSpacing(x, y, level), node->distance);
}

// With positive spacings the result lies between 1 and 2 and grows with the node's projected
// spacing relative to its distance. A projected spacing of 30 at distance 10 gives 2 - 10 / 40 =
// 1.75; 10 at distance 30 gives 1.25.
float LODVisitor::priority(std::uint32_t x, std::uint32_t y, std::uint32_t level, float spacing, float distance) const
{
    // The maximum with 1 keeps a domain without levels from wrapping below zero.
    const std::uint32_t deepest = std::max<std::uint32_t>(m_domain->levels + m_domain->extraLevels, 1) - 1;
    const std::uint32_t shift = deepest > level ? deepest - level : 0;
    // Shifting a 32-bit value by 32 or more is undefined in C++, so 0 is taken instead.
    const std::uint32_t dx = shift >= 32 ? 0 : x >> shift;
    const std::uint32_t dy = shift >= 32 ? 0 : y >> shift;
    // The cell asked is nearly always the same one: keep its answer for the
    // pass.
    if (!m_finestKnown || m_finestDomain != m_domain || m_finestCell[0] != dx || m_finestCell[1] != dy
        || m_finestCell[2] != deepest) {
        m_finestDomain = m_domain;
        m_finestSpacing = std::fabs(m_domain->worldSampleSpacing(dx, dy, deepest).x);
        m_finestCell[0] = dx;
        m_finestCell[1] = dy;
        m_finestCell[2] = deepest;
        m_finestKnown = true;
    }
    const float perPixelError = pixelsPerUnit() / pixelError;
    const float finest = m_finestSpacing * perPixelError;
    // The floor matters when the eye is at the node: with g at 0 every spacing would score 2, and
    // coarse nodes could no longer be ranked ahead of fine ones.
    const float g = std::max(distance, finest);
    // 2 - 1 / (P + 1) with P = spacing * perPixelError / g, in one division.
    return 2.0f - g / (spacing * perPixelError + g);
}

float LODVisitor::levelSpacing(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
{
    return std::fabs(m_domain->worldSampleSpacing(x, y, level).x);
}

namespace {

// The arguments of priority, packed so that they pass through one untyped pointer.
// initRequestedNode keeps this on its stack, so the pointer must not be used after that call
// returns.
struct PriorityRequest {
    const LODVisitor* visitor;
    std::uint32_t x, y, level;
    float spacing, distance;
};

} // namespace

float LODVisitor::priorityOf(const void* request)
{
    const auto* r = static_cast<const PriorityRequest*>(request);
    return r->visitor->priority(r->x, r->y, r->level, r->spacing, r->distance);
}

void LODVisitor::initRequestedNode(
    std::uint32_t x, std::uint32_t y, std::uint32_t level, TerrainQuadtreeNode* node, bool leaf)
{
    SampledTiming::Scope scope(m_requestTiming);
    if (leaf)
        node->isLeaf = 1;
    const bool impostors = options.hasFlag(RenderOptions::IMPOSTORS);
    if (node->impostor) {
        // A valid impostor replaces the node's data for this pass: no requests are made, the leaf
        // is not counted and the node enters neither list.
        if (impostors && node->impostor->validFor(camera)) {
            impostorQueue().push_back(node->impostor.get());
            return;
        }
        node->impostor.reset();
    }
    // A candidate must be far enough away and have no frustum plane left to test, meaning it lies
    // wholly inside the view. Levels deeper than the mask array use its last entry.
    const bool candidate = impostors && node->distance > options.impostorDistance
        && m_planeMasks[std::min<std::size_t>(level, m_planeMasks.size() - 1)] == 0;
    // The node's cell lies in the pass's dataset: its spacing is the one
    // the domain gives, kept in the node.
    const float spacing = node->sampleSpacingX();
    const PriorityRequest request { this, x, y, level, spacing, node->distance };
    const TerrainQuadtreeNode::LazyPriority wanted(priorityOf, &request);
    node->setRequestedLevel(wantedLevel(spacing, node->distance));
    if (leaf)
        leafCount += 1.0f;
    node->updateGeometryRequests(wanted, !candidate);
    if (options.hasFlag(RenderOptions::TEXTURE_MAPPING))
        node->updateTextureRequests(wanted, !candidate);
    else
        node->releaseTextures();
    if (impostors)
        requestedNodes.push_back(node);
    if (options.hasFlag(RenderOptions::RECORD_INITIALISED_NODES))
        initialisedNodes.emplace_back(node, level);
}

bool LODVisitor::visitLeafNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node)
{
    SampledTiming::Scope scope(m_leafTiming);
    // A leaf must satisfy the domain test without the partial allowance, so a node that passed
    // consider can still be turned down here. It then adds nothing to the depth range or the
    // requests.
    if (!inDomain(static_cast<TerrainQuadtreeNode*>(node), x, y, level, false))
        return false;
    FrustumQuadtreeVisitor::visitLeafNode(x, y, level, node);
    initRequestedNode(x, y, level, static_cast<TerrainQuadtreeNode*>(node), true);
    return true;
}

void LODVisitor::visitInnerNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node)
{
    SampledTiming::Scope scope(m_innerTiming);
    FrustumQuadtreeVisitor::visitInnerNode(x, y, level, node);
    auto* terrainNode = static_cast<TerrainQuadtreeNode*>(node);
    // Dropped before initRequestedNode can run, which would otherwise queue it and return without
    // requesting the node's data.
    terrainNode->impostor.reset();
    // In progressive mode a refined node keeps asking for its own pieces, because
    // holdsBackRefinement looks for them again in the next pass.
    if (options.hasFlag(RenderOptions::PROGRESSIVE_RENDERING) && !belowFirstDataLevel(level))
        initRequestedNode(x, y, level, terrainNode, false);
}

// Nodes that were not considered still update their requests, but as non-leaves: isLeaf and
// leafCount stay untouched.
void LODVisitor::visitUnconsideredNode(std::uint32_t x, std::uint32_t y, std::uint32_t level, QuadtreeNode* node)
{
    SampledTiming::Scope scope(m_unconsideredTiming);
    FrustumQuadtreeVisitor::visitUnconsideredNode(x, y, level, node);
    if (!belowFirstDataLevel(level))
        initRequestedNode(x, y, level, static_cast<TerrainQuadtreeNode*>(node), false);
}
