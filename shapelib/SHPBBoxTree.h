#pragma once
// A tree of boxes over the objects of one shapefile, so that a frame tests
// a few node boxes against the view instead of every object.
//
// Each node splits its box in two at the median of its objects' centres
// along the box's longest axis (ties favour x, then y); an object lives in
// the child that holds its centre (centres on the split go right) and is
// copied, marked as straddling, into the other child when its box reaches
// over the split. Straddling copies never take part in a median. A node
// keeps its entries after it is split.
//
// A query visits the nodes whose boxes meet the four side planes of the
// camera's frustum (near and far are not tested) and hands out, in the
// order of the list given to the last rebuild, every object of the leaves
// reached and of the subtrees that lie wholly inside the four planes.
// Objects that were disabled at the rebuild are not in the tree and never
// handed out; objects disabled since then are handed out, and so are
// objects without a usable box (polygons, whose vertex lists are empty, or
// a box with a coordinate that is not finite): they never enter a split.
//
// GUI/GL thread only.

#include "shapelib/OrientedBoundingBox.h"

#include <cstddef>
#include <memory>
#include <vector>

class Camera;

namespace shp {

class SHPObject;

class SHPBBoxTreeNode {
public:
    struct Entry {
        SHPObject* object = nullptr;
        // The object's home is another node; it only reaches into this one.
        bool straddling = false;
        // The object's position in the list given to the last rebuild.
        int index = 0;
    };

    SHPBBoxTreeNode() = default;
    explicit SHPBBoxTreeNode(const OrientedBoundingBox& box);
    virtual ~SHPBBoxTreeNode();
    SHPBBoxTreeNode(const SHPBBoxTreeNode&) = delete;
    SHPBBoxTreeNode& operator=(const SHPBBoxTreeNode&) = delete;

    bool hasBox() const { return m_hasBox; }
    const OrientedBoundingBox& box() const { return m_box; }
    const std::vector<Entry>& entries() const { return m_entries; }
    const SHPBBoxTreeNode* left() const { return m_left.get(); }
    const SHPBBoxTreeNode* right() const { return m_right.get(); }
    bool isLeaf() const { return !m_left && !m_right; }

private:
    friend class SHPBBoxTree;

    OrientedBoundingBox m_box;
    bool m_hasBox = false;
    std::vector<Entry> m_entries;
    std::unique_ptr<SHPBBoxTreeNode> m_left;
    std::unique_ptr<SHPBBoxTreeNode> m_right;
};

class SHPBBoxTree {
public:
    // What the tree asks of an object: whether it is enabled, and its box
    // (null for none). The default asks the object itself.
    class ObjectAccess {
    public:
        virtual ~ObjectAccess() = default;
        virtual bool isEnabled(SHPObject* object) const;
        virtual const OrientedBoundingBox* boundingBox(SHPObject* object) const;
    };

    // Depths above this are taken as this: 2^16 leaves at most.
    static constexpr unsigned kMaxDepth = 16;

    SHPBBoxTree();
    explicit SHPBBoxTree(std::unique_ptr<ObjectAccess> access);
    virtual ~SHPBBoxTree();
    SHPBBoxTree(const SHPBBoxTree&) = delete;
    SHPBBoxTree& operator=(const SHPBBoxTree&) = delete;

    // Rebuilds the tree over the enabled objects of the list, under the
    // root box (the whole file's), with at most depth levels of splits.
    void rebuild(const std::vector<SHPObject*>& objects, const OrientedBoundingBox& box, unsigned depth);
    // Replaces the content of out by the objects found for the camera (see
    // above). With boxes given, the box of every node tested is appended
    // there, in test order.
    void query(const Camera& camera, std::vector<SHPObject*>& out, std::vector<OrientedBoundingBox>* boxes = nullptr);

    const SHPBBoxTreeNode& root() const { return *m_root; }
    // Node boxes tested against the camera by the last query.
    std::size_t testedNodes() const { return m_tested; }
    // Objects that hold no usable box and are handed out at every query.
    std::size_t unboxedObjects() const { return m_unboxed.size(); }

    // Draws each box as its twelve edges in green-yellow lines (the debug
    // view of the tested boxes).
    static void drawBoxes(const std::vector<OrientedBoundingBox>& boxes);

private:
    void build(SHPBBoxTreeNode* node, int axis, unsigned depth);
    void split(SHPBBoxTreeNode* node, int axis);
    void visit(const SHPBBoxTreeNode* node, const Camera& camera, std::vector<OrientedBoundingBox>* boxes);
    void markSubtree(const SHPBBoxTreeNode* node);
    void mark(int index);

    std::unique_ptr<ObjectAccess> m_access;
    std::unique_ptr<SHPBBoxTreeNode> m_root;
    // Root entries (by index) that bypass the splits.
    std::vector<int> m_unboxed;
    std::vector<char> m_marks;
    std::size_t m_tested = 0;
};

// The longest axis of a box by its half extents: 0 (x) when x is at least
// y and z, else 1 (y) when y is at least z, else 2 (z).
int longestAxis(const OrientedBoundingBox& box);
// Whether a box's centre, half extents and radius are all finite.
bool isUsableBox(const OrientedBoundingBox& box);

} // namespace shp
