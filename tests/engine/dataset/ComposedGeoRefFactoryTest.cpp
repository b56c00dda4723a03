// Composed georeferences: a raster whose zones, each with its own
// projection and grid, come from an external zone file in the dataset's
// folder; zone files of the wrong size, names that leave the folder, zones
// outside the grid and zone files that name themselves.
#include "tests/engine/DatasetTestSupport.h"

#include "engine/dataset/ComposedGeoRefFactory.h"
#include "engine/dataset/ZoneTable.h"
#include "tests/foundation/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

#include <filesystem>

namespace {

// The raster of the example: 3 x 2 tiles of 256 pixels at zone column 1,
// row 2 of a zone file of 4 x 4 zones.
storewriter::ChannelGeoreference composedRaster(const std::string& zoneFile = "zones.grf", int column = 1, int row = 2)
{
    storewriter::ChannelGeoreference geo;
    geo.projectionKind = 4;
    geo.zoneFile = zoneFile;
    geo.zoneColumn = column;
    geo.zoneRow = row;
    geo.tileEdge = 256;
    geo.pixelSizeX = 0.01;
    geo.pixelSizeY = -0.01;
    geo.originX = 0;
    geo.originY = 0;
    geo.extentX = 3 * 256 * 0.01;
    geo.extentY = -2 * 256 * 0.01;
    return geo;
}

// Zone (c, r): geographic, 2 x 2 tiles of 256 pixels of 0.001 degrees,
// starting at longitude c and latitude -r.
storewriter::ChannelGeoreference zoneGeoreference(std::uint32_t c, std::uint32_t r)
{
    storewriter::ChannelGeoreference geo;
    geo.projectionKind = 1;
    geo.tileEdge = 256;
    geo.pixelSizeX = 0.001;
    geo.pixelSizeY = -0.001;
    geo.originX = c;
    geo.originY = -double(r);
    geo.extentX = 0.512;
    geo.extentY = -0.512;
    return geo;
}

// Zones (1, 2) to (3, 3) of a level-2 zone file; the first of them with its
// extent y given positive against a negative pixel size.
std::vector<storewriter::ZoneEntry> exampleZones()
{
    std::vector<storewriter::ZoneEntry> zones;
    for (std::uint32_t r = 2; r < 4; ++r)
        for (std::uint32_t c = 1; c < 4; ++c)
            zones.push_back({ c, r, storewriter::zoneRecord(zoneGeoreference(c, r)) });
    zones[0].record.extentY = 0.512;
    return zones;
}

void writeZones(const std::string& path, const std::vector<storewriter::ZoneEntry>& zones, std::uint32_t level = 2)
{
    std::string error;
    ASSERT_TRUE(storewriter::writeZoneFile(path, level, zones, &error)) << error;
}

TerrainQuadtreeHeader repairedGeometryHeader(const storewriter::ChannelGeoreference& geo)
{
    TerrainQuadtreeHeader header = storewriter::channelHeader("geometry", geo);
    EXPECT_TRUE(repairHeader(header));
    return header;
}

std::unique_ptr<ComposedGeoRefFactory> composedFactory(
    const storewriter::ChannelGeoreference& geo, const std::string& directory)
{
    std::unique_ptr<GeoRefFactory> made = makeGeoRefFactoryFromHeader(repairedGeometryHeader(geo), 0, directory);
    auto* composed = dynamic_cast<ComposedGeoRefFactory*>(made.get());
    EXPECT_NE(composed, nullptr);
    if (!composed)
        return nullptr;
    made.release();
    return std::unique_ptr<ComposedGeoRefFactory>(composed);
}

// Standard output and standard error of a block.
struct CapturedOutput {
    CapturedOutput()
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    void finish()
    {
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
    }
    std::string out, err;
};

} // namespace

TEST(ComposedGeoRefFactory, ZonesAnswerFromTheZoneLevelOn)
{
    testsupport::LogLevelGuard levels(10);
    TempDir dir;
    writeZones(dir.file("zones.grf"), exampleZones());
    const auto factory = composedFactory(composedRaster(), dir.path());
    ASSERT_NE(factory, nullptr);

    EXPECT_EQ(factory->zoneLevel(), 2);
    EXPECT_EQ(factory->levels, 3u);
    EXPECT_EQ(factory->extraLevels, 0u);
    EXPECT_EQ(factory->firstDataLevel(), 2);
    EXPECT_EQ(factory->tileOffsetX, 1u);
    EXPECT_EQ(factory->tileOffsetY, 2u);
    EXPECT_EQ(factory->pixelOffsetX, 256);
    EXPECT_EQ(factory->pixelOffsetY, 512);
    EXPECT_FLOAT_EQ(factory->resolution(), 0.001f);
    ASSERT_EQ(factory->zoneCount(), 16u);
    int built = 0;
    for (std::uint32_t r = 0; r < 4; ++r)
        for (std::uint32_t c = 0; c < 4; ++c) {
            const bool inside = c >= 1 && r >= 2;
            EXPECT_EQ(factory->zone(c, r) != nullptr, inside) << c << "," << r;
            built += factory->zone(c, r) != nullptr;
        }
    EXPECT_EQ(built, 6);
    // An extent y of the other sign than its pixel size is turned round.
    EXPECT_EQ(factory->zone(1, 2)->georeference[5], -0.512);
    EXPECT_EQ(factory->zone(1, 2)->rasterHeight, 512);

    // Cell (5, 6, 3) lies in zone (2, 3), as its cell (1, 0, 1): the zone's
    // finest cell (1, 0) starts 256 pixels of 0.001 degrees east of its origin.
    EXPECT_TRUE(factory->contains(5, 6, 3, true));
    const Vector2d p = factory->cellToProjected(5, 6, 3, 0.25f, 0.5f);
    EXPECT_NEAR(p.x, 2.0 + 256 * 1.25 * 0.001, 1e-9);
    EXPECT_NEAR(p.y, -3.0 - 256 * 0.5 * 0.001, 1e-9);
    const GeodCoordd g = factory->cellToGeodetic(5, 6, 3, 0.25f, 0.5f);
    EXPECT_NEAR(g.lon, 2.32, 1e-6);
    EXPECT_NEAR(g.lat, -3.128, 1e-6);
    EXPECT_EQ(factory->cellCoverage(5, 6, 3), factory->zone(2, 3)->cellCoverage(1, 0, 1));
    EXPECT_EQ(factory->sampleSpacing(5, 6, 3), factory->zone(2, 3)->sampleSpacing(1, 0, 1));
    // At the zone level itself each cell is a zone's root.
    EXPECT_EQ(factory->cellToProjected(3, 3, 2, 0, 0), Vector2d(3.0, -3.0));

    // Cell (5, 2, 3) lies in the empty zone (2, 1): not there, zero answers.
    EXPECT_FALSE(factory->contains(5, 2, 3, true));
    EXPECT_EQ(factory->cellToProjected(5, 2, 3, 0.5f, 0.5f), Vector2d(0.0, 0.0));
    EXPECT_EQ(factory->cellCoverage(5, 2, 3), Vector2f(0.0f, 0.0f));
    EXPECT_EQ(factory->cellToGeodetic(5, 2, 3, 0.5f, 0.5f), GeodCoordd(0.0, 0.0));
    // Cells far beyond the zone grid or the levels find no zone either.
    EXPECT_FALSE(factory->contains(64, 6, 3, true));
    EXPECT_FALSE(factory->contains(5, 6, 40, true));

    // Above the zone level the raster's own domain answers; the border flags
    // are all clear there.
    EXPECT_TRUE(factory->contains(0, 1, 1, true)); // the raster starts at tile row 2
    bool flags[4] = { true, true, true, true };
    EXPECT_FALSE(factory->borderFlags(0, 1, 1, flags[0], flags[1], flags[2], flags[3]));
    EXPECT_FALSE(flags[0] || flags[1] || flags[2] || flags[3]);
    EXPECT_TRUE(factory->borderFlags(4, 4, 3, flags[0], flags[1], flags[2], flags[3])); // zone (2, 2), its cell (0, 0)
    EXPECT_TRUE(flags[0] && flags[2]);
    EXPECT_EQ(factory->rootToGeodetic(0, 0), factory->cellToGeodetic(0, 0, 0, 0, 0));
}

TEST(ComposedGeoRefFactory, OneTileMeansOneZoneFromLevelZero)
{
    testsupport::LogLevelGuard levels(10);
    TempDir dir;
    writeZones(dir.file("one.grf"), { { 0, 0, storewriter::zoneRecord(zoneGeoreference(7, 1)) } }, 0);
    storewriter::ChannelGeoreference geo = composedRaster("one.grf", 0, 0);
    geo.extentX = 2.56;
    geo.extentY = -2.56;
    const auto factory = composedFactory(geo, dir.path());
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->zoneLevel(), 0);
    EXPECT_EQ(factory->levels, 1u);
    ASSERT_NE(factory->zone(0, 0), nullptr);
    EXPECT_EQ(factory->cellToProjected(0, 0, 0, 0, 0), Vector2d(7.0, -1.0));
    EXPECT_EQ(factory->cellToProjected(1, 1, 1, 0, 0), factory->zone(0, 0)->cellToProjected(1, 1, 1, 0, 0));
}

// A zone file too short for its level: "could not read", then the file's
// name; the coarse levels still answer, nothing from the zone level on.
TEST(ComposedGeoRefFactory, ShortOrMissingZoneFileLeavesNoZones)
{
    testsupport::LogLevelGuard levels(10);
    TempDir dir;
    writeZones(dir.file("zones.grf"), exampleZones());
    std::filesystem::resize_file(dir.file("zones.grf"), 16 * sizeof(GeoReferenceRecord) - 1);
    for (const char* name : { "zones.grf", "absent.grf" }) {
        SCOPED_TRACE(name);
        CapturedOutput output;
        const auto factory = composedFactory(composedRaster(name), dir.path());
        output.finish();
        ASSERT_NE(factory, nullptr);
        // The header repair's information lines aside.
        std::string out;
        std::istringstream lines(output.out);
        for (std::string line; std::getline(lines, line);)
            if (line.find("] Forcing datum") == std::string::npos && line.find("] HACK: rounding") == std::string::npos)
                out += line + "\n";
        EXPECT_EQ(out, std::string(name) == "zones.grf" ? "could not read\n" : "could not open\n");
        EXPECT_NE(output.err.find("Failed to load external georeference file " + std::string(name)), std::string::npos)
            << output.err;
        EXPECT_EQ(factory->zoneCount(), 0u);
        EXPECT_TRUE(factory->contains(0, 1, 1, true)); // the raster starts at tile row 2
        EXPECT_FALSE(factory->contains(5, 6, 3, true));
        EXPECT_FALSE(factory->contains(3, 3, 2, true));
    }
    // Records beyond 4^level are ignored.
    writeZones(dir.file("big.grf"), exampleZones(), 3);
    const auto table = ZoneTable::read(dir.file("big.grf"), 2);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->recordCount(), 16u);
    // A level whose records no file could hold is refused before allocating.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZoneTable::read(dir.file("big.grf"), 15), nullptr);
    EXPECT_EQ(ZoneTable::read(dir.file("big.grf"), 31), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "could not read\ncould not read\n");
}

TEST(ComposedGeoRefFactory, ZeroZonesAreSkippedWithAWarning)
{
    testsupport::LogLevelGuard levels(10);
    TempDir dir;
    std::vector<storewriter::ZoneEntry> zones = exampleZones();
    zones.back().record.pixelSizeX = 0; // zone (3, 3)
    zones[1].record.tileEdge = 0; // zone (2, 2)
    writeZones(dir.file("zones.grf"), zones);
    CapturedOutput output;
    const auto factory = composedFactory(composedRaster(), dir.path());
    output.finish();
    ASSERT_NE(factory, nullptr);
    EXPECT_NE(output.err.find("WARNING: georeference for 3,3 is zero. Skipping zone."), std::string::npos) << output.err;
    EXPECT_NE(output.err.find("WARNING: georeference for 2,2 is zero. Skipping zone."), std::string::npos) << output.err;
    EXPECT_EQ(factory->zone(3, 3), nullptr);
    EXPECT_EQ(factory->zone(2, 2), nullptr);
    EXPECT_NE(factory->zone(1, 3), nullptr);
    EXPECT_FALSE(factory->contains(7, 7, 3, true));
}

// The zone file name comes from the channel header: it may name sub-folders
// but never leave the dataset's folder or the working folder.
TEST(ComposedGeoRefFactory, ZoneFileNamesThatLeaveTheFolderAreRefused)
{
    testsupport::LogLevelGuard levels(10);
    TempDir dir;
    const std::string folder = dir.file("data");
    std::filesystem::create_directories(folder + "/sub");
    // Every refused name below would reach a good zone file if it were
    // followed.
    writeZones(dir.file("zones.grf"), exampleZones());
    writeZones(folder + "/zones.grf", exampleZones());
    for (const std::string& name : { std::string("../zones.grf"), dir.file("zones.grf"),
             std::string("sub/../zones.grf"), std::string("sub\\..\\zones.grf"), std::string("\\zones.grf"),
             std::string("C:zones.grf"), std::string(".."), std::string("."), std::string("") }) {
        SCOPED_TRACE(name);
        std::string path;
        EXPECT_FALSE(ComposedGeoRefFactory::zoneFilePath(folder, name, path));
        CapturedOutput output;
        const auto factory = composedFactory(composedRaster(name), folder);
        output.finish();
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(factory->zoneCount(), 0u);
        EXPECT_NE(output.err.find("is not a file name inside the dataset's folder"), std::string::npos) << output.err;
        EXPECT_NE(output.err.find("Failed to load external georeference file"), std::string::npos) << output.err;
    }
    struct Accepted {
        const char* name;
        const char* relative;
    };
    for (const Accepted& a : { Accepted { "good.grf", "good.grf" }, Accepted { "sub/zones.grf", "sub/zones.grf" },
             Accepted { "sub\\zones.grf", "sub/zones.grf" }, Accepted { "./sub//zones.grf", "sub/zones.grf" } }) {
        SCOPED_TRACE(a.name);
        std::string path;
        ASSERT_TRUE(ComposedGeoRefFactory::zoneFilePath(folder, a.name, path));
        EXPECT_EQ(path, folder + "/" + a.relative);
    }
}

// Where a zone file is found: beside the dataset first, then in the working
// folder, also in sub-folders of either.
TEST(ComposedGeoRefFactory, ZoneFilesAreFoundBesideTheDatasetThenInTheWorkingFolder)
{
    testsupport::LogLevelGuard levels(10);
    TempDir dir;
    const std::string data = dir.file("data");
    const std::string work = dir.file("work");
    std::filesystem::create_directories(data + "/zones");
    std::filesystem::create_directories(work + "/zones");
    // Beside the dataset all six zones; in the working folder only the
    // first, so the two are told apart.
    writeZones(data + "/both.grf", exampleZones());
    writeZones(work + "/both.grf", { exampleZones()[0] });
    writeZones(work + "/work.grf", exampleZones());
    writeZones(data + "/zones/sub.grf", exampleZones());
    writeZones(work + "/zones/worksub.grf", exampleZones());
    struct Case {
        const char* name;
        bool found;
        bool allZones;
    };
    const Case cases[] = {
        { "both.grf", true, true }, // beside the dataset wins
        { "work.grf", true, true }, // in the working folder
        { "zones/sub.grf", true, true }, // a sub-folder beside the dataset
        { "zones\\worksub.grf", true, true }, // a sub-folder of the working folder
        { "missing.grf", false, false },
        { "../work/work.grf", false, false }, // outside: refused
    };
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(work);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedOutput output;
        const auto factory = composedFactory(composedRaster(c.name), data);
        output.finish();
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(factory->zoneCount(), c.found ? 16u : 0u) << output.err;
        EXPECT_EQ(factory->contains(5, 6, 3, true), c.allZones);
        EXPECT_EQ(factory->contains(2, 4, 3, true), c.found); // zone (1, 2), in every file
    }
    std::filesystem::current_path(cwd);
}

// A dataset finds its zone file beside itself, whatever the working folder.
TEST(ComposedGeoRefFactory, DatasetLooksUpItsZoneFileInItsOwnFolder)
{
    testsupport::LogLevelGuard levels(10);
    TempDir dir;
    std::filesystem::create_directories(dir.file("zones"));
    writeZones(dir.file("zones/all.grf"), exampleZones());
    const std::string path
        = datasettest::writeDataset(dir, "zoned", { { "geometry", 256 } }, composedRaster("zones/all.grf"));
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path("/");
    datasettest::TestDataset dataset;
    const bool opened = dataset.open(path);
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(opened);
    auto* composed = dynamic_cast<ComposedGeoRefFactory*>(dataset.geoRefFactory());
    ASSERT_NE(composed, nullptr);
    EXPECT_NE(composed->zone(2, 3), nullptr);
    EXPECT_TRUE(composed->contains(5, 6, 3, true));
}

// Zones must lie inside the zone grid; reading them anyway would take
// records from beyond the table.
TEST(ComposedGeoRefFactory, ZonesOutsideTheZoneGridAreRefused)
{
    testsupport::LogLevelGuard levels(10);
    TempDir dir;
    writeZones(dir.file("zones.grf"), exampleZones());
    for (const auto& at : { std::array<int, 2> { 2, 2 }, { 1, 3 }, { -1, 0 }, { 0, -4 } }) {
        SCOPED_TRACE(std::to_string(at[0]) + "," + std::to_string(at[1]));
        CapturedOutput output;
        const auto factory = composedFactory(composedRaster("zones.grf", at[0], at[1]), dir.path());
        output.finish();
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(factory->zoneCount(), 0u);
        EXPECT_NE(output.err.find("lie outside the zone grid"), std::string::npos) << output.err;
        EXPECT_FALSE(factory->contains(5, 6, 3, true));
    }
}

// A zone may be composed itself; zone files that name themselves stop at
// the nesting limit instead of recursing for ever.
TEST(ComposedGeoRefFactory, ZoneFilesNamingThemselvesStopAtTheNestingLimit)
{
    testsupport::LogLevelGuard levels(10);
    TempDir dir;
    std::vector<storewriter::ZoneEntry> zones;
    for (std::uint32_t r = 0; r < 4; ++r)
        for (std::uint32_t c = 0; c < 4; ++c)
            zones.push_back({ c, r, storewriter::zoneRecord(composedRaster("loop.grf")) });
    writeZones(dir.file("loop.grf"), zones);
    CapturedOutput output;
    const auto factory = composedFactory(composedRaster("loop.grf"), dir.path());
    output.finish();
    ASSERT_NE(factory, nullptr);
    const ComposedGeoRefFactory* level = factory.get();
    for (unsigned depth = 1; depth <= ComposedGeoRefFactory::kMaxNesting; ++depth) {
        SCOPED_TRACE(depth);
        level = dynamic_cast<const ComposedGeoRefFactory*>(level->zone(2, 3));
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->zoneCount(), 16u);
    }
    EXPECT_EQ(level->zone(2, 3), nullptr);
    EXPECT_NE(output.err.find("External georeference file loop.grf is nested too deeply. Skipping zone."),
        std::string::npos);
}
