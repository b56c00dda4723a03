#pragma once
// A quadtree of fixed-size entries for pyramids that are populated only in
// parts ("sprs_QDT" files).
//
// The tree is made of nodes, each holding a dense sub-pyramid of L levels as
// flat per-level tables (table i: 4^min(i, L-1) entries, row-major with row
// width 2^min(i, L-1)) and, for inner nodes, 4^L child slots. Nodes whose
// range ends at the last regular level also hold the extra levels, which keep
// the grid of the last regular level. Tables are allocated on first write and
// start filled with 0xFF bytes.
//
// File form of a tree at offset T:
//   "sprs_QDT", u32 levels, u32 extra levels, u32 levelsPerNode, root node at T+20
// File form of a node at offset N:
//   u8 hasChildren, u32 L, u32 E, the L+E tables, then for inner nodes 4^L u64
//   absolute child offsets (0 = no child), child index cx + cy * 2^L.
// Everything is little-endian; entries are stored as their in-memory bytes.
//
// Trees come from disk and from the map server, so read() trusts nothing:
// node offsets and sizes are checked against the end of the stream before
// anything is allocated, nodes must not overlap each other or the header
// (which also rules out cycles and shared subtrees), and a node must not
// reach below the tree's last regular level. A child whose bytes lie outside
// the stream is dropped; a structural contradiction fails the whole read.
//
// Not thread-safe: the owner serialises access.

#include "terrain-support/SeekableIO.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the cell-store file forms are read and written as little-endian memory images"
#endif

// Empty when every byte of the entry is 0xFF: u64 file offsets, u16 versions
// (0xFFFF) and the height ranges of bounding-box files.
struct default_is_empty_functor {
    template <typename T> bool operator()(const T& entry) const
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&entry);
        for (size_t i = 0; i < sizeof(T); ++i)
            if (bytes[i] != 0xFF)
                return false;
        return true;
    }
};

namespace voskletNet {
// One byte per cell in the index trees the map server sends: 255 = no entry.
struct index_empty_functor {
    bool operator()(unsigned char entry) const { return entry == 0xFF; }
};
} // namespace voskletNet

namespace sparse_quadtree {

constexpr uint64_t kSaturated = ~uint64_t(0);

inline uint64_t saturatingAdd(uint64_t a, uint64_t b)
{
    return a > kSaturated - b ? kSaturated : a + b;
}
inline uint64_t saturatingMul(uint64_t a, uint64_t b)
{
    if (a != 0 && b > kSaturated / a)
        return kSaturated;
    return a * b;
}
// 4^n, saturated
inline uint64_t pow4(uint32_t n)
{
    return n >= 32 ? kSaturated : uint64_t(1) << (2 * n);
}

// Entries of table i of a node with L regular levels.
inline uint64_t tableEntries(uint32_t i, uint32_t L)
{
    return pow4(std::min(i, L - 1));
}

// Entries of all L+E tables of a node, saturated.
inline uint64_t tablesEntries(uint32_t L, uint32_t E)
{
    uint64_t total = 0;
    for (uint32_t i = 0; i < L + E; ++i)
        total = saturatingAdd(total, tableEntries(i, L));
    return total;
}

constexpr char kTreeMagic[8] = { 's', 'p', 'r', 's', '_', 'Q', 'D', 'T' };
constexpr uint64_t kTreeHeaderSize = 20;
constexpr uint64_t kNodeHeaderSize = 9;

// Largest tree accepted from a stream or built by create(): keys are u32, and
// the network addresses cells with 26-bit coordinates and 5-bit levels.
constexpr uint32_t kMaxLevels = 32;
constexpr uint32_t kMaxExtraLevels = 32;

inline uint32_t loadU32(const unsigned char* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void storeU32(unsigned char* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

} // namespace sparse_quadtree

// The dense sub-pyramid of one node.
template <typename Entry> struct SparseQuadtreeTables {
    static_assert(std::is_trivially_copyable<Entry>::value, "entries are stored as their bytes");

    bool modified = false;
    uint32_t L = 0;
    uint32_t E = 0;
    std::vector<std::vector<Entry>> table; // L+E tables; an empty one is not allocated

    void init(uint32_t levels, uint32_t extra)
    {
        L = levels;
        E = extra;
        table.clear();
        table.resize(size_t(L) + E);
    }

    uint64_t entryCount(uint32_t i) const { return sparse_quadtree::tableEntries(i, L); }

    uint64_t byteSize() const
    {
        return sparse_quadtree::saturatingMul(sizeof(Entry), sparse_quadtree::tablesEntries(L, E));
    }

    bool allocated(uint32_t i) const { return i < table.size() && !table[i].empty(); }

    void allocate(uint32_t i)
    {
        std::vector<Entry>& t = table[i];
        t.resize(entryCount(i));
        std::memset(static_cast<void*>(t.data()), 0xFF, t.size() * sizeof(Entry));
    }

    // Changes the number of tables; tables kept keep their contents. With
    // fillMissing every table ends up allocated (missing ones full of 0xFF).
    void resize(uint32_t newL, uint32_t newE, bool fillMissing)
    {
        std::vector<std::vector<Entry>> old = std::move(table);
        const uint32_t oldL = L;
        init(newL, newE);
        for (uint32_t i = 0; i < L + E && i < old.size(); ++i) {
            // a table keeps its place when it serves the same level with the same grid
            if (std::min(i, oldL - 1) == std::min(i, L - 1) && !old[i].empty())
                table[i] = std::move(old[i]);
        }
        if (fillMissing)
            for (uint32_t i = 0; i < L + E; ++i)
                if (table[i].empty())
                    allocate(i);
        modified = true;
    }

    // Reads all L+E tables in order at the stream's position; the caller has
    // checked that they lie inside the stream.
    bool read(seekable_io& io)
    {
        for (uint32_t i = 0; i < L + E; ++i) {
            std::vector<Entry>& t = table[i];
            t.resize(entryCount(i));
            if (!io.read(t.data(), t.size() * sizeof(Entry)))
                return false;
        }
        modified = false;
        return true;
    }

    // Writes all L+E tables in order; one never allocated goes out as 0xFF bytes.
    bool write(seekable_io& io)
    {
        static const std::vector<unsigned char> ones(64 * 1024, 0xFF);
        for (uint32_t i = 0; i < L + E; ++i) {
            if (!table[i].empty()) {
                if (!io.write(table[i].data(), table[i].size() * sizeof(Entry)))
                    return false;
                continue;
            }
            uint64_t left = entryCount(i) * sizeof(Entry);
            while (left > 0) {
                const uint64_t n = std::min<uint64_t>(left, ones.size());
                if (!io.write(ones.data(), n))
                    return false;
                left -= n;
            }
        }
        modified = false;
        return true;
    }
};

template <typename Entry> struct SparseQuadtreeNode {
    uint64_t fileOffset = 0; // 0 = not yet stored
    uint32_t highestUsedTable = 0;
    bool hasChildren = false;
    SparseQuadtreeTables<Entry> tables;
    std::vector<std::unique_ptr<SparseQuadtreeNode>> children; // none, or 4^L slots

    uint32_t L() const { return tables.L; }
    uint32_t E() const { return tables.E; }
    uint64_t childCount() const { return sparse_quadtree::pow4(tables.L); }

    // Slot of the child holding local cell (x, y) of a level `shift` levels
    // below this node's last level.
    uint64_t childIndex(uint32_t x, uint32_t y, uint32_t shift) const
    {
        return uint64_t(x >> shift) + (uint64_t(y >> shift) << tables.L);
    }

    // Stores a child, creating the slots on the first one; the node becomes
    // an inner node.
    void setChild(uint64_t index, std::unique_ptr<SparseQuadtreeNode> child)
    {
        if (children.empty())
            children.resize(childCount());
        setHasChildren(true);
        children[index] = std::move(child);
    }

    // Bytes of the node's file form.
    uint64_t diskSize() const
    {
        using namespace sparse_quadtree;
        uint64_t size = saturatingAdd(kNodeHeaderSize, tables.byteSize());
        if (hasChildren)
            size = saturatingAdd(size, saturatingMul(8, childCount()));
        return size;
    }

    // A stored node whose size changes cannot be rewritten in place; it is
    // written anew at the end of the file and its parent points there.
    void setHasChildren(bool value)
    {
        if (hasChildren != value)
            fileOffset = 0;
        hasChildren = value;
    }
    void resizeTables(uint32_t newL, uint32_t newE, bool fillMissing)
    {
        if (newL != tables.L || newE != tables.E)
            fileOffset = 0;
        tables.resize(newL, newE, fillMissing);
    }
};

template <typename Entry, typename IsEmpty = default_is_empty_functor> class SparseQuadtree {
public:
    using entry_type = Entry;
    using Node = SparseQuadtreeNode<Entry>;

    SparseQuadtree() = default;
    SparseQuadtree(const SparseQuadtree&) = delete;
    SparseQuadtree& operator=(const SparseQuadtree&) = delete;
    SparseQuadtree(SparseQuadtree&&) = default;
    SparseQuadtree& operator=(SparseQuadtree&&) = default;

    uint32_t levelCount() const { return m_levels; }
    uint32_t extraLevelCount() const { return m_extraLevels; }
    uint32_t totalLevels() const { return m_levels + m_extraLevels; }
    uint32_t levelsPerNode() const { return m_levelsPerNode; }
    uint64_t fileOffset() const { return m_fileOffset; }
    bool isModified() const { return m_modified; }
    bool empty() const { return !m_root; }
    const Node* root() const { return m_root.get(); }

    // Replaces the tree by a root alone: an inner node of levelsPerNode levels
    // when levelsPerNode < levels, else a leaf holding every level and extra
    // level. lazy false allocates all root tables. Throws std::invalid_argument
    // for 0 levels per node or levels outside 1..32, extra levels above 32.
    void create(uint32_t levelsPerNode, uint32_t levels, uint32_t extraLevels, bool lazy);

    // create() again with the tree's own numbers and lazy tables; an empty
    // tree stays empty.
    void reset()
    {
        if (m_root)
            create(m_newNodeLevels, m_levels, m_extraLevels, true);
    }

    // No root, no levels.
    void clear()
    {
        m_root.reset();
        m_levels = m_extraLevels = m_levelsPerNode = m_newNodeLevels = 0;
        m_fileOffset = 0;
        m_modified = false;
    }

    bool isValidKey(uint32_t x, uint32_t y, uint32_t level) const
    {
        if (m_levels == 0 || level >= m_levels + m_extraLevels)
            return false;
        const uint64_t side = uint64_t(1) << std::min(level, m_levels - 1);
        return x < side && y < side;
    }

    bool has(uint32_t x, uint32_t y, uint32_t level) const
    {
        const Entry* e = find(x, y, level);
        return e && !IsEmpty()(*e);
    }

    // The stored entry; when the key has no table behind it, an entry of 0xFF
    // bytes. Callers ask has() first.
    Entry get(uint32_t x, uint32_t y, uint32_t level) const
    {
        if (const Entry* e = find(x, y, level))
            return *e;
        Entry none;
        std::memset(static_cast<void*>(&none), 0xFF, sizeof none);
        return none;
    }

    // has() and get() in one walk.
    bool tryGet(uint32_t x, uint32_t y, uint32_t level, Entry& out) const
    {
        const Entry* e = find(x, y, level);
        if (!e || IsEmpty()(*e))
            return false;
        out = *e;
        return true;
    }

    // Stores the entry, creating nodes and tables on the way. false (and
    // nothing changed) for an invalid key or an empty tree.
    bool set(uint32_t x, uint32_t y, uint32_t level, const Entry& entry);

    // Reads a tree whose header is at offset T. On failure the tree is empty.
    bool read(seekable_io& io, uint64_t offset);

    // Writes the header and every node (new ones appended, stored ones
    // rewritten in place); returns the header offset, 0 on failure or when
    // there is no tree. After a failure every node counts as not stored, so
    // that the next write is a complete one.
    uint64_t write(seekable_io& io);

    // Every node and the tree count as not yet stored.
    void resetOffsets()
    {
        m_fileOffset = 0;
        if (m_root)
            resetOffsets(*m_root);
    }

    // Trims the unused tail tables of leaves (and of inner nodes without any
    // child, which become leaves) before a complete rewrite.
    void compact()
    {
        if (m_root)
            compact(*m_root);
    }

private:
    struct Walk {
        uint32_t x, y, d, k;
    };

    Walk startWalk(uint32_t x, uint32_t y, uint32_t level) const
    {
        if (level >= m_levels)
            return { x, y, m_levels - 1, level - m_levels + 1 };
        return { x, y, level, 0 };
    }

    const Entry* find(uint32_t x, uint32_t y, uint32_t level) const;
    std::unique_ptr<Node> newNode(uint32_t depth) const;

    struct ReadContext {
        uint64_t streamSize = 0;
        uint32_t largestNode = 0; // most levels held by one node read
        std::map<uint64_t, uint64_t> claimed; // start -> end of every byte range in use
        bool broken = false; // a structural contradiction: the whole read fails
    };
    bool claim(ReadContext& ctx, uint64_t start, uint64_t size) const;
    std::unique_ptr<Node> readNode(seekable_io& io, uint64_t offset, uint32_t depth, ReadContext& ctx) const;
    bool writeNode(seekable_io& io, Node& node);
    void resetOffsets(Node& node)
    {
        node.fileOffset = 0;
        for (auto& child : node.children)
            if (child)
                resetOffsets(*child);
    }
    void compact(Node& node);

    bool m_modified = false;
    uint32_t m_levels = 0;
    uint32_t m_extraLevels = 0;
    uint32_t m_levelsPerNode = 0;
    // Levels of the inner nodes that set() creates: levelsPerNode, but for a
    // tree read from a stream no more than its largest node, so that the
    // header cannot size allocations that the stream never backed.
    uint32_t m_newNodeLevels = 0;
    uint64_t m_fileOffset = 0;
    std::unique_ptr<Node> m_root;
};

// ---------------------------------------------------------------------------

template <typename Entry, typename IsEmpty>
void SparseQuadtree<Entry, IsEmpty>::create(uint32_t levelsPerNode, uint32_t levels, uint32_t extraLevels, bool lazy)
{
    using namespace sparse_quadtree;
    if (levelsPerNode == 0 || levels == 0 || levels > kMaxLevels || extraLevels > kMaxExtraLevels)
        throw std::invalid_argument("SparseQuadtree::create: levels per node must be at least 1, levels 1..32, "
                                    "extra levels at most 32");
    m_levelsPerNode = levelsPerNode;
    m_newNodeLevels = levelsPerNode;
    m_levels = levels;
    m_extraLevels = extraLevels;
    m_root = newNode(0);
    if (!lazy)
        for (uint32_t i = 0; i < m_root->L() + m_root->E(); ++i)
            m_root->tables.allocate(i);
    m_fileOffset = 0;
    m_modified = true;
}

template <typename Entry, typename IsEmpty>
std::unique_ptr<SparseQuadtreeNode<Entry>> SparseQuadtree<Entry, IsEmpty>::newNode(uint32_t depth) const
{
    auto node = std::make_unique<Node>();
    if (m_newNodeLevels < m_levels - depth) {
        node->hasChildren = true;
        node->tables.init(m_newNodeLevels, 0);
    } else {
        node->tables.init(m_levels - depth, m_extraLevels);
    }
    return node;
}

template <typename Entry, typename IsEmpty>
const Entry* SparseQuadtree<Entry, IsEmpty>::find(uint32_t x, uint32_t y, uint32_t level) const
{
    if (!m_root || !isValidKey(x, y, level))
        return nullptr;
    Walk w = startWalk(x, y, level);
    const Node* node = m_root.get();
    while (w.d >= node->L()) {
        const uint32_t shift = w.d - node->L();
        if (node->children.empty())
            return nullptr;
        const uint64_t c = node->childIndex(w.x, w.y, shift);
        const uint32_t mask = (uint32_t(1) << shift) - 1;
        w.x &= mask;
        w.y &= mask;
        w.d = shift;
        node = node->children[c].get();
        if (!node)
            return nullptr;
    }
    const uint32_t t = w.d + w.k;
    if (!node->tables.allocated(t))
        return nullptr;
    const uint64_t index = uint64_t(w.x) + (uint64_t(w.y) << std::min(t, node->L() - 1));
    return &node->tables.table[t][index];
}

template <typename Entry, typename IsEmpty>
bool SparseQuadtree<Entry, IsEmpty>::set(uint32_t x, uint32_t y, uint32_t level, const Entry& entry)
{
    if (!m_root || !isValidKey(x, y, level))
        return false;
    Walk w = startWalk(x, y, level);
    Node* node = m_root.get();
    uint32_t depth = 0;
    while (w.d >= node->L()) {
        const uint32_t shift = w.d - node->L();
        const uint64_t c = node->childIndex(w.x, w.y, shift);
        const uint32_t mask = (uint32_t(1) << shift) - 1;
        w.x &= mask;
        w.y &= mask;
        w.d = shift;
        depth += node->L();
        if (node->children.empty() || !node->children[c])
            node->setChild(c, newNode(depth));
        node = node->children[c].get();
    }
    const uint32_t t = w.d + w.k;
    if (t >= node->L() + node->E()) // a leaf whose extra tables were trimmed
        node->resizeTables(node->L(), t - node->L() + 1, false);
    if (!node->tables.allocated(t))
        node->tables.allocate(t);
    const uint64_t index = uint64_t(w.x) + (uint64_t(w.y) << std::min(t, node->L() - 1));
    node->tables.table[t][index] = entry;
    node->tables.modified = true;
    node->highestUsedTable = std::max(node->highestUsedTable, t);
    m_modified = true;
    return true;
}

template <typename Entry, typename IsEmpty>
bool SparseQuadtree<Entry, IsEmpty>::claim(ReadContext& ctx, uint64_t start, uint64_t size) const
{
    const uint64_t end = start + size; // callers checked that it lies inside the stream
    auto next = ctx.claimed.lower_bound(start);
    if (next != ctx.claimed.end() && next->first < end)
        return false;
    if (next != ctx.claimed.begin() && std::prev(next)->second > start)
        return false;
    ctx.claimed.emplace(start, end);
    return true;
}

template <typename Entry, typename IsEmpty> bool SparseQuadtree<Entry, IsEmpty>::read(seekable_io& io, uint64_t offset)
{
    using namespace sparse_quadtree;
    clear();
    ReadContext ctx;
    ctx.streamSize = io.size();
    if (io.error() || offset > ctx.streamSize || ctx.streamSize - offset < kTreeHeaderSize) {
        io.clearError();
        return false;
    }
    unsigned char header[kTreeHeaderSize];
    io.seek(offset);
    if (!io.read(header, sizeof header) || std::memcmp(header, kTreeMagic, 8) != 0) {
        io.clearError();
        return false;
    }
    const uint32_t levels = loadU32(header + 8);
    const uint32_t extra = loadU32(header + 12);
    const uint32_t perNode = loadU32(header + 16);
    if (levels == 0 || levels > kMaxLevels || extra > kMaxExtraLevels || perNode == 0)
        return false;
    m_levels = levels;
    m_extraLevels = extra;
    m_levelsPerNode = perNode;
    claim(ctx, offset, kTreeHeaderSize);
    std::unique_ptr<Node> root = readNode(io, offset + kTreeHeaderSize, 0, ctx);
    io.clearError();
    if (!root || ctx.broken) {
        clear();
        return false;
    }
    m_root = std::move(root);
    m_newNodeLevels = std::min(perNode, ctx.largestNode);
    m_fileOffset = offset;
    m_modified = false;
    return true;
}

template <typename Entry, typename IsEmpty>
std::unique_ptr<SparseQuadtreeNode<Entry>> SparseQuadtree<Entry, IsEmpty>::readNode(
    seekable_io& io, uint64_t offset, uint32_t depth, ReadContext& ctx) const
{
    using namespace sparse_quadtree;
    if (offset == 0 || offset > ctx.streamSize || ctx.streamSize - offset < kNodeHeaderSize)
        return nullptr;
    unsigned char header[kNodeHeaderSize];
    io.seek(offset);
    if (!io.read(header, sizeof header)) {
        io.clearError();
        return nullptr;
    }
    const bool hasChildren = header[0] != 0;
    const uint32_t L = loadU32(header + 1);
    const uint32_t E = loadU32(header + 5);
    // A node holds at least one level and ends at the last regular level at
    // the latest; its extra tables are the tree's extra levels.
    if (L == 0 || L > m_levels - depth || E > m_extraLevels) {
        ctx.broken = true;
        return nullptr;
    }
    auto node = std::make_unique<Node>();
    node->hasChildren = hasChildren;
    node->tables.init(L, E);
    const uint64_t size = node->diskSize();
    if (size > ctx.streamSize - offset)
        return nullptr; // the node's bytes are not all there: drop it
    if (!claim(ctx, offset, size)) {
        ctx.broken = true; // overlaps another node or the header: cycle or garbage
        return nullptr;
    }
    if (!node->tables.read(io)) {
        io.clearError();
        return nullptr;
    }
    node->highestUsedTable = L + E - 1;
    node->fileOffset = offset;
    ctx.largestNode = std::max(ctx.largestNode, L);
    if (hasChildren) {
        std::vector<uint64_t> offsets(node->childCount());
        if (!io.read(offsets.data(), offsets.size() * 8)) {
            io.clearError();
            return nullptr;
        }
        node->children.resize(offsets.size());
        for (size_t c = 0; c < offsets.size(); ++c) {
            if (offsets[c] == 0)
                continue;
            node->children[c] = readNode(io, offsets[c], depth + L, ctx);
            if (ctx.broken)
                return nullptr;
        }
    }
    return node;
}

template <typename Entry, typename IsEmpty> uint64_t SparseQuadtree<Entry, IsEmpty>::write(seekable_io& io)
{
    using namespace sparse_quadtree;
    if (!m_root)
        return 0;
    // The root lives right behind the header, so a header written anew (or a
    // root that had to move) means a complete copy of the tree.
    if (m_fileOffset == 0 || m_root->fileOffset == 0)
        resetOffsets();
    unsigned char header[kTreeHeaderSize];
    std::memcpy(header, kTreeMagic, 8);
    storeU32(header + 8, m_levels);
    storeU32(header + 12, m_extraLevels);
    storeU32(header + 16, m_levelsPerNode);
    uint64_t offset = m_fileOffset;
    if (offset == 0) {
        io.seekEnd();
        offset = io.tell();
    } else {
        io.seek(offset);
    }
    bool ok = !io.error() && io.write(header, sizeof header);
    // A header at offset 0 cannot be told from "not stored"; no file form puts one there.
    ok = ok && offset != 0;
    if (ok) {
        m_fileOffset = offset;
        ok = writeNode(io, *m_root);
    }
    if (!ok || io.error()) {
        io.clearError();
        resetOffsets();
        m_modified = true;
        return 0;
    }
    m_modified = false;
    return m_fileOffset;
}

template <typename Entry, typename IsEmpty> bool SparseQuadtree<Entry, IsEmpty>::writeNode(seekable_io& io, Node& node)
{
    using namespace sparse_quadtree;
    unsigned char header[kNodeHeaderSize];
    header[0] = node.hasChildren ? 1 : 0;
    storeU32(header + 1, node.L());
    storeU32(header + 5, node.E());
    bool ok;
    if (node.fileOffset == 0) {
        io.seekEnd();
        const uint64_t offset = io.tell();
        ok = !io.error() && io.write(header, sizeof header) && node.tables.write(io);
        if (ok && node.hasChildren) {
            static const std::vector<unsigned char> zeros(64 * 1024, 0);
            uint64_t left = node.childCount() * 8;
            while (ok && left > 0) {
                const uint64_t n = std::min<uint64_t>(left, zeros.size());
                ok = io.write(zeros.data(), n);
                left -= n;
            }
        }
        if (ok)
            node.fileOffset = offset;
    } else {
        io.seek(node.fileOffset);
        ok = !io.error() && io.write(header, 1);
        if (ok && node.tables.modified) {
            io.seek(node.fileOffset + kNodeHeaderSize);
            ok = !io.error() && node.tables.write(io);
        }
    }
    if (!ok || io.error())
        return false;
    if (!node.hasChildren)
        return true;
    std::vector<uint64_t> offsets(node.childCount(), 0);
    for (size_t c = 0; c < node.children.size(); ++c) {
        if (!node.children[c])
            continue;
        if (!writeNode(io, *node.children[c]))
            return false;
        offsets[c] = node.children[c]->fileOffset;
    }
    io.seek(node.fileOffset + kNodeHeaderSize + node.tables.byteSize());
    return !io.error() && io.write(offsets.data(), offsets.size() * 8) && !io.error();
}

template <typename Entry, typename IsEmpty> void SparseQuadtree<Entry, IsEmpty>::compact(Node& node)
{
    bool anyChild = false;
    for (auto& child : node.children)
        if (child) {
            anyChild = true;
            compact(*child);
        }
    if (anyChild)
        return;
    node.children.clear();
    node.setHasChildren(false);
    const uint32_t L = node.L();
    const uint32_t E = node.E();
    const uint32_t h = node.highestUsedTable;
    if (h + 1 < L + E) {
        const uint32_t newL = std::min(h + 1, L);
        const uint32_t newE = std::min(h - newL + 1, E);
        node.resizeTables(newL, newE, true);
    }
}
