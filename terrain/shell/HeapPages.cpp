#include "terrain/shell/HeapPages.h"

#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace heappages {

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;
// The heap grows by this much beyond each request (so that it grows
// seldom); free memory at its top is given back once there is twice as much
// (a trim down to the reserve would take back most of the advised range).
constexpr std::size_t kReserve = 64 * kMiB;
// Blocks up to this size come from the heap (the C library's largest).
constexpr std::size_t kLargestHeapBlock = 32 * kMiB;
constexpr std::uintptr_t kHugePage = 2 * kMiB;

} // namespace

bool adviseHeap()
{
    if (mallopt(M_MMAP_THRESHOLD, int(kLargestHeapBlock)) != 1 || mallopt(M_TOP_PAD, int(kReserve)) != 1
        || mallopt(M_TRIM_THRESHOLD, int(2 * kReserve)) != 1)
        return false;
    // One block at the heap's top makes it grow by the block and the
    // reserve; freed, it goes back into the top, which stays (below the
    // trim threshold).
    constexpr std::size_t size = kLargestHeapBlock / 2;
    void* block = std::malloc(size);
    if (!block)
        return false;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t top = reinterpret_cast<std::uintptr_t>(sbrk(0));
    std::free(block);
    // The block must lie in the heap (not in a mapping of its own, which
    // lies above the heap's end).
    if (start + size > top)
        return false;
    const std::uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (from >= top)
        return false;
    return madvise(reinterpret_cast<void*>(from), top - from, MADV_HUGEPAGE) == 0;
}

bool adviceBuiltIn()
{
    return true;
}

#else

bool adviseHeap()
{
    return false;
}

bool adviceBuiltIn()
{
    return false;
}

#endif

} // namespace heappages
