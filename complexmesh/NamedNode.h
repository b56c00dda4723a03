#pragma once
// mesh::NamedNode: a node of a tree whose children are listed under names
// unique among the named children (empty names may repeat). Node is the
// concrete node class (CRTP), Child the class of its children. A child
// added as owned is deleted when it is removed without keep, when the
// children are cleared without keep, and with the node; a node's destructor
// does not remove the node from its own parent.
//
// The destructor deletes the owned children still listed and unlinks the
// others without a signal: by then the derived node is gone, so nothing may
// be told about it. A node whose listeners must see its children go clears
// them in its own destructor (MeshNode does).
//
// A node moved to another parent with setParent keeps the name under which
// its old parent listed it. Signals, synchronously:
//   addChild:       childAdded (node, child), then changed (node)
//   removeChild:    childRemoved (node, child), then changed (node), then the deletion
//   clearChildren:  the deletions, then cleared (node), then changed (node)
//
// Single-threaded (the signals are not thread-safe).

#include "complexmesh/Error.h"
#include "foundation/Callback.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace mesh {

template <typename N, typename Node, typename Child = Node> class NamedNode {
public:
    using ChildSignal = typename Callback2<Node*, Child*>::Signal;
    using NodeSignal = typename Callback1<Node*>::Signal;

    struct Entry {
        N name;
        Child* child;
        bool owned;
    };

    NamedNode() = default;
    NamedNode(const NamedNode&) = delete;
    NamedNode& operator=(const NamedNode&) = delete;
    virtual ~NamedNode()
    {
        // No self() here: the Node part of this object is already destroyed.
        std::vector<Entry> entries;
        entries.swap(m_entries);
        m_byName.clear();
        m_children.clear();
        for (const Entry& e : entries) {
            e.child->m_parent = nullptr;
            if (e.owned)
                delete e.child;
        }
    }

    // Lists the child under the name and makes this node its parent (taking
    // it from its previous parent). A child already listed is left as it is;
    // a non-empty name in use throws std::runtime_error and changes nothing.
    void addChild(Child* child, const N& name, bool owned)
    {
        if (!child || m_children.count(child))
            return;
        if (name != N() && m_byName.count(name))
            MESH_THROW("Node", "Name \"" + toText(name) + "\" already in use!");
        m_entries.push_back({ name, child, owned });
        if (name != N())
            m_byName.emplace(name, child);
        m_children.insert(child);
        child->setParent(self(), owned);
        childAdded.emit(self(), child);
        changed.emit(self());
    }

    // Moves this node under another one (null: makes it a root), keeping the
    // name its current parent lists it under.
    void setParent(Node* parent, bool owned)
    {
        if (parent == m_parent)
            return;
        N name;
        if (m_parent) {
            name = m_parent->nameOf(self());
            m_parent->removeChild(self(), true);
        }
        m_parent = parent;
        if (parent)
            parent->addChild(self(), name, owned);
    }

    void removeChild(Child* child, bool keep)
    {
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].child == child) {
                removeChildAt(i, keep);
                return;
            }
    }

    void removeChildAt(std::size_t position, bool keep)
    {
        if (position >= m_entries.size())
            return;
        const Entry entry = m_entries[position];
        m_children.erase(entry.child);
        if (entry.name != N())
            m_byName.erase(entry.name);
        m_entries.erase(m_entries.begin() + std::ptrdiff_t(position));
        entry.child->setParent(nullptr, false);
        childRemoved.emit(self(), entry.child);
        changed.emit(self());
        if (entry.owned && !keep)
            delete entry.child;
    }

    void clearChildren(bool keep)
    {
        std::vector<Entry> entries;
        entries.swap(m_entries);
        m_byName.clear();
        m_children.clear();
        std::vector<Child*> kept;
        for (const Entry& e : entries) {
            if (e.owned && !keep) {
                e.child->m_parent = nullptr;
                delete e.child;
            } else {
                kept.push_back(e.child);
            }
        }
        for (Child* child : kept)
            child->m_parent = nullptr;
        cleared.emit(self());
        changed.emit(self());
    }

    // The child's entry name; empty when it is not a child.
    N nameOf(const Child* child) const
    {
        for (const Entry& e : m_entries)
            if (e.child == child)
                return e.name;
        return N();
    }
    bool ownsChild(const Child* child) const
    {
        for (const Entry& e : m_entries)
            if (e.child == child)
                return e.owned;
        return false;
    }
    // The child under a non-empty name, or null.
    Child* findChild(const N& name) const
    {
        const auto it = m_byName.find(name);
        return it == m_byName.end() ? nullptr : it->second;
    }

    Node* parent() const { return m_parent; }
    std::size_t childCount() const { return m_entries.size(); }
    Child* child(std::size_t i) const { return m_entries[i].child; }
    const N& childName(std::size_t i) const { return m_entries[i].name; }
    bool childOwned(std::size_t i) const { return m_entries[i].owned; }

    ChildSignal childAdded;
    ChildSignal childRemoved;
    NodeSignal changed;
    NodeSignal cleared;

protected:
    Node* self() { return static_cast<Node*>(this); }
    const Node* self() const { return static_cast<const Node*>(this); }

private:
    template <typename, typename, typename> friend class NamedNode;

    Node* m_parent = nullptr;
    std::vector<Entry> m_entries;
    std::map<N, Child*> m_byName;
    std::set<Child*> m_children;
};

} // namespace mesh
