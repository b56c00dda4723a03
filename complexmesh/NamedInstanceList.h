#pragma once
// mesh::NamedInstanceList: an ordered list of distinct items, each under a
// name that is unique among the named entries (an empty name marks an
// unnamed entry; any number of those may coexist). Items added as owned are
// deleted when they are removed without keep, when the list is cleared
// without keep, and with the list.
//
// Every change is announced synchronously, in this order:
//   add:    added (list, item), then changed (list)
//   remove: removed (list, item), then changed (list), then the deletion
//   clear:  the deletions, then cleared (list), then changed (list)
// Handlers may call back into the list. An item deleted by clear may remove
// itself from this list while it is destroyed; no other item is skipped or
// deleted twice because of that.
//
// Single-threaded (the signals are not thread-safe).

#include "complexmesh/Error.h"
#include "foundation/Callback.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace mesh {

template <typename N, typename T> class NamedInstanceList {
public:
    using ItemSignal = typename Callback2<NamedInstanceList*, T*>::Signal;
    using ListSignal = typename Callback1<NamedInstanceList*>::Signal;

    struct Entry {
        N name;
        T* item;
        bool owned;
    };

    NamedInstanceList() = default;
    NamedInstanceList(const NamedInstanceList&) = delete;
    NamedInstanceList& operator=(const NamedInstanceList&) = delete;
    virtual ~NamedInstanceList() { clear(false); }

    // Stores the item. An item already listed is left as it is (no rename,
    // no signal); a non-empty name in use throws and changes nothing.
    void add(T* item, const N& name, bool owned)
    {
        if (!item || m_positions.count(item))
            return;
        if (name != N() && m_byName.count(name))
            MESH_THROW("NamedInstanceList", "Name \"" + toText(name) + "\" already in use!");
        m_entries.push_back({ name, item, owned });
        m_positions.emplace(item, m_entries.size() - 1);
        if (name != N())
            m_byName.emplace(name, item);
        added.emit(this, item);
        changed.emit(this);
    }

    // Removes the item's entry; nothing when the item is not listed.
    void remove(T* item, bool keep)
    {
        const auto it = m_positions.find(item);
        if (it != m_positions.end())
            removeAt(it->second, keep);
    }

    void removeAt(std::size_t position, bool keep)
    {
        if (position >= m_entries.size())
            return;
        const Entry entry = m_entries[position];
        if (entry.name != N())
            m_byName.erase(entry.name);
        m_positions.erase(entry.item);
        m_entries.erase(m_entries.begin() + std::ptrdiff_t(position));
        for (auto& p : m_positions)
            if (p.second > position)
                --p.second;
        removed.emit(this, entry.item);
        changed.emit(this);
        if (entry.owned && !keep)
            delete entry.item;
    }

    void clear(bool keep)
    {
        if (!keep) {
            // The owned items as they stand now: one that removes itself
            // while it is destroyed changes the entries, not this copy.
            std::vector<T*> owned;
            for (const Entry& e : m_entries)
                if (e.owned)
                    owned.push_back(e.item);
            for (T* item : owned)
                delete item;
        }
        m_entries.clear();
        m_byName.clear();
        m_positions.clear();
        cleared.emit(this);
        changed.emit(this);
    }

    // The entry's name; empty when the item is not listed.
    N nameOf(const T* item) const
    {
        const auto it = m_positions.find(const_cast<T*>(item));
        return it == m_positions.end() ? N() : m_entries[it->second].name;
    }
    // The item listed under a non-empty name, or null.
    T* find(const N& name) const
    {
        if (name == N())
            return nullptr;
        const auto it = m_byName.find(name);
        return it == m_byName.end() ? nullptr : it->second;
    }
    // The item's position, -1 when it is not listed.
    int indexOf(const T* item) const
    {
        const auto it = m_positions.find(const_cast<T*>(item));
        return it == m_positions.end() ? -1 : int(it->second);
    }
    bool contains(const T* item) const { return indexOf(item) >= 0; }

    std::size_t count() const { return m_entries.size(); }
    T* item(std::size_t i) const { return m_entries[i].item; }
    const N& name(std::size_t i) const { return m_entries[i].name; }
    bool owned(std::size_t i) const { return m_entries[i].owned; }
    const std::vector<Entry>& entries() const { return m_entries; }

    ItemSignal added;
    ItemSignal removed;
    ListSignal changed;
    ListSignal cleared;

private:
    std::vector<Entry> m_entries;
    std::map<N, T*> m_byName;
    std::map<T*, std::size_t> m_positions;
};

} // namespace mesh
