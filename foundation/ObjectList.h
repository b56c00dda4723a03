#pragma once
// ObjectList<T>: an ordered list of distinct item pointers that tells
// observers about changes.
//
//   added    (list, item)  after an item was appended
//   removing (list, item)  before an item is taken out by remove()/removeAt()
//   clearing (list)        before the list is emptied (no per-item removing)
//
// An owning list deletes the items it drops (clear, remove, destruction).
// Single-threaded, like the signals it uses.

#include "foundation/Callback.h"

#include <cstddef>
#include <vector>

template <typename T> class ObjectList {
public:
    using ItemSignal = typename Callback2<ObjectList*, T*>::Signal;
    using ListSignal = typename Callback1<ObjectList*>::Signal;

    explicit ObjectList(bool owns)
        : m_owns(owns)
    {
    }
    ObjectList(const ObjectList&) = delete;
    ObjectList& operator=(const ObjectList&) = delete;
    virtual ~ObjectList() { clear(); }

    // False for a null item or one already in the list.
    bool add(T* item)
    {
        if (!item || indexOf(item) >= 0)
            return false;
        m_items.push_back(item);
        added.emit(this, item);
        return true;
    }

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

    // Emits removing while the item is still in the list, then takes it out
    // (and deletes it when the list owns it). False for a position out of range.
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
        if (m_owns)
            delete item;
        return true;
    }
    bool remove(T* item) { return removeAt(indexOf(item)); }

    // Emits clearing, then deletes the items (when owning) in order and empties the list.
    void clear()
    {
        clearing.emit(this);
        std::vector<T*> items;
        items.swap(m_items);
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

public:
    ItemSignal added;
    ItemSignal removing;
    ListSignal clearing;
};
