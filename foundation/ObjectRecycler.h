#pragma once
// Memory for small objects of one class that threads make and destroy by the
// thousand (the tile pipeline's buffer records): blocks of a destroyed object
// are kept in a free list and handed to the next one, so the C allocator is
// not asked (and a block freed by one thread and taken by another costs no
// trip through its arenas). Each thread keeps up to kThreadKept blocks of its
// own and trades half a list at a time with the shared list, which keeps at
// most kKept; the rest go back.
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
// Threads: any; one mutex per class guards the shared list, a thread's own
// list is its alone. The shared lists are never destroyed, so objects may be
// released during the process's exit (also after the thread's own list went). Under
// AddressSanitizer every block goes back to the allocator at once, so that
// use after release stays detectable.

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

template <class T>
class ObjectRecycler {
public:
    // Blocks kept in the shared list, and in each thread's own list.
    static constexpr std::size_t kKept = 16384;
    static constexpr std::size_t kThreadKept = 64;

    // A block of n bytes (n is sizeof(T) for T itself; anything else, a
    // subclass, comes from operator new). Throws std::bad_alloc.
    static void* allocate(std::size_t n)
    {
#if !defined(__SANITIZE_ADDRESS__)
        if (n == sizeof(T)) {
            // The thread's own blocks first; an empty list takes half a
            // list's worth from the shared one under one lock.
            ThreadList* own = threadList();
            if (!own)
                return allocateShared(n);
            std::vector<void*>& local = own->blocks;
            if (local.empty()) {
                List& shared = instance();
                std::lock_guard<std::mutex> lock(shared.mutex);
                const std::size_t take = std::min(shared.blocks.size(), kThreadKept / 2);
                local.insert(local.end(), shared.blocks.end() - static_cast<std::ptrdiff_t>(take), shared.blocks.end());
                shared.blocks.resize(shared.blocks.size() - take);
            }
            if (!local.empty()) {
                void* block = local.back();
                local.pop_back();
                return block;
            }
        }
#endif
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
    static void release(void* block, [[maybe_unused]] std::size_t n) noexcept
    {
        if (!block)
            return;
#if !defined(__SANITIZE_ADDRESS__)
        if (n == sizeof(T)) {
            // Into the thread's own list; a full one gives half of it to the
            // shared list under one lock.
            ThreadList* own = threadList();
            if (!own) {
                List& shared = instance();
                std::lock_guard<std::mutex> lock(shared.mutex);
                keepShared(shared, block);
                return;
            }
            std::vector<void*>& local = own->blocks;
            if (local.size() >= kThreadKept)
                giveHalf(local);
            if (local.size() < kThreadKept && local.size() < local.capacity()) {
                local.push_back(block); // within the capacity: does not throw
                return;
            }
        }
#endif
        ::operator delete(block);
    }
    // Blocks kept now in the shared list and in the calling thread's.
    static std::size_t keptCount()
    {
        List& list = instance();
        std::lock_guard<std::mutex> lock(list.mutex);
        const ThreadList* own = threadList();
        return list.blocks.size() + (own ? own->blocks.size() : 0);
    }

private:
    struct List {
        std::mutex mutex;
        std::vector<void*> blocks;
    };
    // A thread's own list; what it holds goes to the shared list when the
    // thread ends.
    struct ThreadList {
        std::vector<void*> blocks;
        ThreadList() noexcept
        {
            try {
                blocks.reserve(kThreadKept);
            } catch (...) {
                // no list of its own: every block goes through the shared one
            }
        }
        ~ThreadList()
        {
            giveHalf(blocks, true);
            gone() = true;
        }
    };
    static List& instance()
    {
        static List* list = new List; // never destroyed
        return *list;
    }
    // Set when the thread's list has been destroyed (a trivial flag, still
    // there while the thread's other objects and, on the main thread, the
    // static ones are destroyed): releases go to the shared list then.
    static bool& gone()
    {
        static thread_local bool flag = false;
        return flag;
    }
    static ThreadList* threadList()
    {
        if (gone())
            return nullptr;
        static thread_local ThreadList list;
        return &list;
    }
    static void* allocateShared(std::size_t n)
    {
        {
            List& shared = instance();
            std::lock_guard<std::mutex> lock(shared.mutex);
            if (!shared.blocks.empty()) {
                void* block = shared.blocks.back();
                shared.blocks.pop_back();
                return block;
            }
        }
        return ::operator new(n);
    }
    // Moves half of a thread's list (all of it with everything) to the
    // shared list; what does not fit there goes back to the allocator.
    static void giveHalf(std::vector<void*>& local, bool everything = false) noexcept
    {
        const std::size_t count = everything ? local.size() : local.size() / 2;
        List& shared = instance();
        std::lock_guard<std::mutex> lock(shared.mutex);
        for (std::size_t i = 0; i < count; ++i) {
            keepShared(shared, local.back());
            local.pop_back();
        }
    }
    // Into the shared list (its mutex held), or back to the allocator.
    static void keepShared(List& shared, void* block) noexcept
    {
        if (shared.blocks.size() < kKept) {
            try {
                shared.blocks.push_back(block);
                return;
            } catch (...) {
                // no room in the list: back to the allocator
            }
        }
        ::operator delete(block);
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
