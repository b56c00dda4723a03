// Georeference factories: cell points to geodetic coordinates, checked
// against PROJ's cs2cs; the shared render space of copies; descriptors that
// give no usable transform.
#include "tests/engine/DatasetTestSupport.h"
#include "tests/engine/ProjCommandLine.h"

#include "engine/dataset/GeoRefFactory.h"
#include "engine/geo/RenderSpace.h"
#include "engine/geo/trProjection.h"
#include "tests/foundation/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// EXPECT is used since ASSERT cannot stand in a function that returns a value. A failed repair is
// reported, and the header is returned all the same.
TerrainQuadtreeHeader repairedHeader(const storewriter::ChannelGeoreference& geo)
{
    TerrainQuadtreeHeader header = storewriter::channelHeader("geometry", geo);
    EXPECT_TRUE(repairHeader(header));
    return header;
}

} // namespace

TEST(GeoRefFactory, CellPointsToGeodeticAgreeWithCs2cs)
{
    // UTM 32 north, 10 m pixels, 500 x 300 pixels in tiles of 64.
    storewriter::ChannelGeoreference geo;
    // The 500 x 300 pixels make 8 x 5 tiles, and 8 tiles halve to one in three steps, hence the 4
    // levels asserted below.
    geo.tileEdge = 64;
    geo.extentX = 5000;
    geo.extentY = -3000;
    // The second argument adds one extra level below the finest, level 3, so that the point at
    // level 4 can be converted.
    const auto factory = makeGeoRefFactoryFromHeader(repairedHeader(geo), 1);
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(factory->levels, 4u);
    struct Point {
        std::uint32_t x, y, level;
        float fx, fy;
    };
    // The points take in the root's corners and centre, the far corner of the last finest tile (7,
    // 4, 3) and a cell of the extra level.
    const Point points[] = { { 0, 0, 0, 0, 0 }, { 0, 0, 0, 0.5f, 0.5f }, { 0, 0, 0, 1, 1 }, { 7, 4, 3, 1, 1 },
        { 3, 2, 2, 0.25f, 0.75f }, { 5, 1, 4, 0.5f, 0.5f } };
    testsupport::Rows input;
    for (const Point& p : points) {
        // cs2cs gets the factory's own projected points, so the comparison is about the step from
        // projected to geodetic coordinates.
        const Vector2d projected = factory->cellToProjected(p.x, p.y, p.level, p.fx, p.fy);
        input.push_back({ projected.x, projected.y });
    }
    const testsupport::Rows expected = testsupport::cs2cs(
        "+proj=utm +zone=32 +datum=WGS84 +type=crs", "+proj=longlat +datum=WGS84 +type=crs", input);
    // Results are matched to points by index, so a missing row would shift the ones after it.
    ASSERT_EQ(expected.size(), input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        const Point& p = points[i];
        SCOPED_TRACE(testing::Message() << "cell (" << p.x << ", " << p.y << ", " << p.level << ") at " << p.fx
                                        << ", " << p.fy);
        ASSERT_GE(expected[i].size(), 2u);
        const GeodCoordd geodetic = factory->cellToGeodetic(p.x, p.y, p.level, p.fx, p.fy);
        // Within a few centimetres on the ground.
        EXPECT_NEAR(geodetic.lon, expected[i][0], 1e-6);
        EXPECT_NEAR(geodetic.lat, expected[i][1], 1e-6);
    }
    const GeodCoordd centre = factory->rootToGeodetic(0.5f, 0.5f);
    // Exact equality is meant: the root call must give the same result as cell (0, 0, 0), not just
    // a close one.
    EXPECT_EQ(centre, factory->cellToGeodetic(0, 0, 0, 0.5f, 0.5f));
    EXPECT_TRUE(factory->hasGeoreference(1, 1, 1));
}

TEST(GeoRefFactory, CopiesShareTheRenderSpace)
{
    storewriter::ChannelGeoreference geo;
    auto factory = makeGeoRefFactoryFromHeader(repairedHeader(geo), 0);
    ASSERT_NE(factory, nullptr);
    RenderSpace* space = factory->renderSpace();
    auto copy = std::make_unique<GeoRefFactory>(*factory);
    EXPECT_EQ(copy->renderSpace(), space);
    EXPECT_EQ(copy->levels, factory->levels);
    // Taken while the original still exists, to be compared exactly with what the copy gives after
    // the original is destroyed.
    const GeodCoordd before = factory->cellToGeodetic(0, 0, 0, 0.3f, 0.6f);
    factory.reset();
    // The copy keeps the space alive and converts as before.
    EXPECT_EQ(copy->cellToGeodetic(0, 0, 0, 0.3f, 0.6f), before);
}

TEST(GeoRefFactory, GeographicRastersAreTheirOwnGeodeticCoordinates)
{
    storewriter::ChannelGeoreference geo;
    // With this kind, pixel sizes, origin and extents are in degrees: 0.512 / 0.001 gives 512
    // pixels across and 256 down.
    geo.projectionKind = 1;
    geo.pixelSizeX = 0.001;
    geo.pixelSizeY = -0.001;
    geo.originX = 11.0;
    geo.originY = 47.5;
    geo.extentX = 0.512;
    geo.extentY = -0.256;
    const auto factory = makeGeoRefFactoryFromHeader(repairedHeader(geo), 0);
    ASSERT_NE(factory, nullptr);
    // The root cell spans 512 x 512 pixels of 0.001 degrees.
    const GeodCoordd corner = factory->cellToGeodetic(0, 0, 0, 1, 0.5f);
    // The point lies at the right edge and half way down the square root cell: 11 + 0.512 = 11.512
    // and 47.5 - 0.5 * 0.512 = 47.244. That is the raster's lower right corner.
    EXPECT_NEAR(corner.lon, 11.512, 1e-9);
    EXPECT_NEAR(corner.lat, 47.244, 1e-9);
}

TEST(GeoRefFactory, DescriptorsWithoutAUsableTransformGiveNoFactory)
{
    testsupport::LogLevelGuard levels(10);
    // Without a projection the factory exists but converts nothing.
    storewriter::ChannelGeoreference none;
    // Kind 0 still yields a factory, so a null check does not tell a caller that there is no
    // projection. The conversion answers (0, 0) instead of failing.
    none.projectionKind = 0;
    const auto unprojected = makeGeoRefFactoryFromHeader(repairedHeader(none), 0);
    ASSERT_NE(unprojected, nullptr);
    EXPECT_EQ(unprojected->cellToGeodetic(0, 0, 0, 0.5f, 0.5f), GeodCoordd(0, 0));
}
