// The bounding-box factory of a terrain dataset: height ranges of the ".bb"
// file on the cells of the dataset's domain, the eight render-space corners
// (with the top raised over the earth's bulge), the earth cube for cells of
// 50 degrees and more, and the per-cell transforms.
#include "engine/dataset/AABBFactory.h"
#include "engine/gl/BiquadraticTransform.h"
#include "engine/dataset/GeoRefFactory.h"
#include "engine/geo/RenderSpace.h"
#include "tests/foundation/TestSupport.h"
#include "tests/terrain-support/TempDir.h"
#include "tools/datasettools/DatasetWriter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kRadius = 6378137.0;
constexpr double kDegree = M_PI / 180.0;

// Geographic on the sphere: tiles of 256 pixels of span / 256 degrees from
// (lon0, lat0) east and south, tilesX x tilesY tiles.
TerrainQuadtreeHeader geographicHeader(double lon0, double lat0, double span, double tilesX = 1, double tilesY = 1)
{
    storewriter::ChannelGeoreference geo;
    geo.projectionKind = 1;
    geo.datumKind = 0;
    geo.datumAxis = kRadius;
    geo.inverseFlattening = 0;
    geo.tileEdge = 256;
    geo.pixelSizeX = span / 256;
    geo.pixelSizeY = -span / 256;
    geo.originX = lon0;
    geo.originY = lat0;
    geo.extentX = span * tilesX;
    geo.extentY = -span * tilesY;
    TerrainQuadtreeHeader header = storewriter::channelHeader("geometry", geo);
    EXPECT_TRUE(repairHeader(header));
    return header;
}

Vector3d unit(double lat, double lon)
{
    return { std::cos(lat * kDegree) * std::cos(lon * kDegree), std::cos(lat * kDegree) * std::sin(lon * kDegree),
        std::sin(lat * kDegree) };
}

void expectNear(const float* corner, const Vector3d& expected, double tolerance, const std::string& what)
{
    EXPECT_NEAR(corner[0], expected.x, tolerance) << what;
    EXPECT_NEAR(corner[1], expected.y, tolerance) << what;
    EXPECT_NEAR(corner[2], expected.z, tolerance) << what;
}

// A header, its georeference factory and a bounding-box factory over a
// ".bb" file with the given ranges.
struct Fixture {
    Fixture(const TerrainQuadtreeHeader& h, std::uint32_t levels, std::uint32_t extra,
        const std::vector<std::pair<std::array<std::uint32_t, 3>, min_max_t>>& ranges)
        : header(h)
        , geoRef(makeGeoRefFactoryFromHeader(header, extra))
    {
        storewriter::HeightRangeTree tree;
        tree.create(4, levels, extra, true);
        for (const auto& [cell, range] : ranges)
            EXPECT_TRUE(tree.set(cell[0], cell[1], cell[2], range));
        std::string error;
        EXPECT_TRUE(storewriter::writeSparseBoundingBoxFile(dir.file("d.bb"), tree, &error)) << error;
        factory = std::make_unique<AABBFactory>(header, geoRef.get());
        EXPECT_TRUE(factory->readFile(dir.file("d.bb"), levels, extra));
    }
    TempDir dir;
    TerrainQuadtreeHeader header;
    std::unique_ptr<GeoRefFactory> geoRef;
    std::unique_ptr<AABBFactory> factory;
};

} // namespace

TEST(AABBFactory, TopHeightCoversTheBulgeBetweenDiagonalCorners)
{
    // Diagonal corners 2 degrees apart: the top must reach the sphere of
    // radius R + zMax halfway between them.
    EXPECT_NEAR(AABBFactory::topHeight(std::cos(2 * kDegree), 3000.0f, float(kRadius)), 3972.03, 0.01);
    EXPECT_EQ(AABBFactory::topHeight(1.0, 3000.0f, float(kRadius)), 3000.0f); // a tiny cell
    EXPECT_EQ(AABBFactory::topHeight(0.999995, 3000.0f, float(kRadius)), 3000.0f);
    EXPECT_EQ(AABBFactory::topHeight(-2.0, 3000.0f, float(kRadius)), 3000.0f); // not a number
}

// The eight corners of a 2 x 2 degree cell: bottom at zMin and top at zTop
// over each projected corner, in the order the traversal reads them.
TEST(AABBFactory, CornersStandOnTheCellAndReachOverTheBulge)
{
    Fixture f(geographicHeader(10, 47, 2), 1, 0, { { { 0, 0, 0 }, { 500.0f, 3000.0f } } });
    EXPECT_EQ(f.factory->earthRadius(), float(kRadius));
    float corners[24];
    std::unique_ptr<Transform> transform;
    f.factory->getCorners(0, 0, 0, 0, corners, &transform);

    const Vector3d up[4] = { unit(47, 10), unit(47, 12), unit(45, 10), unit(45, 12) };
    const double angle = std::acos(up[0].dot(up[3]));
    const double zTop = (kRadius + 3000.0) / std::cos(angle / 2) - kRadius;
    EXPECT_GT(zTop, 3000.0 + 100.0);
    for (int i = 0; i < 4; ++i) {
        expectNear(corners + 6 * i, up[i] * (kRadius + 500.0), 1.0, "bottom " + std::to_string(i));
        expectNear(corners + 6 * i + 3, up[i] * (kRadius + zTop), 1.0, "top " + std::to_string(i));
    }

    // The cell's transform puts its mesh corners on the cell's corners.
    auto* biquadratic = dynamic_cast<BiquadraticTransform*>(transform.get());
    ASSERT_NE(biquadratic, nullptr);
    const Vector3f p0 = biquadratic->transformPoint({ 0, 0, 0 });
    const Vector3f p3 = biquadratic->transformPoint({ 1, 1, 0 });
    expectNear(&p0.x, up[0] * kRadius, 2.0, "transformed corner 0");
    expectNear(&p3.x, up[3] * kRadius, 2.0, "transformed corner 3");

    // Without the transform output only the corners are made.
    float again[24];
    f.factory->getCorners(0, 0, 0, 0, again, nullptr);
    EXPECT_EQ(std::memcmp(again, corners, sizeof corners), 0);
}

// Cells of 50 degrees and more are boxed by the cube around the earth.
TEST(AABBFactory, WideCellsGetTheEarthCubeAndNoTransform)
{
    struct Case {
        double span;
        bool cube;
    } cases[] = { { 60, true }, { 50, true }, { 49, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.span);
        Fixture f(geographicHeader(0, 45, c.span), 1, 0, { { { 0, 0, 0 }, { 0.0f, 100.0f } } });
        float corners[24];
        std::unique_ptr<Transform> transform;
        f.factory->getCorners(0, 0, 0, 0, corners, &transform);
        const float r = float(kRadius);
        const float cube[24] = { -r, -r, -r, r, -r, -r, r, r, -r, -r, r, -r, -r, -r, r, r, -r, r, r, r, r, -r, r, r };
        if (c.cube) {
            EXPECT_EQ(std::memcmp(corners, cube, sizeof cube), 0);
            EXPECT_EQ(transform, nullptr);
        } else {
            expectNear(corners, unit(45, 0) * kRadius, 1.0, "bottom 0");
            EXPECT_NE(transform, nullptr);
        }
    }
}

// Heights come from level + extra level; a cell without entry gets (0, 0),
// a cell outside the domain the root's range.
TEST(AABBFactory, HeightRangesByCell)
{
    Fixture f(geographicHeader(10, 47, 0.5, 2, 2), 2, 1,
        { { { 0, 0, 0 }, { 100.0f, 200.0f } }, { { 1, 0, 1 }, { 150.0f, 180.0f } },
            { { 1, 0, 2 }, { 160.0f, 170.0f } } });
    double rectangle[4];
    float zMin = -1, zMax = -1;
    f.factory->getBox(1, 0, 1, 0, rectangle, zMin, zMax);
    EXPECT_EQ(zMin, 150.0f);
    EXPECT_EQ(zMax, 180.0f);
    EXPECT_NEAR(rectangle[0], 10.5, 1e-9);
    EXPECT_NEAR(rectangle[1], 46.5, 1e-9);
    EXPECT_NEAR(rectangle[2], 11.0, 1e-9);
    EXPECT_NEAR(rectangle[3], 47.0, 1e-9);
    f.factory->getBox(1, 0, 1, 1, rectangle, zMin, zMax);
    EXPECT_EQ(zMin, 160.0f);
    EXPECT_EQ(zMax, 170.0f);
    f.factory->getBox(0, 1, 1, 0, rectangle, zMin, zMax);
    EXPECT_EQ(zMin, 0.0f);
    EXPECT_EQ(zMax, 0.0f);

    float corners[24];
    f.factory->getCorners(0, 1, 1, 0, corners, nullptr); // inside, no entry
    expectNear(corners, unit(46.5, 10) * kRadius, 1.0, "missing entry");
    f.factory->getCorners(2, 0, 1, 0, corners, nullptr); // outside the domain: the root's range
    expectNear(corners, unit(47, 11) * (kRadius + 100.0), 1.0, "outside");
}

TEST(AABBFactory, BoxFilesOfOtherLevelsOrNoneAreRefused)
{
    testsupport::LogLevelGuard levels(10);
    Fixture f(geographicHeader(10, 47, 0.5, 2, 2), 2, 0, { { { 0, 0, 0 }, { 1.0f, 2.0f } } });
    AABBFactory factory(f.header, f.geoRef.get());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(factory.readFile(f.dir.file("d.bb"), 3, 0));
    EXPECT_FALSE(factory.readFile(f.dir.file("d.bb"), 2, 1));
    EXPECT_FALSE(factory.readFile(f.dir.file("none.bb"), 2, 0));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("bounding box quadtree format does not match."), std::string::npos) << log;
    EXPECT_NE(log.find("error while reading bounding box file " + f.dir.file("none.bb")), std::string::npos) << log;
    EXPECT_TRUE(factory.readFile(f.dir.file("d.bb"), 2, 0));
    EXPECT_EQ(factory.levels(), 2u);
}

// An installed transform factory makes every cell's transform from what the
// bounding-box factory computed, wide cells included.
TEST(AABBFactory, InstalledTransformFactoryGetsTheCellsCorners)
{
    struct Recorder : TileTransformFactory {
        std::unique_ptr<Transform> create(const RenderSpace&, const Vector2f& c, const std::array<Vector2d, 4>& p,
            const std::array<GeodCoordd, 4>& g, const std::array<Vector3d, 4>& u) override
        {
            ++calls;
            coverage = c;
            projected = p;
            geodetic = g;
            up = u;
            return nullptr;
        }
        int calls = 0;
        Vector2f coverage;
        std::array<Vector2d, 4> projected;
        std::array<GeodCoordd, 4> geodetic;
        std::array<Vector3d, 4> up;
    } recorder;
    Fixture f(geographicHeader(0, 45, 60), 1, 0, { { { 0, 0, 0 }, { 0.0f, 1.0f } } });
    f.factory->setTransformFactory(&recorder);
    float corners[24];
    std::unique_ptr<Transform> transform;
    f.factory->getCorners(0, 0, 0, 0, corners, &transform);
    EXPECT_EQ(recorder.calls, 1);
    EXPECT_EQ(recorder.coverage, Vector2f(1.0f, 1.0f));
    EXPECT_NEAR(recorder.projected[3].x, 60.0, 1e-9);
    EXPECT_NEAR(recorder.projected[3].y, -15.0, 1e-9);
    EXPECT_NEAR(recorder.geodetic[3].lat, -15.0, 1e-9);
    EXPECT_NEAR(recorder.geodetic[3].lon, 60.0, 1e-9);
    EXPECT_NEAR(recorder.up[3].dot(unit(-15, 60)), 1.0, 1e-12);
    f.factory->setTransformFactory(nullptr);
    f.factory->getCorners(0, 0, 0, 0, corners, &transform);
    EXPECT_EQ(recorder.calls, 1);
}
