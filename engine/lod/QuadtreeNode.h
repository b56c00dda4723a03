#pragma once
// A node of a refinement quadtree: one cell (x, y, level) of a raster
// pyramid. Child idx (0..3) of (x, y, level) is cell
// (2x + (idx & 1), 2y + ((idx >> 1) & 1), level + 1): bit 0 selects the x
// half, bit 1 the y half. A node owns its children; deleting a node deletes
// its subtree, each node before its children.
//
// The refinement traversal (QuadtreeVisitor) creates children on demand and
// deletes subtrees it stops refining, so the tree mirrors the current cut
// plus the parents above it.
//
// GUI/GL thread only.

#include "foundation/Vector.h"

#include <cstdint>

class QuadtreeNode {
public:
    QuadtreeNode(std::uint32_t x, std::uint32_t y, std::uint32_t level);
    QuadtreeNode(const QuadtreeNode&) = delete;
    QuadtreeNode& operator=(const QuadtreeNode&) = delete;
    // Counts one on "Quadtree/deleted", then deletes the four children.
    virtual ~QuadtreeNode();

    // The eight corners of the node's volume, in the node kind's own order.
    virtual const Vector3f* getBoundingBox() = 0;
    virtual bool hasBoundingBox() const { return false; }
    // The distance between neighbouring samples of the node's level.
    virtual float getWorldSampleSpacing() const = 0;
    virtual bool isReady() const { return true; }
    virtual bool tileExists() const { return true; }
    virtual bool createChild(unsigned idx) = 0;
    virtual bool childExists(unsigned idx) const = 0;
    virtual bool hasChildren() const = 0;

    // Deletes child idx with its subtree and clears the pointer.
    void deleteChild(unsigned idx);
    void deleteChildren();
    bool hasAnyChild() const { return children[0] || children[1] || children[2] || children[3]; }

    QuadtreeNode* children[4] = { nullptr, nullptr, nullptr, nullptr };
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t level;
    // Smallest view-depth of the box corners, written by the frustum
    // visitor's consider step; negative when a corner lies behind the eye.
    float distance;
    // The box corner with the smallest view-depth.
    std::uint8_t nearestCorner : 3;
    // The last traversal refined the node.
    std::uint8_t isInner : 1;
    // The last traversal used the node as a leaf of the cut.
    std::uint8_t isLeaf : 1;
};
