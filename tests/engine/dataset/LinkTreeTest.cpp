// The link tree (lookups through the skips, plain insertion within a file,
// merging by priority) and the link resolver (destination cells, the
// default dataset, the kept answer, destinations that fail once and are
// never tried again).
#include "tests/engine/CapturedLog.h"
#include "tests/engine/LinkTestSupport.h"

#include "engine/dataset/GeoRefFactory.h"
#include "engine/dataset/LinkResolver.h"
#include "engine/dataset/SparseLinkTree.h"
#include "engine/dataset/TerrainDataset.h"

#include <gtest/gtest.h>

using linktest::destination;
using linktest::writeLinks;

namespace {

// Taking the base class sends the call through the virtual lookup(). The text holds the dataset
// name, column, row and level, or "-" where no link applies.
std::string linkTreeTarget(const LinkTree& tree, std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    std::uint32_t dx, dy, dl;
    std::string name;
    bool encrypted;
    if (!tree.lookup(x, y, level, dx, dy, dl, name, encrypted))
        return "-";
    return name + " " + std::to_string(dx) + " " + std::to_string(dy) + " " + std::to_string(dl);
}

// Where the resolver sends (x, y, level): "default x y level", "name dx dy
// dl" or "none".
std::string resolved(LinkResolver& resolver, std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    // The preset makes it visible when resolve() leaves the name alone: the result then ends in
    // "name unset".
    std::string name = "unset";
    TerrainDataset* dataset = resolver.resolve(x, y, level, name);
    // This is built after the call because resolve() replaces the coordinates with those in the
    // dataset it returns. The parameters are copies, so the caller's cell is unchanged.
    const std::string cell = std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(level);
    if (!dataset)
        return "none";
    // The default dataset goes with an empty name; anything else is appended to the text and fails
    // the comparison.
    if (dataset == resolver.defaultDataset())
        return "default " + cell + (name.empty() ? "" : " name " + name);
    // The returned pointer is matched against the opened destinations, so the name printed is the
    // one the dataset was opened under and not merely the one reported by resolve().
    for (const auto& open : resolver.destinations())
        if (open.second.get() == dataset)
            return open.first + " " + cell + (name == open.first ? "" : " name " + name);
    return "unknown dataset";
}

storewriter::LinkFileContent links(
    std::int64_t trunkLevels, std::uint32_t priority, std::vector<storewriter::LinkDestination> destinations)
{
    storewriter::LinkFileContent content;
    content.sourceDataset = "overview";
    content.trunkLevels = trunkLevels;
    content.hasPriority = true;
    content.priority = priority;
    content.destinations = std::move(destinations);
    return content;
}

// Counts the lookups that reach the tree.
class CountingTree : public LinkTree {
public:
    explicit CountingTree(const SparseLinkTree& tree)
        : m_tree(tree)
    {
    }
    // The count rises before the call is passed on, so lookups that find no link are included.
    bool lookup(std::uint32_t x, std::uint32_t y, std::uint32_t level, std::uint32_t& dx, std::uint32_t& dy,
        std::uint32_t& dl, std::string& name, bool& encrypted) const override
    {
        ++lookups;
        return m_tree.lookup(x, y, level, dx, dy, dl, name, encrypted);
    }
    std::vector<std::string> destinationNames() const override { return m_tree.destinationNames(); }
    std::string destinationFolder(const std::string& name) const override { return m_tree.destinationFolder(name); }

    // Mutable because lookup() is const. Tests reset it to measure a single stretch of calls.
    mutable int lookups = 0;

private:
    // Held by reference, so the wrapped tree has to outlive this object.
    const SparseLinkTree& m_tree;
};

} // namespace

TEST(SparseLinkTree, CellsBelowALinkKeepTheirOffsetInTheDestination)
{
    SparseLinkTree tree;
    // Four levels mean the levels 0 to 3; a link at level 4 is refused further down.
    tree.setup(4);
    const std::int32_t p = tree.destinationIndex("P");
    ASSERT_TRUE(tree.insertLink(2, 3, 2, 10, 20, 5, p, 0, false));
    struct Case {
        std::uint32_t x, y, level;
        const char* expected;
    };
    // Each level below the link doubles the destination and adds the offset. (5, 7, 3) is the
    // child (1, 1) of (2, 3, 2): 2 * 10 + 1 = 21 and 2 * 20 + 1 = 41 at level 6. (11, 15, 4) lies
    // two levels down with offset (3, 3): 4 * 10 + 3 = 43 and 4 * 20 + 3 = 83 at level 7.
    const Case cases[] = {
        { 5, 7, 3, "P 21 41 6" },
        { 4, 6, 3, "P 20 40 6" },
        { 2, 3, 2, "P 10 20 5" },
        { 11, 15, 4, "P 43 83 7" }, // below the tree's levels: through its ancestors
        { 1, 1, 1, "-" },
        { 3, 3, 2, "-" },
        { 0, 0, 0, "-" },
        { 99, 99, 2, "-" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(linkTreeTarget(tree, c.x, c.y, c.level), c.expected) << c.x << " " << c.y << " " << c.level;
    EXPECT_TRUE(tree.hasLink(5, 7, 3));
    // An ancestor of a linked cell lies on the path to the link but does not count as linked
    // itself.
    EXPECT_FALSE(tree.hasLink(1, 1, 1));
    EXPECT_FALSE(tree.insertLink(0, 0, 4, 0, 0, 0, p, 0, false)); // beyond the levels
    EXPECT_FALSE(tree.insertLink(4, 0, 2, 0, 0, 0, p, 0, false)); // outside level 2
}

TEST(SparseLinkTree, WithinOneFileTheCoarserLinkWins)
{
    TempDir dir;
    // The order in the file must not matter, so the same two links are read both ways round.
    for (bool coarseFirst : { true, false }) {
        SCOPED_TRACE(coarseFirst ? "coarse first" : "fine first");
        std::vector<storewriter::LinkDestination> list
            = { destination("coarse", 1, 0, 1, 0, 0, 1), destination("fine", 5, 1, 3, 7, 7, 3) };
        if (!coarseFirst)
            std::swap(list[0], list[1]);
        SparseLinkTree tree;
        ASSERT_TRUE(tree.readLinkFile(writeLinks(dir, "one.tlk", links(4, 0, list)), false, ""));
        // (5, 1, 3) lies two levels below (1, 0, 1) with offset (1, 1), which leads to (1, 1, 3)
        // in "coarse". The target (7, 7, 3) of the finer link must not show through.
        EXPECT_EQ(linkTreeTarget(tree, 5, 1, 3), "coarse 1 1 3");
        EXPECT_EQ(linkTreeTarget(tree, 3, 0, 2), "coarse 1 0 2");
        EXPECT_EQ(linkTreeTarget(tree, 1, 0, 1), "coarse 0 0 1");
    }
    // The same cell twice: the later link.
    SparseLinkTree tree;
    tree.setup(3);
    tree.insertLink(1, 1, 1, 0, 0, 1, tree.destinationIndex("a"), 0, false);
    // Plain insertion replaces a link at the same cell without comparing priorities.
    tree.insertLink(1, 1, 1, 1, 1, 1, tree.destinationIndex("b"), 0, false);
    EXPECT_EQ(linkTreeTarget(tree, 1, 1, 1), "b 1 1 1");
}

TEST(SparseLinkTree, MergingSplitsLowerOrEqualPriorityLinks)
{
    TempDir dir;
    const std::string a = writeLinks(dir, "a.tlk", links(4, 1, { destination("P", 0, 0, 1, 1, 0, 1) }));
    struct Case {
        std::uint32_t priorityB;
        const char* at112;
        const char* at224; // a cell of the subtree of (1, 1, 2)
    };
    // A link of equal or higher priority takes over (1, 1, 2) and what lies below it, so (2, 2, 3)
    // becomes (14, 16, 6). With priority 0 the cells stay with P: (1, 1, 2) gives 2 * 1 + 1 = 3
    // and 2 * 0 + 1 = 1.
    const Case cases[] = {
        { 1, "Q 7 8 5", "Q 14 16 6" }, { 2, "Q 7 8 5", "Q 14 16 6" },
        { 0, "P 3 1 2", "P 6 2 3" }, // B's link is dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priorityB);
        const std::string b = writeLinks(dir, "b.tlk", links(4, c.priorityB, { destination("Q", 1, 1, 2, 7, 8, 5) }));
        SparseLinkTree tree, other;
        ASSERT_TRUE(tree.readLinkFile(a, false, ""));
        ASSERT_TRUE(other.readLinkFile(b, false, ""));
        tree.mergeFrom(other);
        EXPECT_EQ(linkTreeTarget(tree, 1, 1, 2), std::string(c.at112));
        EXPECT_EQ(linkTreeTarget(tree, 2, 2, 3), std::string(c.at224));
        // The rest of P's area keeps P, subdivided.
        EXPECT_EQ(linkTreeTarget(tree, 0, 0, 2), "P 2 0 2");
        EXPECT_EQ(linkTreeTarget(tree, 1, 0, 2), "P 3 0 2");
        EXPECT_EQ(linkTreeTarget(tree, 0, 1, 2), "P 2 1 2");
        // Two levels below P's link with offset (1, 0): 4 * 1 + 1 = 5. The remaining quarters
        // still pass their link down after the split.
        EXPECT_EQ(linkTreeTarget(tree, 1, 0, 3), "P 5 0 3");
        EXPECT_EQ(linkTreeTarget(tree, 1, 0, 1), "-");
        // The name and folder of Q are taken over even when its only link loses on priority.
        EXPECT_EQ(tree.destinationNames(), std::vector<std::string>({ "P", "Q" }));
        EXPECT_EQ(tree.destinationFolder("Q"), dir.path());
    }
    // A link at the same cell with a higher priority replaces the old one.
    SparseLinkTree tree;
    tree.setup(3);
    tree.insertLink(1, 1, 1, 0, 0, 1, tree.destinationIndex("old"), 5, false);
    // A refused insertion returns false and leaves the old link as it was.
    EXPECT_FALSE(tree.insertLinkWithPriority(1, 1, 1, 1, 1, 1, tree.destinationIndex("low"), 4, false));
    EXPECT_EQ(linkTreeTarget(tree, 1, 1, 1), "old 0 0 1");
    EXPECT_TRUE(tree.insertLinkWithPriority(1, 1, 1, 1, 1, 1, tree.destinationIndex("high"), 0xFFFFFFFFu, false));
    // The next call aims at (2, 2, 2), a child of this cell. A stronger link higher up therefore
    // also turns away weaker ones beneath it.
    EXPECT_EQ(linkTreeTarget(tree, 1, 1, 1), "high 1 1 1");
    // Priorities compare unsigned: 0xFFFFFFFF beats 5.
    EXPECT_FALSE(tree.insertLinkWithPriority(2, 2, 2, 0, 0, 2, tree.destinationIndex("low"), 5, false));
}

TEST(LinkResolver, MapsLinkedCellsAndLeavesTheRestToTheDefaultDataset)
{
    linktest::LinkRegistryScope scope;
    TempDir dir;
    TerrainDataset overview;
    ASSERT_TRUE(overview.open(linktest::writeTerrain(dir, "overview", 256, 17, 1000.0f)));
    linktest::writeTerrain(dir, "p", 512, 9, 2000.0f);
    SparseLinkTree tree;
    ASSERT_TRUE(
        tree.readLinkFile(writeLinks(dir, "o.tlk", links(3, 0, { destination("p", 2, 3, 2, 10, 20, 5) })), false, ""));
    // The wrapper shows which questions the resolver passes on to the tree and which it answers
    // from what it kept.
    CountingTree counting(tree);
    LinkResolver resolver(&overview, &counting);

    EXPECT_EQ(resolved(resolver, 5, 7, 3), "p 21 41 6");
    // The destination was opened by the request above and is filed under its name in the link
    // file.
    ASSERT_EQ(resolver.destinations().size(), 1u);
    TerrainDataset* p = resolver.destinations().at("p").get();
    EXPECT_TRUE(p->isOpen());
    EXPECT_EQ(p->channelNames(), overview.channelNames());
    EXPECT_EQ(resolved(resolver, 4, 6, 3), "p 20 40 6");
    EXPECT_EQ(resolved(resolver, 2, 3, 2), "p 10 20 5");
    EXPECT_EQ(resolved(resolver, 0, 0, 2), "default 0 0 2");
    EXPECT_EQ(resolved(resolver, 3, 3, 2), "default 3 3 2");
    EXPECT_EQ(resolved(resolver, 0, 0, 3), "none"); // beyond the default's levels
    EXPECT_EQ(resolved(resolver, 4, 0, 2), "none"); // outside its raster

    // The same cell twice in a row: the kept answer, the name untouched.
    counting.lookups = 0;
    EXPECT_EQ(resolved(resolver, 5, 7, 3), "p 21 41 6");
    EXPECT_EQ(resolved(resolver, 5, 7, 3), "p 21 41 6 name unset");
    // The cell asked for before these two calls was a different one, so the first goes to the tree
    // and the second is answered from memory: one lookup.
    EXPECT_EQ(counting.lookups, 1);
    std::uint32_t x = 5, y = 7, level = 3;
    std::string name = "kept";
    // A repeated cell is still mapped to the destination, but the name is not written. A caller
    // must not rely on the name being filled in each time.
    EXPECT_EQ(resolver.resolve(x, y, level, name), p);
    EXPECT_EQ(name, "kept");
    // Another cell in between: the tree again.
    EXPECT_EQ(resolved(resolver, 4, 6, 3), "p 20 40 6");
    EXPECT_EQ(resolved(resolver, 5, 7, 3), "p 21 41 6");
    // The direct call to resolve() was answered from memory. The change to another cell and the
    // return to the first cost one lookup each, which makes 3.
    EXPECT_EQ(counting.lookups, 3);
    resolver.forgetLastAnswer();
    EXPECT_EQ(resolved(resolver, 5, 7, 3), "p 21 41 6");
    EXPECT_EQ(counting.lookups, 4);
}

TEST(LinkResolver, ADestinationThatFailsIsLoggedOnceAndNeverTriedAgain)
{
    linktest::LinkRegistryScope scope;
    TempDir dir;
    TerrainDataset overview;
    ASSERT_TRUE(overview.open(linktest::writeTerrain(dir, "overview", 256, 17, 1000.0f)));
    // "broken" is written as an empty dataset, so it can be found on disk but not opened. "lost"
    // is not written at all.
    linktest::writeEmptyDataset(dir, "broken");
    SparseLinkTree tree;
    // Reading a link file does not check that its destinations exist, which is why "lost" gets
    // into the tree.
    ASSERT_TRUE(tree.readLinkFile(
        writeLinks(dir, "o.tlk", links(3, 0, { destination("broken", 0, 0, 1), destination("lost", 1, 0, 1) })), false,
        ""));
    LinkResolver resolver(&overview, &tree);
    int made = 0;
    // The maker is called when the resolver needs a new dataset object, so counting its calls
    // counts the attempts to open one.
    resolver.setDatasetMaker([&](bool linked) {
        EXPECT_FALSE(linked);
        ++made;
        return std::make_unique<TerrainDataset>();
    });

    enginetest::CapturedLog log;
    // The two links cover columns 0 to 1 and 2 to 3 of rows 0 and 1 at level 2, so these 8 cells
    // are linked throughout. They yield nothing in each of the 20 rounds, although the overview
    // has them: a failed destination does not fall back to the default.
    for (int frame = 0; frame < 20; ++frame)
        for (std::uint32_t y = 0; y < 2; ++y)
            for (std::uint32_t x = 0; x < 4; ++x)
                EXPECT_EQ(resolved(resolver, x, y, 2), "none") << x << " " << y;
    const std::string text = log.take();
    EXPECT_EQ(made, 1); // "lost" has no cell store to open
    EXPECT_TRUE(resolver.destinations().empty());
    EXPECT_EQ(resolver.failedDestinations(), std::set<std::string>({ "broken", "lost" }));
    std::size_t first = text.find("Linked dataset broken (" + dir.file("broken") + ".wb) could not be opened");
    EXPECT_NE(first, std::string::npos);
    // Searching on from just behind the first hit proves that 160 requests left a single message.
    EXPECT_EQ(text.find("Linked dataset broken (", first + 1), std::string::npos);
    first = text.find("Linked dataset lost was found neither beside its link file nor in the terrain dataset folders");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("Linked dataset lost", first + 1), std::string::npos);
    // The default dataset's cells are not affected.
    EXPECT_EQ(resolved(resolver, 0, 2, 2), "default 0 2 2");
}
