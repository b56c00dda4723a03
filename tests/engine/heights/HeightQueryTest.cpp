// The stack of iso surfaces: levels interpolated and extrapolated, several
// rasters per level with the finest answering, the level search, surface
// points and normals, and the sentinels for uncovered and failing surfaces.
#include "engine/heights/HeightQuery.h"
#include "engine/heights/InterpolatingSurface.h"
#include "engine/heights/MultiResolutionSurface.h"
#include "tests/engine/HeightRasterSupport.h"
#include "tests/terrain-support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using heighttest::Grid;

namespace {

// With its plus sign this is the answer for a position that no raster covers; negated, it marks a
// surface that failed to give a height. The two signs let the tests tell these cases apart.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// One height over the whole raster takes interpolation inside it out of the picture, so an
// expected value depends just on the levels and on which raster answers.
std::string flat(const TempDir& dir, const std::string& name, float height, const Grid& grid = Grid())
{
    return heighttest::writeHeights(dir.file(name), grid, 's', [height](int, int) { return height; });
}

// A fine raster of 0.25-degree pixels over the middle of the standard grid.
Grid fineGrid()
{
    Grid grid;
    grid.width = 4;
    grid.height = 4;
    // In GDAL's order: west edge, pixel width, rotation, north edge, rotation, pixel height. Four
    // pixels of 0.25 degrees reach from 1.5 to 2.5 degrees of longitude and from 8.5 down to 7.5
    // degrees of latitude.
    const double gt[6] = { 1.5, 0.25, 0, 8.5, 0, -0.25 };
    std::copy(gt, gt + 6, grid.geoTransform);
    return grid;
}

} // namespace

TEST(HeightQuery, WithoutSurfacesEverythingHasItsNeutralAnswer)
{
    HeightQuery query(Datum::sphere(6378137.0), 100.0);
    const GeodCoordf somewhere(46.5f, 9.5f);
    EXPECT_EQ(query.getHeight(46.5f, 9.5f), 0.0f);
    EXPECT_EQ(query.getHeightAt(somewhere, 0.0f, false), kInfinity);
    // Accepting an uncovered position turns the infinity into height 0. The level of 300 is not
    // added, since there is no stored level to extrapolate from.
    EXPECT_EQ(query.getHeightAt(somewhere, 300.0f, true), 0.0f);
    EXPECT_FALSE(query.covers(somewhere));
    EXPECT_EQ(query.lowestSurface(), nullptr);
    EXPECT_EQ(query.levelAtHeight(somewhere, 1234.0f, 1.0f), 1234.0f);
}

TEST(HeightQuery, LevelsBetweenStoredOnesInterpolateAndOutsideThemMoveOneForOne)
{
    TempDir dir;
    HeightQuery query(Datum::sphere(6378137.0), 100.0);
    // Added out of order: the list keeps levels ascending.
    ASSERT_TRUE(query.addSurface(flat(dir, "500.iso", 1700.0f), 500.0f, true));
    ASSERT_TRUE(query.addSurface(flat(dir, "0.iso", 1000.0f), 0.0f, true));
    ASSERT_EQ(query.levelCount(), 2u);
    EXPECT_EQ(query.level(0), 0.0f);
    EXPECT_EQ(query.level(1), 500.0f);
    // Lowest refers to the level, not to the order of adding: the file of level 0 came second.
    EXPECT_EQ(query.lowestSurface(), &query.surface(0));

    const GeodCoordf p = Grid().centre(1.3, 0.7);
    // Between the levels the two heights are blended: 250 is halfway, 1000 + 0.5 * 700 = 1350, and
    // 100 is a fifth of the way, 1140. Outside them the nearest stored height moves by the
    // difference in level: 600 gives 1700 + 100, and -10 gives 1000 - 10.
    const struct {
        float level, height;
    } cases[] = { { 0, 1000 }, { 500, 1700 }, { 250, 1350 }, { 600, 1800 }, { -10, 990 }, { 100, 1140 } };
    for (const auto& k : cases) {
        EXPECT_FLOAT_EQ(query.getHeightAt(p, k.level, false), k.height) << k.level;
        EXPECT_FLOAT_EQ(query.heightAtLevel(p, k.level, InterpolatingSurface::Bicubic, false), k.height) << k.level;
    }
    EXPECT_EQ(query.getHeight(p.lat, p.lon), 1000.0f);
    EXPECT_TRUE(query.covers(p));

    // Outside the rasters: +infinity unless uncovered positions are accepted.
    const GeodCoordf away(-40.0f, 100.0f);
    EXPECT_FALSE(query.covers(away));
    EXPECT_EQ(query.getHeightAt(away, 250.0f, false), kInfinity);
    EXPECT_FLOAT_EQ(query.getHeightAt(away, 250.0f, true), 1350.0f);
}

TEST(HeightQuery, ASecondFileOfALevelJoinsItAndTheFinerRasterAnswersWhereItCovers)
{
    TempDir dir;
    HeightQuery query(Datum::sphere(6378137.0), 100.0);
    // The coarse file goes in first, so finding the 0.25-degree raster at index 0 below shows that
    // the order comes from the resolution and not from the order of adding.
    ASSERT_TRUE(query.addSurface(flat(dir, "coarse.iso", 1000.0f), 0.0f, true));
    ASSERT_TRUE(query.addSurface(flat(dir, "fine.iso", 1200.0f, fineGrid()), 0.0f, true));
    ASSERT_EQ(query.levelCount(), 1u);
    const MultiResolutionSurface& level0 = query.surface(0);
    ASSERT_EQ(level0.rasterCount(), 2u);
    EXPECT_EQ(level0.raster(0).resolution(), 0.25f) << "finest first";
    EXPECT_EQ(level0.raster(1).resolution(), 1.0f);

    const Grid coarse;
    EXPECT_EQ(query.getHeight(coarse.centre(1.5, 1.5).lat, coarse.centre(1.5, 1.5).lon), 1200.0f)
        << "inside the fine raster";
    EXPECT_EQ(query.getHeight(coarse.centre(0, 0).lat, coarse.centre(0, 0).lon), 1000.0f) << "outside it";
    // Outside both: the coarsest answers regardless, with its edge value.
    EXPECT_EQ(query.getHeight(-40.0f, 100.0f), 1000.0f);
    EXPECT_TRUE(level0.contains(coarse.centre(0, 0)));
    EXPECT_FALSE(level0.contains({ -40.0f, 100.0f }));
}

// Where the fine raster has no heights (its no-data corner) the coarse one
// answers; where no raster has one the terrain has no height and is not
// covered.
TEST(HeightQuery, NoDataOfAFineRasterLetsTheCoarseOneAnswer)
{
    TempDir dir;
    HeightQuery query(Datum::sphere(6378137.0), 100.0);
    ASSERT_TRUE(query.addSurface(flat(dir, "coarse.iso", 1000.0f), 0.0f, true));
    const Grid fine = fineGrid();
    ASSERT_TRUE(query.addSurface(heighttest::writeHeights(dir.file("fine.iso"), fine, 'J',
                                     [](int c, int r) { return c >= 2 && r >= 2 ? NAN : 1200.0f; }),
        0.0f, true));
    // The window around 0.5, 0.5 takes columns and rows 0 and 1, clear of the four no-data pixels
    // in columns and rows 2 and 3.
    EXPECT_EQ(query.getHeight(fine.centre(0.5, 0.5).lat, fine.centre(0.5, 0.5).lon), 1200.0f);
    EXPECT_EQ(query.getHeight(fine.centre(3, 3).lat, fine.centre(3, 3).lon), 1000.0f)
        << "the coarse raster under the fine one's no-data";

    // The same fine file without a coarse raster beneath it: nothing is left to fall back on in
    // the no-data corner, while the other pixels still answer.
    HeightQuery holes(Datum::sphere(6378137.0), 100.0);
    ASSERT_TRUE(holes.addSurface(dir.file("fine.iso"), 0.0f, true));
    EXPECT_FALSE(holes.covers(fine.centre(3, 3)));
    EXPECT_EQ(holes.getHeightAt(fine.centre(3, 3), 0.0f, false), kInfinity) << "not covered";
    EXPECT_FALSE(std::isfinite(holes.getHeight(fine.centre(3, 3).lat, fine.centre(3, 3).lon))) << "no height";
    EXPECT_EQ(holes.getHeight(fine.centre(0, 0).lat, fine.centre(0, 0).lon), 1200.0f);
}

TEST(HeightQuery, ASurfaceThatDoesNotLoadLeavesTheLevelsAsTheyWere)
{
    TempDir dir;
    HeightQuery query(Datum::sphere(6378137.0), 100.0);
    EXPECT_FALSE(query.addSurface(dir.file("missing.iso"), 0.0f, true));
    EXPECT_EQ(query.levelCount(), 0u);
    ASSERT_TRUE(query.addSurface(flat(dir, "0.iso", 1000.0f), 0.0f, true));
    // A failed load must neither add a raster to the existing level 0 nor leave an empty level 300
    // behind, which would take part in the interpolation between levels.
    EXPECT_FALSE(query.addSurface(dir.file("missing.iso"), 0.0f, true));
    EXPECT_FALSE(query.addSurface(dir.file("missing.iso"), 300.0f, true));
    EXPECT_EQ(query.levelCount(), 1u);
    EXPECT_EQ(query.surface(0).rasterCount(), 1u);

    // A level without rasters reports success with height 0; the starting value of 7 shows that
    // the height is really written.
    MultiResolutionSurface empty;
    float height = 7.0f;
    EXPECT_TRUE(empty.getHeight({ 1.0f, 1.0f }, 0, height));
    EXPECT_EQ(height, 0.0f);
}

TEST(HeightQuery, AFailingSurfaceMakesTheQueryMinusInfinityNotAMixedValue)
{
    TempDir dir;
    const Grid grid;
    heighttest::GeoTiffOptions options;
    options.type = GDT_UInt16;
    options.hasNoData = true;
    options.noData = 0;
    HeightQuery query(Datum::sphere(6378137.0), 100.0);
    ASSERT_TRUE(query.addSurface(
        heighttest::writeGeoTiff(dir.file("holes.tif"), grid, options, [](int c, int) { return c == 0 ? 0 : 1000; }),
        0.0f, false));
    ASSERT_TRUE(query.addSurface(flat(dir, "500.iso", 1700.0f), 500.0f, true));
    // The first position lies halfway between column 0, which is no-data, and column 1; the second
    // lies between columns 2 and 3, both 1000. With the 0x10000 bit in the mode, touching one
    // no-data sample is enough to fail.
    const GeodCoordf inHole = grid.centre(0.5, 1), solid = grid.centre(2.5, 1);
    // Level 250 needs the heights of both stored levels. The lower one fails, and the valid 1700
    // of the upper one must not leak into the result.
    EXPECT_EQ(query.heightAtLevel(inHole, 250.0f, 0x10000, false), -kInfinity);
    EXPECT_EQ(query.heightAtLevel(inHole, 900.0f, 0x10000, false), 2100.0f) << "only the top level is asked";
    EXPECT_FLOAT_EQ(query.heightAtLevel(solid, 250.0f, 0x10000, false), 1350.0f);
    EXPECT_EQ(query.heightAtLevel(solid, 250.0f, 7, false), -kInfinity) << "a mode the rasters do not know";
}

TEST(HeightQuery, TheLevelSearchFindsTheLevelThroughAHeight)
{
    TempDir dir;
    HeightQuery query(Datum::sphere(6378137.0), 100.0);
    ASSERT_TRUE(query.addSurface(flat(dir, "0.iso", 1000.0f), 0.0f, true));
    ASSERT_TRUE(query.addSurface(flat(dir, "500.iso", 1700.0f), 500.0f, true));
    ASSERT_TRUE(query.addSurface(flat(dir, "1500.iso", 2500.0f), 1500.0f, true));
    const GeodCoordf p = Grid().centre(1, 1);
    // The inverse of the blend between levels: 2100 is halfway from 1700 to 2500, so its level is
    // halfway from 500 to 1500, which is 1000. Above the top level the two move together, 9000
    // giving 1500 + 6500. A height under the lowest surface, such as 400, ends at level 0.
    const struct {
        float height, level;
    } cases[]
        = { { 1000, 0 }, { 400, 0 }, { 1350, 250 }, { 1700, 500 }, { 2100, 1000 }, { 2600, 1600 }, { 9000, 8000 } };
    for (const auto& k : cases) {
        const float level = query.levelAtHeight(p, k.height, 0.01f);
        EXPECT_NEAR(level, k.level, 0.05f) << k.height;
        // Height 400 has no level of its own, since level 0 already lies at 1000, so the way back
        // is checked just for heights above that. The bound is a little wider than the 0.01 given
        // to the search, to leave room for float rounding.
        if (k.height > 1000) {
            EXPECT_NEAR(query.getHeightAt(p, level, false), k.height, 0.011f) << k.height;
        }
    }
    EXPECT_EQ(query.levelAtHeight({ -40.0f, 100.0f }, 1350.0f, 0.01f), 1350.0f) << "uncovered: the height itself";
}

TEST(HeightQuery, NormalsOfTheSmoothedSurfaceLeanAwayFromTheSlope)
{
    TempDir dir;
    // 0.001-degree pixels at the equator, rising 10 m per pixel eastwards.
    Grid grid;
    grid.width = 40;
    grid.height = 40;
    const double gt[6] = { 10.0, 0.001, 0, 0.02, 0, -0.001 };
    std::copy(gt, gt + 6, grid.geoTransform);
    const Datum sphere = Datum::sphere(6378137.0);
    HeightQuery flatQuery(sphere, 100.0), slopeQuery(sphere, 100.0);
    ASSERT_TRUE(flatQuery.addSurface(flat(dir, "flat.iso", 500.0f, grid), 0.0f, true));
    ASSERT_TRUE(slopeQuery.addSurface(
        heighttest::writeHeights(dir.file("slope.iso"), grid, 'J', [](int c, int) { return 500.0f + 10.0f * c; }), 0.0f,
        true));
    // The middle of the raster, 20 pixels from its west and north edges, which keeps the edge
    // samples away from the slope being measured.
    const GeodCoordd at(0.0, 10.02);
    const Vector3d up = sphere.upVector(at.lat, at.lon), east = sphere.eastVector(at.lat, at.lon);

    const Vector3d flatNormal = flatQuery.terrainNormal(at);
    EXPECT_NEAR(flatNormal.dot(up), 1.0, 1e-9);

    // The smoothing level lies 100 m over the only level, so the point is the
    // terrain raised by 100 m.
    double lat, lon, h;
    sphere.cartesianToGeodetic(slopeQuery.surfacePoint(at), lat, lon, h);
    // Samples sit at pixel centres, half a pixel inside the west edge, hence the 5 m taken off.
    // Here that is 500 + 200 - 5 + 100 = 795 m.
    EXPECT_NEAR(h, 500.0 + 10.0 * (at.lon - 10.0) / 0.001 - 5.0 + 100.0, 0.05);

    // Rise over run: 0.001 degrees along the equator are about 111.3 m, so the slope is about
    // 0.09. The upward unit normal of such a slope has the east part -slope / sqrt(1 + slope^2),
    // negative because the ground rises eastwards.
    const double slope = 10.0 / (0.001 * 6378137.0 * M_PI / 180.0);
    const Vector3d normal = slopeQuery.terrainNormal(at);
    EXPECT_NEAR(normal.length(), 1.0, 1e-12);
    EXPECT_NEAR(normal.dot(east), -slope / std::sqrt(1 + slope * slope), 3e-4);
    EXPECT_NEAR(normal.dot(up), 1.0 / std::sqrt(1 + slope * slope), 3e-4);

    // Off the rasters the points are infinite, and so is the normal.
    const Vector3d off = slopeQuery.terrainNormal(GeodCoordd(-40.0, 100.0));
    EXPECT_FALSE(std::isfinite(off.x) && std::isfinite(off.y) && std::isfinite(off.z));
}
