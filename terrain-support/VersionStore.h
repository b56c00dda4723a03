#pragma once
// Per-channel store of 16-bit cell versions (".qversion" files: "QVERSION",
// then a sparse quadtree of u16 entries at offset 8, 0xFFFF = no cell). The
// network client's disk cache compares them with the versions of cached cells.

#include "terrain-support/SparseQuadtree.h"

#include <cstdint>
#include <memory>
#include <string>

constexpr char kVersionStoreMagic[8] = { 'Q', 'V', 'E', 'R', 'S', 'I', 'O', 'N' };

class VersionStore {
public:
    using Tree = SparseQuadtree<uint16_t, default_is_empty_functor>;

    VersionStore(); // an empty store owning a new, empty tree

    // Reads a ".qversion" file. Throws std::runtime_error "error opening file
    // '<path>'", "error reading file '<path>'" (fewer than 8 bytes) or
    // "invalid header in file '<path>'". A tree that does not read leaves the
    // store without entries and still counts as loaded.
    void load(const std::string& path);
    // load() without exceptions: true on success.
    bool tryLoad(const std::string& path);

    // The cell's version; false when the store has none for it.
    bool version(uint32_t x, uint32_t y, uint32_t level, uint16_t& out) const
    {
        return m_tree->tryGet(x, y, level, out);
    }

    // The tree, shared so that the network client can hand it on.
    const std::shared_ptr<Tree>& tree() const { return m_tree; }

private:
    std::shared_ptr<Tree> m_tree;
};
