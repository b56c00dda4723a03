// The raster pyramid's geometry: tiles and levels from the georeference,
// which cells exist, border flags, coverage, sample spacing and the way from
// a cell point to projected coordinates.
#include "engine/dataset/QuadtreeDomain.h"
#include "engine/dataset/TerrainQuadtreeHeader.h"

#include <gtest/gtest.h>

namespace {

// pixel size (x, y), origin (600000, 5200000), extent (x, y).
QuadtreeDomain domain(double pixelX, double pixelY, double extentX, double extentY, std::uint32_t tileEdge,
    float heightScale = 0.1f, std::uint32_t heightScaleLevel = 0, std::uint32_t extraLevels = 0,
    std::uint32_t tileOffsetX = 0, std::uint32_t tileOffsetY = 0)
{
    // Slots 6 and 7 of the georeference get the values 7 and 8 and the domain word gets 42,
    // numbers that no size is computed from, so a test can read them back and see that they arrive
    // unchanged.
    return QuadtreeDomain({ pixelX, pixelY, 600000.0, 5200000.0, extentX, extentY, 7.0, 8.0 }, heightScale,
        tileEdge, 42, heightScaleLevel, extraLevels, tileOffsetX, tileOffsetY, 0);
}

} // namespace

TEST(QuadtreeDomain, LevelsFromTheTilesOfTheFinestLevel)
{
    // The count is one more than the number of doublings of 1 needed to reach the tile count: 5
    // tiles need three doublings (2, 4, 8), hence 4 levels, and 0 tiles give 0 levels. The last
    // row guards the end of the range, where 2^31 is still too small and one more doubling wraps
    // to 0 in 32 bits, yet 33 must come out.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 3 },
        { 5, 4 }, { 8, 4 }, { 9, 5 }, { 1u << 31, 32 }, { 0xFFFFFFFFu, 33 } };
    for (const auto& c : cases)
        EXPECT_EQ(QuadtreeDomain::levelsForTiles(c.first), c.second) << c.first;
}

TEST(QuadtreeDomain, SizesDerivedFromTheGeoreference)
{
    struct Case {
        double pixelX, pixelY, extentX, extentY;
        std::uint32_t tileEdge;
        std::int32_t width, height;
        std::uint32_t tilesX, tilesY, levels;
    };
    // Pixels are extent divided by pixel size, tiles are that rounded up to whole tile edges, and
    // the levels follow from the longer side. In the last row 40960 / 2.5 = 16384 pixels, / 64 =
    // 256 tiles, so 9 levels. In the fourth row 2559.9999999 pixels must round to 2560, where
    // truncation would lose a column. A negative pixel size paired with a negative extent still
    // gives a positive height.
    const Case cases[] = {
        { 10, 10, 5120, 5120, 256, 512, 512, 2, 2, 2 },
        { 10, 10, 5000, 5000, 256, 500, 500, 2, 2, 2 },
        { 10, -10, 5120, -2560, 256, 512, 256, 2, 1, 2 },
        { 10, 10, 25599.999999, 2560, 256, 2560, 256, 10, 1, 5 },
        { 10, 10, 2560, 2560, 256, 256, 256, 1, 1, 1 },
        { 1, 1, 3, 3, 1, 3, 3, 3, 3, 3 },
        { 2.5, -2.5, 40960, -20480, 64, 16384, 8192, 256, 128, 9 },
    };
    for (const Case& c : cases) {
        const QuadtreeDomain d = domain(c.pixelX, c.pixelY, c.extentX, c.extentY, c.tileEdge);
        SCOPED_TRACE(testing::Message() << "extent " << c.extentX << " x " << c.extentY);
        EXPECT_EQ(d.rasterWidth, c.width);
        EXPECT_EQ(d.rasterHeight, c.height);
        EXPECT_EQ(d.tilesX, c.tilesX);
        EXPECT_EQ(d.tilesY, c.tilesY);
        EXPECT_EQ(d.levels, c.levels);
        EXPECT_EQ(d.domainWord, 42u);
        EXPECT_EQ(d.georeference[6], 7.0);
        // The resolution drops the sign of the pixel size, while the extent below keeps its sign
        // and is not rounded to whole pixels.
        EXPECT_EQ(d.resolution(), float(std::fabs(c.pixelX)));
        EXPECT_EQ(d.extent().x, c.extentX);
        EXPECT_EQ(d.origin().y, 5200000.0);
    }
}

TEST(QuadtreeDomain, ContainsBorderFlagsAndCoverageOnATableOfCells)
{
    // 500 x 500 pixels in tiles of 256: two levels, the far tiles covered
    // 244 of 256 pixels.
    const QuadtreeDomain d = domain(10, 10, 5000, 5000, 256, 0.1f, 0, 1);
    struct Case {
        std::uint32_t x, y, level;
        bool partial, whole;
        bool firstRow, lastRow, firstColumn, lastColumn;
        float pixelsX, pixelsY;
    };
    // The far tile holds 500 - 256 = 244 pixels. Flags and pixel extents are also defined for
    // cells that do not exist: cell (2, 0, 1) would start at pixel 512, past the raster, and still
    // reports 1 pixel and the last column. Callers therefore have to ask contains() about
    // existence and must not infer it from the size.
    const Case cases[] = {
        { 0, 0, 0, true, true, true, true, true, true, 500, 500 },
        { 0, 0, 1, true, true, true, false, true, false, 256, 256 },
        { 1, 0, 1, true, true, true, false, false, true, 244, 256 },
        { 0, 1, 1, true, true, false, true, true, false, 256, 244 },
        { 1, 1, 1, true, true, false, true, false, true, 244, 244 },
        { 2, 0, 1, false, false, true, false, false, true, 1, 256 }, // x >= 2^1
        { 0, 0, 2, false, false, true, false, true, false, 256, 256 }, // the extra level counts as the finest
        { 1, 1, 2, false, false, false, true, false, true, 244, 244 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cell (" << c.x << ", " << c.y << ", " << c.level << ")");
        EXPECT_EQ(d.contains(c.x, c.y, c.level, true), c.partial);
        // With false the cell must hold at least one whole pixel of its level, not be fully
        // covered: cell (0, 0, 0) passes with 500 of its 512 pixels.
        EXPECT_EQ(d.contains(c.x, c.y, c.level, false), c.whole);
        // The flags start without values, so the comparisons below depend on borderFlags writing
        // all four, including those that are false.
        bool firstRow, lastRow, firstColumn, lastColumn;
        const bool any = d.borderFlags(c.x, c.y, c.level, firstRow, lastRow, firstColumn, lastColumn);
        EXPECT_EQ(firstRow, c.firstRow);
        EXPECT_EQ(lastRow, c.lastRow);
        EXPECT_EQ(firstColumn, c.firstColumn);
        EXPECT_EQ(lastColumn, c.lastColumn);
        EXPECT_EQ(any, c.firstRow || c.lastRow || c.firstColumn || c.lastColumn);
        const Vector2f pixels = d.cellPixelExtent(c.x, c.y, c.level);
        EXPECT_EQ(pixels.x, c.pixelsX);
        EXPECT_EQ(pixels.y, c.pixelsY);
        // A level 0 cell spans two tiles of 256 pixels per side. Level 1 is the finest, and the
        // extra level 2 uses the same span. Dividing by these powers of two is exact in float,
        // which is why the coverage can be compared with EXPECT_EQ.
        const float span = c.level == 0 ? 512.0f : 256.0f;
        EXPECT_EQ(d.cellCoverage(c.x, c.y, c.level).x, c.pixelsX / span);
        EXPECT_EQ(d.cellCoverage(c.x, c.y, c.level).y, c.pixelsY / span);
    }
    EXPECT_EQ(d.cellCoverage(1, 0, 1).x, 0.953125f);
    // The world extent keeps the pixel sizes' signs and is empty outside.
    EXPECT_EQ(d.cellWorldExtent(1, 1, 1).x, 2440.0f);
    // Cell 3 would start at pixel 768 of 500. Here the answer is 0, unlike the pixel extent of a
    // cell outside, which stays at 1.
    EXPECT_EQ(d.cellWorldExtent(3, 0, 1).x, 0.0f);
    EXPECT_EQ(d.cellWorldExtent(1, 1, 2).y, 2440.0f); // extra level: the finest cell
}

TEST(QuadtreeDomain, PartialCellsAtCoarseLevels)
{
    // 501 pixels, two levels: at level 0 (s = 1) whole cells see 500 pixels.
    const QuadtreeDomain wide = domain(10, 10, 5010, 5010, 256);
    ASSERT_EQ(wide.levels, 2u);
    // One pixel of level 0 stands for two raster pixels, so 501 holds 250 whole ones, and 250 x 2
    // = 500; the odd last pixel is dropped. At the finest level nothing is dropped: 501 - 256 =
    // 245.
    EXPECT_EQ(wide.cellPixelExtent(0, 0, 0).x, 500.0f);
    EXPECT_EQ(wide.cellPixelExtent(1, 0, 1).x, 245.0f);
    // Three pixels in tiles of one: cell 1 of level 1 starts at pixel 2,
    // which exists but is no whole pixel of that level.
    const QuadtreeDomain narrow = domain(1, 1, 3, 3, 1);
    ASSERT_EQ(narrow.levels, 3u);
    EXPECT_TRUE(narrow.contains(1, 1, 1, true));
    // A level 1 pixel is two raster pixels wide, and cell 1 would need pixels 2 and 3. Only pixel
    // 2 exists, so the cell counts as partial but not as whole.
    EXPECT_FALSE(narrow.contains(1, 1, 1, false));
    EXPECT_TRUE(narrow.contains(0, 0, 1, false));
    EXPECT_TRUE(narrow.contains(2, 2, 2, false));
    EXPECT_FALSE(narrow.contains(3, 0, 2, true));
    // One tile: a single-level pyramid of one cell.
    const QuadtreeDomain single = domain(10, 10, 2560, 2560, 256);
    EXPECT_EQ(single.levels, 1u);
    EXPECT_TRUE(single.contains(0, 0, 0, false));
    EXPECT_FALSE(single.contains(0, 0, 1, true));
    // No tiles at all: nothing exists, and nothing breaks.
    const QuadtreeDomain empty = domain(10, 10, 0, 0, 256);
    // With zero levels there is no finest level, and an unsigned levels - 1 would wrap, so lookups
    // have to cope with this case before they derive a shift from it.
    EXPECT_EQ(empty.levels, 0u);
    EXPECT_FALSE(empty.contains(0, 0, 0, true));
    EXPECT_EQ(empty.cellWorldExtent(0, 0, 0).x, 0.0f);
}

TEST(QuadtreeDomain, TileOffsetsMoveTheRasterInsideThePyramid)
{
    // A raster of 2 x 2 tiles starting at tile (2, 1) of a larger grid.
    const QuadtreeDomain d = domain(10, 10, 5120, 5120, 256, 0.1f, 0, 0, 2, 1);
    // The pixel offset is the tile offset times the tile edge: 2 x 256 = 512 and 1 x 256 = 256.
    EXPECT_EQ(d.pixelOffsetX, 512);
    EXPECT_EQ(d.pixelOffsetY, 256);
    EXPECT_FALSE(d.contains(1, 1, 1, true)); // x < tileOffsetX >> 0
    // Offsets shrink with the level as the cells do: at level 0 the first column is 2 >> 1 = 1, so
    // cell 0 lies before the raster.
    EXPECT_FALSE(d.contains(0, 0, 0, true));
    // cellToProjected measures from the raster's first tile.
    const QuadtreeDomain wide = domain(10, 10, 5120, 5120, 256, 0.1f, 0, 0, 0, 0);
    const Vector2d first = d.cellToProjected(2, 1, 1, 0, 0);
    EXPECT_EQ(first.x, wide.cellToProjected(0, 0, 1, 0, 0).x);
}

TEST(QuadtreeDomain, SampleSpacingDoublesUpToTheHeightScaleLevel)
{
    // 8 x 8 tiles of 64: four levels; heights double from level 2 upward.
    const QuadtreeDomain d = domain(2.5, -2.5, 1280, -1280, 64, 0.25f, 2, 2);
    ASSERT_EQ(d.levels, 4u);
    struct Case {
        std::uint32_t level;
        float xy, z;
    };
    // The finest level with data is 3, so the horizontal step is 2^(3 - level) pixels and stays at
    // 1 on the extra levels 4 and 5. The height step follows it from 0.25: level 1 gives 4 pixels
    // and 4 x 0.25 = 1.
    const Case cases[] = { { 5, 1, 0.25f }, { 4, 1, 0.25f }, { 3, 1, 0.25f }, { 2, 2, 0.5f }, { 1, 4, 1.0f },
        { 0, 8, 2.0f } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        const Vector3f spacing = d.sampleSpacing(0, 0, c.level);
        EXPECT_EQ(spacing.x, c.xy);
        EXPECT_EQ(spacing.y, c.xy);
        EXPECT_EQ(spacing.z, c.z);
        // These spacings are relative to the cell's width of 64 samples, so x is 1/64 at each
        // level. For z, level 0 gives 2 / (64 x 8) = 1/256, and the other rows give the same.
        const Vector3f relative = d.cellSampleSpacing(0, 0, c.level);
        EXPECT_EQ(relative.x, 1.0f / 64.0f);
        EXPECT_EQ(relative.z, c.z / (64.0f * c.xy));
        // World spacing multiplies by the pixel size: y keeps the negative sign, but z is scaled
        // by the positive 2.5. Level 0 gives 20, -20 and 5.
        const Vector3f world = d.worldSampleSpacing(0, 0, c.level);
        EXPECT_EQ(world.x, c.xy * 2.5f);
        EXPECT_EQ(world.y, c.xy * -2.5f);
        EXPECT_EQ(world.z, c.z * 2.5f);
    }
}

TEST(QuadtreeDomain, CellPointsToProjectedCoordinates)
{
    const QuadtreeDomain d = domain(10, -10, 5120, -5120, 256, 0.1f, 0, 1);
    struct Case {
        std::uint32_t x, y, level;
        float fx, fy;
        double px, py;
    };
    // A level 1 cell is 256 x 10 = 2560 m wide and rows run towards smaller y. The point (0.25,
    // 0.75) of cell (1, 0, 1) is therefore 600000 + 2560 + 640 = 603200 and 5200000 - 1920 =
    // 5198080. On the extra level a cell keeps the 2560 m and is not halved.
    const Case cases[] = {
        { 0, 0, 0, 0, 0, 600000, 5200000 },
        { 0, 0, 0, 0.5f, 0.5f, 602560, 5197440 },
        { 0, 0, 0, 1, 1, 605120, 5194880 },
        { 1, 1, 1, 1, 1, 605120, 5194880 },
        { 1, 0, 1, 0, 0, 602560, 5200000 },
        { 1, 0, 1, 0.25f, 0.75f, 603200, 5198080 },
        { 1, 1, 2, 0, 0, 602560, 5197440 }, // the extra level: the finest grid
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cell (" << c.x << ", " << c.y << ", " << c.level << ")");
        const Vector2d p = d.cellToProjected(c.x, c.y, c.level, c.fx, c.fy);
        EXPECT_DOUBLE_EQ(p.x, c.px);
        EXPECT_DOUBLE_EQ(p.y, c.py);
    }
}

TEST(QuadtreeDomain, BuiltFromARepairedChannelHeader)
{
    TerrainQuadtreeHeader header;
    header.setGeoreference(TerrainQuadtreeHeader::PixelSizeX, 10);
    header.setGeoreference(TerrainQuadtreeHeader::PixelSizeY, -10);
    header.setGeoreference(TerrainQuadtreeHeader::OriginX, 600000);
    header.setGeoreference(TerrainQuadtreeHeader::OriginY, 5200000);
    header.setGeoreference(TerrainQuadtreeHeader::ExtentX, 5000);
    // The positive extent contradicts the negative pixel size on purpose; the domain below must
    // come out with -5000.
    header.setGeoreference(TerrainQuadtreeHeader::ExtentY, 5000);
    header.setGeoreference(TerrainQuadtreeHeader::Word7, 3.5);
    header.setTileEdge(256);
    header.setDomainWord(9);
    header.setHeightScaleLevel(1);
    header.setHeightScale(0.1);
    ASSERT_TRUE(repairHeader(header));
    const QuadtreeDomain d(header, 2);
    // 5000 / 10 is 500, but the width arrives as two whole tiles, 512, while the height stays at
    // 500.
    EXPECT_EQ(d.rasterWidth, 512);
    EXPECT_EQ(d.rasterHeight, 500);
    // Extra levels are kept apart and not added to the level count.
    EXPECT_EQ(d.levels, 2u);
    EXPECT_EQ(d.extraLevels, 2u);
    EXPECT_EQ(d.domainWord, 9u);
    EXPECT_EQ(d.heightScaleLevel, 1u);
    EXPECT_EQ(d.heightScale, 0.1f);
    EXPECT_EQ(d.georeference[7], 3.5);
    EXPECT_EQ(d.extent().y, -5000.0);
    EXPECT_EQ(d.firstDataLevel(), 0);
}
