#pragma once
// A named rectangle drawn flat over the 3-D view, node of the overlay tree.
//
// Each overlay places its rectangle inside its parent's through four edge
// anchors (left, top, right, bottom). The rectangle is laid out lazily:
// setAnchor only marks the overlay (and the children that depend on it)
// dirty; the next render or a child's layout recomputes it. invalidate asks
// for a redraw and walks up to the root once per burst of changes.
//
//   Overlay* strip = new Overlay(OverlayManager::instance(), "Status");
//   strip->setAnchor(Overlay::Left, 0, Overlay::ANCHOR_PARENT);
//   strip->setAnchor(Overlay::Top, 32, Overlay::ANCHOR_PARENT | Overlay::ANCHOR_OPPOSITE);
//   strip->setAnchor(Overlay::Right, 0, Overlay::ANCHOR_PARENT);
//   strip->setAnchor(Overlay::Bottom, 0, Overlay::ANCHOR_PARENT);
//   // a 32-pixel strip along the bottom of the window
//
// Coordinates are whole pixels, x to the right, y downward, (0, 0) at the
// top left. An overlay owns its children; deleting one deletes its subtree.
//
// GUI/GL thread only; no locks.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Overlay {
public:
    enum Edge { Left = 0, Top = 1, Right = 2, Bottom = 3 };
    enum AnchorFlags {
        // The edge is placed relative to an edge of the parent.
        ANCHOR_PARENT = 1,
        // With ANCHOR_PARENT the parent's opposite edge is the reference;
        // without it the overlay's own opposite edge (the value is a size).
        ANCHOR_OPPOSITE = 2,
        // The value is a fraction of the parent's width or height in 1/1024.
        ANCHOR_RELATIVE = 4
    };

    struct Rect {
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t right = 0;
        std::int32_t bottom = 0;
        bool operator==(const Rect& o) const
        {
            return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
        }
        bool operator!=(const Rect& o) const { return !(*this == o); }
    };
    struct Anchor {
        std::int32_t value = 0;
        std::int32_t flags = 0;
    };

    // Appends the new overlay to the parent's children (when there is a
    // parent). A non-empty name must be unique among the parent's children:
    // otherwise throws std::runtime_error and leaves the parent unchanged.
    Overlay(Overlay* parent, const char* name);
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    virtual void markDirty();
    virtual void updateGeometry();
    // Called at the end of every updateGeometry with the new rectangle.
    virtual void geometryChanged(const Rect& rect);
    // Draws the overlay's own content into the rectangle (window
    // coordinates); a plain overlay is an invisible container.
    virtual void draw(const Rect& rect);
    virtual ~Overlay();
    virtual void invalidate();
    // Draws the overlay and its visible children with the parent's top-left
    // corner at (x, y); lays the overlay out first when it is dirty.
    virtual void render(int x, int y);

    void setAnchor(int edge, int value, int flags);
    const Anchor& anchor(int edge) const { return anchors[edge & 3]; }
    void setVisible(bool visible);
    bool isVisible() const { return visible; }

    // -1 for a null pointer or an overlay that is not a child.
    int indexOfChild(const Overlay* child) const;
    // Deletes the child at the index; an index out of range does nothing.
    void removeChild(unsigned index);
    // Walks down by child names; the path is split at '/' and '\', empty
    // segments are skipped; no segment at all gives this overlay.
    Overlay* getOverlay(const std::string& path);

    const Rect& geometry() const { return rect; }
    bool isDirty() const { return dirty; }
    bool isInvalidated() const { return invalidated; }
    Overlay* parentOverlay() const { return parent; }
    const std::vector<Overlay*>& childOverlays() const { return children; }
    const std::string& overlayName() const { return name; }

protected:
    // For overlays that draw flat coloured shapes: moves the model-view
    // origin to the rectangle's top-left corner, saves the enable, colour and
    // current state (the caller pops it) and turns off face culling, the alpha
    // test and texturing, which text drawn before may have left on.
    static void beginFlatDrawing(const Rect& rect);

    // Relative to the top-left corner of the parent's rectangle.
    Rect rect;
    bool dirty = false;
    bool invalidated = false;
    Anchor anchors[4];
    Overlay* parent;
    std::vector<Overlay*> children;
    std::string name;
    std::map<std::string, Overlay*> childrenByName;
    bool visible = true;
};
