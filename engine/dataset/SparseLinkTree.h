#pragma once
// The link tree of a linked dataset: a sparse quadtree of LinkEntry values
// over the source dataset's trunk levels, filled from link files.
//
// A cell whose entry has skip 0 is a link cell: it and its subtree map to
// the destination. A cell with skip k > 0 is a path cell: the nearest links
// inside its subtree start k levels further down. Every ancestor of a link
// cell holds an entry up to the root, so a lookup walks from the root
// following the skips and stops at the first link cell on its path.
//
// Within one link file a coarser link hides the finer links inside it and a
// later link on the same cell replaces the earlier one (plain insertion).
// Merging another file's tree respects priorities: a link of higher or equal
// priority inside an existing link splits that link, which keeps its
// destination, subdivided, around the new one; a lower one is dropped.
//
// Threads: filled by the code that opens the linked dataset, then read-only
// on the render thread.

#include "engine/dataset/LinkTree.h"
#include "terrain-support/SparseQuadtree.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class INIFile;

// Seven 32-bit words per cell.
struct LinkEntry {
    std::int32_t dstX;
    std::int32_t dstY;
    std::int32_t dstLevel; // -1: no entry
    std::int32_t destinationIndex;
    std::uint32_t encrypted; // 0 or 1
    std::int32_t skip;
    std::uint32_t priority;
};

struct LinkEntryIsEmpty {
    bool operator()(const LinkEntry& entry) const { return entry.dstLevel == -1; }
};

class SparseLinkTree : public LinkTree {
public:
    // Trunk levels a tree may have: the cell trees' limit.
    static constexpr std::uint32_t kMaxLevels = sparse_quadtree::kMaxLevels;
    // Source tiles one link file may link; a larger file is refused, so that
    // a few numbers in a file cannot make the reader run for hours.
    static constexpr std::uint64_t kMaxLinksPerFile = std::uint64_t(1) << 18;

    SparseLinkTree();
    ~SparseLinkTree() override;

    // An empty tree of `levels` levels (1 to kMaxLevels; other counts leave
    // a tree that holds nothing).
    void setup(std::uint32_t levels);
    std::uint32_t levels() const { return m_tree.levelCount(); }

    // The name's index, appending a new name (with the folder of the link
    // file that names it).
    std::int32_t destinationIndex(const std::string& name, const std::string& folder = std::string());
    bool knowsDestination(const std::string& name) const { return m_indices.count(name) != 0; }

    // Plain insertion: the link replaces what its cell held; its ancestors
    // become path cells (or keep their entries with the skip lowered).
    // False, changing nothing, for a cell outside the tree.
    bool insertLink(std::uint32_t sx, std::uint32_t sy, std::uint32_t sl, std::int32_t dstX, std::int32_t dstY,
        std::int32_t dstLevel, std::int32_t index, std::uint32_t priority, bool encrypted);
    // Insertion that respects the priority of the link already covering the
    // cell (compared unsigned; an equal priority lets the new link win).
    bool insertLinkWithPriority(std::uint32_t sx, std::uint32_t sy, std::uint32_t sl, std::int32_t dstX,
        std::int32_t dstY, std::int32_t dstLevel, std::int32_t index, std::uint32_t priority, bool encrypted);
    // Adds every link of the other tree with insertLinkWithPriority; links
    // below this tree's levels are left out.
    void mergeFrom(const SparseLinkTree& other);

    // Reads one link file into this tree (set up anew for its trunk levels).
    // False, logged, when the file does not load or its trunk levels are
    // missing or invalid; a destination with faulty keys is logged and
    // skipped.
    bool readLinkFile(const std::string& path, bool enciphered, const std::string& key);
    // Inserts the links of one destination section; false, logged, when
    // its keys are missing or out of range (nothing is inserted then).
    bool addDestinationLinks(const std::string& name, const INIFile& file, std::int32_t index, std::uint32_t priority);

    // Every link cell, depth first from the root, children in the order
    // (2x, 2y), (2x + 1, 2y), (2x, 2y + 1), (2x + 1, 2y + 1).
    void forEachLink(const std::function<void(std::uint32_t x, std::uint32_t y, std::uint32_t level,
            const LinkEntry& link, const std::string& name)>& visit) const;

    // The entry stored at the cell; false when it holds none.
    bool entry(std::uint32_t x, std::uint32_t y, std::uint32_t level, LinkEntry& out) const;

    bool lookup(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t& dstX, std::uint32_t& dstY,
        std::uint32_t& dstLevel, std::string& name, bool& encrypted) const override;
    std::vector<std::string> destinationNames() const override { return m_names; }
    std::string destinationFolder(const std::string& name) const override;

private:
    // The link cell covering (sx, sy, sl) on the way from the root; false
    // when the walk finds none.
    bool coveringLink(std::uint32_t sx, std::uint32_t sy, std::uint32_t sl, std::uint32_t& cx, std::uint32_t& cy,
        std::uint32_t& d, LinkEntry& link) const;
    std::int32_t splitLink(std::uint32_t cx, std::uint32_t cy, std::uint32_t d, const LinkEntry& covering,
        std::uint32_t sx, std::uint32_t sy, std::uint32_t sl, const LinkEntry& added);
    void visitCell(std::uint32_t x, std::uint32_t y, std::uint32_t level,
        const std::function<void(std::uint32_t, std::uint32_t, std::uint32_t, const LinkEntry&, const std::string&)>&
            visit) const;

    SparseQuadtree<LinkEntry, LinkEntryIsEmpty> m_tree;
    std::map<std::string, std::int32_t> m_indices;
    std::vector<std::string> m_names;
    std::vector<std::string> m_folders;
    // Source tiles linked by the file being read.
    std::uint64_t m_linksRead = 0;
};
