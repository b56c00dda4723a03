// The Isofield writer: GDAL rasters and height grids become Isofield files in
// both sample forms that read back to the same heights.
#include "tools/isofieldwriter/IsofieldWriter.h"
#include "engine/heights/InterpolatingSurface.h"
#include "tests/engine/HeightRasterSupport.h"
#include "tests/terrain-support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>

using heighttest::Grid;

// Writes one raster as a GeoTIFF, converts it once per form and loads each result back, so writer
// and reader are checked against each other. The heights run from 560.75 (c 0, r 19) to 1972.5 (c
// 29, r 0). That range is 1411.75 / 0.05 = 28235 steps, which fits 16 bits, so the requested step
// must come back unchanged.
TEST(IsofieldWriter, ARasterBecomesAnIsofieldWithTheSameHeightsInBothForms)
{
    TempDir dir;
    Grid grid;
    grid.width = 30;
    grid.height = 20;
    const double gt[6] = { 600000.0, 25.0, 0.0, 5200000.0, 0.0, -25.0 };
    std::copy(gt, gt + 6, grid.geoTransform);
    heighttest::GeoTiffOptions options;
    options.epsg = 32632;
    options.hasNoData = true;
    options.noData = -9999;
    // The same function fills the raster and gives the expected heights. Pixel (4, 7) returns the
    // declared no-data value and must not count as the lowest height, or the offset checked below
    // would lie near -9999.
    auto relief = [](int c, int r) { return c == 4 && r == 7 ? -9999.0 : 812.5 + 40.0 * c - 13.25 * r + 0.01 * c * r; };
    const std::string tif = heighttest::writeGeoTiff(dir.file("dem.tif"), grid, options, relief);
    InterpolatingSurface raster;
    ASSERT_TRUE(raster.load(tif, false));

    for (char form : { 's', 'J' }) {
        SCOPED_TRACE(form);
        const std::string iso = dir.file(std::string("dem-") + form + ".iso");
        std::string error;
        ASSERT_TRUE(isofieldwriter::isofieldFromRaster(tif, form, 0.05, iso, &error)) << error;
        InterpolatingSurface surface;
        ASSERT_TRUE(surface.load(iso, true));
        EXPECT_EQ(surface.resolution(), 25.0f);
        // The surface reports the lowest height itself, 560.75, whereas the header in the next
        // test holds it negated.
        EXPECT_NEAR(surface.offset(), 812.5 - 13.25 * 19, 1e-9) << "the lowest height";
        EXPECT_EQ(surface.scale(), 0.05);
        for (int r = 0; r < grid.height; ++r)
            for (int c = 0; c < grid.width; ++c) {
                if (c == 4 && r == 7) {
                    EXPECT_TRUE(surface.hasNoData());
                    EXPECT_EQ(surface.rawSample(c, r), 65535) << "no-data stays no height";
                    continue;
                }
                // Rounding to steps of 0.05 errs by at most half a step, 0.025; the extra 1e-4
                // allows for single-precision heights.
                EXPECT_NEAR(surface.sample(c, r), relief(c, r), 0.025 + 1e-4) << c << "," << r;
            }
        // Positions reach the same pixels through the projection of the file.
        const GeodCoordf position(46.9420f, 10.3200f);
        float px = 0, py = 0, qx = 0, qy = 0;
        ASSERT_TRUE(raster.to_map_coordinates(position, px, py));
        ASSERT_TRUE(surface.to_map_coordinates(position, qx, qy));
        EXPECT_NEAR(px, qx, 1e-3);
        EXPECT_NEAR(py, qy, 1e-3);
    }
}

TEST(IsofieldWriter, HeightsAreQuantisedInTheirStepOrSpreadOverAllSamples)
{
    IsofieldHeader header;
    std::vector<std::uint16_t> samples;
    // The lowest height becomes sample 0, and 150 becomes (150 - 100) / 0.25 = 200.
    ASSERT_TRUE(isofieldwriter::quantiseHeights({ 100.0f, 100.25f, 150.0f }, 0.25, header, samples));
    EXPECT_EQ(header.scale, 0.25);
    EXPECT_EQ(header.offset, -100.0);
    EXPECT_EQ(samples, (std::vector<std::uint16_t> { 0, 1, 200 }));

    // A step of 0.01 would need 900000 steps for this range, so the step is widened to about 0.137
    // and the two ends land on 0 and 65535.
    ASSERT_TRUE(isofieldwriter::quantiseHeights({ -500.0f, 8500.0f }, 0.01, header, samples));
    EXPECT_DOUBLE_EQ(header.scale, 9000.0 / 65535.0) << "65536 steps of 1 cm do not reach";
    EXPECT_EQ(samples, (std::vector<std::uint16_t> { 0, 65535 }));

    // Equal heights have a range of zero, which must not end in a division by it.
    ASSERT_TRUE(isofieldwriter::quantiseHeights({ 42.0f, 42.0f }, 0.1, header, samples));
    EXPECT_EQ(samples, (std::vector<std::uint16_t> { 0, 0 }));
    EXPECT_EQ(header.offset, -42.0);

    std::string error;
    EXPECT_FALSE(isofieldwriter::quantiseHeights({}, 0.1, header, samples, &error));
    EXPECT_FALSE(isofieldwriter::quantiseHeights({ NAN }, 0.1, header, samples, &error));
    EXPECT_FALSE(isofieldwriter::quantiseHeights({ 1.0f }, 0.0, header, samples, &error));
}

TEST(IsofieldWriter, SizesThatDoNotFitTheFormAreRefused)
{
    IsofieldHeader header;
    header.width = 3;
    header.height = 2;
    std::vector<std::uint8_t> bytes;
    std::string error;
    for (char form : { 's', 'J' }) {
        header.storage = form;
        EXPECT_FALSE(isofieldwriter::encodeIsofield(header, std::vector<std::uint16_t>(5), bytes, &error)) << form;
        EXPECT_TRUE(isofieldwriter::encodeIsofield(header, std::vector<std::uint16_t>(6), bytes, &error)) << form;
    }
    // The storage is still 'J' from the last turn of the loop. The sample count matches the size,
    // so only the width can cause the refusal.
    header.width = 70000;
    header.height = 1;
    EXPECT_FALSE(isofieldwriter::encodeIsofield(header, std::vector<std::uint16_t>(70000), bytes, &error));
    EXPECT_NE(error.find("65535"), std::string::npos);
    header.storage = 'P';
    ASSERT_TRUE(isofieldwriter::encodeIsofield(header, {}, bytes, &error));
    EXPECT_EQ(bytes.size(), IsofieldHeader::kSize) << "a refused form is written as its header alone";
}
