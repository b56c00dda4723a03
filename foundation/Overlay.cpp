/*
 * Keeps a tree of named overlays in which a parent owns its children through unique_ptr. A dirty
 * mark climbs from a changed overlay towards the root, and markClean() clears it for a whole
 * subtree.
 */
#include "foundation/Overlay.h"

Overlay::Overlay(std::string name)
    : m_name(std::move(name))
{
}

Overlay::~Overlay() = default;

void Overlay::addChild(Overlay* child)
{
    if (!child || child == this)
        return;
    std::unique_ptr<Overlay> owned;
    if (Overlay* old = child->m_parent) {
        for (auto it = old->m_children.begin(); it != old->m_children.end(); ++it) {
            if (it->get() == child) {
                // Ownership is moved out before the erase; otherwise the erase would delete the
                // child that is being moved.
                owned = std::move(*it);
                old->m_children.erase(it);
                break;
            }
        }
    } else {
        owned.reset(child);
    }
    child->m_parent = this;
    m_children.push_back(std::move(owned));
    invalidate();
}

void Overlay::removeChild(Overlay* child)
{
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (it->get() == child) {
            m_children.erase(it);
            invalidate();
            return;
        }
    }
}

Overlay* Overlay::child(const std::string& name) const
{
    for (const auto& c : m_children)
        if (c->name() == name)
            return c.get();
    return nullptr;
}

void Overlay::invalidate()
{
    // Ancestors of a dirty overlay are dirty too, so the climb may stop at the first dirty one.
    for (Overlay* o = this; o && !o->m_dirty; o = o->m_parent)
        o->m_dirty = true;
}

void Overlay::markClean()
{
    m_dirty = false;
    for (const auto& c : m_children)
        c->markClean();
}
