/*
 * Checks a set of half-open integer ranges, first with fixed cases and then with random operations
 * compared against a bitmap. The tests change a set through insert, remove, invert or clear and
 * compare the resulting ranges with the expected list. The set's search strategy keeps its own
 * ranges, and they have to follow those changes, so several tests compare both lists after an
 * operation. The first-fit test queries the strategy directly, through a pointer fetched before
 * the set is cleared.
 */
#include "terrain-support/RangeSet.h"

#include <gtest/gtest.h>

#include <bitset>
#include <random>
#include <vector>

using io::Range;
using io::RangeSet;

namespace {

// End of the default universe. It is exclusive like other range ends, so the value 4294967295
// itself lies outside an inverted set.
constexpr std::uint64_t kMax = 4294967295u;

// The downcast is unchecked: it holds only for a set whose strategy is the first-fit one, as with
// the sets built here by default or with nullptr. The result is a reference, so it shows later
// changes and must not be kept longer than the strategy.
const std::vector<Range>& mirror(const RangeSet& set)
{
    return static_cast<const io::FirstFitRangeSearchStrategy*>(set.strategy())->ranges();
}

} // namespace

TEST(RangeSet, InsertAndRemoveCases)
{
    enum Op { Insert, Remove };
    struct Case {
        const char* name;
        std::vector<Range> start;
        Op op;
        Range range;
        std::vector<Range> expected;
    };
    const std::vector<Case> cases = {
        { "touching ranges merge", { { 0, 12 } }, Insert, { 12, 20 }, { { 0, 20 } } },
        { "bridges three", { { 0, 3 }, { 5, 10 }, { 12, 15 } }, Insert, { 3, 12 }, { { 0, 15 } } },
        { "inside an existing", { { 0, 10 } }, Insert, { 2, 5 }, { { 0, 10 } } },
        { "apart stays apart", { { 0, 3 }, { 10, 12 } }, Insert, { 5, 7 }, { { 0, 3 }, { 5, 7 }, { 10, 12 } } },
        { "covers several", { { 4, 5 }, { 7, 8 } }, Insert, { 0, 20 }, { { 0, 20 } } },
        { "extends left", { { 10, 20 } }, Insert, { 5, 12 }, { { 5, 20 } } },
        { "empty insert", { { 0, 3 } }, Insert, { 5, 5 }, { { 0, 3 } } },
        { "split", { { 0, 10 } }, Remove, { 4, 6 }, { { 0, 4 }, { 6, 10 } } },
        { "remove all", { { 0, 4 }, { 6, 10 } }, Remove, { 0, 10 }, {} },
        { "cuts both ends", { { 0, 10 }, { 12, 14 }, { 20, 30 } }, Remove, { 5, 25 }, { { 0, 5 }, { 25, 30 } } },
        { "reversed remove", { { 0, 10 } }, Remove, { 7, 3 }, { { 0, 10 } } },
        { "remove in a gap", { { 0, 3 }, { 10, 12 } }, Remove, { 3, 10 }, { { 0, 3 }, { 10, 12 } } },
        { "remove head", { { 0, 10 } }, Remove, { 0, 4 }, { { 4, 10 } } },
        { "remove tail", { { 0, 10 } }, Remove, { 6, 12 }, { { 0, 6 } } },
    };
    for (const Case& c : cases) {
        RangeSet set;
        for (const Range& r : c.start)
            set.insert(r.begin, r.end);
        if (c.op == Insert)
            set.insert(c.range.begin, c.range.end);
        else
            set.remove(c.range.begin, c.range.end);
        EXPECT_EQ(set.ranges(), c.expected) << c.name;
        EXPECT_EQ(mirror(set), c.expected) << c.name;
    }
}

TEST(RangeSet, Invert)
{
    RangeSet set;
    set.insert(0, 12);
    set.insert(22, 42);
    set.invert();
    // The first range starts at 0, so no empty range appears in front of it. What remains is the
    // gap 12 to 22 and the tail from 42 to the end of the universe.
    EXPECT_EQ(set.ranges(), (std::vector<Range> { { 12, 22 }, { 42, kMax } }));
    EXPECT_EQ(mirror(set), set.ranges());
    set.invert();
    EXPECT_EQ(set.ranges(), (std::vector<Range> { { 0, 12 }, { 22, 42 } }));

    RangeSet empty;
    empty.invert();
    EXPECT_EQ(empty.ranges(), (std::vector<Range> { { 0, kMax } }));
    empty.invert();
    EXPECT_TRUE(empty.empty());

    // A universe other than the container's.
    RangeSet large(nullptr, 1ull << 40);
    // These bounds need more than 32 bits: cut to 32 bits, 5 << 32 would become 0.
    large.insert(5ull << 32, 6ull << 32);
    large.invert();
    EXPECT_EQ(large.ranges(), (std::vector<Range> { { 0, 5ull << 32 }, { 6ull << 32, 1ull << 40 } }));
}

TEST(RangeSet, FirstFit)
{
    RangeSet set;
    set.insert(0, 12);
    set.insert(22, 42);
    set.invert();
    auto* strategy = set.strategy();
    EXPECT_EQ(strategy->name(), "FirstFit");
    // The free ranges are 12 to 22, which holds exactly 10, and 42 to kMax. A request for 11
    // therefore skips the first one, and a request for kMax exceeds both.
    EXPECT_EQ(*strategy->findRange(10), (Range { 12, 22 }));
    EXPECT_EQ(*strategy->findRange(11), (Range { 42, kMax }));
    EXPECT_EQ(*strategy->findRange(0), (Range { 12, 22 }));
    EXPECT_FALSE(strategy->findRange(kMax).has_value());
    set.clear();
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(strategy->findRange(0).has_value());
}

// Random inserts and removes against a bitmap of a small universe: the set
// stays sorted, disjoint and non-touching, equals the bitmap, and the
// strategy's mirror equals the set.
TEST(RangeSet, AgreesWithABitmap)
{
    constexpr unsigned kUniverse = 96;
    std::mt19937 random(12345);
    for (int round = 0; round < 50; ++round) {
        RangeSet set(nullptr, kUniverse);
        std::bitset<kUniverse> bits;
        for (int step = 0; step < 60; ++step) {
            // The modulus is one more than the universe so that 96 can occur as an exclusive end.
            // When b is not above a, the bitmap loops do nothing, and the set must ignore such a
            // range too.
            unsigned a = random() % (kUniverse + 1), b = random() % (kUniverse + 1);
            const int what = random() % 10;
            if (what == 0) {
                set.invert();
                bits.flip();
            } else if (what < 6) {
                set.insert(a, b);
                for (unsigned i = a; i < b; ++i)
                    bits.set(i);
            } else {
                set.remove(a, b);
                for (unsigned i = a; i < b; ++i)
                    bits.reset(i);
            }
            std::bitset<kUniverse> fromSet;
            const auto& ranges = set.ranges();
            for (std::size_t i = 0; i < ranges.size(); ++i) {
                // The bitmap cannot tell 0 to 4 plus 4 to 8 from 0 to 8, so empty, unsorted or
                // unmerged ranges have to be caught here.
                ASSERT_LT(ranges[i].begin, ranges[i].end);
                if (i > 0) {
                    ASSERT_LT(ranges[i - 1].end, ranges[i].begin);
                }
                for (auto p = ranges[i].begin; p < ranges[i].end; ++p)
                    fromSet.set(p);
            }
            ASSERT_EQ(fromSet, bits) << "round " << round << " step " << step;
            ASSERT_EQ(mirror(set), ranges);
        }
    }
}
