/*
 * Tells whether a cell is linked by running lookup and discarding the destination.
 */
#include "engine/dataset/LinkTree.h"

LinkTree::~LinkTree() = default;

bool LinkTree::hasLink(std::uint32_t x, std::uint32_t y, std::uint32_t level) const
{
    std::uint32_t dx, dy, dl;
    std::string name;
    bool encrypted;
    return lookup(x, y, level, dx, dy, dl, name, encrypted);
}
