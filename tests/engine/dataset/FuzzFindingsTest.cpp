// Inputs that the engine's fuzz targets (fuzz/) found to crash a reader,
// kept as they were found in data/fuzz/<target>/. Each must now be read or
// refused cleanly; the sanitizer build runs them too.

#include "engine/dataset/ComposedGeoRefFactory.h"
#include "engine/dataset/GeoReferenceRecord.h"
#include "engine/dataset/QuadtreeDomain.h"
#include "engine/dataset/TerrainQuadtreeHeader.h"
#include "engine/geo/trProjection.h"
#include "tests/foundation/TestSupport.h"
#include "tests/terrain-support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

std::vector<unsigned char> findingBytes(const std::string& target, const std::string& name)
{
    return TempDir::read(std::string(VELMAROK_TEST_DATA_DIR) + "/fuzz/" + target + "/" + name);
}

} // namespace

// A zone file (behind the fuzz target's layout byte: 2 x 2 tiles, zone
// level 1) whose second zone has a pixel size of 1e-304 degrees and a tile
// edge of 2.6 billion: its pyramid had 33 levels, and asking whether a cell
// exists shifted a 32-bit offset by 32. Zones are now held to the bounds of
// channel headers (finite numbers, at most 2^30 pixels per side) and that
// zone is skipped with a warning.
TEST(FuzzFindings, ZoneRasterOfAbsurdSize)
{
    testsupport::LogLevelGuard levels(10);
    const std::vector<unsigned char> bytes = findingBytes("zone_file", "zone-raster-of-absurd-size.dat");
    ASSERT_GE(bytes.size(), 1u + 4 * sizeof(GeoReferenceRecord));
    TempDir dir;
    TempDir::write(dir.file("zones.grf"), std::vector<unsigned char>(bytes.begin() + 1, bytes.end()));
    trProjection descriptor;
    descriptor.kind = trProjection::Composed;
    std::strcpy(descriptor.parameters.composed.zoneFile, "zones.grf");
    descriptor.datum = Datum::sphere(6378137.0);
    const QuadtreeDomain domain({ 0.01, -0.01, 0, 0, 5.12, -5.12, 0, 0 }, 0.1f, 256, 0, 0, 0);
    testing::internal::CaptureStderr();
    ComposedGeoRefFactory factory(domain, descriptor, dir.path());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("WARNING: georeference for 1,0 is invalid ("), std::string::npos) << log;
    EXPECT_NE(factory.zone(0, 0), nullptr);
    EXPECT_EQ(factory.zone(1, 0), nullptr);
    for (std::uint32_t level = 0; level < 4; ++level)
        for (std::uint32_t y = 0; y < (1u << level); ++y)
            for (std::uint32_t x = 0; x < (1u << level); ++x) {
                bool flags[4];
                factory.contains(x, y, level, false);
                factory.borderFlags(x, y, level, flags[0], flags[1], flags[2], flags[3]);
                factory.cellToGeodetic(x, y, level, 0.5f, 0.5f);
            }
}

// A channel header (behind the fuzz target's extra-levels byte) whose pixel
// size x is -0.4375 while its extent x is 5000: the raster is -11428 pixels
// wide, and rounding that down to whole coarse pixels shifted a negative
// number left. The header still repairs; its raster holds no cell, and every
// question about one is answered without undefined arithmetic.
TEST(FuzzFindings, ChannelHeaderWithNegativeRasterWidth)
{
    testsupport::LogLevelGuard levels(0);
    const std::vector<unsigned char> bytes = findingBytes("channel_header", "negative-raster-width.dat");
    ASSERT_GT(bytes.size(), 1u);
    TerrainQuadtreeHeader header;
    std::memset(header.data(), 0, TerrainQuadtreeHeader::kSize);
    std::copy_n(bytes.begin() + 1, std::min<std::size_t>(bytes.size() - 1, TerrainQuadtreeHeader::kSize),
        header.data());
    EXPECT_EQ(header.pixelSizeX(), -0.4375);
    ASSERT_TRUE(repairHeader(header));
    const QuadtreeDomain domain(header, bytes[0] % 4);
    EXPECT_LT(domain.rasterWidth, 0);
    for (std::uint32_t level = 0; level < domain.levels; ++level)
        for (std::uint32_t y = 0; y < 2 && y < (1u << level); ++y)
            for (std::uint32_t x = 0; x < 2 && x < (1u << level); ++x) {
                bool flags[4];
                EXPECT_FALSE(domain.contains(x, y, level, false));
                EXPECT_FALSE(domain.contains(x, y, level, true));
                domain.borderFlags(x, y, level, flags[0], flags[1], flags[2], flags[3]);
            }
}
