/*
 * Checks a hash table of cache entries against a std::map that serves as the model. Each test puts
 * the same entry objects into both, changes both alike, and then compares them by key and by
 * pointer. The table is told the level's shift before its first insertion, and the keys here are
 * built with that same shift. The cells come in several orders, so that growth, collisions and
 * erasures meet differently arranged keys.
 */
#include "quadstore/CellEntryMap.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr std::uint32_t kShift = 6; // a 64 x 64 level

// Row-major key: the cell (5, 9) gets 5 + 9 * 64 = 581. Keys are unique only while x stays below
// 64.
std::uint32_t keyOf(std::uint32_t x, std::uint32_t y)
{
    return x + (y << kShift);
}

EntryRef makeEntry(std::uint32_t x, std::uint32_t y)
{
    return std::make_shared<CacheEntry>(nullptr, x, y, kShift, nullptr);
}

// Puts the cell's entry into the table as the cache does, and into the model.
void insert(CellEntryMap& table, std::map<std::uint32_t, EntryRef>& model, std::uint32_t x, std::uint32_t y)
{
    // The place from slotOf is used at once, with no other table call in between. An occupied
    // place means a duplicate cell, and the assertion then leaves this helper only, not the
    // calling test.
    EntryRef entry = makeEntry(x, y);
    EntryRef* place = table.slotOf(keyOf(x, y));
    ASSERT_FALSE(*place) << x << "," << y;
    table.put(place, entry);
    model[keyOf(x, y)] = entry;
}

// Every entry of the model is found under its key, the table holds no other
// and the keys next to them are not found.
void expectSame(const CellEntryMap& table, const std::map<std::uint32_t, EntryRef>& model)
{
    ASSERT_EQ(table.size(), model.size());
    for (const auto& [key, entry] : model)
        ASSERT_EQ(table.find(key), entry.get()) << key;
    // The walk catches what lookups by key cannot: an entry visited twice or one left behind by an
    // erasure. For an entry unknown to the model, at() throws.
    std::size_t seen = 0;
    table.forEach([&](const EntryRef& entry) {
        ++seen;
        EXPECT_EQ(model.at(keyOf(entry->x, entry->y)), entry);
    });
    EXPECT_EQ(seen, model.size());
    for (std::uint32_t key = 0; key < 64 * 64; ++key) {
        if (!model.count(key)) {
            ASSERT_EQ(table.find(key), nullptr) << key;
        }
    }
}

struct Pattern {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cells;
};

std::vector<Pattern> patterns()
{
    Pattern rows { "rows", {} }, columns { "one column", {} }, scattered { "scattered", {} }, block { "block", {} };
    for (std::uint32_t i = 0; i < 4096; ++i)
        rows.cells.push_back({ i % 64, i / 64 });
    for (std::uint32_t y = 0; y < 64; ++y)
        columns.cells.push_back({ 17, y });
    // 1031 is odd and so shares no factor with 4096: i * 1031 % 4096 visits each cell once. For
    // example, i = 1 gives 1031, the cell (7, 16).
    for (std::uint32_t i = 0; i < 4096; ++i)
        scattered.cells.push_back({ (i * 1031 % 4096) % 64, (i * 1031 % 4096) / 64 });
    for (std::uint32_t y = 20; y < 36; ++y)
        for (std::uint32_t x = 40; x < 56; ++x)
            block.cells.push_back({ x, y });
    return { rows, columns, scattered, block };
}

TEST(CellEntryMap, FindsEveryCellOfEachRequestOrderAcrossGrowth)
{
    for (const Pattern& pattern : patterns()) {
        SCOPED_TRACE(pattern.name);
        CellEntryMap table;
        table.setShift(kShift);
        std::map<std::uint32_t, EntryRef> model;
        for (const auto& [x, y] : pattern.cells) {
            insert(table, model, x, y);
            // An entry already in the table is what slotOf gives back.
            ASSERT_EQ(table.slotOf(keyOf(x, y))->get(), model[keyOf(x, y)].get());
        }
        expectSame(table, model);
    }
}

TEST(CellEntryMap, ErasedCellsLeaveTheRestFindable)
{
    // Random erasures in a full level: every erasure that shifts a probe run
    // back must keep the moved entries reachable from their places.
    std::mt19937 random(55);
    CellEntryMap table;
    table.setShift(kShift);
    std::map<std::uint32_t, EntryRef> model;
    for (std::uint32_t i = 0; i < 4096; ++i)
        insert(table, model, i % 64, i / 64);
    std::vector<std::uint32_t> keys;
    for (const auto& item : model)
        keys.push_back(item.first);
    // The fixed seed repeats the same erasure order on each run with the same library, so a
    // failure can be reproduced.
    std::shuffle(keys.begin(), keys.end(), random);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        ASSERT_TRUE(table.erase(keys[i]));
        model.erase(keys[i]);
        EXPECT_FALSE(table.erase(keys[i]));
        // A full comparison probes all 4096 keys, so it runs at 8 of the 4096 erasures.
        if (i % 512 == 0)
            expectSame(table, model);
    }
    expectSame(table, model);
    // Emptied, it takes cells again.
    insert(table, model, 3, 4);
    expectSame(table, model);
}

TEST(CellEntryMap, EraseOfAnotherEntryUnderTheKeyKeepsTheOneInTheTable)
{
    CellEntryMap table;
    table.setShift(kShift);
    std::map<std::uint32_t, EntryRef> model;
    insert(table, model, 5, 9);
    // Same coordinates and key, but another object: erase with an entry given must compare
    // identity, not just the key.
    const EntryRef stranger = makeEntry(5, 9);
    EXPECT_FALSE(table.erase(keyOf(5, 9), stranger.get()));
    EXPECT_EQ(table.find(keyOf(5, 9)), model[keyOf(5, 9)].get());
    EXPECT_TRUE(table.erase(keyOf(5, 9), model[keyOf(5, 9)].get()));
    EXPECT_EQ(table.size(), 0u);
}

TEST(CellEntryMap, TakeAllHandsOverEveryEntryAndEmptiesTheTable)
{
    CellEntryMap table;
    table.setShift(kShift);
    std::map<std::uint32_t, EntryRef> model;
    // 300 cells fill four rows and 44 cells of the fifth, so (1, 1), looked up below, was in the
    // table before takeAll.
    for (std::uint32_t i = 0; i < 300; ++i)
        insert(table, model, i % 64, i / 64);
    std::vector<EntryRef> taken;
    table.takeAll(taken);
    EXPECT_EQ(taken.size(), 300u);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.find(keyOf(1, 1)), nullptr);
    for (const EntryRef& entry : taken)
        EXPECT_EQ(model.at(keyOf(entry->x, entry->y)), entry);
}

} // namespace
