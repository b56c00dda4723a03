// Whether a network dataset's cells and children exist, answered from the
// index source of each channel (a version store or a byte index tree), with
// no connection needed: the index sources are set by hand.
#include "net/ChannelTables.h"
#include "net/NetworkTerrainDataset.h"
#include "terrain-support/SparseQuadtree.h"
#include "terrain-support/VersionStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace networkdatasetindextest {

namespace {

using voskletNet::ChannelTables;
using voskletNet::NodeIndexTree;

class IndexedTerrain : public voskletNet::NetworkTerrainDataset {
public:
    void setIndexSources(std::vector<ChannelTables::IndexSource> sources) { m_indexSources = std::move(sources); }
};

// A source of three levels holding level 0 and, at level 1, the cells
// given with their entries.
struct Cell {
    std::uint32_t x, y;
    unsigned value;
};

ChannelTables::IndexSource byteTree(const std::vector<Cell>& cells)
{
    auto tree = std::make_shared<NodeIndexTree>();
    tree->create(4, 3, 0, true);
    tree->set(0, 0, 0, 1);
    for (const Cell& cell : cells)
        tree->set(cell.x, cell.y, 1, static_cast<unsigned char>(cell.value));
    return { tree, nullptr };
}

ChannelTables::IndexSource versions(const std::vector<Cell>& cells)
{
    auto store = std::make_shared<VersionStore>();
    store->tree()->create(4, 3, 0, true);
    store->tree()->set(0, 0, 0, 7);
    for (const Cell& cell : cells)
        store->tree()->set(cell.x, cell.y, 1, static_cast<std::uint16_t>(cell.value));
    return { nullptr, store };
}

} // namespace

TEST(NetworkDatasetIndex, AnyOfTheFourChildrenCountsAndTheAbsentMarksDoNot)
{
    // The children of (0, 0, 0) in the order they are asked.
    const Cell children[] = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 1, 1, 0 } };
    for (int only = 0; only < 4; ++only) {
        Cell child = children[only];
        child.value = 2;
        IndexedTerrain terrain;
        terrain.setIndexSources({ byteTree({ child }), versions({ child }) });
        for (unsigned channel : { 0u, 1u }) {
            EXPECT_TRUE(terrain.hasCell(channel, 0, 0, 0)) << channel;
            EXPECT_TRUE(terrain.hasChildren(channel, 0, 0, 0)) << "only child " << only << ", channel " << channel;
            EXPECT_TRUE(terrain.hasCell(channel, child.x, child.y, 1)) << only;
            EXPECT_FALSE(terrain.hasChildren(channel, child.x, child.y, 1)) << only;
        }
    }

    // Entries that mark a cell as absent: 0 and 255 in a byte tree, 0xFFFF
    // among versions (where 0 is a version like any other).
    struct Case {
        const char* what;
        ChannelTables::IndexSource source;
        bool exists;
    } cases[] = {
        { "byte 0", byteTree({ { 1, 1, 0 } }), false },
        { "byte 255", byteTree({ { 1, 1, 255 } }), false },
        { "byte 1", byteTree({ { 1, 1, 1 } }), true },
        { "version 0xFFFF", versions({ { 1, 1, 0xFFFF } }), false },
        { "version 0", versions({ { 1, 1, 0 } }), true },
        { "nothing stored", versions({}), false },
    };
    for (const Case& c : cases) {
        IndexedTerrain terrain;
        terrain.setIndexSources({ c.source });
        EXPECT_EQ(terrain.hasCell(0, 1, 1, 1), c.exists) << c.what;
        EXPECT_EQ(terrain.hasChildren(0, 0, 0, 0), c.exists) << c.what;
    }

    // A channel index beyond the sources has nothing.
    IndexedTerrain terrain;
    terrain.setIndexSources({ byteTree({ { 1, 1, 1 } }) });
    EXPECT_FALSE(terrain.hasCell(1, 0, 0, 0));
    EXPECT_FALSE(terrain.hasChildren(1, 0, 0, 0));
}

} // namespace networkdatasetindextest
