// Height rasters: Isofield files in both sample forms and GDAL rasters of
// every supported band type, interpolated bilinearly and bicubically, with
// no-data, the raster's edges and every way a file can fail to load. GDAL
// rasters are checked against GDAL's own gdallocationinfo.
#include "engine/heights/InterpolatingSurface.h"
#include "foundation/PerformanceCounter.h"
#include "terrain-support/SampleWordTransform.h"
#include "tests/engine/CapturedLog.h"
#include "tests/engine/HeightRasterSupport.h"
#include "tests/terrain-support/TempDir.h"
#include "tools/isofieldwriter/IsofieldWriter.h"
#include "tools/isofieldwriter/LosslessJpegEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>

using heighttest::Grid;

namespace {

// The 4 x 3 samples 100 * r + 10 * c + 5.
std::vector<std::uint16_t> rampSamples(const Grid& grid)
{
    // Row by row from the top, the order in which the rasters store their samples. In the standard
    // grid the last sample, column 3 of row 2, is 235, which the edge tests rely on.
    std::vector<std::uint16_t> samples;
    for (int r = 0; r < grid.height; ++r)
        for (int c = 0; c < grid.width; ++c)
            samples.push_back(static_cast<std::uint16_t>(100 * r + 10 * c + 5));
    return samples;
}

float heightAt(const InterpolatingSurface& surface, const GeodCoordf& position, int mode = 0)
{
    // Starting from NaN makes the caller's comparison fail if the surface reports success without
    // writing a height.
    float height = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(surface.getHeight(position, mode, height));
    return height;
}

// An empty surface still answers: getHeight succeeds with 0, while contains is false. The infinite
// resolution places it behind any real raster when finer ones are preferred. The 5 put in
// beforehand shows that the 0 was written.
void expectEmpty(const InterpolatingSurface& surface)
{
    EXPECT_FALSE(surface.isLoaded());
    EXPECT_EQ(surface.resolution(), std::numeric_limits<float>::infinity());
    EXPECT_FALSE(surface.contains(Grid().centre(1, 1)));
    float height = 5.0f;
    EXPECT_TRUE(surface.getHeight(Grid().centre(1, 1), 0, height));
    EXPECT_EQ(height, 0.0f);
}

// The parameter is the letter of the sample form, 's' for raw samples and 'J' for a lossless JPEG
// stream, so one set of expectations holds for both.
class IsofieldForms : public testing::TestWithParam<char> { };

} // namespace

TEST_P(IsofieldForms, PixelCentresGiveTheirSamplesAndBetweenThemBothModesInterpolate)
{
    TempDir dir;
    Grid grid;
    grid.width = 8;
    grid.height = 6;
    // height = sample * 0.5 - (-20): the header's offset is subtracted.
    const std::string path
        = heighttest::writeIsofield(dir.file("ramp.iso"), grid, GetParam(), rampSamples(grid), 0.5, -20.0);
    InterpolatingSurface surface;
    ASSERT_TRUE(surface.load(path, true));
    EXPECT_EQ(surface.width(), 8);
    EXPECT_EQ(surface.height(), 6);
    EXPECT_EQ(surface.resolution(), 1.0f);
    EXPECT_FALSE(surface.hasNoData());
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 8; ++c) {
            // For column 2 of row 1 the sample is 125 and the height 125 * 0.5 + 20 = 82.5. These
            // heights are multiples of 0.5, which a float holds exactly, so the comparison can be
            // exact; at a pixel centre bicubic must return the sample itself too.
            const float expected = (100 * r + 10 * c + 5) * 0.5f + 20.0f;
            EXPECT_EQ(heightAt(surface, grid.centre(c, r)), expected) << c << "," << r;
            EXPECT_EQ(heightAt(surface, grid.centre(c, r), InterpolatingSurface::Bicubic), expected) << c << "," << r;
        }
    // A linear ramp: bilinear reproduces it everywhere inside, bicubic where
    // its 4 x 4 window stays inside the raster.
    const struct {
        double c, r;
    } between[] = { { 1.5, 1.0 }, { 1.25, 1.75 }, { 4.5, 2.5 }, { 3.9, 1.1 }, { 5.99, 2.99 } };
    for (const auto& p : between) {
        const float expected = float((100 * p.r + 10 * p.c + 5) * 0.5 + 20.0);
        // At column 1.5 of row 1 the ramp gives (100 + 15 + 5) * 0.5 + 20 = 80. Fractions such as
        // 3.9 have no exact float, hence the small tolerance.
        EXPECT_NEAR(heightAt(surface, grid.centre(p.c, p.r)), expected, 1e-3) << p.c << "," << p.r;
        EXPECT_NEAR(heightAt(surface, grid.centre(p.c, p.r), InterpolatingSurface::Bicubic), expected, 1e-3)
            << p.c << "," << p.r;
    }
}

// Googletest allows letters, digits and underscores in the names of parameters, so each form gets
// a word instead of its letter.
INSTANTIATE_TEST_SUITE_P(InterpolatingSurface, IsofieldForms, testing::Values('s', 'J'),
    [](const testing::TestParamInfo<char>& info) { return info.param == 's' ? "RawSamples" : "LosslessJpeg"; });

TEST(InterpolatingSurface, TheRasterEndsAtTheLastPixelCentreAndItsEdgeValuesReachToTheBorder)
{
    TempDir dir;
    const Grid grid;
    InterpolatingSurface surface;
    ASSERT_TRUE(surface.load(heighttest::writeIsofield(dir.file("r.iso"), grid, 's', rampSamples(grid)), true));
    EXPECT_TRUE(surface.contains(grid.centre(3, 2)));
    EXPECT_TRUE(surface.contains(grid.centre(0, 0)));
    // Coverage ends at the outermost pixel centres. Column 3.5 is the raster's east border and
    // -0.25 still lies inside the first pixel, yet neither counts as covered.
    EXPECT_FALSE(surface.contains(grid.centre(3.5, 1)));
    EXPECT_FALSE(surface.contains(grid.centre(1, 2.5)));
    EXPECT_FALSE(surface.contains(grid.centre(-0.25, 1)));
    // Between the last centre and the border the clamped samples give the edge.
    EXPECT_EQ(heightAt(surface, grid.centre(3.4, 2.4)), 235.0f);
    EXPECT_EQ(heightAt(surface, grid.centre(3, 2), InterpolatingSurface::Bicubic), 235.0f);
    // Far outside the edge samples still answer.
    EXPECT_EQ(heightAt(surface, grid.centre(-1e6, 0)), 5.0f);
    // Each axis is clamped by itself, so a position far beyond the last column and the last row
    // ends at the corner sample 235.
    EXPECT_EQ(heightAt(surface, grid.centre(1e9, 1e9), InterpolatingSurface::Bicubic), 235.0f);

    float height = 0.0f;
    // Unknown values in the low bits are refused with and without the no-data bit 0x10000, and so
    // are an unknown high bit and a negative mode. The result is a plain failure, not a fallback
    // to bilinear.
    for (int mode : { 2, 0x10002, 0x20000, -1 })
        EXPECT_FALSE(surface.getHeight(grid.centre(1, 1), mode, height)) << mode;
}

TEST(InterpolatingSurface, BicubicFollowsACurveThatBilinearCuts)
{
    TempDir dir;
    Grid grid;
    grid.width = 6;
    // With a single row the window's rows are all clamped to row 0, so the result depends on the
    // columns alone.
    grid.height = 1;
    // Heights c^2: Catmull-Rom at 2.5 gives 6.25, the chord 6.5.
    std::vector<std::uint16_t> samples { 0, 1, 4, 9, 16, 25 };
    InterpolatingSurface surface;
    ASSERT_TRUE(surface.load(heighttest::writeIsofield(dir.file("c.iso"), grid, 'J', samples), true));
    // Bilinear takes the mean of 4 and 9. Catmull-Rom weighs the four samples 1, 4, 9 and 16 with
    // -1, 9, 9 and -1 sixteenths: (-1 + 36 + 81 - 16) / 16 = 6.25, which is 2.5 squared.
    EXPECT_FLOAT_EQ(heightAt(surface, grid.centre(2.5, 0)), 6.5f);
    EXPECT_FLOAT_EQ(heightAt(surface, grid.centre(2.5, 0), InterpolatingSurface::Bicubic), 6.25f);
}

TEST(InterpolatingSurface, NoDataFailsTheWindowsItTouchesWhenAskedAndIsNeverAHeight)
{
    TempDir dir;
    const Grid grid;
    heighttest::GeoTiffOptions options;
    options.type = GDT_UInt16;
    options.hasNoData = true;
    options.noData = 9999;
    const std::string path = heighttest::writeGeoTiff(
        dir.file("nodata.tif"), grid, options, [](int c, int r) { return c == 3 && r == 0 ? 9999.0 : 100.0 * c; });
    InterpolatingSurface surface;
    ASSERT_TRUE(surface.load(path, false));
    EXPECT_TRUE(surface.hasNoData());
    EXPECT_EQ(surface.noDataHeight(), 9999.0);
    float height = 0.0f;
    // The single no-data pixel is column 3 of row 0. This window spans columns 2 and 3 and rows 0
    // and 1, so it touches that pixel and the tested mode fails.
    EXPECT_FALSE(surface.getHeight(grid.centre(2.5, 0.5), 0x10000, height));
    EXPECT_FALSE(surface.getHeight(grid.centre(1.5, 1), 0x10001, height)) << "the bicubic window reaches column 3";
    // Bilinear at the same position needs just columns 1 and 2, so the distant no-data pixel does
    // not matter and the height is the mean of 100 and 200.
    EXPECT_TRUE(surface.getHeight(grid.centre(1.5, 1), 0x10000, height));
    EXPECT_EQ(height, 150.0f);
    // Without the test no-data is no height all the same: where the nearest
    // sample is one there is none, elsewhere the valid samples answer alone.
    EXPECT_FALSE(surface.getHeight(grid.centre(2.5, 0), 0, height)) << height;
    // Coverage follows the same nearest-sample rule as the height: column 2.6 is nearest to the
    // no-data pixel, and the tie at 2.5 above goes to it as well.
    EXPECT_FALSE(surface.contains(grid.centre(2.6, 0)));
    // Column 2 is the nearest sample here. Blending the no-data value in as if it were a height
    // would give 0.6 * 200 + 0.4 * 9999 = 4119.6; leaving it out gives the valid 200 alone.
    EXPECT_TRUE(surface.getHeight(grid.centre(2.4, 0), 0, height));
    EXPECT_EQ(height, 200.0f);
    EXPECT_TRUE(surface.getHeight(grid.centre(2.4, 0), 1, height));
    EXPECT_EQ(height, 200.0f) << "bicubic falls back to the valid samples";
}

TEST(InterpolatingSurface, GDALBandTypesAreReadDirectlyOrRemappedOntoSixteenBits)
{
    // Samples are kept in 16 bits. A band whose values fit 0 to 65535 is read directly and loses
    // at most its fractions; one with negative or larger values is remapped. The low and high
    // values decide which case applies.
    const struct {
        const char* name;
        GDALDataType type;
        double low, high;
        bool direct;
    } cases[] = {
        { "byte", GDT_Byte, 3, 250, true },
        { "uint16", GDT_UInt16, 500, 65000, true },
        { "float32 in range", GDT_Float32, 500, 4000, true },
        { "float32 below zero", GDT_Float32, -10, 4000, false },
        { "int32 above 65535", GDT_Int32, 1000, 90000, false },
        { "uint32", GDT_UInt32, 10, 60000, true },
        { "int16", GDT_Int16, -400, 4000, false },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        Grid grid;
        grid.width = 5;
        heighttest::GeoTiffOptions options;
        options.type = k.type;
        auto value = [&](int c, int r) {
            // Pixel 0 holds the low end and pixel 14 the high end, so the raster really has that
            // range. As 7 and 15 share no factor, the others get different fractions below 1 in a
            // scattered order, 7/15 for pixel 1 and 14/15 for pixel 2.
            const int i = r * 5 + c;
            return i == 0 ? k.low : i == 14 ? k.high : k.low + (k.high - k.low) * ((i * 7) % 15) / 15.0;
        };
        const std::string path = heighttest::writeGeoTiff(dir.file("r.tif"), grid, options, value);
        InterpolatingSurface surface;
        ASSERT_TRUE(surface.load(path, false));
        // The error allowed for each way of reading: half a unit where values are rounded, one
        // unit for Int16, otherwise one step of the range split into 65535 parts. For 1000 to
        // 90000 that step is about 1.36.
        const double step = k.direct ? 0.5 : (k.type == GDT_Int16 ? 1.0 : (k.high - k.low) / 65535.0);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 5; ++c) {
                double expected = value(c, r);
                // An integer band holds whole numbers, so the fraction of the computed value was
                // already gone when the file was written.
                if (k.type != GDT_Float32)
                    expected = std::round(expected);
                EXPECT_NEAR(surface.sample(c, r), expected, step + 1e-3 * std::fabs(expected)) << c << "," << r;
            }
        // Int16 has no more values than 16 unsigned bits can hold, so a shift is enough and
        // nothing is lost: -400 is stored as 32368, and 32368 * 1 - 32768 gives -400 back.
        if (k.type == GDT_Int16) {
            EXPECT_EQ(surface.rawSample(0, 0), 32768 - 400) << "Int16 keeps its values, moved up by 32768";
            EXPECT_EQ(surface.scale(), 1.0);
            EXPECT_EQ(surface.offset(), -32768.0);
        }
    }
}

TEST(InterpolatingSurface, AConstantRasterOutsideTheSampleRangeKeepsItsHeight)
{
    // The last one lies within the sample range: read directly, GDAL rounds it.
    for (double value : { -5.0, 70000.0, 123.25 }) {
        TempDir dir;
        const Grid grid;
        InterpolatingSurface surface;
        ASSERT_TRUE(surface.load(
            heighttest::writeGeoTiff(dir.file("flat.tif"), grid, {}, [&](int, int) { return value; }), false));
        // A constant raster has a range of zero. Dividing that range into steps would give a scale
        // of 0, and dividing by it would give an infinity or NaN, so the scale has to stay finite
        // and nonzero.
        EXPECT_TRUE(std::isfinite(surface.scale()) && surface.scale() != 0.0) << value;
        const float expected = value >= 0 && value <= 65535 ? std::round(float(value)) : float(value);
        EXPECT_FLOAT_EQ(heightAt(surface, grid.centre(1.5, 0.5)), expected);
        EXPECT_FLOAT_EQ(heightAt(surface, grid.centre(2, 1), InterpolatingSurface::Bicubic), expected);
    }
}

TEST(InterpolatingSurface, TheBandsScaleAndOffsetGiveGDALsUnscaledValues)
{
    TempDir dir;
    const Grid grid;
    heighttest::GeoTiffOptions options;
    options.type = GDT_UInt16;
    options.scale = 0.1;
    options.offset = 1000.0;
    const std::string path
        = heighttest::writeGeoTiff(dir.file("scaled.tif"), grid, options, [](int c, int r) { return 37 * c + 11 * r; });
    const std::string unscaled = dir.file("unscaled.tif");
    // GDAL applies scale and offset here and so provides the expected values. Float32 output is
    // needed because they have fractions: column 1 of row 1 holds 48, which becomes 48 * 0.1 +
    // 1000 = 1004.8.
    ASSERT_EQ(std::system(("gdal_translate -q -unscale -ot Float32 " + path + " " + unscaled).c_str()), 0);
    InterpolatingSurface surface;
    ASSERT_TRUE(surface.load(path, false));
    // Every pixel, one per line, as gdallocationinfo reads them.
    const std::string pixels = dir.file("pixels.txt");
    {
        // The inner block closes the stream, which writes its buffer to disk before
        // gdallocationinfo reads the file.
        std::ofstream out(pixels);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                out << c << " " << r << "\n";
    }
    FILE* pipe = popen(("gdallocationinfo -valonly " + unscaled + " < " + pixels).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            double gdal = std::numeric_limits<double>::quiet_NaN();
            // The tool prints one value per input line, so this loop must visit the pixels in the
            // order in which they were written. If a value is missing, the NaN also makes the
            // comparison below fail.
            EXPECT_EQ(std::fscanf(pipe, "%lf", &gdal), 1);
            EXPECT_NEAR(heightAt(surface, grid.centre(c, r)), gdal, 1e-3) << c << "," << r;
        }
    pclose(pipe);
}

TEST(InterpolatingSurface, HeightsOfAUtmRasterMatchGdalLocationInfoAtTheSamePositions)
{
    TempDir dir;
    Grid grid;
    grid.width = 60;
    grid.height = 40;
    const double gt[6] = { 600000.0, 25.0, 0.0, 5200000.0, 0.0, -25.0 };
    std::copy(gt, gt + 6, grid.geoTransform);
    heighttest::GeoTiffOptions options;
    options.epsg = 32632;
    // Around a middle of 1420 m the waves swing by up to 1500 m, and the last term tilts the
    // raster by 3 m per column, so neighbouring pixels differ and a shift by a column or row shows
    // up.
    auto relief = [](int c, int r) { return -80.0 + 1500.0 * (1 + std::sin(c * 0.21) * std::cos(r * 0.17)) + 3.0 * c; };
    const std::string path = heighttest::writeGeoTiff(dir.file("utm.tif"), grid, options, relief);
    InterpolatingSurface surface;
    ASSERT_TRUE(surface.load(path, false));
    EXPECT_EQ(surface.resolution(), 25.0f);

    // Positions across the raster, as GDAL sees them in WGS84.
    std::ostringstream input;
    std::vector<GeodCoordf> positions;
    for (int i = 0; i < 40; ++i) {
        // As 7 and 13 share no factor with 40, each axis takes 40 different values in a different
        // order, which scatters the positions over the raster instead of lining them up on a
        // diagonal.
        const float lat = 46.9382f + 0.0074f * float((i * 7) % 40) / 40.0f;
        const float lon = 10.3168f + 0.0145f * float((i * 13) % 40) / 40.0f;
        positions.push_back({ lat, lon });
        // Nine significant digits identify a float uniquely, so GDAL works on the very position
        // the surface is given. The tool expects longitude before latitude, the reverse of
        // GeodCoordf.
        input.precision(9);
        input << lon << " " << lat << "\n";
    }
    const std::string points = dir.file("points.txt");
    {
        std::ofstream out(points);
        out << input.str();
    }
    FILE* pipe = popen(("gdallocationinfo -wgs84 " + path + " < " + points).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string report;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe))
        report += buffer;
    pclose(pipe);

    // The report names the pixel as column P and line L, followed by the value of the band.
    const std::regex location(R"(Location: \((\d+)P,(\d+)L\)\s*Band 1:\s*Value: ([-0-9.e+]+))");
    std::size_t index = 0, compared = 0;
    // The report carries no input position, so the n-th match belongs to the n-th position. The
    // index advances in the loop header and therefore also when a position is skipped.
    for (std::sregex_iterator it(report.begin(), report.end(), location), end; it != end; ++it, ++index) {
        ASSERT_LT(index, positions.size());
        const int column = std::stoi((*it)[1]), row = std::stoi((*it)[2]);
        const double value = std::stod((*it)[3]);
        float px = 0.0f, py = 0.0f;
        ASSERT_TRUE(surface.to_map_coordinates(positions[index], px, py));
        // GDAL names the pixel the position falls in; skip positions within
        // a hundredth of a pixel of a border, where the two may round apart.
        const float fx = px + 0.5f - std::floor(px + 0.5f), fy = py + 0.5f - std::floor(py + 0.5f);
        if (fx < 0.01f || fx > 0.99f || fy < 0.01f || fy > 0.99f)
            continue;
        // Map coordinates count from pixel centres, GDAL's pixels from their corners. Adding one
        // half before rounding down converts them: 2.7 becomes 3.2 and so pixel 3.
        EXPECT_EQ(static_cast<int>(std::floor(px + 0.5f)), column) << index;
        EXPECT_EQ(static_cast<int>(std::floor(py + 0.5f)), row) << index;
        // The tolerance is one step of the remapping to 16 bits. The relief spans at most 3000 +
        // 177 m, so 3360 / 65535, about 0.051 m, is an upper bound for that step.
        EXPECT_NEAR(surface.sample(column, row), value, (3100.0 + 80.0 + 180.0) / 65535.0 + 1e-3) << index;
        ++compared;
    }
    // A position that GDAL found no value for would drop out of the matches and shift all later
    // pairs, so all 40 must be there. The next check keeps the border rule from skipping so many
    // that little is tested.
    EXPECT_EQ(index, positions.size()) << report;
    EXPECT_GT(compared, 30u);
}

TEST(InterpolatingSurface, EveryMapTransformIsCounted)
{
    TempDir dir;
    const Grid grid;
    InterpolatingSurface surface;
    ASSERT_TRUE(surface.load(heighttest::writeIsofield(dir.file("r.iso"), grid, 's', rampSamples(grid)), true));
    auto* counter = perf::getTypedCounter("Rendering/transforms", 0u, 0x17, "transforms", 0, "");
    ASSERT_NE(counter, nullptr);
    // Other tests of the same process may have raised the counter already, and loading comes
    // before this reading, so just the difference counts: one transform for the direct call and
    // one inside contains.
    const unsigned before = counter->value();
    float px, py;
    surface.to_map_coordinates(grid.centre(1, 1), px, py);
    surface.contains(grid.centre(1, 1));
    EXPECT_EQ(counter->value(), before + 2);
}

TEST(InterpolatingSurface, AProjectionThatCannotBeReadLoadsButCoversNothing)
{
    TempDir dir;
    Grid grid;
    grid.wkt = "not a projection";
    InterpolatingSurface surface;
    // The raster's size and pixel width do not depend on the projection, so loading succeeds and
    // the resolution is known. Without a projection no position can be found in it, so nothing is
    // covered and the height is the neutral 0.
    ASSERT_TRUE(surface.load(heighttest::writeIsofield(dir.file("r.iso"), grid, 'J', rampSamples(grid)), true));
    EXPECT_EQ(surface.resolution(), 1.0f);
    EXPECT_FALSE(surface.contains(grid.centre(1, 1)));
    EXPECT_EQ(heightAt(surface, grid.centre(1, 1)), 0.0f);
}

namespace {

// A whole Isofield file in memory.
std::vector<unsigned char> isofieldBytes(char storage, const Grid& grid, const std::vector<std::uint16_t>& samples)
{
    TempDir dir;
    return TempDir::read(heighttest::writeIsofield(dir.file("f.iso"), grid, storage, samples));
}

// The header of the grid followed by a scrambled lossless JPEG stream of a
// width x height image.
std::vector<unsigned char> isofieldWithStream(const Grid& grid, int width, int height)
{
    // Form 'P' with no samples yields the bare header. Its fourth byte is the letter of the form,
    // so changing it to 'J' makes the header announce the grid's size over a stream that may have
    // another.
    std::vector<unsigned char> bytes = isofieldBytes('P', grid, {});
    bytes[3] = 'J';
    std::vector<std::uint16_t> image(std::size_t(width) * height, 1234);
    std::vector<std::uint8_t> stream = ljpeg::encodeLosslessJpeg(image, width, height);
    // The stream is scrambled in place after encoding, in the form the reader expects, so a
    // failure comes from the image size and not from an unreadable stream.
    sample_word_inverse_transform(stream.data(), stream.size());
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    return bytes;
}

} // namespace

TEST(InterpolatingSurface, FilesThatCannotBeReadLeaveTheSurfaceEmptyWithOneLogLine)
{
    const Grid grid;
    const std::vector<std::uint16_t> samples = rampSamples(grid);
    // Each call starts from a freshly written valid file, so a case differs from a readable one in
    // a single change.
    auto with = [&](char storage, auto change) {
        std::vector<unsigned char> bytes = isofieldBytes(storage, grid, samples);
        change(bytes);
        return bytes;
    };
    // The width is a 32-bit integer at byte 4 of the header, right after the magic and the letter
    // of the form. Copying it bytewise avoids any demand on alignment.
    auto setWidth = [](std::int32_t width) {
        return [width](std::vector<unsigned char>& b) { std::memcpy(b.data() + 4, &width, 4); };
    };
    // Each case pairs the bytes of a damaged file with a piece of the expected message. The width
    // 0x7fffffff times 3 rows is about 6.4 billion samples, more than 32 bits can count, and the
    // file holds nowhere near that many; it has to end as an ordinary failure in both forms.
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* log;
    } cases[] = {
        { "short header", with('s', [](auto& b) { b.resize(4000); }), "Could not read Isofield header from " },
        { "bad magic", with('s', [](auto& b) { b[1] = 'x'; }), "Invalid Isofield header in " },
        { "PNG", isofieldBytes('P', grid, samples), "requested Format (PNG) not yet supported for IsoField " },
        { "unknown form", isofieldBytes('x', grid, samples), "Unknown Format : isox of IsoField " },
        { "samples cut short", with('s', [](auto& b) { b.pop_back(); }), "Could not read IsoField from/" },
        { "stream cut short", with('J', [](auto& b) { b.resize(b.size() - 20); }), "Could not decode IsoField " },
        { "negative width", with('s', setWidth(-4)), " - Could not allocate height buffer." },
        { "huge raw raster", with('s', setWidth(0x7fffffff)), "Could not read IsoField from/" },
        { "huge JPEG raster", with('J', setWidth(0x7fffffff)), " samples" },
        { "stream larger than the header's raster", isofieldWithStream(grid, 5, 5), "Could not decode IsoField " },
        { "stream smaller than the header's raster", isofieldWithStream(grid, 2, 2), "the header 4 x 3" },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        const std::string path = dir.file("bad.iso");
        TempDir::write(path, k.bytes);
        InterpolatingSurface surface;
        // Capturing starts just before the load, so the text holds the messages of this one file.
        // They must carry the error mark, the reason and the path.
        enginetest::CapturedLog log;
        EXPECT_FALSE(surface.load(path, true));
        const std::string text = log.take();
        EXPECT_NE(text.find(" [e] "), std::string::npos) << text;
        EXPECT_NE(text.find(k.log), std::string::npos) << text;
        EXPECT_NE(text.find(path), std::string::npos) << text;
        expectEmpty(surface);
    }
}

TEST(InterpolatingSurface, LoadFailuresOfBothReadersAreLoggedAndEmptyTheSurface)
{
    TempDir dir;
    const Grid grid;
    const std::string good = heighttest::writeIsofield(dir.file("good.iso"), grid, 's', rampSamples(grid));
    heighttest::GeoTiffOptions float64;
    float64.type = GDT_Float64;
    const std::string doubles = heighttest::writeGeoTiff(dir.file("d.tif"), grid, float64, [](int, int) { return 1; });
    const std::string plain = dir.file("plain.txt");
    TempDir::write(plain, { 'n', 'o' });
    // A missing Isofield is logged as a warning, the other three as errors. The 7 in the last
    // message is GDAL's number for Float64.
    const struct {
        const char* name;
        std::string file;
        bool isofield;
        const char* log;
    } cases[] = {
        { "missing Isofield", dir.file("missing.iso"), true, " [w 10] Could not open Isofield " },
        { "missing raster", dir.file("missing.tif"), false, " [e] Could not open Isofield " },
        { "not a raster", plain, false, " [e] Could not open Isofield " },
        { "Float64 band", doubles, false, " [e] Unsupported GDALRasterBandType: 7" },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        InterpolatingSurface surface;
        ASSERT_TRUE(surface.load(good, true)) << "a failed load drops what was loaded before";
        enginetest::CapturedLog log;
        // Keeps GDAL's own messages about the broken files out of the test output. The handlers
        // form a stack, so each push needs its pop; EXPECT_FALSE does not leave the function, and
        // the pop is reached even when it fails.
        CPLPushErrorHandler(CPLQuietErrorHandler);
        EXPECT_FALSE(surface.load(k.file, k.isofield));
        CPLPopErrorHandler();
        const std::string text = log.take();
        EXPECT_NE(text.find(k.log), std::string::npos) << text;
        expectEmpty(surface);
    }
}

namespace {

// The output of a command line.
std::string commandOutput(const std::string& command)
{
    std::string out;
    // Just the standard output is collected, and the exit status is not passed on. A command that
    // fails shows up as text that is empty or cannot be parsed, which callers have to check.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    pclose(pipe);
    return out;
}

struct ProjectedRaster {
    int epsg;
    double west, north; // the raster's upper-left corner
};

class RasterProjections : public ::testing::TestWithParam<ProjectedRaster> {};

} // namespace

// Rasters in systems that the stored descriptors cannot express (oblique
// Mercator, equal-area, Lambert) or whose datum is not WGS84's (transverse
// Mercator on Bessel's ellipsoid), read both as GDAL rasters and as the
// Isofield files made of them: the height at a position is GDAL's own
// bilinear warp of the raster to that position, within a metre (positions
// and map coordinates go to the raster as floats).
TEST_P(RasterProjections, HeightsAreGdalsWarpAtEveryPosition)
{
    // The three lookups print nothing themselves, so "yes" appears just when all the tools were
    // found.
    if (commandOutput("command -v gdalwarp >/dev/null && command -v gdallocationinfo >/dev/null && command -v gdaltransform >/dev/null && echo yes").find("yes") == std::string::npos)
        GTEST_SKIP() << "needs GDAL's command-line tools";
    const ProjectedRaster raster = GetParam();
    TempDir dir;
    Grid grid;
    grid.width = 50;
    grid.height = 40;
    const double gt[6] = { raster.west, 40.0, 0.0, raster.north, 0.0, -40.0 };
    std::copy(gt, gt + 6, grid.geoTransform);
    heighttest::GeoTiffOptions options;
    options.epsg = raster.epsg;
    // From pixel to pixel the height changes by at most 25 m along a row (300 / 12) and 30 m along
    // a column (300 / 10). Over pixels of 40 m that is less than a metre per metre, so small
    // position errors stay within the tolerance of 1 m.
    auto relief = [](int c, int r) { return 1200.0 + 300.0 * std::sin(c / 12.0) * std::cos(r / 10.0); };
    const std::string tif = heighttest::writeGeoTiff(dir.file("raster.tif"), grid, options, relief);
    const std::string iso = dir.file("raster.iso");
    std::string error;
    ASSERT_TRUE(isofieldwriter::isofieldFromRaster(tif, 's', 0.01, iso, &error)) << error;
    InterpolatingSurface fromRaster, fromIsofield;
    ASSERT_TRUE(fromRaster.load(tif, false));
    ASSERT_TRUE(fromIsofield.load(iso, true));
    // Checked separately because a raster whose projection cannot be read loads as well and would
    // then answer with height 0.
    EXPECT_TRUE(fromRaster.isPlaced());
    EXPECT_TRUE(fromIsofield.isPlaced());

    int compared = 0;
    // Counted in pixels from the upper-left corner, not from pixel centres: for EPSG:2056, column
    // 10.3 is x = 2600000 + 412. Most probes lie between centres, so the interpolation is tested
    // as well as the placement.
    const double probes[4][2] = { { 10.3, 7.6 }, { 25.5, 20.2 }, { 40.1, 31.7 }, { 5.9, 33.3 } };
    for (const auto& [column, row] : probes) {
        const double x = raster.west + column * 40.0, y = raster.north - row * 40.0;
        double lon = 0, lat = 0;
        const std::string placed = commandOutput("echo " + std::to_string(x) + " " + std::to_string(y)
            + " | gdaltransform -output_xy -s_srs EPSG:" + std::to_string(raster.epsg) + " -t_srs EPSG:4326");
        ASSERT_EQ(std::sscanf(placed.c_str(), "%lf %lf", &lon, &lat), 2) << placed;
        const std::string point = dir.file("point.tif");
        char extent[160];
        // A target of a single pixel, 2e-6 degrees wide and centred on the probe. The warp samples
        // at the centre of a target pixel, so its one value is the bilinear height at the probe
        // itself.
        std::snprintf(extent, sizeof extent, "%.9f %.9f %.9f %.9f", lon - 1e-6, lat - 1e-6, lon + 1e-6, lat + 1e-6);
        // The probes share one output file, so it must be overwritten. The && keeps a leftover
        // value from being read when the warp fails; the output is then empty and the check below
        // stops the test.
        const std::string value = commandOutput("gdalwarp -q -overwrite -t_srs EPSG:4326 -r bilinear -ts 1 1 -te "
            + std::string(extent) + " " + tif + " " + point + " && gdallocationinfo -valonly " + point + " 0 0");
        double expected = 0;
        ASSERT_EQ(std::sscanf(value.c_str(), "%lf", &expected), 1) << value;
        const GeodCoordf position { float(lat), float(lon) };
        EXPECT_TRUE(fromRaster.contains(position));
        EXPECT_NEAR(heightAt(fromRaster, position), expected, 1.0) << "EPSG:" << raster.epsg << " at " << column << ", " << row;
        EXPECT_NEAR(heightAt(fromIsofield, position), expected, 1.0) << "EPSG:" << raster.epsg << " at " << column << ", " << row;
        ++compared;
    }
    EXPECT_EQ(compared, 4);
}

// In this order: Swiss oblique Mercator, European equal-area, Austrian Lambert, and an Austrian
// transverse Mercator on Bessel's ellipsoid. The code becomes part of the test's name, so a
// failure names its system.
INSTANTIATE_TEST_SUITE_P(AnySystem, RasterProjections,
    ::testing::Values(ProjectedRaster { 2056, 2600000, 1200000 }, ProjectedRaster { 3035, 4390000, 2660000 },
        ProjectedRaster { 31287, 400000, 420000 }, ProjectedRaster { 31255, 0, 250000 }),
    [](const ::testing::TestParamInfo<ProjectedRaster>& info) { return "EPSG" + std::to_string(info.param.epsg); });
