#pragma once
// The slot a requester hands to QuadtreeCache::getNode. The cache writes the
// instance into it when the request completes, which may happen on its
// instantiation thread, while the requester reads the slot on its own thread
// (the render thread) without the cache's mutex. Both sides go through these
// two functions: a requester that sees the instance also sees it built.

inline void* loadRequesterSlot(void* const& slot)
{
    return __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
}

inline void storeRequesterSlot(void*& slot, void* value)
{
    __atomic_store_n(&slot, value, __ATOMIC_RELEASE);
}
