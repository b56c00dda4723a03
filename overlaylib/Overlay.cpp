/*
 * A tree of rectangles that places itself by anchors, draws itself and owns its children. Changes
 * mark an overlay dirty, for geometry, or invalidated, which also climbs to its ancestors; render
 * recomputes dirty geometry, then draws a parent before its children. Each rect is relative to the
 * parent's top-left corner, and render sums the offsets on the way down. Overlays must be created
 * with new, because a parent deletes its children.
 */
#include "overlaylib/Overlay.h"

#include "overlaylib/LocatedError.h"

#include <GL/glew.h>

#include <algorithm>

namespace {

bool dependsOnParent(const Overlay& overlay)
{
    for (int edge = 0; edge < 4; ++edge)
        if (overlay.anchor(edge).flags & Overlay::ANCHOR_PARENT)
            return true;
    return false;
}

} // namespace

Overlay::Overlay(Overlay* parentOverlay, const char* overlayName)
    : parent(parentOverlay)
    , name(overlayName ? overlayName : "")
{
    // Checked before the parent is touched, so a throwing constructor leaves no pointer to this
    // overlay behind. Unnamed overlays may repeat.
    if (parent && !name.empty()) {
        if (parent->childrenByName.count(name))
            throw locatedError(__FILE__, "Overlay::Overlay", "A child with the name \"" + name + "\" already exists!");
    }
    if (parent) {
        parent->children.push_back(this);
        if (!name.empty())
            parent->childrenByName[name] = this;
    }
    // A zero-size rectangle at the parent's top-left corner.
    anchors[Left] = { 0, ANCHOR_PARENT };
    anchors[Top] = { 0, ANCHOR_PARENT };
    anchors[Right] = { 0, ANCHOR_OPPOSITE };
    anchors[Bottom] = { 0, ANCHOR_OPPOSITE };
    // Non-virtual on purpose: a subclass is not built yet.
    Overlay::markDirty();
}

Overlay::~Overlay()
{
    if (parent) {
        const int index = parent->indexOfChild(this);
        if (index >= 0)
            parent->children.erase(parent->children.begin() + index);
        if (!name.empty()) {
            auto it = parent->childrenByName.find(name);
            if (it != parent->childrenByName.end() && it->second == this)
                parent->childrenByName.erase(it);
        }
        parent->invalidate();
    }
    // Each child takes itself out of the list in its destructor.
    while (!children.empty())
        delete children.back();
}

void Overlay::markDirty()
{
    if (dirty)
        return;
    invalidate();
    dirty = true;
    for (Overlay* child : children)
        if (dependsOnParent(*child))
            child->markDirty();
}

void Overlay::updateGeometry()
{
    std::int32_t parentEdge[4] = { 0, 0, 0, 0 };
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (parent) {
        if (parent->dirty)
            parent->updateGeometry();
        width = parent->rect.right - parent->rect.left;
        height = parent->rect.bottom - parent->rect.top;
        parentEdge[Right] = width;
        parentEdge[Bottom] = height;
    }
    std::int32_t edge[4] = { rect.left, rect.top, rect.right, rect.bottom };
    auto sign = [](int i) { return i < 2 ? 1 : -1; };
    auto scale = [&](int i) { return (i & 1) ? height : width; };
    auto amount = [&](int i) {
        std::int32_t c = anchors[i].value;
        // Relative values count in 1/1024 of the parent's size: 512 of a width of 300 gives 150.
        // The product is 64-bit so that it cannot overflow.
        if (anchors[i].flags & ANCHOR_RELATIVE)
            c = static_cast<std::int32_t>((static_cast<std::int64_t>(c) * scale(i)) >> 10);
        return c;
    };
    // Edges tied to the parent come first, since the next loop may derive an edge from its
    // opposite. Values count inward: Right = 10 in a parent 300 wide gives 290, but with
    // ANCHOR_OPPOSITE it is measured from the left and gives 10.
    for (int i = 0; i < 4; ++i) {
        const std::int32_t flags = anchors[i].flags;
        if (!(flags & ANCHOR_PARENT))
            continue;
        const std::int32_t c = amount(i);
        if (flags & ANCHOR_OPPOSITE)
            edge[i] = parentEdge[(i + 2) % 4] - sign(i) * c;
        else
            edge[i] = parentEdge[i] + sign(i) * c;
    }
    for (int i = 0; i < 4; ++i) {
        const std::int32_t flags = anchors[i].flags;
        if (flags & ANCHOR_PARENT)
            continue;
        const std::int32_t c = amount(i);
        // With Left at 10, a Right of 100 gives 110, so the value acts as a width.
        if (flags & ANCHOR_OPPOSITE)
            edge[i] = edge[(i + 2) % 4] - sign(i) * c;
        else
            edge[i] = edge[i] + sign(i) * anchors[i].value;
    }
    // Crossed edges are exchanged, so width and height do not come out negative.
    if (edge[Right] < edge[Left])
        std::swap(edge[Right], edge[Left]);
    if (edge[Bottom] < edge[Top])
        std::swap(edge[Bottom], edge[Top]);
    rect = { edge[Left], edge[Top], edge[Right], edge[Bottom] };
    // Must precede the loop: a child that finds its parent dirty calls the parent's
    // updateGeometry, which would recurse without end.
    dirty = false;
    for (Overlay* child : children)
        child->updateGeometry();
    geometryChanged(rect);
}

void Overlay::geometryChanged(const Rect&) {}

void Overlay::draw(const Rect&) {}

void Overlay::invalidate()
{
    if (invalidated)
        return;
    invalidated = true;
    if (parent)
        parent->invalidate();
}

void Overlay::render(int x, int y)
{
    if (dirty)
        updateGeometry();
    // A rect from 5 to 25 drawn at x = 20 covers 25 to 45, and the children get 25 as their x.
    draw({ x + rect.left, y + rect.top, x + rect.right, y + rect.bottom });
    // Walks by index and rereads the size, so a child appended while drawing does not invalidate
    // the loop.
    for (std::size_t i = 0; i < children.size(); ++i) {
        Overlay* child = children[i];
        if (child->visible)
            child->render(x + rect.left, y + rect.top);
    }
    invalidated = false;
}

void Overlay::setAnchor(int edge, int value, int flags)
{
    anchors[edge & 3] = { value, flags };
    markDirty();
}

void Overlay::setVisible(bool isVisible)
{
    if (visible == isVisible)
        return;
    visible = isVisible;
    invalidate();
}

int Overlay::indexOfChild(const Overlay* child) const
{
    if (!child)
        return -1;
    auto it = std::find(children.begin(), children.end(), child);
    return it == children.end() ? -1 : static_cast<int>(it - children.begin());
}

void Overlay::removeChild(unsigned index)
{
    if (index >= children.size())
        return;
    // Unlinked by hand before the delete: with a null parent the child's destructor leaves this
    // list alone, and also skips the parent's invalidate, hence the call at the end.
    Overlay* child = children[index];
    child->parent = nullptr;
    children.erase(children.begin() + index);
    if (!child->name.empty()) {
        auto it = childrenByName.find(child->name);
        if (it != childrenByName.end() && it->second == child)
            childrenByName.erase(it);
    }
    delete child;
    invalidate();
}

Overlay* Overlay::getOverlay(const std::string& path)
{
    Overlay* current = this;
    std::size_t start = 0;
    // Empty segments are skipped, so "a//b" equals "a/b" and an empty path returns this overlay. A
    // name that is not found ends the search with null.
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start) {
            auto it = current->childrenByName.find(path.substr(start, end - start));
            if (it == current->childrenByName.end())
                return nullptr;
            current = it->second;
        }
        start = end + 1;
    }
    return current;
}

void Overlay::beginFlatDrawing(const Rect& rect)
{
    // Moves the origin to the rect's corner. The translation and the pushed attributes both stay
    // in force on return, so the caller has to undo them after drawing.
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(float(rect.left), float(rect.top), 0.0f);
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
}
