/*
 * Sends synthetic pictures through ImageCodec and checks what comes back: identical pixels for the
 * lossless settings, a minimum PSNR for the lossy ones. Encoded bytes normally pass from makeImage
 * through encode to decode; tests that need a sub-rectangle, a fixed capacity or an invalid code
 * drive an ImageCodec object directly, setting image, buffer and format before the call. Further
 * tests pin the header layouts, format codes and names, then feed the decoders cut, patched and
 * randomly altered input, where a refusal has to leave the image empty. The last groups cover
 * files chosen by extension and ImageBuffer's bilinear resize. Random data uses fixed seeds, so a
 * failure can be repeated.
 */
#include "terrain-support/ImageCodec.h"
#include "terrain-support/ImageBuffer.h"

#include "TestImages.h"

#include <gtest/gtest.h>
#include <png.h>
#include <squish.h>
#include <zlib.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using testimages::decode;
using testimages::encode;
using testimages::makeImage;
using testimages::psnr;
using testimages::samePixels;

namespace {

// Gets the name through the stream that formatName writes to. It labels failures and also forms
// part of the parameterised test names, so a name for a format listed there may contain only
// letters, digits and underscores.
std::string nameOf(int code)
{
    std::ostringstream out;
    ImageCodec::formatName(out, code);
    return out.str();
}

// The array order has to follow the numeric values of the PIXEL_ constants, since the type is the
// index. The argument is unsigned, so the upper bound check is enough.
const char* pixelFormatName(uint32_t format)
{
    static const char* const names[] = { "Grey", "RGB565", "RGB", "RGBA", "Floats" };
    return format < 5 ? names[format] : "Unknown";
}

// ---- round trips -------------------------------------------------------------

struct LosslessCase {
    int format;
    uint32_t pixelFormat;
    // Matters to the JPEG 2000 rows, which need 100 to be exact; the Raw and PNG rows come back
    // exact at 75.
    int quality;
};

class LosslessRoundTrip : public ::testing::TestWithParam<LosslessCase> { };

TEST_P(LosslessRoundTrip, DecodesTheSameBytes)
{
    const LosslessCase c = GetParam();
    // 37 x 21 is a multiple of neither 4 nor 8, and an RGB row is 111 bytes, so code that assumes
    // aligned rows or whole blocks would show up here.
    const ImageBuffer source = makeImage(37, 21, c.pixelFormat);
    const std::vector<uint8_t> bytes = encode(source, c.format, c.quality);
    ASSERT_FALSE(bytes.empty());
    ImageBuffer decoded;
    ASSERT_TRUE(decode(bytes, c.format, decoded));
    EXPECT_TRUE(samePixels(source, decoded)) << nameOf(c.format) << " pixel format " << c.pixelFormat;
}

INSTANTIATE_TEST_SUITE_P(Formats, LosslessRoundTrip,
    ::testing::Values(LosslessCase { ImageCodec::Raw, PIXEL_8, 75 },
        LosslessCase { ImageCodec::Raw, PIXEL_I565, 75 },
        LosslessCase { ImageCodec::Raw, PIXEL_I888, 75 },
        LosslessCase { ImageCodec::Raw, PIXEL_I8888, 75 },
        LosslessCase { ImageCodec::Raw, PIXEL_VECTOR3F, 75 },
        LosslessCase { ImageCodec::PNG, PIXEL_8, 75 },
        LosslessCase { ImageCodec::PNG, PIXEL_I888, 75 },
        LosslessCase { ImageCodec::PNG, PIXEL_I8888, 75 },
        // quality 100 asks JPEG 2000 for rate 1: no loss
        LosslessCase { ImageCodec::JPC, PIXEL_8, 100 },
        LosslessCase { ImageCodec::JPC, PIXEL_I888, 100 },
        LosslessCase { ImageCodec::JP2, PIXEL_I8888, 100 }),
    [](const ::testing::TestParamInfo<LosslessCase>& info) {
        // GoogleTest requires unique names within a suite. The name is built from format and pixel
        // format, as in Raw_RGB565, so a second row with the same pair but another quality would
        // clash.
        return nameOf(info.param.format) + "_" + pixelFormatName(info.param.pixelFormat);
    });

struct LossyCase {
    int format;
    uint32_t pixelFormat;
    // Can differ from the source type: colour JPEG and the DXT formats come back as PIXEL_I8888
    // even from an RGB image.
    uint32_t decodedFormat;
    unsigned channels; // compared channels
    // Lower bound in decibels; a higher PSNR means a closer match.
    double minPsnr;
};

class LossyRoundTrip : public ::testing::TestWithParam<LossyCase> { };

TEST_P(LossyRoundTrip, StaysWithinItsPsnr)
{
    const LossyCase c = GetParam();
    const ImageBuffer source = makeImage(64, 48, c.pixelFormat);
    const std::vector<uint8_t> bytes = encode(source, c.format);
    ASSERT_FALSE(bytes.empty());
    ImageBuffer decoded;
    ASSERT_TRUE(decode(bytes, c.format, decoded));
    EXPECT_EQ(decoded.pixelType(), c.decodedFormat);
    // The channel count leaves out what cannot be compared. An RGBA picture sent through JPEG is
    // measured on 3 channels because JPEG carries no alpha, and a grey one sent through DXT5 on
    // its single source channel.
    const double measured = psnr(source, decoded, c.channels);
    // Puts the measured value in the test report, so a drop in quality can be seen while the floor
    // still holds.
    RecordProperty("psnr", std::to_string(measured));
    EXPECT_GE(measured, c.minPsnr) << nameOf(c.format);
}

INSTANTIATE_TEST_SUITE_P(Formats, LossyRoundTrip,
    ::testing::Values(
        // quality 75 with 4:2:0 chroma, on a picture with sharp colour edges
        LossyCase { ImageCodec::JPEG, PIXEL_I888, PIXEL_I8888, 3, 27.0 },
        LossyCase { ImageCodec::JPEG, PIXEL_I8888, PIXEL_I8888, 3, 27.0 },
        LossyCase { ImageCodec::JPEG, PIXEL_8, PIXEL_8, 1, 33.0 },
        // rate 0.75 of the raw size keeps JPEG 2000 close to lossless
        LossyCase { ImageCodec::JPC, PIXEL_I888, PIXEL_I888, 3, 45.0 },
        LossyCase { ImageCodec::JP2, PIXEL_I8888, PIXEL_I8888, 4, 45.0 },
        LossyCase { ImageCodec::JP2, PIXEL_8, PIXEL_8, 1, 45.0 },
        LossyCase { ImageCodec::S3TC, PIXEL_I888, PIXEL_I8888, 3, 30.0 },
        LossyCase { ImageCodec::DXT1, PIXEL_I8888, PIXEL_I8888, 3, 30.0 },
        LossyCase { ImageCodec::DXT3, PIXEL_I8888, PIXEL_I8888, 4, 30.0 },
        LossyCase { ImageCodec::DXT5, PIXEL_I8888, PIXEL_I8888, 4, 30.0 },
        // 3-byte images are converted before DXT3/DXT5 read them as RGBA
        LossyCase { ImageCodec::DXT3, PIXEL_I888, PIXEL_I8888, 3, 30.0 },
        LossyCase { ImageCodec::DXT5, PIXEL_I888, PIXEL_I8888, 3, 30.0 },
        LossyCase { ImageCodec::DXT5, PIXEL_8, PIXEL_I8888, 1, 30.0 }),
    [](const ::testing::TestParamInfo<LossyCase>& info) {
        // DXT5 occurs three times in the table; the suffixes RGBA, RGB and Grey keep the names
        // apart.
        return nameOf(info.param.format) + "_" + pixelFormatName(info.param.pixelFormat);
    });

// A 3-byte source has no alpha, and ImageBuffer's own RGB to RGBA conversion fills it with 0. The
// encoder therefore has to supply 255 for these two formats, or the decoded tile would be fully
// transparent.
TEST(ImageCodec, DxtOfThreeByteImageHasOpaqueAlpha)
{
    const ImageBuffer source = makeImage(13, 7, PIXEL_I888);
    for (int format : { ImageCodec::DXT3, ImageCodec::DXT5 }) {
        const std::vector<uint8_t> bytes = encode(source, format);
        // An 8-byte header, then 4 x 2 blocks of 16 bytes: 13 pixels need four blocks across and 7
        // rows need two down, giving 136 bytes.
        ASSERT_EQ(bytes.size(), 8u + 4 * 2 * 16) << nameOf(format);
        ImageBuffer decoded;
        ASSERT_TRUE(decode(bytes, format, decoded));
        for (uint32_t i = 0; i < decoded.width() * decoded.height(); ++i)
            ASSERT_EQ(decoded.data()[i * 4 + 3], 255) << nameOf(format) << " pixel " << i;
    }
}

TEST(ImageCodec, DxtBlockLayout)
{
    // 5 x 3 pixels round up to 2 x 1 blocks. At 8 bytes a block, DXT1 and S3TC need 16 bytes after
    // the header; at 16 bytes a block, DXT5 needs 32.
    const ImageBuffer source = makeImage(5, 3, PIXEL_I8888);
    EXPECT_EQ(encode(source, ImageCodec::DXT1).size(), 8u + 16);
    EXPECT_EQ(encode(source, ImageCodec::S3TC).size(), 8u + 16);
    EXPECT_EQ(encode(source, ImageCodec::DXT5).size(), 8u + 32);
    const std::vector<uint8_t> bytes = encode(source, ImageCodec::DXT1);
    // The header holds width and then height as 4-byte little-endian numbers, so bytes 0 and 4 are
    // their low bytes.
    EXPECT_EQ(bytes[0], 5);
    EXPECT_EQ(bytes[4], 3);
}

// The block-by-block coder lays blocks out as libsquish's whole-image coder does.
TEST(ImageCodec, DxtBlocksMatchTheLibrarysImageLayout)
{
    // 13 = 3 x 4 + 1 and 7 = 4 + 3, so the right column and the bottom row are partial blocks.
    // Those are the places where a block-by-block coder can pad differently from the library.
    const ImageBuffer source = makeImage(13, 7, PIXEL_I8888);
    const std::pair<int, int> formats[] = { { ImageCodec::DXT1, squish::kDxt1 }, { ImageCodec::DXT3, squish::kDxt3 },
        { ImageCodec::DXT5, squish::kDxt5 } };
    // The flags name just the block type and leave libsquish's other options at their defaults.
    // Byte equality depends on the codec compressing with equivalent options.
    for (const auto& [format, flags] : formats) {
        const std::vector<uint8_t> ours = encode(source, format);
        std::vector<uint8_t> theirs(size_t(squish::GetStorageRequirements(13, 7, flags)));
        squish::CompressImage(source.data(), 13, 7, theirs.data(), flags);
        ASSERT_EQ(ours.size(), 8 + theirs.size());
        // The library's output has no size header, so the comparison starts 8 bytes into ours.
        EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), ours.begin() + 8)) << nameOf(format);

        ImageBuffer decoded;
        ASSERT_TRUE(decode(ours, format, decoded));
        // The reference is the library's own decompression of the same blocks, not the source
        // picture, because DXT loses detail and the source would not match exactly.
        ImageBuffer expected(13, 7, PIXEL_I8888);
        squish::DecompressImage(expected.data(), 13, 7, theirs.data(), flags);
        EXPECT_TRUE(samePixels(expected, decoded)) << nameOf(format);
    }
}

TEST(ImageCodec, JpegPixelFormats)
{
    ImageBuffer grey, colour;
    ASSERT_TRUE(decode(encode(makeImage(16, 16, PIXEL_8), ImageCodec::JPEG), ImageCodec::JPEG, grey));
    EXPECT_EQ(grey.pixelType(), PIXEL_8);
    ASSERT_TRUE(decode(encode(makeImage(16, 16, PIXEL_I8888), ImageCodec::JPEG), ImageCodec::JPEG, colour));
    ASSERT_EQ(colour.pixelType(), PIXEL_I8888);
    // JPEG stores no alpha, so the decoder has to fill in 255 whatever alpha the RGBA source had.
    for (uint32_t i = 0; i < 16 * 16; ++i)
        ASSERT_EQ(colour.data()[i * 4 + 3], 255);
}

TEST(ImageCodec, SubRectangleEncodesOnlyThatArea)
{
    const ImageBuffer source = makeImage(40, 30, PIXEL_I888);
    for (int format : { ImageCodec::JPEG, ImageCodec::JPC }) {
        std::vector<uint8_t> buffer(65536);
        const bool lossless = format == ImageCodec::JPC;
        ImageCodec codec;
        codec.setEncodedBuffer(buffer.data(), buffer.size());
        // setImage takes a non-const pointer because decode writes through it. The source here is
        // a const object, so encode must not modify it.
        codec.setImage(const_cast<ImageBuffer*>(&source));
        codec.setFormat(format);
        codec.setQuality(lossless ? 100 : 90);
        // The arguments are left, top, width and height: columns 8 to 23 and rows 4 to 13.
        codec.setSubRectangle(8, 4, 16, 10);
        ASSERT_TRUE(codec.encode()) << nameOf(format);
        // Cuts the buffer to the bytes actually written, so the decoder does not see the unused
        // rest of the 64 KiB.
        buffer.resize(codec.encodedLength());
        ImageBuffer decoded;
        ASSERT_TRUE(decode(buffer, format, decoded));
        EXPECT_EQ(decoded.width(), 16u);
        EXPECT_EQ(decoded.height(), 10u);
        ImageBuffer expected(16, 10, PIXEL_I888);
        // Builds the expected crop by hand: row 0 comes from source row 4, starting 8 x 3 = 24
        // bytes in, and 48 bytes are copied per row.
        for (uint32_t y = 0; y < 10; ++y)
            std::memcpy(expected.row(y), source.row(y + 4) + 8 * 3, 16 * 3);
        if (lossless)
            EXPECT_TRUE(samePixels(expected, decoded));
        else
            EXPECT_GE(psnr(expected, decoded, 3), 23.0);

        // 30 + 16 = 46 exceeds the width of 40. Such a rectangle is refused, not clipped.
        codec.setSubRectangle(30, 0, 16, 10); // reaches past the right edge
        EXPECT_FALSE(codec.encode()) << nameOf(format);
    }
}

// ---- names -------------------------------------------------------------------------

TEST(ImageCodec, FormatNames)
{
    const char* expected[]
        = { "Unknown", "Raw", "JPEG", "JPC", "JP2", "S3TC", "PNG", "DXT1", "DXT3", "DXT5", "Unknown" };
    // The code is the index into the table. Codes 1 to 9 are the real formats and form an unbroken
    // range, which the loops from Raw to DXT5 in other tests rely on.
    for (int code = 0; code <= 10; ++code)
        EXPECT_EQ(nameOf(code), expected[code]);
    EXPECT_EQ(nameOf(-1), "Unknown");
}

TEST(ImageCodec, FormatFromFileName)
{
    // Literal numbers pin the codes themselves. Case is ignored and the last dot decides, so
    // a.b.PNG gives 6. A name without an extension gives 0, even if a directory contains a dot,
    // and so does the four-letter dxt1; an unsupported three-letter extension such as gif gives
    // 10.
    const std::pair<const char*, int> cases[] = {
        { "tile.JPEG", 2 },
        { "tile.jpg", 2 },
        { "tile.JpG", 2 },
        { "tile.dxt1", 0 },
        { "a.dx1", 7 },
        { "a.DX3", 8 },
        { "a.dx5", 9 },
        { "a.s3t", 5 },
        { "a.raw", 1 },
        { "a.png", 6 },
        { "a.jp2", 4 },
        { "a.jpc", 3 },
        { "a.gif", 10 },
        { "dir.v2/a", 0 },
        { "noext", 0 },
        { "", 0 },
        { "a.b.PNG", 6 },
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ(ImageCodec::formatFromFileName(name), code) << name;
}

// ---- capacities ----------------------------------------------------------------

TEST(ImageCodec, RawNeedsExactCapacity)
{
    ImageBuffer source = makeImage(4, 3, PIXEL_I888);
    // Raw is a 12-byte header followed by the pixels: 4 x 3 x 3 = 36 bytes.
    std::vector<uint8_t> buffer(12 + 36);
    ImageCodec codec;
    codec.setImage(&source);
    codec.setFormat(ImageCodec::Raw);
    codec.setEncodedBuffer(buffer.data(), buffer.size());
    EXPECT_TRUE(codec.encode());
    EXPECT_EQ(codec.encodedLength(), 48u);
    // One byte short has to fail. The codec object is reused with its image and format kept, and
    // just the buffer changes.
    codec.setEncodedBuffer(buffer.data(), buffer.size() - 1);
    EXPECT_FALSE(codec.encode());
}

TEST(ImageCodec, EncodersFailOnSmallBufferWithoutOverrun)
{
    // 64 x 64 RGBA is 16384 bytes raw, and even DXT1 needs 8 + 256 x 8 = 2056, so a capacity of 64
    // is far too small for these formats.
    ImageBuffer source = makeImage(64, 64, PIXEL_I8888);
    for (int format = ImageCodec::Raw; format <= ImageCodec::DXT5; ++format) {
        // The buffer sits inside a larger block whose tail must stay untouched.
        std::vector<uint8_t> block(64 + 256, 0xAB);
        ImageCodec codec;
        codec.setImage(&source);
        codec.setFormat(format);
        codec.setEncodedBuffer(block.data(), 64);
        EXPECT_FALSE(codec.encode()) << nameOf(format);
        for (size_t i = 64; i < block.size(); ++i)
            ASSERT_EQ(block[i], 0xAB) << nameOf(format) << " wrote past its capacity";
    }
}

TEST(ImageCodec, UnknownCodesFail)
{
    ImageBuffer source = makeImage(4, 4, PIXEL_I888);
    // Large enough for the 4 x 4 image, whose Raw form takes 60 bytes, so encode's failure comes
    // from the format code and not from lack of space.
    std::vector<uint8_t> buffer(4096);
    for (int format : { 0, 10, 11, -1 }) {
        ImageCodec codec;
        codec.setImage(&source);
        codec.setEncodedBuffer(buffer.data(), buffer.size());
        codec.setFormat(format);
        EXPECT_FALSE(codec.encode());
        EXPECT_FALSE(codec.decode());
    }
}

// ---- PNG variants -----------------------------------------------------------------

struct PngLayout {
    int colorType;
    int depth;
    // Read only for palette images, where it adds a tRNS chunk.
    bool withTransparency = false;
};

// Writes a 6 x 4 PNG with libpng itself; sample values follow the pixel index.
std::vector<uint8_t> writePng(const PngLayout& layout)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error callbacks given, libpng reports an error by jumping back here. The function
    // then returns an empty vector, which callers check before decoding.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            // The I/O pointer is the address of the output vector registered below the callback's
            // code as png_set_write_fn's second argument; libpng calls this repeatedly with pieces
            // of the file.
            auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + n);
        },
        nullptr);
    const int w = 6, h = 4;
    png_set_IHDR(png, info, w, h, layout.depth, layout.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[16];
        for (int i = 0; i < 16; ++i)
            palette[i] = png_color { png_byte(i * 16), png_byte(255 - i * 16), png_byte(i * 3) };
        png_set_PLTE(png, info, palette, 16);
        if (layout.withTransparency) {
            // 17 x 15 = 255, so the sixteen alphas run evenly from transparent to opaque.
            png_byte alpha[16];
            for (int i = 0; i < 16; ++i)
                alpha[i] = png_byte(i * 17);
            png_set_tRNS(png, info, alpha, 16, nullptr);
        }
    }
    // Writes the chunks that precede the pixel data, so the palette and its transparency must be
    // set before this call.
    png_write_info(png, info);
    const int channels = png_get_channels(png, info);
    // Rows are packed at the file's bit depth: six 2-bit grey pixels take 2 bytes, six 16-bit RGBA
    // pixels 48.
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<uint8_t> row(rowBytes);
    for (int y = 0; y < h; ++y) {
        for (size_t i = 0; i < rowBytes; ++i)
            row[i] = uint8_t((y * w * channels + int(i)) * 7);
        // At depth 8 the general pattern would give indices beyond the 16 palette entries, so it
        // is replaced by the pixel index modulo 16. At depth 4 each byte holds two indices of 0 to
        // 15, which are in range whatever the pattern.
        if (layout.colorType == PNG_COLOR_TYPE_PALETTE && layout.depth == 8)
            for (int x = 0; x < w; ++x)
                row[x] = uint8_t((x + y * w) % 16);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST(ImageCodec, PngColourTypes)
{
    struct Case {
        PngLayout layout;
        bool decodes;
        // Checked only for rows that decode; the 0 in the refused row has no meaning.
        uint32_t pixelFormat;
    };
    // Results have 8 bits per channel: 2-bit grey is widened, 16-bit samples are reduced, and the
    // alpha of a grey image is dropped. An 8-bit palette becomes RGB, or RGBA if it has
    // transparency, while a 4-bit palette is refused.
    const Case cases[] = {
        { { PNG_COLOR_TYPE_GRAY_ALPHA, 8 }, true, PIXEL_8 },
        { { PNG_COLOR_TYPE_GRAY, 2 }, true, PIXEL_8 },
        { { PNG_COLOR_TYPE_GRAY, 16 }, true, PIXEL_8 },
        { { PNG_COLOR_TYPE_RGB, 16 }, true, PIXEL_I888 },
        { { PNG_COLOR_TYPE_RGB_ALPHA, 16 }, true, PIXEL_I8888 },
        { { PNG_COLOR_TYPE_PALETTE, 8 }, true, PIXEL_I888 },
        { { PNG_COLOR_TYPE_PALETTE, 8, true }, true, PIXEL_I8888 },
        { { PNG_COLOR_TYPE_PALETTE, 4 }, false, 0 },
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = writePng(c.layout);
        ASSERT_FALSE(bytes.empty());
        ImageBuffer decoded;
        EXPECT_EQ(decode(bytes, ImageCodec::PNG, decoded), c.decodes)
            << "colour type " << c.layout.colorType << " depth " << c.layout.depth;
        if (c.decodes) {
            EXPECT_EQ(decoded.pixelType(), c.pixelFormat) << "colour type " << c.layout.colorType;
            EXPECT_EQ(decoded.width(), 6u);
            EXPECT_EQ(decoded.height(), 4u);
        }
    }
}

TEST(ImageCodec, PalettePngWithTransparencyKeepsItsAlpha)
{
    const std::vector<uint8_t> bytes = writePng({ PNG_COLOR_TYPE_PALETTE, 8, true });
    ImageBuffer decoded;
    ASSERT_TRUE(decode(bytes, ImageCodec::PNG, decoded));
    ASSERT_EQ(decoded.pixelType(), PIXEL_I8888);
    for (uint32_t i = 0; i < 24; ++i) {
        const uint8_t* p = decoded.data() + i * 4;
        // The 24 pixels wrap around the 16 palette entries. Pixel 20 has index 4, so red is 64,
        // green 191 and alpha 68.
        const unsigned index = i % 16;
        EXPECT_EQ(p[0], index * 16);
        EXPECT_EQ(p[1], 255 - index * 16);
        EXPECT_EQ(p[3], index * 17);
    }
}

// ---- corrupt input -----------------------------------------------------------------

void patchU16BE(std::vector<uint8_t>& bytes, size_t at, unsigned v)
{
    // JPEG stores its header numbers high byte first: 8000 is 0x1F40 and becomes 1F 40.
    bytes[at] = uint8_t(v >> 8);
    bytes[at + 1] = uint8_t(v);
}

TEST(ImageCodec, TruncatedJpegIsAFailure)
{
    const std::vector<uint8_t> full = encode(makeImage(64, 64, PIXEL_I888), ImageCodec::JPEG);
    ASSERT_GT(full.size(), 200u);
    ImageBuffer decoded;
    // Dropping the last 2 bytes removes just the end-of-image marker. Even that counts as a
    // failure, although the picture data before it is whole.
    for (size_t keep : { full.size() - 2, full.size() * 3 / 4, full.size() / 2 }) {
        const std::vector<uint8_t> cut(full.begin(), full.begin() + long(keep));
        EXPECT_FALSE(decode(cut, ImageCodec::JPEG, decoded)) << "kept " << keep << " bytes";
        EXPECT_TRUE(decoded.empty());
    }
}

TEST(ImageCodec, EveryDecoderRefusesTruncatedAndGarbageInput)
{
    const ImageBuffer source = makeImage(48, 40, PIXEL_I8888);
    for (int format = ImageCodec::Raw; format <= ImageCodec::DXT5; ++format) {
        const std::vector<uint8_t> full = encode(source, format);
        ASSERT_FALSE(full.empty()) << nameOf(format);
        ImageBuffer decoded;
        // 0, 3 and 11 bytes end inside Raw's 12-byte header, while 11 is already past the 8-byte
        // DXT header. The last length drops a single byte.
        for (size_t keep : { size_t(0), size_t(3), size_t(11), full.size() / 3, full.size() - 1 }) {
            const std::vector<uint8_t> cut(full.begin(), full.begin() + long(keep));
            EXPECT_FALSE(decode(cut, format, decoded)) << nameOf(format) << " kept " << keep;
        }
        std::vector<uint8_t> garbage(full.size());
        uint32_t state = 12345;
        for (auto& b : garbage) {
            // A linear congruential generator with a fixed start gives the same garbage each run.
            // The byte is taken from bits 16 to 23 because the lowest bits of such a generator
            // repeat after short periods.
            state = state * 1103515245u + 12345u;
            b = uint8_t(state >> 16);
        }
        // Garbage may happen to decode as Raw/DXT (they carry no checks of
        // their own) but must never be read beyond its end; the others refuse it.
        const bool ok = decode(garbage, format, decoded);
        // Leaves JPEG, JPC, JP2 and PNG, whose data has a signature or marker structure that this
        // garbage does not match.
        if (format != ImageCodec::Raw && format != ImageCodec::S3TC && format < ImageCodec::DXT1) {
            EXPECT_FALSE(ok) << nameOf(format);
        }
    }
}

TEST(ImageCodec, DeclaredSizesBeyondTheInputAreRefused)
{
    ImageBuffer decoded;
    // Raw and DXT headers announcing more pixels than follow.
    std::vector<uint8_t> raw = encode(makeImage(8, 8, PIXEL_I888), ImageCodec::Raw);
    raw[0] = 0xff;
    raw[1] = 0xff; // width 65535
    EXPECT_FALSE(decode(raw, ImageCodec::Raw, decoded));
    raw = encode(makeImage(8, 8, PIXEL_I888), ImageCodec::Raw);
    // Byte 8 begins the third header field, after width and height. The known pixel types are 0 to
    // 4.
    raw[8] = 7; // unknown pixel format
    EXPECT_FALSE(decode(raw, ImageCodec::Raw, decoded));
    std::vector<uint8_t> dxt = encode(makeImage(8, 8, PIXEL_I8888), ImageCodec::DXT5);
    // Byte 7 is the high byte of the little-endian height, and 0x40 shifted left by 24 bits is
    // 2^30.
    dxt[7] = 0x40; // height 2^30
    EXPECT_FALSE(decode(dxt, ImageCodec::DXT5, decoded));

    // A JPEG whose frame header claims 8000 x 8000 pixels from a few hundred bytes.
    std::vector<uint8_t> jpeg = encode(makeImage(16, 16, PIXEL_I888), ImageCodec::JPEG);
    size_t sof = 0;
    // Looks for the baseline frame marker FF C0, starting after the 2-byte start-of-image marker.
    // The bound keeps the size fields, which end at offset 8 from the marker, inside the data. As
    // the search starts at 2, 0 can stand for not found.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            sof = i;
            break;
        }
    ASSERT_NE(sof, 0u);
    // After the marker come a 2-byte length and a 1-byte precision, so the height lies at offset 5
    // and the width at offset 7.
    patchU16BE(jpeg, sof + 5, 8000);
    patchU16BE(jpeg, sof + 7, 8000);
    EXPECT_FALSE(decode(jpeg, ImageCodec::JPEG, decoded));
    EXPECT_TRUE(decoded.empty());

    // A PNG whose header (with a valid checksum) claims 100000 x 100000 pixels.
    std::vector<uint8_t> png = encode(makeImage(8, 8, PIXEL_I888), ImageCodec::PNG);
    const size_t ihdr = 8 + 8; // signature, length and type
    // Writes 100000, which is 0x000186A0, high byte first into the width and then the height.
    for (int k = 0; k < 2; ++k) {
        png[ihdr + k * 4 + 0] = 0;
        png[ihdr + k * 4 + 1] = 0x01;
        png[ihdr + k * 4 + 2] = 0x86;
        png[ihdr + k * 4 + 3] = 0xA0;
    }
    // A PNG checksum covers the chunk type and its 13 data bytes but not the length, hence the
    // start at offset 12. Without a matching checksum the file could be refused for that reason,
    // and the size check would go untested.
    const uLong crc = crc32(0, png.data() + 12, 4 + 13);
    for (int k = 0; k < 4; ++k)
        png[ihdr + 13 + k] = uint8_t(crc >> (24 - 8 * k));
    EXPECT_FALSE(decode(png, ImageCodec::PNG, decoded));
}

// Tiles with a few flipped bytes: every decoder either refuses them or
// returns an image of the size it declares; none reads or writes out of
// bounds (this test earns its keep under the sanitizers).
TEST(ImageCodec, CorruptedTilesNeverBreakTheDecoders)
{
    const ImageBuffer source = makeImage(40, 24, PIXEL_I8888);
    std::mt19937 random(99);
    for (int format = ImageCodec::Raw; format <= ImageCodec::DXT5; ++format) {
        const std::vector<uint8_t> clean = encode(source, format);
        ASSERT_FALSE(clean.empty());
        for (int round = 0; round < 60; ++round) {
            std::vector<uint8_t> bytes = clean;
            const int flips = 1 + int(random() % 4);
            // The XOR value lies between 1 and 255, so each step changes its byte. Two steps can
            // still hit the same byte and cancel out, and the checks below allow for an unharmed
            // tile.
            for (int f = 0; f < flips; ++f)
                bytes[random() % bytes.size()] ^= uint8_t(1 + random() % 255);
            ImageBuffer decoded;
            if (decode(bytes, format, decoded)) {
                ASSERT_FALSE(decoded.empty()) << nameOf(format);
                // The limit depends on the encoded size, so a small damaged tile cannot turn into
                // an arbitrarily large image.
                ASSERT_LE(decoded.byteCount(), ImageCodec::maxDecodedBytes(bytes.size())) << nameOf(format);
            } else {
                ASSERT_TRUE(decoded.empty()) << nameOf(format);
            }
        }
    }
}

TEST(ImageCodec, MaxDecodedBytesGrowsWithInputUpToTheCap)
{
    // Empty input still has an allowance of 16 MiB, so small but highly compressible tiles are not
    // refused by the limit.
    EXPECT_EQ(ImageCodec::maxDecodedBytes(0), uint64_t(16) << 20);
    EXPECT_GT(ImageCodec::maxDecodedBytes(100000), ImageCodec::maxDecodedBytes(1000));
    EXPECT_EQ(ImageCodec::maxDecodedBytes(size_t(1) << 30), ImageCodec::kMaxDecodedBytes);
}

// ---- files -------------------------------------------------------------------------

TEST(ImageCodec, FilesRoundTripByExtension)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const ImageBuffer source = makeImage(33, 17, PIXEL_I888);
    const struct {
        const char* name;
        bool lossless;
    } files[] = { { "a.raw", true }, { "a.png", true }, { "a.jpg", false }, { "a.jpeg", false }, { "a.jp2", false },
        { "a.jpc", false }, { "a.s3t", false }, { "a.dx1", false }, { "a.dx3", false }, { "a.dx5", false } };
    // No format code is passed, so both directions choose the codec from the extension. The JPEG
    // 2000 files count as lossy here because the quality is left at its default.
    for (const auto& f : files) {
        const std::string path = dir.filePath(f.name).toStdString();
        ASSERT_TRUE(ImageCodec::encodeFile(path, &source)) << f.name;
        std::unique_ptr<ImageBuffer> loaded = ImageCodec::decodeFile(path);
        ASSERT_TRUE(loaded) << f.name;
        if (f.lossless)
            EXPECT_TRUE(samePixels(source, *loaded)) << f.name;
        else
            EXPECT_GE(psnr(source, *loaded, 3), 25.0) << f.name;
    }
    // An explicit code overrides the name.
    const std::string odd = dir.filePath("tile.bin").toStdString();
    ASSERT_TRUE(ImageCodec::encodeFile(odd, &source, ImageCodec::PNG));
    // The extension bin selects no codec, so the file cannot be read without the explicit code,
    // although its content is a valid PNG.
    EXPECT_FALSE(ImageCodec::decodeFile(odd));
    std::unique_ptr<ImageBuffer> png = ImageCodec::decodeFile(odd, ImageCodec::PNG);
    ASSERT_TRUE(png);
    EXPECT_TRUE(samePixels(source, *png));

    // The file holds an RGB picture, so a PIXEL_8 result shows that the loader converts after
    // decoding.
    std::unique_ptr<ImageBuffer> grey = ImageCodec::loadImageAs(odd, PIXEL_8, ImageCodec::PNG);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->pixelType(), PIXEL_8);
}

TEST(ImageCodec, DecodeFileFailures)
{
    QTemporaryDir dir;
    const ImageBuffer source = makeImage(8, 8, PIXEL_I888);
    const std::string gif = dir.filePath("a.gif").toStdString();
    {
        // The inner block closes the stream, which puts the bytes on disk before decodeFile opens
        // the file.
        std::ofstream out(gif, std::ios::binary);
        out << "GIF89a and some bytes";
    }
    EXPECT_FALSE(ImageCodec::decodeFile(gif));
    EXPECT_FALSE(ImageCodec::encodeFile(gif, &source));
    EXPECT_FALSE(ImageCodec::decodeFile(dir.filePath("missing.png").toStdString()));
    EXPECT_FALSE(ImageCodec::encodeFile(dir.filePath("a.png").toStdString(), nullptr));
    // Missing directories are not created; the write simply fails.
    EXPECT_FALSE(ImageCodec::encodeFile(dir.filePath("no/such/dir/a.png").toStdString(), &source));
    const std::string empty = dir.filePath("empty.png").toStdString();
    std::ofstream(empty, std::ios::binary).close();
    EXPECT_FALSE(ImageCodec::decodeFile(empty));
}

// ---- resize --------------------------------------------------------------------------

TEST(ImageBufferResize, BilinearSamples)
{
    ImageBuffer image(2, 1, PIXEL_8);
    image.data()[0] = 0;
    image.data()[1] = 200;
    // Output pixel x samples the source at x * 2 / 4, with no half-pixel shift: 0, 0.5, 1 and 1.5.
    // That gives 0, 100 and 200, and the last position, beyond the final pixel, repeats 200.
    ASSERT_TRUE(image.resize(4, 1));
    ASSERT_EQ(image.width(), 4u);
    EXPECT_EQ(image.data()[0], 0);
    EXPECT_EQ(image.data()[1], 100);
    EXPECT_EQ(image.data()[2], 200);
    EXPECT_EQ(image.data()[3], 200);
}

TEST(ImageBufferResize, DownAndUpKeepsThePicture)
{
    const ImageBuffer source = makeImage(64, 64, PIXEL_I8888);
    ImageBuffer image = source;
    ASSERT_TRUE(image.resize(32, 32));
    EXPECT_EQ(image.width(), 32u);
    EXPECT_EQ(image.height(), 32u);
    EXPECT_EQ(image.pixelType(), PIXEL_I8888);
    ASSERT_TRUE(image.resize(64, 64));
    // Halving the size discards detail that enlarging cannot restore, so the result is held to a
    // PSNR floor over all four channels and not to equality.
    EXPECT_GE(psnr(source, image, 4), 25.0);
}

TEST(ImageBufferResize, LeavesUnsupportedAndInvalidImagesAlone)
{
    ImageBuffer floats = makeImage(4, 4, PIXEL_VECTOR3F);
    const ImageBuffer before = floats;
    // For float images resize returns true but keeps the old size and pixels. A caller must read
    // width and height afterwards and not take true as proof of the new size.
    EXPECT_TRUE(floats.resize(8, 8));
    EXPECT_TRUE(samePixels(before, floats));

    ImageBuffer rgb = makeImage(4, 4, PIXEL_I888);
    const ImageBuffer rgbBefore = rgb;
    // Zero and negative sizes are refused before the image is touched, so the old picture stays
    // usable.
    EXPECT_FALSE(rgb.resize(0, 8));
    EXPECT_FALSE(rgb.resize(8, -1));
    EXPECT_TRUE(samePixels(rgbBefore, rgb));
    ImageBuffer empty;
    EXPECT_FALSE(empty.resize(2, 2));
}

} // namespace
