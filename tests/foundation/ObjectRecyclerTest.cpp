#include "foundation/ObjectRecycler.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

struct Record {
    static void* operator new(std::size_t n) { return ObjectRecycler<Record>::allocate(n); }
    static void operator delete(void* p, std::size_t n) { ObjectRecycler<Record>::release(p, n); }
    virtual ~Record() = default;
    int value = 0;
};

// A subclass is larger than the records the list keeps: its blocks bypass it.
struct BiggerRecord : Record {
    char more[64] = {};
};

bool recycles()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return true;
#endif
}

} // namespace

TEST(ObjectRecycler, ReleasedBlocksServeTheNextObjectsAndOnlyObjectsOfTheirSize)
{
    std::vector<std::unique_ptr<Record>> records;
    for (int i = 0; i < 8; ++i)
        records.push_back(std::make_unique<Record>());
    std::set<void*> blocks;
    for (const auto& r : records)
        blocks.insert(r.get());
    const std::size_t keptBefore = ObjectRecycler<Record>::keptCount();
    records.clear();
    if (!recycles()) {
        EXPECT_EQ(ObjectRecycler<Record>::keptCount(), keptBefore);
        return;
    }
    EXPECT_EQ(ObjectRecycler<Record>::keptCount(), keptBefore + 8);

    // A subclass neither takes a kept block nor leaves its own.
    auto bigger = std::make_unique<BiggerRecord>();
    EXPECT_EQ(blocks.count(bigger.get()), 0u);
    EXPECT_EQ(ObjectRecycler<Record>::keptCount(), keptBefore + 8);
    bigger.reset();
    EXPECT_EQ(ObjectRecycler<Record>::keptCount(), keptBefore + 8);

    for (int i = 0; i < 8; ++i) {
        records.push_back(std::make_unique<Record>());
        EXPECT_EQ(records.back()->value, 0) << "a recycled block is constructed anew";
        EXPECT_EQ(blocks.count(records.back().get()), 1u) << "object " << i << " got a fresh block";
    }
    EXPECT_EQ(ObjectRecycler<Record>::keptCount(), keptBefore);
}

TEST(ObjectRecycler, KeepsAtMostItsLimit)
{
    std::vector<std::unique_ptr<Record>> records(ObjectRecycler<Record>::kKept + 100);
    for (auto& r : records)
        r = std::make_unique<Record>();
    records.clear();
    // The shared list is full; this thread's own list holds some more.
    EXPECT_LE(ObjectRecycler<Record>::keptCount(), ObjectRecycler<Record>::kKept + ObjectRecycler<Record>::kThreadKept);
    if (recycles()) {
        EXPECT_GE(ObjectRecycler<Record>::keptCount(), ObjectRecycler<Record>::kKept);
    }
}

// A thread's own blocks go to the shared list when the thread ends, where
// other threads find them.
TEST(ObjectRecycler, AnEndingThreadLeavesItsBlocksToTheOthers)
{
    if (!recycles())
        return;
    const std::size_t before = ObjectRecycler<BiggerRecord>::keptCount();
    std::set<void*> blocks;
    std::thread worker([&] {
        std::vector<void*> made;
        for (int i = 0; i < 10; ++i)
            made.push_back(ObjectRecycler<BiggerRecord>::allocate(sizeof(BiggerRecord)));
        for (void* p : made) {
            blocks.insert(p);
            ObjectRecycler<BiggerRecord>::release(p, sizeof(BiggerRecord));
        }
    });
    worker.join();
    EXPECT_EQ(ObjectRecycler<BiggerRecord>::keptCount(), before + 10);
    void* again = ObjectRecycler<BiggerRecord>::allocate(sizeof(BiggerRecord));
    EXPECT_EQ(blocks.count(again), 1u);
    ObjectRecycler<BiggerRecord>::release(again, sizeof(BiggerRecord));
}

// Objects made on one thread and destroyed on another, through the standard
// allocator interface (shared_ptr control blocks, map nodes), stay intact.
TEST(RecyclingAllocator, SharedObjectsAndMapNodesAcrossThreads)
{
    using Map = std::map<int, std::shared_ptr<int>, std::less<int>,
        RecyclingAllocator<std::pair<const int, std::shared_ptr<int>>>>;
    for (int round = 0; round < 3; ++round) {
        auto map = std::make_unique<Map>();
        std::thread maker([&] {
            for (int i = 0; i < 2000; ++i)
                map->emplace(i, std::allocate_shared<int>(RecyclingAllocator<int>(), i * 3));
        });
        maker.join();
        ASSERT_EQ(map->size(), 2000u);
        for (const auto& [key, value] : *map)
            ASSERT_EQ(*value, key * 3);
        std::thread destroyer([&] { map.reset(); });
        destroyer.join();
    }
}
