// The first thread's heap in large pages: after the start's advice, large
// blocks come from the heap, the heap's range is advised to the kernel, and
// allocating and freeing goes on as before.

#include "terrain/shell/HeapPages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Mapping {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool heap = false;
    bool advised = false; // "hg" among its flags
};

std::vector<Mapping> mappings()
{
    std::vector<Mapping> result;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    while (std::getline(smaps, line)) {
        std::uintptr_t begin = 0, end = 0;
        char dash = 0;
        std::istringstream header(line);
        if (header >> std::hex >> begin >> dash >> end && dash == '-') {
            Mapping m;
            m.begin = begin;
            m.end = end;
            m.heap = line.find("[heap]") != std::string::npos;
            result.push_back(m);
        } else if (line.rfind("VmFlags:", 0) == 0 && !result.empty()) {
            result.back().advised = (line + " ").find(" hg ") != std::string::npos;
        }
    }
    return result;
}

const Mapping* mappingOf(const std::vector<Mapping>& all, const void* at)
{
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    for (const Mapping& m : all)
        if (address >= m.begin && address < m.end)
            return &m;
    return nullptr;
}

// Exit codes of the child, one per check.
[[noreturn]] void adviseThenAllocate()
{
    if (!heappages::adviseHeap())
        _exit(2);
    // A block far above the C library's usual 128 KiB limit for the heap,
    // written through.
    constexpr std::size_t size = std::size_t(8) << 20;
    auto* block = static_cast<char*>(std::malloc(size));
    if (!block)
        _exit(3);
    std::memset(block, 0x5a, size);
    const std::vector<Mapping> all = mappings();
    // It lies in the heap; its start may lie in the stretch below the
    // heap's first 2 MiB boundary, which no large page covers.
    const Mapping* first = mappingOf(all, block);
    const Mapping* last = mappingOf(all, block + size - 1);
    if (!first || !first->heap || !last || !last->heap)
        _exit(4);
    if (!last->advised)
        _exit(5);
    if (block[0] != 0x5a || block[size - 1] != 0x5a)
        _exit(6);
    std::free(block);
    // Many small blocks and their release still work.
    std::vector<void*> small;
    for (int i = 0; i < 10000; ++i)
        small.push_back(std::malloc(std::size_t(16 + i % 512)));
    for (void* p : small)
        std::free(p);
    _exit(0);
}

} // namespace

TEST(HeapPages, ALargeBlockComesFromTheAdvisedHeapAndTheHeapWorksOn)
{
    if (!heappages::adviceBuiltIn())
        GTEST_SKIP() << "the sanitizers bring an allocator of their own, which the advice leaves alone";
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "the kernel has no transparent huge pages";
    // In a process of its own, started afresh: the allocator's settings are
    // the whole process's, and the program advises its heap before it has
    // used it (a fork of this process would bring the earlier tests' heap,
    // whose free stretches below the advised range take large blocks).
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(adviseThenAllocate(), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}
