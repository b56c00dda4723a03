#pragma once
// A node of the 2D overlay tree drawn over the 3D view.
//
// This is the part of the overlay that the foundation needs: a name, a
// visible flag, children and a dirty mark. Drawing overlays derive from it.
// A parent draws only children whose visible flag is set; whoever changes
// the flag calls invalidate() so that the next frame lays the overlays out
// and draws them again.
//
// GUI thread only.

#include <memory>
#include <string>
#include <vector>

class Overlay {
public:
    explicit Overlay(std::string name = std::string());
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;
    virtual ~Overlay();

    const std::string& name() const { return m_name; }
    Overlay* parent() const { return m_parent; }

    // Takes ownership; a child that has a parent is moved. Null is ignored.
    void addChild(Overlay* child);
    // Deletes the child (when it is one of ours).
    void removeChild(Overlay* child);
    // The first direct child of that name, or null.
    Overlay* child(const std::string& name) const;
    const std::vector<std::unique_ptr<Overlay>>& children() const { return m_children; }

    // Marks this overlay dirty and passes the mark up to the root; nothing
    // happens when it is dirty already.
    void invalidate();
    bool isDirty() const { return m_dirty; }
    // After a layout and redraw: this overlay and its subtree are clean.
    void markClean();

    bool visible = true;

private:
    std::string m_name;
    Overlay* m_parent = nullptr;
    bool m_dirty = true;
    std::vector<std::unique_ptr<Overlay>> m_children;
};
