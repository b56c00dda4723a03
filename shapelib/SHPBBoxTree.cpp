/*
 * Builds a binary tree of boxes by repeated median cuts and collects the objects whose nodes a
 * camera may see. rebuild fills the root with the enabled objects, and build then alternates
 * between split and the descent into the children. query does not gather objects while it walks:
 * visit and markSubtree set flags in m_marks by list index, and one pass over the root's entries
 * turns the flags into output. An object reached through several nodes therefore comes out once
 * per root entry, in list order. The tree holds plain object pointers that query dereferences
 * through m_access, so the objects must outlive their use until the next rebuild.
 */
#include <GL/glew.h>

#include "shapelib/SHPBBoxTree.h"

#include "engine/gl/Camera.h"
#include "shapelib/SHPObject.h"

#include <algorithm>
#include <cmath>

namespace shp {

namespace {

// One object measured along the split axis: its interval from lo to hi and its centre c.
struct SplitRecord {
    SHPObject* object;
    int index;
    float lo, hi, c;
};

bool finite(const Vector3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

// The result is a valid index even when a half extent is NaN, so rebuild may call this before
// split turns an unusable box away.
int longestAxis(const OrientedBoundingBox& box)
{
    const Vector3f& h = box.halfExtents;
    if (h.x >= h.y && h.x >= h.z)
        return 0;
    if (h.y >= h.z)
        return 1;
    return 2;
}

// The orientation is checked as well, because split copies it into both children.
bool isUsableBox(const OrientedBoundingBox& box)
{
    if (!finite(box.centre) || !finite(box.halfExtents) || !std::isfinite(box.radius))
        return false;
    for (float o : box.orientation)
        if (!std::isfinite(o))
            return false;
    return true;
}

// ---- nodes ----

SHPBBoxTreeNode::SHPBBoxTreeNode(const OrientedBoundingBox& box)
    : m_box(box)
    , m_hasBox(true)
{
}

SHPBBoxTreeNode::~SHPBBoxTreeNode() = default;

// ---- object access ----

bool SHPBBoxTree::ObjectAccess::isEnabled(SHPObject* object) const { return object && object->isActive(); }

const OrientedBoundingBox* SHPBBoxTree::ObjectAccess::boundingBox(SHPObject* object) const
{
    return object ? object->getBoundingBox() : nullptr;
}

// ---- tree ----

SHPBBoxTree::SHPBBoxTree()
    : SHPBBoxTree(std::make_unique<ObjectAccess>())
{
}

// A null access falls back to the default, so the other methods can use m_access without a check.
// m_root is likewise set from the start: a query before the first rebuild finds an empty root and
// returns nothing.
SHPBBoxTree::SHPBBoxTree(std::unique_ptr<ObjectAccess> access)
    : m_access(access ? std::move(access) : std::make_unique<ObjectAccess>())
    , m_root(std::make_unique<SHPBBoxTreeNode>())
{
}

SHPBBoxTree::~SHPBBoxTree() = default;

// Node boxes come from cutting this box, not from the objects' boxes, so it must cover the
// objects: one that lies outside can be culled together with the node that holds it. Object boxes
// are read during the rebuild alone; an object that moves later keeps its old place until the next
// one.
void SHPBBoxTree::rebuild(const std::vector<SHPObject*>& objects, const OrientedBoundingBox& box, unsigned depth)
{
    m_root = std::make_unique<SHPBBoxTreeNode>(box);
    m_unboxed.clear();
    // A root box that is not finite cannot be split or tested: every
    // object is then handed out.
    m_root->m_hasBox = isUsableBox(box);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        SHPObject* object = objects[i];
        if (!m_access->isEnabled(object))
            continue;
        // The index is the position in the full list, with disabled objects counted, so the
        // indices can have gaps.
        m_root->m_entries.push_back({ object, false, int(i) });
        // An object without a usable box still becomes a root entry, because the root's entries
        // supply the output and its order.
        const OrientedBoundingBox* own = m_access->boundingBox(object);
        if (!own || !isUsableBox(*own))
            m_unboxed.push_back(int(i));
    }
    build(m_root.get(), longestAxis(box), std::min(depth, kMaxDepth));
}

void SHPBBoxTree::build(SHPBBoxTreeNode* node, int axis, unsigned depth)
{
    // The right child is handled by the loop and the left one by recursion, so the call stack
    // grows no deeper than depth. A child with one entry or none stays a leaf, as another cut
    // could not separate anything.
    while (depth > 0 && node) {
        split(node, axis);
        --depth;
        if (node->m_left && node->m_left->m_entries.size() > 1)
            build(node->m_left.get(), longestAxis(node->m_left->m_box), depth);
        node = node->m_right.get();
        if (!node || node->m_entries.size() <= 1)
            return;
        axis = longestAxis(node->m_box);
    }
}

void SHPBBoxTree::split(SHPBBoxTreeNode* node, int axis)
{
    if (!node->m_hasBox || node->m_entries.size() <= 1)
        return;
    std::vector<SplitRecord> home, straddling;
    for (const SHPBBoxTreeNode::Entry& entry : node->m_entries) {
        const OrientedBoundingBox* own = m_access->boundingBox(entry.object);
        // Objects without a usable box are handed out by the query on
        // their own and stay out of every split.
        if (!own || !isUsableBox(*own))
            continue;
        const float c = own->centre[axis];
        const float h = own->halfExtents[axis];
        const SplitRecord record { entry.object, entry.index, c - h, c + h, c };
        (entry.straddling ? straddling : home).push_back(record);
    }
    // With straddling copies alone there is no centre to take a median of, so the node stays a
    // leaf and build ends on its null right child.
    if (home.empty())
        return;
    // The order among equal centres does not matter: they land on the same side, and the output
    // order comes from the root's entries.
    std::sort(home.begin(), home.end(), [](const SplitRecord& a, const SplitRecord& b) { return a.c < b.c; });
    const std::size_t n = home.size();
    // Centres 1, 2, 6 give s = 2, and centres 1, 3 give the mean 2. If all centres are equal,
    // every home entry goes right again, and the depth limit is what ends the splitting.
    const float s = n % 2 == 1 ? home[n / 2].c : (home[n / 2 - 1].c + home[n / 2].c) / 2.0f;

    const OrientedBoundingBox& box = node->m_box;
    const Vector3f lower = box.centre - box.halfExtents;
    const Vector3f upper = box.centre + box.halfExtents;
    // The children keep the parent's orientation and share the cut plane. A range of 0 to 10 cut
    // at 4 gives a left child centred at 2 and a right one centred at 7.
    auto childBox = [&box](Vector3f lo, Vector3f hi) {
        OrientedBoundingBox child;
        std::copy(box.orientation, box.orientation + 9, child.orientation);
        child.centre = (lo + hi) * 0.5f;
        child.setExtents(hi - lo);
        return child;
    };
    Vector3f leftUpper = upper;
    leftUpper[axis] = s;
    Vector3f rightLower = lower;
    rightLower[axis] = s;
    auto left = std::make_unique<SHPBBoxTreeNode>(childBox(lower, leftUpper));
    auto right = std::make_unique<SHPBBoxTreeNode>(childBox(rightLower, upper));

    for (const SplitRecord& r : home) {
        if (!r.object)
            continue;
        // With s = 2, an object from 0 to 3 centred at 1.5 has its home on the left and a
        // straddling copy on the right. One that ends exactly at 2 gets no copy.
        if (r.c < s) {
            left->m_entries.push_back({ r.object, false, r.index });
            if (s < r.hi)
                right->m_entries.push_back({ r.object, true, r.index });
        } else {
            right->m_entries.push_back({ r.object, false, r.index });
            if (s >= r.lo)
                left->m_entries.push_back({ r.object, true, r.index });
        }
    }
    for (const SplitRecord& r : straddling) {
        if (!r.object)
            continue;
        // A copy from the parent remains a copy at each level below, whichever side it falls on,
        // so its centre cannot count in a median outside its home branch.
        if (s >= r.hi) {
            left->m_entries.push_back({ r.object, true, r.index });
        } else if (s <= r.lo) {
            right->m_entries.push_back({ r.object, true, r.index });
        } else {
            left->m_entries.push_back({ r.object, true, r.index });
            right->m_entries.push_back({ r.object, true, r.index });
        }
    }
    node->m_left = std::move(left);
    node->m_right = std::move(right);
}

void SHPBBoxTree::query(const Camera& camera, std::vector<SHPObject*>& out, std::vector<OrientedBoundingBox>* boxes)
{
    out.clear();
    m_tested = 0;
    m_marks.assign(m_root->m_entries.size(), 0);
    visit(m_root.get(), camera, boxes);
    // visit passes over the entries of an inner node it descends from, and unboxed objects are in
    // no child, so they have to be marked here.
    for (int index : m_unboxed)
        mark(index);
    for (const SHPBBoxTreeNode::Entry& entry : m_root->m_entries) {
        // Disabled since the rebuild: handed on, the caller tests it.
        if (!m_access->isEnabled(entry.object))
            mark(entry.index);
    }
    for (const SHPBBoxTreeNode::Entry& entry : m_root->m_entries)
        if (std::size_t(entry.index) < m_marks.size() && m_marks[std::size_t(entry.index)])
            out.push_back(entry.object);
}

void SHPBBoxTree::visit(const SHPBBoxTreeNode* node, const Camera& camera, std::vector<OrientedBoundingBox>* boxes)
{
    while (node) {
        if (!node->m_hasBox) {
            markSubtree(node);
            return;
        }
        // One bit for each of the four side planes. The test clears bits through the reference,
        // and 0 afterwards means that the box is inside all four, so the subtree needs no further
        // tests. Each node starts again with all four bits.
        unsigned mask = 15;
        ++m_tested;
        if (boxes)
            boxes->push_back(node->m_box);
        if (!node->m_box.cullAgainstFrustum(camera, mask))
            return;
        if (mask == 0 || node->isLeaf()) {
            markSubtree(node);
            return;
        }
        if (node->m_left)
            visit(node->m_left.get(), camera, boxes);
        node = node->m_right.get();
    }
}

// The children repeat entries of their parent, which is harmless because marking twice leaves the
// same flag.
void SHPBBoxTree::markSubtree(const SHPBBoxTreeNode* node)
{
    while (node) {
        for (const SHPBBoxTreeNode::Entry& entry : node->m_entries)
            mark(entry.index);
        if (node->m_left)
            markSubtree(node->m_left.get());
        node = node->m_right.get();
    }
}

void SHPBBoxTree::mark(int index)
{
    if (index < 0)
        return;
    // Indices can exceed the number of root entries: if the first two of three objects are
    // disabled, the single entry has index 2 while m_marks starts with size 1 and grows to 3 here.
    if (std::size_t(index) >= m_marks.size())
        m_marks.resize(std::size_t(index) + 1, 0);
    m_marks[std::size_t(index)] = 1;
}

void SHPBBoxTree::drawBoxes(const std::vector<OrientedBoundingBox>& boxes)
{
    if (boxes.empty())
        return;
    // Only the texture state is put back at the end; the line width and colour set here stay in
    // force for later drawing.
    const GLboolean textured = glIsEnabled(GL_TEXTURE_2D);
    glLineWidth(1.0f);
    glDisable(GL_TEXTURE_2D);
    glColor4f(0.5f, 1.0f, 0.0f, 1.0f);
    // Neighbours in 0, 1, 3, 2 differ in one bit of the corner number, so the loop follows edges;
    // 0, 1, 2, 3 would draw diagonals. Two loops of four edges and four joining lines make the
    // twelve.
    static const int loops[2][4] = { { 0, 1, 3, 2 }, { 4, 5, 7, 6 } };
    static const int lines[4][2] = { { 0, 4 }, { 1, 5 }, { 3, 7 }, { 2, 6 } };
    for (const OrientedBoundingBox& box : boxes) {
        Vector3f c[8];
        for (int k = 0; k < 8; ++k)
            c[k] = box.corner(k);
        for (const auto& loop : loops) {
            glBegin(GL_LINE_LOOP);
            for (int k : loop)
                glVertex3d(c[k].x, c[k].y, c[k].z);
            glEnd();
        }
        glBegin(GL_LINES);
        for (const auto& line : lines) {
            glVertex3d(c[line[0]].x, c[line[0]].y, c[line[0]].z);
            glVertex3d(c[line[1]].x, c[line[1]].y, c[line[1]].z);
        }
        glEnd();
    }
    if (textured)
        glEnable(GL_TEXTURE_2D);
}

} // namespace shp
