// Channel headers: the byte layout, reading from a store's channel block,
// the repairs of older headers and the refusal of headers that describe no
// raster.
#include "engine/dataset/TerrainQuadtreeHeader.h"
#include "terrain-support/MultiIndexedIO.h"
#include "tests/foundation/TestSupport.h"
#include "tests/terrain-support/TempDir.h"
#include "tools/storewriter/StoreWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// One row of the values that the tests vary. The tables fill it by position, so the order of these
// members has to match the order of the numbers in every brace list below; makeHeader supplies
// everything else.
struct HeaderFields {
    std::uint32_t datumKind;
    double axis;
    double inverseFlattening;
    double pixelX, pixelY, extentX, extentY;
    std::uint32_t tileEdge;
};

// Builds a header from one row. The channel name, origin and height scale are the same for every
// caller, and the tests rely on them: the expected log lines name the channel "geometry", and the
// repair test checks that the origin is still 600000, 5200000.
TerrainQuadtreeHeader makeHeader(const HeaderFields& f)
{
    TerrainQuadtreeHeader header;
    header.setChannelName("geometry");
    header.setDatumKind(f.datumKind);
    header.setDatumAxis(f.axis);
    header.setDatumInverseFlattening(f.inverseFlattening);
    header.setGeoreference(TerrainQuadtreeHeader::PixelSizeX, f.pixelX);
    header.setGeoreference(TerrainQuadtreeHeader::PixelSizeY, f.pixelY);
    header.setGeoreference(TerrainQuadtreeHeader::OriginX, 600000.0);
    header.setGeoreference(TerrainQuadtreeHeader::OriginY, 5200000.0);
    header.setGeoreference(TerrainQuadtreeHeader::ExtentX, f.extentX);
    header.setGeoreference(TerrainQuadtreeHeader::ExtentY, f.extentY);
    header.setTileEdge(f.tileEdge);
    header.setHeightScale(0.1);
    return header;
}

// Counts overlapping matches too, since each search starts one character after the last hit: "aa"
// occurs twice in "aaa".
int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A channel block that cannot be read.
class UnreadableBlockStore : public QuadtreeIO {
public:
    bool isOpen() const override { return true; }
    std::uint8_t* readCell(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t& size) override
    {
        size = 0;
        return nullptr;
    }
    void releaseCellData(std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t*) override { }
    bool hasCell(std::uint32_t, std::uint32_t, std::uint32_t) override { return false; }
    bool writeCell(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t*, std::uint32_t) override
    {
        return false;
    }
    std::uint32_t levelCount() const override { return 1; }
    std::uint32_t extraLevelCount() const override { return 0; }
    // Reports exactly the size a header needs, so that readHeader passes its size check and goes
    // on to the read that fails. Any other size would test the wrong refusal.
    std::uint32_t channelBlockSize() const override { return TerrainQuadtreeHeader::kSize; }
    bool writeChannelBlock(const std::uint8_t*) override { return false; }
    bool readChannelBlock(std::uint8_t*) override { return false; }
};

} // namespace

TEST(TerrainQuadtreeHeader, ClearedHeaderAndFieldOffsets)
{
    TerrainQuadtreeHeader header;
    EXPECT_EQ(header.formatWord(), 1u);
    EXPECT_EQ(header.channelName(), "");
    header.setChannelName("texturemap2");
    // Four different bytes, so that a swapped byte order shows: the lowest byte, 04, has to come
    // first in the block and 01 last.
    header.setTileEdge(0x01020304);
    header.setGeoreference(TerrainQuadtreeHeader::PixelSizeX, 1.0);
    header.setDatumKind(1);
    header.setTextureFlipV(2);
    const std::uint8_t* b = header.data();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 4)), "texturemap2");
    // Little-endian at the fixed offsets.
    EXPECT_EQ(b[5344], 0x04);
    EXPECT_EQ(b[5347], 0x01);
    // The top byte of a little-endian double is the last of its eight, hence the + 7 on the
    // field's offset.
    EXPECT_EQ(b[1156 + 7], 0x3F); // 1.0 = 0x3FF0000000000000
    EXPECT_EQ(b[1156 + 6], 0xF0);
    EXPECT_EQ(b[5324], 1);
    EXPECT_EQ(b[5900], 2);
    // A name without NUL reads as the whole field.
    std::memset(header.data() + 4, 'a', TerrainQuadtreeHeader::kNameSize);
    // The name has to be bounded by the field's size. With no NUL in the field, a plain C string
    // read would run on into the bytes that follow it.
    EXPECT_EQ(header.channelName().size(), TerrainQuadtreeHeader::kNameSize);
    header.clear();
    EXPECT_EQ(header, TerrainQuadtreeHeader());
}

// A header to repair and what has to come out of it. The values after the input are the expected
// datum, the expected extents and how often each of the two optional log lines appears; the pixel
// sizes and the tile edge are compared with the input itself.
struct RepairCase {
    const char* what;
    HeaderFields in;
    std::uint32_t datumKind;
    double axis;
    double inverseFlattening;
    double extentX, extentY;
    int forcingWarnings, signWarnings;
};

// GoogleTest finds this function by the argument's type and uses it to print the parameter.
// Without it a failing case would be shown as a dump of raw bytes.
void PrintTo(const RepairCase& c, std::ostream* out)
{
    *out << c.what;
}

class HeaderRepair : public ::testing::TestWithParam<RepairCase> { };

TEST_P(HeaderRepair, RepairedAsOlderFilesNeed)
{
    const RepairCase& c = GetParam();
    // The counts at the end of the test include information lines, so the log level has to be set
    // before the repair runs.
    testsupport::LogLevelGuard levels(10);
    TerrainQuadtreeHeader header = makeHeader(c.in);
    // The routine repairs are information lines, the unusual ones warnings.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(repairHeader(header));
    // Standard error is kept apart first and then joined to standard output. The first text shows
    // that the routine repairs raise no warnings, the joined one counts a message whichever stream
    // it went to.
    const std::string warnings = testing::internal::GetCapturedStderr();
    const std::string log = testing::internal::GetCapturedStdout() + warnings;
    EXPECT_EQ(count(warnings, "Forcing datum"), 0) << warnings;
    EXPECT_EQ(count(warnings, "rounding extent"), 0) << warnings;
    EXPECT_EQ(header.datumKind(), c.datumKind);
    // The axis is either kept or set to a constant, so it is compared exactly. The extents come
    // out of arithmetic and get the small tolerance of EXPECT_DOUBLE_EQ.
    EXPECT_EQ(header.datumAxis(), c.axis);
    EXPECT_EQ(header.datumInverseFlattening(), c.inverseFlattening);
    EXPECT_DOUBLE_EQ(header.extentX(), c.extentX);
    EXPECT_DOUBLE_EQ(header.extentY(), c.extentY);
    // The rest stays as it was.
    EXPECT_EQ(header.pixelSizeX(), c.in.pixelX);
    EXPECT_EQ(header.pixelSizeY(), c.in.pixelY);
    EXPECT_EQ(header.originX(), 600000.0);
    EXPECT_EQ(header.tileEdge(), c.in.tileEdge);
    EXPECT_EQ(count(log, "Forcing datum to spherical (channel geometry)"), c.forcingWarnings) << log;
    EXPECT_EQ(count(log, "HACK: changing sign of extent_y"), c.signWarnings) << log;
    // Expected once in every case, even where the extent already fits its tiles, such as 5120 with
    // tiles of 256 pixels of size 10.
    EXPECT_EQ(count(log, "HACK: rounding extent to tile boundary"), 1) << log;
}

// Extent x grows to whole tiles; extent y only takes the sign of pixel size y. With pixels of 10
// and tiles of 256, a tile spans 2560: 5000 is 500 pixels, so two tiles, 5120; 5125 is still
// expected to give two, while 5130 is 513 pixels and needs three, 7680. A negative pixel size
// keeps the extent negative. Every datum kind ends as 0; kind 1 gets the axis 6378137, kind 2
// keeps its own, and the unknown kind 7 loses both axis and flattening.
INSTANTIATE_TEST_SUITE_P(Cases, HeaderRepair,
    ::testing::Values(
        RepairCase { "sphere stays", { 0, 6371000, 0, 10, 10, 5120, 5120, 256 }, 0, 6371000, 0, 5120, 5120, 0, 0 },
        RepairCase { "WGS84 to sphere", { 1, 0, 298.257223563, 10, 10, 5120, 5120, 256 }, 0, 6378137,
            298.257223563, 5120, 5120, 1, 0 },
        RepairCase { "ellipsoid keeps its axis", { 2, 6378388, 297, 10, 10, 5120, 5120, 256 }, 0, 6378388, 297,
            5120, 5120, 1, 0 },
        RepairCase { "unknown datum kind", { 7, 6378388, 0, 10, 10, 5120, 5120, 256 }, 0, 0, 0, 5120, 5120, 1, 0 },
        RepairCase { "extent y takes the sign of pixel y", { 0, 6378137, 0, 10, -10, 5120, 5000, 256 }, 0,
            6378137, 0, 5120, -5000, 0, 1 },
        RepairCase { "negative extent y with positive pixel y", { 0, 6378137, 0, 10, 10, 5120, -5000, 256 }, 0,
            6378137, 0, 5120, 5000, 0, 1 },
        RepairCase { "extent x rounded up to whole tiles", { 0, 6378137, 0, 10, 10, 5000, 5000, 256 }, 0, 6378137,
            0, 5120, 5000, 0, 0 },
        RepairCase { "extent x half a pixel beyond", { 0, 6378137, 0, 10, 10, 5125, 5000, 256 }, 0, 6378137, 0,
            5120, 5000, 0, 0 },
        RepairCase { "extent x one pixel beyond", { 0, 6378137, 0, 10, 10, 5130, 5000, 256 }, 0, 6378137, 0,
            7680, 5000, 0, 0 },
        RepairCase { "negative pixel x", { 0, 6378137, 0, -10, 10, -5000, 5000, 256 }, 0, 6378137, 0, -5120,
            5000, 0, 0 },
        RepairCase { "one pixel of a 64 tile", { 0, 6378137, 0, 2.5, 2.5, 2.5, 2.5, 64 }, 0, 6378137, 0, 160,
            2.5, 0, 0 }),
    [](const ::testing::TestParamInfo<RepairCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, and they must
        // differ within the suite. "sphere stays" becomes "sphere_stays", so two descriptions that
        // differ only in punctuation would collide.
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(TerrainQuadtreeHeader, HeadersThatDescribeNoRasterAreRefusedUnchanged)
{
    testsupport::LogLevelGuard levels(10);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        HeaderFields fields;
        const char* reason;
    };
    // Each row spoils an otherwise usable header. Single precision ends near 3.4e38, so 1e39 is
    // refused although a double holds it. In the last row pixel size and extent both fit at 3e38,
    // but one pixel rounds up to a tile of 256, about 7.7e40, so the check has to look at the
    // rounded result as well as the input.
    const Case cases[] = {
        { { 0, 6378137, 0, 10, 10, 5120, 5120, 0 }, "tile edge is 0" },
        { { 0, 6378137, 0, 0, 10, 5120, 5120, 256 }, "pixel size x is 0" },
        { { 0, 6378137, 0, 10, 0, 5120, 5120, 256 }, "pixel size y is 0" },
        { { 0, 6378137, 0, nan, 10, 5120, 5120, 256 }, "pixel size x is not a finite number" },
        { { 0, 6378137, 0, 10, 10, inf, 5120, 256 }, "extent x is not a finite number" },
        { { 0, 6378137, 0, 10, 10, 5120, -inf, 256 }, "extent y is not a finite number" },
        { { 0, nan, 0, 10, 10, 5120, 5120, 256 }, "datum axis is not a finite number" },
        { { 0, 6378137, 0, 1e-300, 10, 5120, 5120, 256 }, "pixels per side" },
        { { 0, 6378137, 0, 10, 1e39, 5120, 5120, 256 }, "pixel size y is beyond single precision" },
        { { 0, 6378137, 0, 10, 10, 5120, -1e300, 256 }, "extent y is beyond single precision" },
        { { 0, 6378137, 0, 3e38, 10, 3e38, 5120, 256 }, "extent x rounded to whole tiles is beyond single precision" },
    };
    for (const Case& c : cases) {
        TerrainQuadtreeHeader header = makeHeader(c.fields);
        // Taken before the repair, to show that a refusal leaves no half-finished repair behind.
        const TerrainQuadtreeHeader before = header;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(repairHeader(header)) << c.reason;
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("Invalid header for channel geometry: "), std::string::npos) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        // This has to hold for the rows with NaN too. NaN is unequal to itself, so these rows pass
        // only if the comparison of headers does not go through floating-point equality.
        EXPECT_TRUE(header == before) << c.reason;
    }
    // Not finite in the origin or the height scale is refused as well; the
    // uninterpreted words 6 and 7 are not looked at.
    TerrainQuadtreeHeader header = makeHeader({ 0, 6378137, 0, 10, 10, 5120, 5120, 256 });
    // This NaN stays in the header for the rest of the test, so the later refusals also show that
    // the reason names the field that was checked and not this word.
    header.setGeoreference(TerrainQuadtreeHeader::Word6, nan);
    std::string reason;
    EXPECT_TRUE(checkHeader(header, reason)) << reason;
    header.setGeoreference(TerrainQuadtreeHeader::OriginY, inf);
    EXPECT_FALSE(checkHeader(header, reason));
    EXPECT_EQ(reason, "origin y is not a finite number");
    // Makes the origin finite again; otherwise the next check could refuse the header for the
    // origin and never reach the height scale. The exact comparison of the reason also shows that
    // the old text is replaced, not added to.
    header.setGeoreference(TerrainQuadtreeHeader::OriginY, 0);
    header.setHeightScale(nan);
    EXPECT_FALSE(checkHeader(header, reason));
    EXPECT_EQ(reason, "height scale is not a finite number");
}

TEST(TerrainQuadtreeHeader, ReadFromTheChannelBlockOnlyAtItsOwnSize)
{
    testsupport::LogLevelGuard levels(10);
    TempDir dir;
    // These values need no repair: datum kind 0 with an axis, equal signs in y, and 5120 / 10 =
    // 512 pixels, which is two whole tiles. What is read can therefore be compared directly with
    // what was written.
    TerrainQuadtreeHeader written = makeHeader({ 0, 6378137, 0, 10, -10, 5120, -5120, 256 });
    written.setChannelName("texturemap");
    const std::vector<std::uint8_t> block(written.data(), written.data() + TerrainQuadtreeHeader::kSize);
    {
        // Both stores are finished and their writers destroyed at the end of this block, before
        // the files are opened for reading.
        storewriter::IndexedStoreWriter writer(storewriter::IndexKind::Dense);
        ASSERT_TRUE(writer.create(dir.file("good.wb"), TerrainQuadtreeHeader::kSize, { { 2, 0, block } }));
        ASSERT_TRUE(writer.finish()) << writer.error();
        storewriter::IndexedStoreWriter small(storewriter::IndexKind::Dense);
        // A valid store whose channel block has 64 bytes, so that opening it succeeds and only
        // reading the header can fail.
        ASSERT_TRUE(small.create(dir.file("small.wb"), 64, { { 2, 0, {} } }));
        ASSERT_TRUE(small.finish()) << small.error();
    }
    MultiIndexedIO good;
    ASSERT_TRUE(good.open(dir.file("good.wb"), 0, true));
    TerrainQuadtreeHeader read;
    ASSERT_TRUE(readHeader(good, read));
    EXPECT_TRUE(read == written);
    EXPECT_EQ(read.channelName(), "texturemap");

    MultiIndexedIO small;
    ASSERT_TRUE(small.open(dir.file("small.wb"), 0, true));
    TerrainQuadtreeHeader cleared;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(readHeader(small, cleared));
    // The message gives the size found in the store and then the required one,
    // TerrainQuadtreeHeader::kSize.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Header size is: 64, should be 16384"), std::string::npos);
    EXPECT_TRUE(cleared == TerrainQuadtreeHeader());

    // The second way to fail: the size is right but the read is not. The header from the first
    // failure is used again and has to be still in its cleared state afterwards.
    UnreadableBlockStore unreadable;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(readHeader(unreadable, cleared));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("I/O error reading header"), std::string::npos);
    EXPECT_TRUE(cleared == TerrainQuadtreeHeader());
}
