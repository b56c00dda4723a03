/*
 * Checks decodeLosslessJpeg by feeding it streams whose right answer is known: grids coded by
 * encodeLosslessJpeg, one stream written out byte by byte, and fixtures that are then damaged.
 * Synthetic grids from heightGrid go through the encoder, and expectRoundTrip decodes the result
 * and compares it bit for bit. The failure tests start from a good stream, change or cut some
 * bytes, and look at the result's ok flag, error text and sample count. Output arrays are
 * prefilled with a pattern where a write past the frame or past the capacity has to show. The
 * random grids and damage use fixed seeds, so a failing case can be repeated.
 */
#include "terrain-support/LosslessJpegDecoder.h"

#include "tools/isofieldwriter/LosslessJpegEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

using ljpeg::encodeLosslessJpeg;
using ljpeg::EncodeOptions;
using ljpeg::findMarker;
using ljpeg::scanDataOffset;

namespace {

// A height grid of P-bit samples in three bands: smooth terrain, noise over
// the whole range, and flat areas broken by cliffs from 0 to the middle and
// the top of the range. At 16 bits the bands cross 32768 and contain
// differences of exactly 32768.
std::vector<std::uint16_t> heightGrid(int width, int height, int bits, unsigned seed = 1, int components = 1)
{
    // The output of mt19937 for a given seed is fixed by the C++ standard, so equal arguments give
    // the same grid on each platform as far as the noise is concerned.
    std::mt19937 random(seed);
    // Also serves as the mask that keeps samples within the precision: 12 bits give 4095, 16 bits
    // give 65535.
    const unsigned top = (1u << bits) - 1;
    std::vector<std::uint16_t> grid(std::size_t(width) * height * components);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < components; ++c) {
                unsigned value;
                // Integer division sets the bands: with 29 rows, rows 0 to 8 are smooth, 9 to 18
                // are noise and 19 to 28 are blocks.
                if (y < height / 3) {
                    // The factor stays between 0.15 and 0.85. The component number shifts the
                    // phase, so that components differ and a mix-up between them would show.
                    const double h
                        = 0.5 + 0.3 * std::sin(x * 0.21 + c) * std::cos(y * 0.17) + 0.05 * std::sin(x * y * 0.01);
                    // At very small precisions the added 0 to 2 can pass the top: with 2 bits, 2 +
                    // 2 = 4 is masked to 0 below.
                    value = static_cast<unsigned>(h * top) + random() % 3;
                } else if (y < 2 * height / 3) {
                    value = random();
                } else {
                    // Tiles are 5 samples wide and 4 rows high, and a step of one tile right or
                    // down moves on to the next of the three levels. At 16 bits the cycle is 0,
                    // 32768, 65535, then back to 0.
                    const int block = (x / 5 + y / 4 + c) % 3;
                    value = block == 0 ? 0u : block == 1 ? (1u << (bits - 1)) : top;
                }
                // Components of one pixel lie next to each other, so a pixel starts at (y * width
                // + x) * components. The mask also cuts the raw random numbers down to the
                // precision.
                grid[(std::size_t(y) * width + x) * components + c] = static_cast<std::uint16_t>(value & top);
            }
        }
    }
    return grid;
}

// Picks samples 0, components, 2 * components and so on, which is what the decoder should return
// for an interleaved scan. The step must be at least 1, or the loop would not end.
std::vector<std::uint16_t> firstComponent(const std::vector<std::uint16_t>& grid, int components)
{
    std::vector<std::uint16_t> first;
    for (std::size_t i = 0; i < grid.size(); i += components)
        first.push_back(grid[i]);
    return first;
}

// The decoded samples as the unsigned bit patterns they hold.
std::vector<std::uint16_t> asUnsigned(const std::vector<std::int16_t>& samples)
{
    // Conversion to an unsigned type is modulo 65536, so -32768 becomes 32768 and -1 becomes
    // 65535, with no bit changed.
    return std::vector<std::uint16_t>(samples.begin(), samples.end());
}

// The size of out is passed as the capacity, so the caller must size the vector before the call;
// the decoder gets a bare pointer and cannot grow it.
LosslessJpegResult decode(const std::vector<std::uint8_t>& stream, std::vector<std::int16_t>& out)
{
    return decodeLosslessJpeg(stream.data(), stream.size(), out.data(), out.size());
}

// Decodes and expects exactly `expected`.
void expectRoundTrip(
    const std::vector<std::uint8_t>& stream, const std::vector<std::uint16_t>& expected, int width, int height)
{
    // The fill differs from zero, so samples the decoder leaves untouched are not mistaken for
    // decoded zeros.
    std::vector<std::int16_t> out(expected.size(), 0x5A5A);
    const LosslessJpegResult result = decode(stream, out);
    // A fatal failure returns from this helper only. The calling test goes on, so loops over
    // several cases still run the remaining ones.
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.width, width);
    EXPECT_EQ(result.height, height);
    EXPECT_EQ(result.samples, expected.size());
    EXPECT_EQ(asUnsigned(out), expected);
}

// ---------------------------------------------------------------------------
// Round trips

class LosslessJpegRoundTrip : public testing::TestWithParam<std::tuple<int, int, int>> { };

// Runs once for each combination of predictor, restart spacing and precision: 8 * 3 * 4 = 96
// cases.
TEST_P(LosslessJpegRoundTrip, DecodesTheOriginalSamples)
{
    const auto [psv, restartRows, precision] = GetParam();
    // Neither side is a multiple of 8, and 29 rows with a restart every 3 give nine full intervals
    // and a last one of 2 rows.
    const int width = 37;
    const int height = 29;
    // The seed depends on predictor and precision but not on the restart spacing, so cases that
    // differ only in restarts code the same samples.
    const std::vector<std::uint16_t> grid = heightGrid(width, height, precision, unsigned(psv * 100 + precision));
    EncodeOptions options;
    options.psv = psv;
    options.restartRows = restartRows;
    options.precision = precision;
    expectRoundTrip(encodeLosslessJpeg(grid, width, height, options), grid, width, height);
}

// Restarts every row wrap RST7 -> RST0 several times; every 3 rows leaves a
// short last interval.
INSTANTIATE_TEST_SUITE_P(EveryPredictor, LosslessJpegRoundTrip,
    testing::Combine(testing::Range(0, 8), testing::Values(0, 1, 3), testing::Values(2, 8, 12, 16)),
    [](const testing::TestParamInfo<LosslessJpegRoundTrip::ParamType>& info) {
        // GoogleTest needs unique names made of letters, digits and underscores, as in
        // Psv4_Restart3_Bits16.
        return "Psv" + std::to_string(std::get<0>(info.param)) + "_Restart" + std::to_string(std::get<1>(info.param))
            + "_Bits" + std::to_string(std::get<2>(info.param));
    });

TEST(LosslessJpegDecoder, FullRangeSixteenBitGridsWithLongCodesAndStuffedBytes)
{
    // Pure noise over 16 bits: codes up to 16 bits, categories 15 and 16, and
    // many 0xFF data bytes in the coded segment.
    const int width = 64;
    const int height = 40;
    // The fixed seed matters to the check for stuffed bytes below, which relies on what this
    // particular noise codes to.
    std::mt19937 random(7);
    std::vector<std::uint16_t> grid(width * height);
    for (auto& sample : grid)
        sample = static_cast<std::uint16_t>(random());
    // These samples are in row 0, where lossless JPEG predicts from the left neighbour whatever
    // the predictor, so the steps 0x8000 to 0 and back are coded as such for each psv.
    grid[5] = 0x8000; // differences of exactly 32768 (category 16)
    grid[6] = 0x0000;
    grid[7] = 0x8000;
    for (int psv = 1; psv <= 7; ++psv) {
        SCOPED_TRACE(psv);
        EncodeOptions options;
        options.psv = psv;
        // Odd predictors run without restarts, while 2, 4 and 6 restart every 4 rows, which splits
        // the 40 rows into ten intervals.
        options.restartRows = psv % 2 ? 0 : 4;
        const std::vector<std::uint8_t> stream = encodeLosslessJpeg(grid, width, height, options);
        bool stuffed = false;
        // The search starts at the coded data because a 0xFF 0x00 pair in the headers would prove
        // nothing. Writing i + 1 < size avoids an unsigned underflow on a short stream.
        for (std::size_t i = scanDataOffset(stream); i + 1 < stream.size(); ++i)
            stuffed = stuffed || (stream[i] == 0xFF && stream[i + 1] == 0x00);
        // Guards the test itself: without a stuffed byte in the data, a round trip would pass
        // without exercising their removal.
        EXPECT_TRUE(stuffed);
        expectRoundTrip(stream, grid, width, height);
    }
}

TEST(LosslessJpegDecoder, CodeLengthsBeyondTheLookupTable)
{
    // Every category gets a code of 11 to 16 bits, so no difference is found
    // in one table step.
    const int width = 33;
    const int height = 17;
    const std::vector<std::uint16_t> grid = heightGrid(width, height, 16, 3);
    EncodeOptions options;
    options.psv = 4;
    // With 17 rows this makes eight full intervals and one of a single row.
    options.restartRows = 2;
    // The 17 entries cover the categories 0 to 16. Together such lengths use up only a small part
    // of the code space, so a prefix code with them exists; changed lengths must still fit in it.
    options.codeLengths = { 11, 11, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 15, 15, 16, 16, 16 };
    expectRoundTrip(encodeLosslessJpeg(grid, width, height, options), grid, width, height);
}

TEST(LosslessJpegDecoder, HandMadeStreamWithFirstRowFromHalfRange)
{
    // 3 x 2 samples, 16 bits, PSV 1, no restarts; table: '0' -> 0, '10' -> 1,
    // '110' -> 2. Row 0 starts at 2^15: +1, 0, -2; row 1 starts from the
    // sample above: +1, then the left neighbour: 0, +1.
    // Bits: 10 1 | 0 | 110 01 | 10 1 | 0 | 10 1 = 1010 1100 1101 0101.
    const std::vector<std::uint8_t> stream = {
        0xFF, 0xD8, // SOI
        0xFF, 0xC4, 0x00, 0x16, 0x00, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // DHT counts
        0, 1, 2, // DHT values
        0xFF, 0xC3, 0x00, 0x0B, 16, 0x00, 0x02, 0x00, 0x03, 1, 1, 0x11, 0, // SOF3
        0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 1, 0, 0, // SOS, PSV 1
        0xAC, 0xD5, // data
        0xFF, 0xD9, // EOI
    };
    // Exactly 3 * 2 samples, so the capacity equals the frame.
    std::vector<std::int16_t> out(6);
    const LosslessJpegResult result = decode(stream, out);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.precision, 16);
    EXPECT_EQ(result.components, 1);
    // As unsigned values these are 32769, 32769, 32767, 32770, 32770, 32771. The -2 comes from the
    // extra bits 01 in category 2: 1 - 3 = -2. The first sample of row 1 is 32769 + 1, taken from
    // the one above and not from the 32767 that ends row 0.
    EXPECT_EQ(out, (std::vector<std::int16_t> { -32767, -32767, 32767, -32766, -32766, -32765 }));
}

TEST(LosslessJpegDecoder, InterleavedScansKeepTheFirstComponent)
{
    const int width = 21;
    const int height = 13;
    for (int components : { 2, 3, 4 }) {
        SCOPED_TRACE(components);
        // The grid holds width * height * components samples, but the expected output is only
        // width * height long.
        const std::vector<std::uint16_t> grid = heightGrid(width, height, 12, 11, components);
        EncodeOptions options;
        options.precision = 12;
        options.components = components;
        options.psv = 5;
        // Three components also run with restarts, so interleaving and the reset at an interval
        // start are tested together; 13 rows leave a last interval of one row.
        options.restartRows = components == 3 ? 2 : 0;
        expectRoundTrip(
            encodeLosslessJpeg(grid, width, height, options), firstComponent(grid, components), width, height);
    }
}

TEST(LosslessJpegDecoder, AcceptedStreamLayouts)
{
    const int width = 19;
    const int height = 11;
    const std::vector<std::uint16_t> grid = heightGrid(width, height, 16, 5);
    struct Layout {
        // Shown in the failure trace, and also compared below to pick the one-column case.
        const char* name;
        // Changes default options in place, so a layout names just the settings it is about.
        std::function<void(EncodeOptions&)> set;
    };
    const Layout layouts[] = {
        { "SOF0 marker", [](EncodeOptions& o) { o.frameMarker = 0xC0; } },
        { "SOF1 marker", [](EncodeOptions& o) { o.frameMarker = 0xC1; } },
        { "fill bytes before every marker",
            [](EncodeOptions& o) {
                // Restarts are switched on as well, so that the coded data has markers of its own
                // besides those of the headers.
                o.fillBytes = 3;
                o.restartRows = 2;
            } },
        { "tables before the frame", [](EncodeOptions& o) { o.tablesFirst = true; } },
        { "undefined PSV decodes with prediction 0", [](EncodeOptions& o) { o.psv = 9; } },
        { "one column", [](EncodeOptions& o) { o.restartRows = 1; } },
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        EncodeOptions options;
        layout.set(options);
        // The comparison goes through std::string because two char pointers would compare by
        // address. Renaming the layout in one place alone would send it down the ordinary branch.
        if (std::string(layout.name) == "one column") {
            // Takes the first 11 samples of row 0 as a column, which works because height is not
            // above the grid's size. With a restart on every row, each interval then holds a
            // single sample.
            const std::vector<std::uint16_t> column(grid.begin(), grid.begin() + height);
            expectRoundTrip(encodeLosslessJpeg(column, 1, height, options), column, 1, height);
        } else {
            expectRoundTrip(encodeLosslessJpeg(grid, width, height, options), grid, width, height);
        }
    }
}

TEST(LosslessJpegDecoder, PointTransformIsNotUndone)
{
    // 16-bit frame, Pt 3: the samples are 13-bit values, the first row starts
    // at 2^12, and they come out as coded.
    const int width = 15;
    const int height = 9;
    // The grid is made with 16 - 3 = 13 bits, since the encoder gets the values already shifted.
    // The start value follows as 2^(16 - 3 - 1) = 4096.
    const std::vector<std::uint16_t> grid = heightGrid(width, height, 13, 9);
    EncodeOptions options;
    options.pointTransform = 3;
    options.psv = 7;
    expectRoundTrip(encodeLosslessJpeg(grid, width, height, options), grid, width, height);
}

TEST(LosslessJpegDecoder, SegmentsBeforeTheFrameAreSkipped)
{
    const int width = 9;
    const int height = 7;
    const std::vector<std::uint16_t> grid = heightGrid(width, height, 16, 2);
    std::vector<std::uint8_t> stream = encodeLosslessJpeg(grid, width, height);
    // An APP1 segment holding marker-like bytes, a comment, and a quantisation
    // table segment (whose bytes must not be read as markers either).
    const std::vector<std::uint8_t> extra = { 0xFF, 0xE1, 0x00, 0x06, 0xFF, 0xD9, 0xFF, 0xC2, 0xFF, 0xFE, 0x00, 0x03,
        0x41, 0xFF, 0xDB, 0x00, 0x05, 0x00, 0xFF, 0xDA };
    // The insertion point is just behind the two bytes of SOI. Each length counts its own two
    // bytes: 6 covers four payload bytes that look like EOI and SOF2, 3 covers one, and 5 covers
    // three that end like SOS. A decoder that scanned for 0xFF instead of stepping by length would
    // stop inside them.
    stream.insert(stream.begin() + 2, extra.begin(), extra.end());
    expectRoundTrip(stream, grid, width, height);
}

TEST(LosslessJpegDecoder, VerbosePrintsTheFrame)
{
    const std::vector<std::uint16_t> grid = heightGrid(5, 3, 12, 2);
    EncodeOptions options;
    options.precision = 12;
    const std::vector<std::uint8_t> stream = encodeLosslessJpeg(grid, 5, 3, options);
    std::vector<std::int16_t> out(15);
    testing::internal::CaptureStderr();
    const LosslessJpegResult result = decodeLosslessJpeg(stream.data(), stream.size(), out.data(), out.size(), true);
    // The capture is ended before the assertion, so that a failed decode does not leave stderr
    // redirected for later tests.
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result.ok) << result.error;
    // The comparison is exact, so order, spelling and line ends of the printed text are part of
    // what is tested.
    EXPECT_EQ(printed, "sample precision=12\nimage height=3\nimage width=5\ncomponent=1\n");
}

// ---------------------------------------------------------------------------
// The output array

TEST(LosslessJpegDecoder, FrameLargerThanTheOutputIsRefusedWithoutWriting)
{
    const int width = 8;
    const int height = 6;
    const std::vector<std::uint16_t> grid = heightGrid(width, height, 16, 4);
    const std::vector<std::uint8_t> stream = encodeLosslessJpeg(grid, width, height);
    // The caller's header promised 7 x 6; everything after its array is a guard.
    const std::size_t capacity = 7 * 6;
    // The 42 samples of capacity are followed by 64 guard samples, while the stream holds 8 * 6 =
    // 48.
    std::vector<std::int16_t> buffer(capacity + 64, 0x3C3C);
    const LosslessJpegResult result = decodeLosslessJpeg(stream.data(), stream.size(), buffer.data(), capacity);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("Output buffer too small"), std::string::npos) << result.error;
    EXPECT_EQ(result.samples, 0u);
    // The frame is still reported, so a caller can tell what the stream holds.
    EXPECT_EQ(result.width, width);
    EXPECT_EQ(result.height, height);
    // Compares the part inside the capacity too, so even writing the first 42 samples that would
    // fit counts as a failure.
    EXPECT_EQ(buffer, std::vector<std::int16_t>(capacity + 64, 0x3C3C));
}

TEST(LosslessJpegDecoder, WritesOnlyTheFrameIntoALargerOutput)
{
    const int width = 8;
    const int height = 6;
    const std::vector<std::uint16_t> grid = heightGrid(width, height, 16, 4);
    const std::vector<std::uint8_t> stream = encodeLosslessJpeg(grid, width, height);
    // The helper passes all 58 samples as capacity; the frame fills 48, and the last 10 must keep
    // the pattern.
    std::vector<std::int16_t> buffer(width * height + 10, 0x3C3C);
    const LosslessJpegResult result = decode(stream, buffer);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.samples, std::size_t(width * height));
    for (std::size_t i = width * height; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0x3C3C) << i;
}

// ---------------------------------------------------------------------------
// Broken streams

struct Breakage {
    // Printed in the trace, to tell which entry of the table failed.
    const char* name;
    // Edits a fresh copy of the fixture in place. It may also shorten it, so the size has to be
    // read again afterwards.
    std::function<void(std::vector<std::uint8_t>&)> apply;
    const char* message; // a part of the expected error
};

// Offsets into the fixture stream below (8 x 6, 16 bits, PSV 1, restart every
// 2 rows, so the data holds RST0 and RST1).
std::size_t at(const std::vector<std::uint8_t>& s, std::uint8_t marker)
{
    // The offset is that of the 0xFF byte: +1 is the marker code, +2 and +3 the segment length,
    // and the payload starts at +4. A negative result means not found and must not reach the cast,
    // where it would become a huge index.
    const long offset = findMarker(s, marker);
    if (offset < 0)
        throw std::logic_error("marker not in fixture");
    return static_cast<std::size_t>(offset);
}

std::size_t dataAt(const std::vector<std::uint8_t>& s)
{
    return scanDataOffset(s);
}

// Offset of the n-th RSTn marker in the coded data.
std::size_t restartAt(const std::vector<std::uint8_t>& s, int n)
{
    // Starts behind the headers, whose bytes could look like a marker. In the coded data a 0xFF
    // that belongs to a sample is followed by 0x00, so the pair is unambiguous. n has to be 0 to
    // 7.
    for (std::size_t i = dataAt(s); i + 1 < s.size(); ++i)
        if (s[i] == 0xFF && s[i + 1] == 0xD0 + n)
            return i;
    throw std::logic_error("restart marker not in fixture");
}

std::vector<Breakage> breakages()
{
    using S = std::vector<std::uint8_t>;
    // Each entry breaks one rule and keeps the fields checked earlier plausible, so that the
    // intended error is reached. In SOF3, +4 is the precision, +5 the height, +7 the width, +9 the
    // component count and +11 the sampling factors. In DHT, +4 is the table index, +5 to +20 are
    // the counts and +21 is the first value.
    return {
        { "empty input", [](S& s) { s.clear(); }, "Not a JPEG file" },
        { "no SOI", [](S& s) { s[1] = 0xD9; }, "Not a JPEG file" },
        { "progressive frame", [](S& s) { s[at(s, 0xC3) + 1] = 0xC2; }, "Unsupported SOF marker type 0xc2" },
        { "arithmetic-coded frame", [](S& s) { s[at(s, 0xC3) + 1] = 0xCB; }, "Unsupported SOF marker type 0xcb" },
        { "EOI before the frame", [](S& s) { s[at(s, 0xC3) + 1] = 0xD9; }, "Unsupported SOF marker type 0xd9" },
        { "height 0",
            [](S& s) {
                // Both bytes of the big-endian height are cleared, so the entry stays right if the
                // fixture grows beyond 255 rows.
                s[at(s, 0xC3) + 5] = 0;
                s[at(s, 0xC3) + 6] = 0;
            },
            "Empty JPEG image" },
        { "width 0",
            [](S& s) {
                s[at(s, 0xC3) + 7] = 0;
                s[at(s, 0xC3) + 8] = 0;
            },
            "Empty JPEG image" },
        { "no components", [](S& s) { s[at(s, 0xC3) + 9] = 0; }, "Empty JPEG image" },
        { "precision 1", [](S& s) { s[at(s, 0xC3) + 4] = 1; }, "Unsupported JPEG data precision" },
        { "precision 17", [](S& s) { s[at(s, 0xC3) + 4] = 17; }, "Unsupported JPEG data precision" },
        { "SOF length", [](S& s) { s[at(s, 0xC3) + 3] = 12; }, "Bogus SOF length" },
        { "downsampled component", [](S& s) { s[at(s, 0xC3) + 11] = 0x21; }, "Downsampling is not supported" },
        { "DHT counts above 256",
            [](S& s) {
                // The counts for 16 and 15 bits become 255 each, so the sum is at least 510.
                s[at(s, 0xC4) + 20] = 0xFF;
                s[at(s, 0xC4) + 19] = 0xFF;
            },
            "Bogus DHT counts" },
        { "DHT values past the segment", [](S& s) { s[at(s, 0xC4) + 20] += 1; }, "Bogus DHT length" },
        { "AC table", [](S& s) { s[at(s, 0xC4) + 4] = 0x10; }, "Bogus DHT index 16" },
        { "table number 4", [](S& s) { s[at(s, 0xC4) + 4] = 4; }, "Bogus DHT index 4" },
        { "too many short codes",
            [](S& s) {
                const std::size_t counts = at(s, 0xC4) + 5;
                int total = 0;
                for (int i = 0; i < 16; ++i) {
                    // The sum of the counts is kept, so the number of values still matches the
                    // segment length and the failure comes from the codes themselves: one bit
                    // allows just two.
                    total += s[counts + i];
                    s[counts + i] = 0;
                }
                s[counts] = static_cast<std::uint8_t>(total); // all codes 1 bit long
            },
            "Bogus Huffman table" },
        { "category above 16", [](S& s) { s[at(s, 0xC4) + 21] = 17; }, // the value of the shortest code
            "bad difference category" },
        { "DHT segment past the end", [](S& s) { s[at(s, 0xC4) + 2] = 0x7F; }, "bad segment length" },
        { "DRI length", [](S& s) { s[at(s, 0xDD) + 3] = 5; }, "Bogus length in DRI" },
        { "restart interval not whole rows", [](S& s) { s[at(s, 0xDD) + 5] += 1; }, "whole number of rows" },
        { "SOS length", [](S& s) { s[at(s, 0xDA) + 3] = 9; }, "Bogus SOS length" },
        { "SOS without components", [](S& s) { s[at(s, 0xDA) + 4] = 0; }, "Bogus SOS length" },
        { "SOS with 5 components",
            [](S& s) {
                // The length is raised to 6 + 2 * 5 = 16 to agree with the count, which leaves the
                // count of 5 as the reason for refusal.
                s[at(s, 0xDA) + 4] = 5;
                s[at(s, 0xDA) + 3] = 16;
            },
            "Bogus SOS length" },
        { "unknown component in SOS", [](S& s) { s[at(s, 0xDA) + 5] = 9; }, "Invalid component number in SOS" },
        { "undefined table", [](S& s) { s[at(s, 0xDA) + 6] = 0x10; }, "Use of undefined Huffman table" },
        { "table number 5 in SOS", [](S& s) { s[at(s, 0xDA) + 6] = 0x50; }, "Use of undefined Huffman table" },
        { "point transform of the whole precision",
            [](S& s) {
                // A shift of 15 could still fit a 16-bit frame, so the precision is lowered to 12
                // as well to make it exceed the sample size.
                s[at(s, 0xDA) + 9] = 0x0F;
                s[at(s, 0xC3) + 4] = 12;
            },
            "Bogus point transform" },
        { "EOI instead of SOS", [](S& s) { s[at(s, 0xDA) + 1] = 0xD9; }, "Empty JPEG file" },
        { "second frame instead of SOS", [](S& s) { s[at(s, 0xDA) + 1] = 0xC3; }, "Empty JPEG file" },
        { "stream ends in the headers", [](S& s) { s.resize(at(s, 0xDA) + 6); }, "Premature end" },
        { "wrong restart number", [](S& s) { s[restartAt(s, 0) + 1] = 0xD1; }, "expected RST0" },
        { "missing restart marker", [](S& s) { s.erase(s.begin() + restartAt(s, 0), s.begin() + restartAt(s, 0) + 2); },
            "extra data before restart marker" },
        { "data ends early",
            [](S& s) {
                // Five bytes cannot hold 48 samples of this grid, and the EOI appended below makes
                // the data end at a proper marker instead of at the end of the buffer.
                s.resize(dataAt(s) + 5);
                s.push_back(0xFF);
                s.push_back(0xD9);
            },
            "premature end of data" },
        { "data ends without a marker",
            [](S& s) {
                // Cuts at the second restart marker and then 3 bytes further back, so the first
                // interval is whole and the second runs out with nothing behind it.
                s.resize(restartAt(s, 1));
                s.resize(s.size() - 3);
            },
            "premature end of data" },
        { "codes that are no codes",
            [](S& s) {
                // All-ones bits: the encoder's tables leave that code free.
                for (std::size_t i = dataAt(s); i + 3 < s.size(); i += 2) {
                    // 0xFF 0x00 stands for one data byte of eight 1 bits, and the restart markers
                    // are overwritten too. The bound i + 3 < size leaves the closing EOI in place.
                    s[i] = 0xFF;
                    s[i + 1] = 0x00;
                }
            },
            "bad Huffman code" },
    };
}

// Three intervals of two rows result from the 6 rows, which gives the two restart markers that
// some breakages look for. Changing the size or restartRows affects those entries and the output
// size of 48 used by the tests.
std::vector<std::uint8_t> fixtureStream()
{
    EncodeOptions options;
    options.restartRows = 2;
    return encodeLosslessJpeg(heightGrid(8, 6, 16, 21), 8, 6, options);
}

TEST(LosslessJpegDecoder, BrokenStreamsGiveAnError)
{
    for (const Breakage& breakage : breakages()) {
        SCOPED_TRACE(breakage.name);
        // Built anew for each entry, because apply changes the stream and the damage must not add
        // up.
        std::vector<std::uint8_t> stream = fixtureStream();
        breakage.apply(stream);
        // Exactly sized copies, so that a read past the end is caught by the sanitizer.
        std::unique_ptr<std::uint8_t[]> input(new std::uint8_t[stream.size()]);
        std::copy(stream.begin(), stream.end(), input.get());
        // Large enough for the undamaged 8 x 6 frame, so an error cannot come from a lack of room.
        std::vector<std::int16_t> out(48);
        const LosslessJpegResult result = decodeLosslessJpeg(input.get(), stream.size(), out.data(), out.size());
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.samples, 0u);
        EXPECT_NE(result.error.find(breakage.message), std::string::npos) << result.error;
    }
}

TEST(LosslessJpegDecoder, EveryTruncationGivesAnError)
{
    const std::vector<std::uint8_t> stream = fixtureStream();
    // Cutting anywhere before the end of the coded data loses samples; cutting
    // only the EOI loses nothing.
    const std::size_t needed = stream.size() - 2;
    for (std::size_t length = 0; length < needed; ++length) {
        SCOPED_TRACE(length);
        // A heap block of exactly this length puts the cut at the end of the allocation. Length 0
        // is allowed and gives a valid pointer that must not be read.
        std::unique_ptr<std::uint8_t[]> input(new std::uint8_t[length]);
        std::copy(stream.begin(), stream.begin() + length, input.get());
        std::vector<std::int16_t> out(48);
        const LosslessJpegResult result = decodeLosslessJpeg(input.get(), length, out.data(), out.size());
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.error.empty());
    }
    std::vector<std::int16_t> out(48);
    // The counterpart to the loop: one more byte than the longest failing cut has to decode, which
    // pins the boundary from both sides.
    EXPECT_TRUE(decodeLosslessJpeg(stream.data(), needed, out.data(), out.size()).ok);
}

TEST(LosslessJpegDecoder, DamagedStreamsNeverWritePastTheOutput)
{
    // Random damage to headers and data: whatever the decoder makes of it, it
    // stays inside the caller's array and reports an error or success.
    std::mt19937 random(12345);
    const int width = 12;
    const int height = 10;
    std::vector<std::vector<std::uint8_t>> streams;
    // Takes the predictors 1, 4 and 7: plain, with a restart every 3 rows, and with two
    // interleaved components.
    for (int psv = 1; psv <= 7; psv += 3) {
        EncodeOptions options;
        options.psv = psv;
        options.restartRows = psv == 4 ? 3 : 0;
        options.components = psv == 7 ? 2 : 1;
        streams.push_back(
            encodeLosslessJpeg(heightGrid(width, height, 16, psv, options.components), width, height, options));
    }
    int failures = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> stream = streams[round % streams.size()];
        // One to four hits per round. They may fall on the same byte, and a random replacement may
        // equal the old value, so a round can leave the stream unchanged.
        const int damages = 1 + random() % 4;
        for (int i = 0; i < damages; ++i) {
            const std::size_t where = random() % stream.size();
            stream[where]
                = static_cast<std::uint8_t>(round % 3 == 0 ? stream[where] ^ (1u << (random() % 8)) : random());
        }
        // In every fifth round the array is 1 to 20 samples too small for the 120 of the intact
        // frame, so the refusal is tested along with the damage.
        const std::size_t capacity = width * height - (round % 5 == 0 ? 1 + random() % 20 : 0);
        // The 32 samples behind the capacity belong to the allocation, so a short overrun shows up
        // as a changed pattern even without a sanitizer.
        std::vector<std::int16_t> buffer(capacity + 32, 0x3C3C);
        std::unique_ptr<std::uint8_t[]> input(new std::uint8_t[stream.size()]);
        std::copy(stream.begin(), stream.end(), input.get());
        const LosslessJpegResult result = decodeLosslessJpeg(input.get(), stream.size(), buffer.data(), capacity);
        failures += result.ok ? 0 : 1;
        if (result.ok) {
            // Success is allowed, since damage to the coded data may just decode to other samples,
            // or a changed header may describe a smaller frame.
            EXPECT_LE(result.samples, capacity);
        } else {
            EXPECT_FALSE(result.error.empty());
        }
        for (std::size_t i = capacity; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0x3C3C) << "round " << round << " wrote past the output at " << i;
    }
    // Most damage is noticed.
    EXPECT_GT(failures, 1500);
}

} // namespace
