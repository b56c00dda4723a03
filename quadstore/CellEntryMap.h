#pragma once
// The entries of one level of a tile cache by cell key: an open-addressing
// table (linear probing, at most half full, deletion by shifting the probe
// run back), so that a lookup costs one or two slots of one array instead of
// a walk through a tree of scattered nodes. A key is x + (y << shift); the
// cell's place is x + y * step (step an odd number near the golden section
// of the table's size): the cells of a row lie side by side, as a frame
// that requests them in row order reads them, and rows, columns and
// scattered cells spread over the table.
//
// Not thread-safe: the cache mutex guards it.

#include "quadstore/CacheEntry.h"

#include <cstdint>
#include <utility>
#include <vector>

class CellEntryMap {
public:
    // The shift of the level's keys (32 or more: the key is x alone).
    void setShift(std::uint32_t shift) { m_keyShift = shift; }

    // The entry under the key, null when there is none.
    CacheEntry* find(std::uint32_t key) const
    {
        if (m_count == 0)
            return nullptr;
        for (std::size_t i = home(key);; i = (i + 1) & m_mask) {
            const Slot& slot = m_slots[i];
            if (!slot.entry)
                return nullptr;
            if (slot.key == key)
                return slot.entry.get();
        }
    }
    // The entry under the key (null when there is none) and a reference to
    // it: the place a new one is put with put().
    EntryRef* slotOf(std::uint32_t key)
    {
        reserveOneMore();
        for (std::size_t i = home(key);; i = (i + 1) & m_mask) {
            Slot& slot = m_slots[i];
            if (!slot.entry || slot.key == key) {
                slot.key = key;
                return &slot.entry;
            }
        }
    }
    // Fills the place slotOf gave for the key (which was empty).
    void put(EntryRef* place, EntryRef entry)
    {
        *place = std::move(entry);
        ++m_count;
    }
    // Removes the key's entry when it is the given one (any with null).
    // True when one was removed.
    bool erase(std::uint32_t key, const CacheEntry* only = nullptr)
    {
        if (m_count == 0)
            return false;
        std::size_t i = home(key);
        for (;; i = (i + 1) & m_mask) {
            if (!m_slots[i].entry)
                return false;
            if (m_slots[i].key == key)
                break;
        }
        if (only && m_slots[i].entry.get() != only)
            return false;
        m_slots[i].entry.reset();
        --m_count;
        // Entries further along the run move back into the gap when their
        // home does not lie between the gap and them.
        for (std::size_t j = (i + 1) & m_mask; m_slots[j].entry; j = (j + 1) & m_mask) {
            const std::size_t h = home(m_slots[j].key);
            const bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j);
            if (stays)
                continue;
            m_slots[i] = std::move(m_slots[j]);
            i = j;
        }
        return true;
    }
    std::size_t size() const { return m_count; }
    // Every entry, in no particular order.
    template <class F> void forEach(F&& f) const
    {
        for (const Slot& slot : m_slots)
            if (slot.entry)
                f(slot.entry);
    }
    // Moves every entry out (appended to out) and lets the table's memory go.
    void takeAll(std::vector<EntryRef>& out)
    {
        out.reserve(out.size() + m_count);
        for (Slot& slot : m_slots)
            if (slot.entry)
                out.push_back(std::move(slot.entry));
        m_slots = std::vector<Slot>();
        m_mask = 0;
        m_count = 0;
    }

private:
    struct Slot {
        std::uint32_t key = 0;
        EntryRef entry;
    };

    std::size_t home(std::uint32_t key) const
    {
        if (m_keyShift >= 32)
            return key & m_mask;
        const std::uint32_t x = key & ((std::uint32_t(1) << m_keyShift) - 1);
        const std::uint32_t y = key >> m_keyShift;
        return static_cast<std::size_t>(x + y * m_step) & m_mask;
    }
    void reserveOneMore()
    {
        if (2 * (m_count + 1) > m_slots.size())
            grow();
    }
    void grow()
    {
        std::vector<Slot> old = std::move(m_slots);
        const std::size_t capacity = old.empty() ? 16 : 2 * old.size();
        m_slots = std::vector<Slot>(capacity);
        m_mask = capacity - 1;
        unsigned bits = 0;
        while ((std::size_t(1) << bits) < capacity)
            ++bits;
        m_step = (0x9E3779B9u >> (32 - bits)) | 1u;
        for (Slot& slot : old) {
            if (!slot.entry)
                continue;
            std::size_t i = home(slot.key);
            while (m_slots[i].entry)
                i = (i + 1) & m_mask;
            m_slots[i] = std::move(slot);
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
    std::uint32_t m_step = 1;
    std::uint32_t m_keyShift = 32;
    std::size_t m_count = 0;
};
