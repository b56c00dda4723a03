#pragma once
// NamedObjectList<K, T>: an ordered list of distinct item pointers, each
// registered under a distinct name, that tells observers about changes.
//
//   added    (list, item)  after the item is fully registered
//   removing (list, item)  before removal, while find() and the count still see it
//   clearing (list)        before the list is emptied (no per-item removing)
//
// An owning list deletes the items it drops, only after they have left the
// list. Single-threaded, like the signals it uses.

#include "foundation/Callback.h"

#include <cstddef>
#include <map>
#include <vector>

template <typename K, typename T> class NamedObjectList {
public:
    using ItemSignal = typename Callback2<NamedObjectList*, T*>::Signal;
    using ListSignal = typename Callback1<NamedObjectList*>::Signal;

    explicit NamedObjectList(bool owns)
        : m_owns(owns)
    {
    }
    NamedObjectList(const NamedObjectList&) = delete;
    NamedObjectList& operator=(const NamedObjectList&) = delete;
    virtual ~NamedObjectList() { clear(); }

    // False when the item is null, already present, or the name is taken.
    bool add(const K& name, T* item)
    {
        if (!item || m_byItem.count(item) || m_byName.count(name))
            return false;
        m_items.push_back(item);
        m_byName.emplace(name, item);
        m_byItem.emplace(item, name);
        added.emit(this, item);
        return true;
    }

    // False for a position out of range.
    bool removeAt(int position)
    {
        if (position < 0 || position >= count())
            return false;
        T* item = m_items[static_cast<std::size_t>(position)];
        removing.emit(this, item);
        // An observer may have changed the list: find the item again.
        const int now = indexOf(item);
        if (now < 0)
            return true;
        m_items.erase(m_items.begin() + now);
        const auto named = m_byItem.find(item);
        if (named != m_byItem.end()) {
            m_byName.erase(named->second);
            m_byItem.erase(named);
        }
        if (m_owns)
            delete item;
        return true;
    }
    bool remove(T* item) { return removeAt(indexOf(item)); }

    // Position of the item (by pointer), -1 when absent or null.
    int indexOf(const T* item) const
    {
        if (!item)
            return -1;
        for (std::size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i] == item)
                return static_cast<int>(i);
        return -1;
    }

    // The item registered under name, or null.
    T* find(const K& name) const
    {
        const auto it = m_byName.find(name);
        return it == m_byName.end() ? nullptr : it->second;
    }
    // The name of an item, or null when the item is not in the list.
    const K* nameOf(const T* item) const
    {
        const auto it = m_byItem.find(const_cast<T*>(item));
        return it == m_byItem.end() ? nullptr : &it->second;
    }

    // Emits clearing, then deletes the items (when owning) in order and empties the list.
    void clear()
    {
        clearing.emit(this);
        std::vector<T*> items;
        items.swap(m_items);
        m_byName.clear();
        m_byItem.clear();
        if (m_owns)
            for (T* item : items)
                delete item;
    }

    int count() const { return static_cast<int>(m_items.size()); }
    bool empty() const { return m_items.empty(); }
    // The item at position, null when out of range.
    T* at(int position) const
    {
        return position >= 0 && position < count() ? m_items[static_cast<std::size_t>(position)] : nullptr;
    }
    const std::vector<T*>& items() const { return m_items; }
    typename std::vector<T*>::const_iterator begin() const { return m_items.begin(); }
    typename std::vector<T*>::const_iterator end() const { return m_items.end(); }
    bool owns() const { return m_owns; }

private:
    bool m_owns;
    std::vector<T*> m_items;
    std::map<K, T*> m_byName;
    std::map<T*, K> m_byItem;

public:
    ItemSignal added;
    ItemSignal removing;
    ListSignal clearing;
};
