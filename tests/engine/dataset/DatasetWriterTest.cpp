// Dataset files as the tools write them: a ".wb" cell store whose channel
// blocks are the channels' 16384-byte headers, read back by the stores the
// dataset opens.
#include "engine/dataset/QuadtreeDomain.h"
#include "engine/dataset/TerrainQuadtreeHeader.h"
#include "terrain-support/OpenQuadtreeIO.h"
#include "terrain-support/QuadtreeIO.h"
#include "tests/terrain-support/TempDir.h"
#include "tools/datasettools/DatasetWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The text names the channel and the cell's position, as in "geometry 4 2 3", so a cell read from
// the wrong channel or position cannot compare equal.
std::string writtenCellText(const std::string& name, std::uint32_t x, std::uint32_t y, std::uint32_t level)
{
    return name + " " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(level);
}

} // namespace

// The parameter is the kind of store to write; the test body is the same for each kind, so they
// must be interchangeable to a reader.
class DatasetFiles : public ::testing::TestWithParam<storewriter::DatasetStoreKind> { };

TEST_P(DatasetFiles, ChannelHeadersAndCellsReadBackThroughTheStores)
{
    TempDir dir;
    // The path has no extension: the writer makes "alps.wb" of it, and the stores below are opened
    // under that full name.
    const std::string path = dir.file("alps");
    storewriter::ChannelGeoreference geometry;
    geometry.tileEdge = 64;
    geometry.extentX = 3000; // 300 pixels: 5 tiles of 64 once rounded
    geometry.extentY = 1500; // the sign is repaired on reading
    // Both channels cover the same 300 x 150 pixels. Only the tile edge differs, so the pyramids
    // differ in depth.
    storewriter::ChannelGeoreference texture = geometry;
    texture.tileEdge = 256;
    storewriter::DatasetWriter writer(GetParam());
    ASSERT_TRUE(writer.create(path,
        { { storewriter::channelHeader("geometry", geometry), 0, 1 },
            { storewriter::channelHeader("texturemap", texture), 0, 0 } }))
        << writer.error();
    // Levels from the pyramid each header describes: 5 x 3 tiles of 64 need
    // 4 levels, 2 x 1 tiles of 256 need 2.
    EXPECT_EQ(writer.levels(0), 4u);
    // A pyramid halves its longer side down to one tile: 5 tiles go 5, 3, 2, 1, and 2 tiles go 2,
    // 1.
    EXPECT_EQ(writer.levels(1), 2u);
    const char* names[] = { "geometry", "texturemap" };
    for (std::uint32_t channel = 0; channel < 2; ++channel)
        ASSERT_TRUE(writer.fillChannel(channel, [&](std::uint32_t x, std::uint32_t y, std::uint32_t level) {
            // The names stand in the order in which the channels were passed to create, since the
            // channel index picks both.
            return writtenCellText(names[channel], x, y, level);
        })) << writer.error();
    // The file must be finished before a store opens it.
    ASSERT_TRUE(writer.finish()) << writer.error();

    for (std::uint32_t channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(names[channel]);
        std::unique_ptr<MultiChannelIO> store = openQuadtreeIO(path + ".wb", channel, true);
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->channelCount(), 2u);
        EXPECT_EQ(store->channelBlockSize(), TerrainQuadtreeHeader::kSize);
        EXPECT_EQ(store->levelCount(), writer.levels(channel));
        EXPECT_EQ(store->extraLevelCount(), channel == 0 ? 1u : 0u);
        TerrainQuadtreeHeader header;
        ASSERT_TRUE(readHeader(*store, header));
        // Compared before repairHeader runs, because the repair changes fields such as the sign of
        // the extent.
        EXPECT_TRUE(header == writer.header(channel));
        EXPECT_EQ(header.channelName(), names[channel]);
        // Projection and datum were not set above, so these are the defaults of
        // ChannelGeoreference.
        EXPECT_EQ(header.projectionKind(), 2u);
        EXPECT_EQ(header.u32(TerrainQuadtreeHeader::kProjectionOffset + 4), 32u);
        EXPECT_EQ(header.datumKind(), 1u);

        ASSERT_TRUE(repairHeader(header));
        const QuadtreeDomain domain(header, store->extraLevelCount());
        const auto cells = writer.cellsOf(channel);
        // The expected number is counted independently of the writer, by asking the domain about
        // each position of the 2^level x 2^level squares. domain.levels leaves out the extra
        // level, whose cells are added afterwards.
        std::size_t expected = 0;
        for (std::uint32_t level = 0; level < domain.levels; ++level)
            for (std::uint32_t y = 0; y < (1u << level); ++y)
                for (std::uint32_t x = 0; x < (1u << level); ++x)
                    expected += domain.contains(x, y, level, true) ? 1 : 0;
        if (channel == 0)
            expected += 15; // the extra level repeats the 5 x 3 finest cells
        EXPECT_EQ(cells.size(), expected);
        for (const auto& cell : cells) {
            std::uint32_t size = 0;
            // The size comes back through the last argument, and the buffer has to be returned
            // with releaseCellData under the same coordinates. The string copies the bytes before
            // that.
            std::uint8_t* bytes = store->readCell(cell[0], cell[1], cell[2], size);
            ASSERT_NE(bytes, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size),
                writtenCellText(names[channel], cell[0], cell[1], cell[2]));
            store->releaseCellData(cell[0], cell[1], cell[2], bytes);
        }
        // For the texture channel the same cell is absent for another reason: its levels are only
        // 0 and 1.
        EXPECT_FALSE(store->hasCell(3, 3, 2)); // outside the 5 x 3 tiles
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DatasetFiles,
    ::testing::Values(storewriter::DatasetStoreKind::Dense, storewriter::DatasetStoreKind::Sparse,
        storewriter::DatasetStoreKind::Clustered),
    [](const ::testing::TestParamInfo<storewriter::DatasetStoreKind>& info) {
        // The returned text becomes part of the test's name, for which GoogleTest accepts only
        // letters, digits and underscores.
        switch (info.param) {
        case storewriter::DatasetStoreKind::Dense:
            return std::string("Dense");
        case storewriter::DatasetStoreKind::Sparse:
            return std::string("Sparse");
        default:
            return std::string("Clustered");
        }
    });

TEST(DatasetWriter, RefusesHeadersThatDescribeNoRaster)
{
    TempDir dir;
    storewriter::ChannelGeoreference geo;
    // With a tile edge of 0 the raster cannot be divided into tiles, so create has to refuse it
    // and tell the reason through error().
    geo.tileEdge = 0;
    storewriter::DatasetWriter writer;
    EXPECT_FALSE(writer.create(dir.file("bad"), { { storewriter::channelHeader("geometry", geo) } }));
    EXPECT_NE(writer.error().find("tile edge is 0"), std::string::npos) << writer.error();
}
