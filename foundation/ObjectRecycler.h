#pragma once
// Memory for small objects of one class that threads make and destroy by the
// thousand (the tile pipeline's buffer records): blocks of a destroyed object
// are kept in a free list and handed to the next one, so the C allocator is
// not asked (and a block freed by one thread and taken by another costs no
// trip through its arenas). At most kKept blocks are kept; the rest go back.
//
//   class Record {
//   public:
//       static void* operator new(std::size_t n) { return ObjectRecycler<Record>::allocate(n); }
//       static void operator delete(void* p, std::size_t n) { ObjectRecycler<Record>::release(p, n); }
//   };
//
// For objects made by the standard library (a shared_ptr's control block with
// its object, a map's nodes), RecyclingAllocator<T> is an allocator that
// takes single objects from the free list of the type it is rebound to:
//
//   auto entry = std::allocate_shared<Entry>(RecyclingAllocator<Entry>(), ...);
//   std::map<K, V, std::less<K>, RecyclingAllocator<std::pair<const K, V>>> map;
//
// Threads: any; one mutex per class guards its free list. The lists are never
// destroyed, so objects may be released during the process's exit. Under
// AddressSanitizer every block goes back to the allocator at once, so that
// use after release stays detectable.

#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

template <class T>
class ObjectRecycler {
public:
    static constexpr std::size_t kKept = 16384;

    // A block of n bytes (n is sizeof(T) for T itself; anything else, a
    // subclass, comes from operator new). Throws std::bad_alloc.
    static void* allocate(std::size_t n)
    {
        if (n == sizeof(T)) {
            List& list = instance();
            std::lock_guard<std::mutex> lock(list.mutex);
            if (!list.blocks.empty()) {
                void* block = list.blocks.back();
                list.blocks.pop_back();
                return block;
            }
        }
        return ::operator new(n);
    }
    // The same, null when there is no memory.
    static void* allocate(std::size_t n, const std::nothrow_t&) noexcept
    {
        try {
            return allocate(n);
        } catch (...) {
            return nullptr;
        }
    }
    static void release(void* block, std::size_t n) noexcept
    {
        if (!block)
            return;
#if !defined(__SANITIZE_ADDRESS__)
        if (n == sizeof(T)) {
            List& list = instance();
            std::lock_guard<std::mutex> lock(list.mutex);
            if (list.blocks.size() < kKept) {
                try {
                    list.blocks.push_back(block);
                    return;
                } catch (...) {
                    // no room in the list: back to the allocator
                }
            }
        }
#endif
        ::operator delete(block);
    }
    // Blocks kept now.
    static std::size_t keptCount()
    {
        List& list = instance();
        std::lock_guard<std::mutex> lock(list.mutex);
        return list.blocks.size();
    }

private:
    struct List {
        std::mutex mutex;
        std::vector<void*> blocks;
    };
    static List& instance()
    {
        static List* list = new List; // never destroyed
        return *list;
    }
};

template <class T>
class RecyclingAllocator {
public:
    using value_type = T;

    RecyclingAllocator() noexcept = default;
    template <class U>
    RecyclingAllocator(const RecyclingAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n == 1)
            return static_cast<T*>(ObjectRecycler<T>::allocate(sizeof(T)));
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept
    {
        if (n == 1)
            ObjectRecycler<T>::release(p, sizeof(T));
        else
            ::operator delete(p);
    }

    template <class U>
    bool operator==(const RecyclingAllocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const RecyclingAllocator<U>&) const noexcept
    {
        return false;
    }
};
