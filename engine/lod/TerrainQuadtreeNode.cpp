/*
 * Holds a terrain cell's data pieces and decides which to ask the dataset for, draw or give back.
 * TerrainNodeContext resolves the surface's channel names to slots; each node lays out one table
 * with its geometry pieces first and a run of sub-levels per texture slot after them. The request
 * methods fill a run from sub-level 0 upwards, one piece per run and call, and drop pieces finer
 * than m_requestedLevel, while the current methods pick what can be drawn now. Answers about the
 * domain, spacing and box are cached until releaseAll.
 */
#include "engine/lod/TerrainQuadtreeNode.h"

#include "engine/dataset/BBFactory.h"
#include "engine/dataset/GeoRefFactory.h"
#include "engine/geo/RenderSpace.h"
#include "engine/dataset/TerrainDatasetInterface.h"
#include "engine/dataset/TerrainPatch.h"
#include "engine/lod/TerrainSurface.h"
#include "engine/geo/Transform.h"
#include "foundation/Log.h"
#include "quadstore/RequesterSlot.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <stdexcept>

TerrainQuadtreeNode::Impostor::~Impostor() = default;

namespace {

// The most sub-levels one run of pieces holds.
constexpr std::uint32_t kMaxRun = 255;

} // namespace

// ---- TerrainNodeContext ----

TerrainNodeContext::TerrainNodeContext(TerrainDatasetInterface* dataset, int geometryChannel)
    : m_dataset(dataset)
    , m_geometryChannel(geometryChannel)
{
    std::fill(std::begin(m_slotChannels), std::end(m_slotChannels), -1);
}

std::unique_ptr<TerrainNodeContext> TerrainNodeContext::create(TerrainDatasetInterface* dataset,
    const std::vector<std::string>* surfaceChannels, const std::string& geometryChannelName)
{
    // A missing geometry channel makes the creation fail with null, while missing surface channels
    // are only logged by setSurface.
    if (!dataset || geometryChannelName.empty())
        return nullptr;
    const int channel = dataset->channelIndex(geometryChannelName);
    if (channel < 0) {
        logging::error() << "Channel " << geometryChannelName << " not found!";
        return nullptr;
    }
    std::unique_ptr<TerrainNodeContext> context(new TerrainNodeContext(dataset, channel));
    context->setSurface(surfaceChannels);
    return context;
}

std::unique_ptr<TerrainNodeContext> TerrainNodeContext::create(
    TerrainDatasetInterface* dataset, const TerrainSurface* surface, const std::string& geometryChannelName)
{
    const std::vector<std::string> names = surface ? surface->channelNames() : std::vector<std::string>();
    return create(dataset, &names, geometryChannelName);
}

void TerrainNodeContext::setSurface(const TerrainSurface* surface)
{
    const std::vector<std::string> names = surface ? surface->channelNames() : std::vector<std::string>();
    setSurface(&names);
}

void TerrainNodeContext::setSurface(const std::vector<std::string>* surfaceChannels)
{
    m_surfaceChannels = surfaceChannels ? *surfaceChannels : std::vector<std::string>();
    std::fill(std::begin(m_slotChannels), std::end(m_slotChannels), -1);
    for (const std::string& name : m_surfaceChannels) {
        const int channel = m_dataset->channelIndex(name);
        const unsigned slot = m_mapping.getChannelHandle(name, true);
        if (channel < 0) {
            logging::error() << "Channel " << name << " not found!";
            continue;
        }
        m_slotChannels[slot] = channel;
    }
    // Nodes compare this number with their own in addMissingRuns and add runs for newly bound
    // slots when it differs.
    ++m_bindingGeneration;
    m_boundSlots.clear();
    for (unsigned slot = 0; slot < kSlots; ++slot)
        if (m_slotChannels[slot] >= 0)
            m_boundSlots.push_back(slot);
    if (BBFactory* boxes = boxFactory())
        boxes->setTransformFactory(nullptr);
}

BBFactory* TerrainNodeContext::boxFactory() const
{
    return m_dataset->boundingBoxFactory();
}

unsigned TerrainNodeContext::slotOf(const std::string& name) const
{
    return m_mapping.getChannelHandle(name);
}

std::uint32_t TerrainNodeContext::geometryLevelCount(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
{
    return m_dataset->extraLevelsBelow(x, y, level, "geometry") + 1;
}

std::uint32_t TerrainNodeContext::slotLevelCount(
    std::uint32_t x, std::uint32_t y, std::uint32_t level, unsigned slot) const
{
    return m_dataset->extraLevelsBelow(x, y, level, m_mapping.getChannelName(slot)) + 1;
}

const QuadtreeDomain* TerrainNodeContext::domain() const
{
    return m_dataset->geoRefFactory();
}

std::uint8_t TerrainNodeContext::renderSpaceStamp() const
{
    const GeoRefFactory* factory = m_dataset->geoRefFactory();
    return factory && factory->renderSpace() ? factory->renderSpace()->kind() : 0;
}

// ---- TerrainQuadtreeNode ----

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer each node is its own heap allocation, so that a read after delete is
// reported instead of landing in a reused block.
#define VELMAROK_NODE_SLABS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMAROK_NODE_SLABS 0
#endif
#endif
#ifndef VELMAROK_NODE_SLABS
#define VELMAROK_NODE_SLABS 1
#endif

// Fixed-size blocks cut from slabs in order, freed blocks kept in a list.
// Nodes are made and deleted on the render thread; the lock is for the
// rare node deleted elsewhere and costs nothing next to the node's making.
class NodeSlabs {
public:
    static constexpr std::size_t kLine = 64;
    // sizeof rounded up to whole 64-byte lines: a node of 200 bytes would take 256. With the slab
    // itself aligned to a line, each node starts on one.
    static constexpr std::size_t kBlock = (sizeof(TerrainQuadtreeNode) + kLine - 1) / kLine * kLine;
    static constexpr std::size_t kBlocksPerSlab = 256;

    void* take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Freed blocks are reused first, the last one freed at the head; a new slab is allocated
        // only when the list is empty and the current slab is used up.
        if (m_free) {
            FreeBlock* block = m_free;
            m_free = block->next;
            return block;
        }
        if (m_next == m_end) {
            void* slab = ::operator new(kBlock * kBlocksPerSlab, std::align_val_t(kLine));
            m_next = static_cast<char*>(slab);
            m_end = m_next + kBlock * kBlocksPerSlab;
        }
        void* block = m_next;
        m_next += kBlock;
        return block;
    }
    void give(void* block)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free = new (block) FreeBlock { m_free };
    }

private:
    struct FreeBlock {
        FreeBlock* next;
    };
    std::mutex m_mutex;
    FreeBlock* m_free = nullptr;
    char* m_next = nullptr;
    char* m_end = nullptr;
};

NodeSlabs& nodeSlabs()
{
    // Never destroyed: a node may be deleted while statics are torn down.
    static NodeSlabs* slabs = new NodeSlabs;
    return *slabs;
}

} // namespace

void* TerrainQuadtreeNode::operator new(std::size_t size)
{
    // Blocks fit exactly this class; another size goes to the general heap. operator delete
    // repeats the same test, and the two must agree or a block would go back to the wrong
    // allocator.
    if (!VELMAROK_NODE_SLABS || size != sizeof(TerrainQuadtreeNode))
        return ::operator new(size);
    return nodeSlabs().take();
}

void TerrainQuadtreeNode::operator delete(void* node, std::size_t size)
{
    if (!node)
        return;
    if (!VELMAROK_NODE_SLABS || size != sizeof(TerrainQuadtreeNode)) {
        ::operator delete(node);
        return;
    }
    nodeSlabs().give(node);
}

TerrainQuadtreeNode::TerrainQuadtreeNode(
    std::uint32_t cellX, std::uint32_t cellY, std::uint32_t cellLevel, TerrainNodeContext* context)
    : QuadtreeNode(cellX, cellY, cellLevel)
    , m_context(context)
    , m_hasChildren(0)
    , m_spacingKnown(0)
    , m_inDomainPartly(0)
    , m_inDomainWhole(0)
    , m_tileExists(0)
{
    // At least one geometry slot exists even when the count comes out as 0, since currentGeometry
    // reads slot 0 without a check. The upper bound keeps the count within its 8 bits.
    m_geometryCount = std::uint8_t(std::clamp<std::uint32_t>(context->geometryLevelCount(x, y, level), 1, kMaxRun));
    std::size_t total = m_geometryCount;
    for (unsigned slot : context->boundSlots()) {
        // Runs follow one another: with 3 geometry pieces and two slots of 4 and 2 levels, the
        // offsets are 3 and 7 and the table holds 9 entries.
        m_runs[slot].offset = std::uint16_t(total);
        m_runs[slot].count = std::uint8_t(std::min(context->slotLevelCount(x, y, level, slot), kMaxRun));
        total += m_runs[slot].count;
    }
    m_pieces.resize(total);
    m_runsGeneration = context->bindingGeneration();
}

TerrainQuadtreeNode::~TerrainQuadtreeNode()
{
    releaseAll();
}

const Vector3f* TerrainQuadtreeNode::buildBoundingBox()
{
    const std::uint8_t stamp = m_context->renderSpaceStamp();
    BBFactory* boxes = m_context->boxFactory();
    // The corners are fetched again only when the stamp differs and no tile transform is held;
    // releaseAll resets both. Without a box factory m_box is returned as it stands.
    if (m_boxStamp != stamp && !m_tileTransform && boxes) {
        float corners[24];
        boxes->getCorners(x, y, level, 0, corners, &m_tileTransform);
        for (int k = 0; k < 8; ++k)
            m_box[k] = Vector3f(corners[3 * k], corners[3 * k + 1], corners[3 * k + 2]);
        m_boxStamp = stamp;
    }
    return m_box;
}

void TerrainQuadtreeNode::cacheSpacing() const
{
    const QuadtreeDomain* domain = m_context->domain();
    if (!domain) {
        m_spacing = m_spacingX = 0.0f;
        return;
    }
    const Vector3f spacing = domain->worldSampleSpacing(x, y, level);
    m_spacingX = std::fabs(spacing.x);
    // The coarser axis decides and signs are dropped: a spacing of (-30, 40) gives m_spacingX 30
    // and m_spacing 40.
    m_spacing = std::max(m_spacingX, std::fabs(spacing.y));
    m_spacingKnown = true;
}

bool TerrainQuadtreeNode::askDomain(bool partial) const
{
    const QuadtreeDomain* domain = m_context->domain();
    if (!domain || !domain->contains(x, y, level, partial))
        return false;
    if (partial)
        m_inDomainPartly = 1;
    else
        m_inDomainWhole = 1;
    return true;
}

bool TerrainQuadtreeNode::askTileExists() const
{
    const QuadtreeDomain* domain = m_context->domain();
    if (!domain)
        return false;
    // The signed 64-bit comparison lets a negative first data level compare below level 0; as
    // unsigned it would become a huge number and reject the level.
    if (std::int64_t(level) < std::int64_t(domain->firstDataLevel()))
        return false;
    // A tile needs its whole cell in the domain, while childExists accepts a partial overlap, so a
    // cell on the border can be refined without having a tile.
    m_tileExists = inDomain(false);
    return m_tileExists;
}

bool TerrainQuadtreeNode::createChild(unsigned idx)
{
    idx &= 3;
    // An existing child goes with its subtree first, or it would leak when the pointer is
    // overwritten.
    delete children[idx];
    children[idx] = new TerrainQuadtreeNode(2 * x + (idx & 1), 2 * y + ((idx >> 1) & 1), level + 1, m_context);
    return true;
}

bool TerrainQuadtreeNode::childExists(unsigned idx) const
{
    const QuadtreeDomain* domain = m_context->domain();
    return domain && domain->contains(2 * x + (idx & 1), 2 * y + ((idx >> 1) & 1), level + 1, true);
}

bool TerrainQuadtreeNode::hasChildren() const
{
    // A cell that has children keeps them for the node's life (a node lives
    // no longer than its dataset); a streamed index may still add children
    // to a cell that has none yet, so only the yes is kept.
    if (m_hasChildren)
        return true;
    m_hasChildren = m_context->dataset()->hasChildren(unsigned(m_context->geometryChannel()), x, y, level);
    return m_hasChildren;
}

void TerrainQuadtreeNode::PieceTable::resize(std::size_t size)
{
    if (size <= m_size)
        return;
    if (size > kInline) {
        void** grown = new void*[size]();
        for (std::uint32_t i = 0; i < m_size; ++i)
            grown[i] = loadRequesterSlot(m_data[i]);
        if (m_data != m_inline)
            delete[] m_data;
        m_data = grown;
    }
    m_size = std::uint32_t(size);
}

namespace {

// Present pieces counted from sub-level 0 up to the first empty slot.
std::uint32_t presentRun(void* const* pieces, std::uint32_t count)
{
    std::uint32_t n = 0;
    while (n < count && loadRequesterSlot(pieces[n]))
        ++n;
    return n;
}

} // namespace

void TerrainQuadtreeNode::addMissingRuns()
{
    if (m_runsGeneration == m_context->bindingGeneration())
        return;
    m_runsGeneration = m_context->bindingGeneration();
    for (unsigned slot : m_context->boundSlots()) {
        SlotRun& run = m_runs[slot];
        // A run once laid out is kept across rebinds, with its pieces; only slots without one are
        // appended at the end of the table.
        if (run.count != 0)
            continue;
        run.count = std::uint8_t(std::min(m_context->slotLevelCount(x, y, level, slot), kMaxRun));
        if (run.count == 0)
            continue;
        run.offset = std::uint16_t(m_pieces.size());
        m_pieces.resize(m_pieces.size() + run.count);
    }
}

namespace {

float fixedPriority(const void* value)
{
    return *static_cast<const float*>(value);
}

} // namespace

bool TerrainQuadtreeNode::updateGeometryRequests(float priority, bool waitInFrame)
{
    return updateGeometryRequests(LazyPriority(fixedPriority, &priority), waitInFrame);
}

bool TerrainQuadtreeNode::updateTextureRequests(float priority, bool waitInFrame)
{
    return updateTextureRequests(LazyPriority(fixedPriority, &priority), waitInFrame);
}

bool TerrainQuadtreeNode::requestGeometry(const LazyPriority& priority, bool waitInFrame)
{
    addMissingRuns();
    const std::uint32_t n = presentRun(m_pieces.data(), m_geometryCount);
    // One piece is asked for at a time, in order from the coarsest. With m_requestedLevel 2 and
    // pieces 0 and 1 present, n is 2, so piece 2 is requested and the result is false. The
    // priority is worked out only on this branch.
    if (n <= m_requestedLevel && n < m_geometryCount) {
        m_context->dataset()->requestNode(
            unsigned(m_context->geometryChannel()), x, y, level, n, &m_pieces.slot(n), priority.value(), waitInFrame);
        return false;
    }
    // With pieces 0 to 4 present and level 2 wanted, 4 and then 3 are released. Going from the
    // finest down leaves no gap in the run.
    for (std::uint32_t d = n; d-- > 0 && d > m_requestedLevel;)
        releaseGeometryPiece(d);
    return true;
}

bool TerrainQuadtreeNode::requestTextures(const LazyPriority& priority, bool waitInFrame)
{
    addMissingRuns();
    bool nothingRequested = true;
    for (unsigned slot : m_context->boundSlots()) {
        SlotRun& run = m_runs[slot];
        void** pieces = texturePieces(slot);
        const std::uint32_t j = presentRun(pieces, run.count);
        // Each slot advances by itself, so several requests can go out in one call. An empty run
        // has j equal to its count and asks for nothing.
        if (j <= m_requestedLevel && j < run.count) {
            const int channel = m_context->slotChannel(slot);
            run.channel = std::int16_t(channel);
            m_context->dataset()->requestNode(
                unsigned(channel), x, y, level, j, &pieces[j], priority.value(), waitInFrame);
            nothingRequested = false;
            continue;
        }
        for (std::uint32_t d = j; d-- > 0 && d > m_requestedLevel;)
            releaseTexturePiece(slot, d);
    }
    return nothingRequested;
}

bool TerrainQuadtreeNode::texturesReady() const
{
    // Sub-level 0 in each bound slot is enough. A bound slot with no levels keeps the answer at
    // false, and a node without bound slots is ready at once.
    for (unsigned slot : m_context->boundSlots())
        if (m_runs[slot].count == 0 || !loadRequesterSlot(texturePieces(slot)[0]))
            return false;
    return true;
}

TerrainPatch* TerrainQuadtreeNode::currentGeometry()
{
    std::uint32_t k = presentRun(m_pieces.data(), m_geometryCount);
    // The finest present piece, capped by the requested level: with 3 present, level 5 gives k = 2
    // and level 1 gives k = 1. With none present slot 0 is read and the result is null.
    k = k == 0 ? 0 : std::min(k - 1, m_requestedLevel);
    m_usedLevel = std::max(m_usedLevel, k);
    return static_cast<TerrainPatch*>(m_pieces.load(k));
}

std::vector<void*> TerrainQuadtreeNode::currentTextures()
{
    std::vector<void*> list;
    for (const std::string& name : m_context->surfaceChannels()) {
        const unsigned slot = m_context->slotOf(name);
        // Unresolved names get no entry, whereas a resolved channel without a piece adds a null,
        // so the list stays aligned with the resolved channels in surface order.
        if (m_context->slotChannel(slot) < 0)
            continue;
        const SlotRun& run = m_runs[slot];
        void* const* pieces = texturePieces(slot);
        void* chosen = nullptr;
        if (run.count != 0) {
            const std::uint32_t top = std::min<std::uint32_t>(std::uint32_t(run.count) - 1, m_requestedLevel);
            // Searches from the finest allowed sub-level to the coarsest and tolerates gaps: a run
            // of 4 with level 6 requested starts at 3.
            for (std::uint32_t d = top + 1; d-- > 0;)
                if (void* piece = loadRequesterSlot(pieces[d])) {
                    chosen = piece;
                    m_usedLevel = std::max(m_usedLevel, d);
                    break;
                }
        }
        list.push_back(chosen);
    }
    return list;
}

void TerrainQuadtreeNode::releaseGeometryPiece(std::uint32_t d)
{
    void*& entry = m_pieces.slot(d);
    void* piece = loadRequesterSlot(entry);
    if (!piece)
        return;
    // The GPU buffers go while the node still holds the piece. The slot is cleared last, and since
    // an empty slot returns early above, a second release does nothing.
    static_cast<TerrainPatch*>(piece)->freeGpuBuffers();
    m_context->dataset()->releaseNode(unsigned(m_context->geometryChannel()), x, y, level, piece);
    storeRequesterSlot(entry, nullptr);
}

void TerrainQuadtreeNode::releaseGeometry()
{
    for (std::uint32_t d = m_geometryCount; d-- > 0;)
        releaseGeometryPiece(d);
}

void TerrainQuadtreeNode::releaseTexturePiece(unsigned slot, std::uint32_t d)
{
    void*& entry = texturePieces(slot)[d];
    void* piece = loadRequesterSlot(entry);
    if (!piece)
        return;
    // The channel the piece came from, even when the surface rebound the slot.
    m_context->dataset()->releaseNode(unsigned(m_runs[slot].channel), x, y, level, piece);
    storeRequesterSlot(entry, nullptr);
}

void TerrainQuadtreeNode::releaseTextures()
{
    // All slots are walked, not just the bound ones, because a slot the surface has unbound may
    // still hold pieces.
    for (unsigned slot = 0; slot < TerrainNodeContext::kSlots; ++slot)
        for (std::uint32_t d = m_runs[slot].count; d-- > 0;)
            releaseTexturePiece(slot, d);
}

void TerrainQuadtreeNode::releaseAll()
{
    releaseGeometry();
    releaseTextures();
    // With the cached answers cleared, the next use asks the box factory and the domain again. The
    // runs and m_hasChildren stay, so the node can request pieces anew.
    m_tileTransform.reset();
    m_boxStamp = kNoBox;
    m_spacingKnown = false;
    m_inDomainPartly = m_inDomainWhole = m_tileExists = 0;
    impostor.reset();
}
