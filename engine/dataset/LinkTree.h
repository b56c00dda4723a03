#pragma once
// Where the links of a linked dataset are kept: a link says that one source
// cell and its whole subtree are served by a cell of a destination dataset,
// one destination level per source level below it.
//
// Threads: filled when its linked dataset opens, read on the render thread.

#include <cstdint>
#include <string>
#include <vector>

class LinkTree {
public:
    virtual ~LinkTree();
    // Whether lookup finds a link for the cell.
    virtual bool hasLink(std::uint32_t x, std::uint32_t y, std::uint32_t level) const;
    // The destination cell, dataset name and enciphered flag of the link
    // that covers the cell; false when none does (or when the destination
    // cell cannot be addressed with 32-bit coordinates).
    virtual bool lookup(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t& dstX, std::uint32_t& dstY,
        std::uint32_t& dstLevel, std::string& name, bool& encrypted) const = 0;
    // The destination names in index order.
    virtual std::vector<std::string> destinationNames() const = 0;
    // The folder of the link file that first named the destination ("" for
    // a name the tree does not know); destinations are looked up there
    // before the terrain dataset folders.
    virtual std::string destinationFolder(const std::string& name) const = 0;
};
