// GDAL rasters opened into shared pointers and their georeference on the
// engine's sphere.
#include "engine/geo/GDALRasterHelpers.h"
#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/Datum.h"
#include "engine/geo/GdalDriverRegistration.h"
#include "tests/terrain-support/TempDir.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A 20 x 10 GeoTIFF in UTM zone 32 north with 10 m pixels.
std::string writeGeoTiff(const TempDir& dir, const std::string& name, bool withProjection)
{
    // GetDriverByName finds only registered drivers, so this must come first.
    registerGdalDriversOnce();
    const std::string path = dir.file(name);
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    // ASSERT macros need a function returning void; this one returns the path, so EXPECT is used
    // and execution goes on after a failure.
    EXPECT_NE(driver, nullptr);
    GDALDataset* dataset = driver->Create(path.c_str(), 20, 10, 1, GDT_Byte, nullptr);
    EXPECT_NE(dataset, nullptr);
    // Order: left edge, pixel width, row skew, top edge, column skew, pixel height. The negative
    // height puts row 0 in the north, so the raster spans eastings 600000 to 600200 and northings
    // 5200000 down to 5199900.
    double transform[6] = { 600000.0, 10.0, 0.0, 5200000.0, 0.0, -10.0 };
    dataset->SetGeoTransform(transform);
    if (withProjection) {
        OGRSpatialReference utm;
        utm.importFromEPSG(32632);
        dataset->SetSpatialRef(&utm);
    }
    // Closing writes out what is still buffered, so the file is complete before a test opens it
    // again.
    GDALClose(GDALDataset::ToHandle(dataset));
    return path;
}

TEST(GDALRasterHelpers, OpensPlainAndSharedAndClosesWithTheLastPointer)
{
    TempDir dir;
    const std::string path = writeGeoTiff(dir, "raster.tif", true);
    std::shared_ptr<GDALDataset> plain = openGDALDataset(path, true, false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->GetRasterXSize(), 20);
    EXPECT_EQ(plain->GetAccess(), GA_ReadOnly);

    std::shared_ptr<GDALDataset> first = openGDALDataset(path, true, true);
    std::shared_ptr<GDALDataset> second = openGDALDataset(path, true, true);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first.get(), second.get()) << "a shared open finds the open dataset";
    // The earlier open was not a shared one, so shared opens do not join it.
    EXPECT_NE(first.get(), plain.get());
    first.reset();
    EXPECT_EQ(second->GetRasterYSize(), 10) << "still open for its other user";

    std::shared_ptr<GDALDataset> update = openGDALDataset(path, false, false);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->GetAccess(), GA_Update);

    // The two failed opens are expected; the quiet handler keeps their messages out of the test
    // output and must be popped again afterwards.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    EXPECT_FALSE(openGDALDataset(dir.file("missing.tif"), true, false));
    EXPECT_FALSE(openGDALDataset(dir.file("missing.tif"), true, true));
    CPLPopErrorHandler();
}

TEST(GDALRasterHelpers, GeoreferenceOnTheDefaultSphere)
{
    TempDir dir;
    // Locals are destroyed in reverse order, so dir, declared first, outlives the open raster.
    std::shared_ptr<GDALDataset> raster = openGDALDataset(writeGeoTiff(dir, "utm.tif", true), true, false);
    ASSERT_TRUE(raster);
    std::shared_ptr<CoordinateTransform> transform = makeGDALGeoreference(raster.get());
    ASSERT_TRUE(transform);
    EXPECT_EQ(transform->projection().kind, trProjection::UTM);
    EXPECT_EQ(transform->projection().parameters.utm.zone, 32);
    // The bytes are compared: the transform carries the default sphere although the file's own
    // reference system is based on WGS84.
    EXPECT_EQ(std::memcmp(&transform->datum(), &Datum::defaultDatum(), sizeof(Datum)), 0);
    GeodCoordd geodetic;
    // UTM gives the central meridian an easting of 500000, and zone 32 has 32 * 6 - 183 = 9
    // degrees. The point lies outside the raster, so the conversion is not limited to its extent.
    ASSERT_TRUE(transform->projectedToGeodetic(Vector2d(500000.0, 0.0), geodetic));
    EXPECT_NEAR(geodetic.lon, 9.0, 1e-9) << "the central meridian of zone 32";

    // Without a projection (or without a dataset) the transform converts nothing.
    std::shared_ptr<GDALDataset> bare = openGDALDataset(writeGeoTiff(dir, "bare.tif", false), true, false);
    ASSERT_TRUE(bare);
    // The cast gives both list entries the same type, without which the list's type could not be
    // deduced.
    for (GDALDataset* dataset : { bare.get(), static_cast<GDALDataset*>(nullptr) }) {
        std::shared_ptr<CoordinateTransform> none = makeGDALGeoreference(dataset);
        // Even a null dataset yields an object; the missing georeference shows in its kind and in
        // failed conversions, not in an empty pointer.
        ASSERT_TRUE(none);
        EXPECT_EQ(none->projection().kind, trProjection::None);
        EXPECT_FALSE(none->projectedToGeodetic(Vector2d(500000.0, 0.0), geodetic));
    }
}

} // namespace
