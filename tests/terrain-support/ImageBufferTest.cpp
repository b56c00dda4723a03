// Image buffers: pixel conversions between the five pixel types, vertical
// flip, adopted and allocated blocks, sizes that cannot be allocated, and
// the channel accessors of the pixel storages.
#include "terrain-support/ImageBuffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* typeName(uint32_t type)
{
    static const char* names[] = { "PIXEL_8", "PIXEL_I565", "PIXEL_I888", "PIXEL_I8888", "PIXEL_VECTOR3F" };
    return type < 5 ? names[type] : "?";
}

// One pixel in its stored form: bytes for the byte types, the 16-bit word
// for PIXEL_I565, the floats for PIXEL_VECTOR3F.
struct Pixel {
    uint32_t type;
    std::vector<double> values;
};

void writeRaw(ImageBuffer& image, size_t index, const Pixel& p)
{
    uint8_t* at = image.data() + index * image.bytesPerPixel();
    switch (p.type) {
    case PIXEL_I565: {
        const unsigned word = unsigned(p.values.at(0));
        at[0] = uint8_t(word);
        at[1] = uint8_t(word >> 8);
        break;
    }
    case PIXEL_VECTOR3F:
        for (size_t c = 0; c < 3; ++c) {
            const float f = float(p.values.at(c));
            std::memcpy(at + 4 * c, &f, 4);
        }
        break;
    default:
        for (size_t c = 0; c < p.values.size(); ++c)
            at[c] = uint8_t(p.values[c]);
    }
}

std::vector<double> readRaw(const ImageBuffer& image, size_t index)
{
    const uint8_t* at = image.data() + index * image.bytesPerPixel();
    std::vector<double> out;
    switch (image.pixelType()) {
    case PIXEL_I565:
        out.push_back(at[0] | (at[1] << 8));
        break;
    case PIXEL_VECTOR3F:
        for (size_t c = 0; c < 3; ++c) {
            float f;
            std::memcpy(&f, at + 4 * c, 4);
            out.push_back(f);
        }
        break;
    default:
        for (unsigned c = 0; c < image.bytesPerPixel(); ++c)
            out.push_back(at[c]);
    }
    return out;
}

std::string describe(const std::vector<double>& v)
{
    std::string s = "(";
    for (size_t i = 0; i < v.size(); ++i)
        s += (i ? ", " : "") + std::to_string(v[i]);
    return s + ")";
}

double word565(unsigned r5, unsigned g6, unsigned b5)
{
    return double((r5 << 11) | (g6 << 5) | b5);
}

struct ConversionCase {
    Pixel from;
    Pixel to; // the expected result
};

TEST(ImageBufferConvert, TableOfValues)
{
    const ConversionCase cases[] = {
        // Missing channels become 0, not grey and not opaque.
        { { PIXEL_8, { 200 } }, { PIXEL_I888, { 200, 0, 0 } } },
        { { PIXEL_8, { 200 } }, { PIXEL_I8888, { 200, 0, 0, 0 } } },
        { { PIXEL_8, { 200 } }, { PIXEL_VECTOR3F, { 0.78125, 0, 0 } } },
        { { PIXEL_8, { 200 } }, { PIXEL_I565, { word565(200 >> 3, 0, 0) } } },
        { { PIXEL_I888, { 10, 20, 30 } }, { PIXEL_I8888, { 10, 20, 30, 0 } } },
        // Surplus channels are dropped; grey keeps red.
        { { PIXEL_I8888, { 10, 20, 30, 40 } }, { PIXEL_I888, { 10, 20, 30 } } },
        { { PIXEL_I8888, { 10, 20, 30, 40 } }, { PIXEL_8, { 10 } } },
        { { PIXEL_I888, { 99, 20, 30 } }, { PIXEL_8, { 99 } } },
        // 5:6:5 keeps the top 5, 6 and 5 bits and reads them back unscaled.
        { { PIXEL_I888, { 255, 128, 7 } }, { PIXEL_I565, { word565(31, 32, 0) } } },
        { { PIXEL_I565, { word565(31, 32, 0) } }, { PIXEL_I888, { 248, 128, 0 } } },
        { { PIXEL_I565, { 0xFFFF } }, { PIXEL_I8888, { 248, 252, 248, 0 } } },
        { { PIXEL_I565, { 0xFFFF } }, { PIXEL_VECTOR3F, { 248 / 256.0, 252 / 256.0, 248 / 256.0 } } },
        { { PIXEL_I565, { word565(3, 5, 7) } }, { PIXEL_8, { 24 } } },
        // Bytes become b / 256 as floats ...
        { { PIXEL_I8888, { 1, 2, 3, 4 } }, { PIXEL_VECTOR3F, { 1 / 256.0, 2 / 256.0, 3 / 256.0 } } },
        { { PIXEL_I888, { 255, 0, 128 } }, { PIXEL_VECTOR3F, { 0.99609375, 0, 0.5 } } },
        // ... and floats of 1 or more the largest value; below 0 gives 0.
        { { PIXEL_VECTOR3F, { 1.5, 0.5, 0.0 } }, { PIXEL_I888, { 255, 128, 0 } } },
        { { PIXEL_VECTOR3F, { -0.5, 2.0, 0.25 } }, { PIXEL_I8888, { 0, 255, 64, 0 } } },
        { { PIXEL_VECTOR3F, { 0.5, 0.25, 1.0 } }, { PIXEL_I565, { word565(16, 16, 31) } } },
        { { PIXEL_VECTOR3F, { 0.5, 0.9, 0.9 } }, { PIXEL_8, { 128 } } },
    };
    for (const ConversionCase& c : cases) {
        const std::string label
            = std::string(typeName(c.from.type)) + " " + describe(c.from.values) + " to " + typeName(c.to.type);
        ImageBuffer image(1, 1, c.from.type);
        ASSERT_TRUE(image.data()) << label;
        writeRaw(image, 0, c.from);
        EXPECT_EQ(&image.convertTo(c.to.type), &image);
        ASSERT_EQ(image.pixelType(), c.to.type) << label;
        ASSERT_EQ(image.width(), 1u);
        ASSERT_EQ(image.storage()->bytesPerPixel(), ImageBuffer::bytesPerPixel(c.to.type));
        const std::vector<double> got = readRaw(image, 0);
        ASSERT_EQ(got.size(), c.to.values.size()) << label;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_DOUBLE_EQ(got[i], c.to.values[i]) << label << " gave " << describe(got);
    }
}

// Every one of the 25 pairs on a 3 x 2 image: size and type follow, and a
// round trip through a type that holds every channel of the source with at
// least its precision gives the source back byte for byte.
TEST(ImageBufferConvert, EveryPairKeepsSizeAndRoundTripsWhereLossless)
{
    for (uint32_t a = 0; a < 5; ++a) {
        ImageBuffer source(3, 2, a);
        ASSERT_TRUE(source.data());
        for (size_t i = 0; i < source.byteCount(); ++i)
            source.data()[i] = uint8_t(37 * i + 11);
        if (a == PIXEL_VECTOR3F) // floats in 0..1 with 8 significant bits
            for (size_t i = 0; i < 18; ++i) {
                const float f = float((37 * i + 11) % 256) / 256.0f;
                std::memcpy(source.data() + 4 * i, &f, 4);
            }
        for (uint32_t b = 0; b < 5; ++b) {
            const std::string label = std::string(typeName(a)) + " to " + typeName(b);
            ImageBuffer converted = source;
            converted.convertTo(b);
            ASSERT_EQ(converted.pixelType(), b) << label;
            ASSERT_EQ(converted.width(), 3u) << label;
            ASSERT_EQ(converted.height(), 2u) << label;
            ASSERT_EQ(converted.byteCount(), 6u * ImageBuffer::bytesPerPixel(b)) << label;
            const bool keepsChannels = ImageBuffer::channelCount(b) >= ImageBuffer::channelCount(a);
            const bool keepsBits = b != PIXEL_I565 || a == PIXEL_I565;
            if (!keepsChannels || !keepsBits)
                continue;
            converted.convertTo(a);
            EXPECT_EQ(std::memcmp(converted.data(), source.data(), source.byteCount()), 0) << label << " and back";
        }
    }
}

TEST(ImageBufferConvert, SameTypeKeepsTheBlockAndUnknownTypeChangesNothing)
{
    ImageBuffer image(4, 4, PIXEL_I888);
    const uint8_t* block = image.data();
    image.convertTo(PIXEL_I888);
    EXPECT_EQ(image.data(), block);
    image.convertTo(5);
    image.convertTo(0xFFFFFFFF);
    EXPECT_EQ(image.data(), block);
    EXPECT_EQ(image.pixelType(), PIXEL_I888);

    ImageBuffer empty; // no pixels: the type still changes
    empty.convertTo(PIXEL_I8888);
    EXPECT_EQ(empty.pixelType(), PIXEL_I8888);
    EXPECT_TRUE(empty.empty());
}

TEST(ImageBufferFlip, SwapsRowsAroundTheMiddle)
{
    struct Case {
        uint32_t height;
        std::vector<int> expectedRows;
    };
    for (const Case& c : { Case { 3, { 2, 1, 0 } }, Case { 4, { 3, 2, 1, 0 } }, Case { 1, { 0 } } }) {
        ImageBuffer image(3, c.height, PIXEL_I888);
        for (uint32_t y = 0; y < c.height; ++y)
            std::memset(image.row(y), int(y), image.rowBytes());
        image.flipVertical();
        for (uint32_t y = 0; y < c.height; ++y)
            for (size_t i = 0; i < image.rowBytes(); ++i)
                ASSERT_EQ(image.row(y)[i], c.expectedRows[y]) << "height " << c.height << " row " << y;
    }
    ImageBuffer empty;
    empty.flipVertical();
    EXPECT_TRUE(empty.empty());
}

TEST(ImageBufferCreate, DefaultAdoptAndAssign)
{
    const ImageBuffer empty;
    EXPECT_EQ(empty.width(), 0u);
    EXPECT_EQ(empty.pixelType(), PIXEL_I888);
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(empty.storage(), nullptr);

    // An adopted block is the buffer's: freed on the next create and at the
    // end (the sanitizer build reports a leak or double free otherwise).
    ImageBuffer image;
    void* block = std::malloc(2 * 2 * 4);
    PixelStorage* storage = image.create(2, 2, PIXEL_I8888, block);
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(image.data(), block);
    EXPECT_EQ(storage->pixel(), block);
    EXPECT_EQ(storage->channelCount(), 4u);
    std::memset(block, 7, 16);
    image.create(2, 2, PIXEL_I8888, std::malloc(16));
    EXPECT_NE(image.data(), nullptr);

    ImageBuffer copy(5, 3, PIXEL_VECTOR3F);
    for (size_t i = 0; i < copy.byteCount(); ++i)
        copy.data()[i] = uint8_t(i);
    ASSERT_TRUE(image.assign(copy));
    EXPECT_EQ(image.width(), 5u);
    EXPECT_EQ(image.height(), 3u);
    EXPECT_EQ(image.pixelType(), PIXEL_VECTOR3F);
    EXPECT_NE(image.data(), copy.data());
    EXPECT_EQ(std::memcmp(image.data(), copy.data(), copy.byteCount()), 0);

    ImageBuffer moved = std::move(image);
    EXPECT_EQ(moved.width(), 5u);
    EXPECT_EQ(image.data(), nullptr);
    EXPECT_EQ(moved.storage()->pixel(), moved.data());
}

TEST(ImageBufferCreate, RefusesSizesThatCannotBeAllocated)
{
    ImageBuffer image(4, 4, PIXEL_8);
    // 2^32 x 2^32 x 12 bytes overflows 64 bits; 2^32 x 2^31 x 4 does not fit
    // the address range either: both are refused before any allocation.
    EXPECT_EQ(ImageBuffer::byteCountFor(0xFFFFFFFF, 0xFFFFFFFF, PIXEL_VECTOR3F), 0u);
    EXPECT_EQ(ImageBuffer::byteCountFor(0xFFFFFFFF, 0x80000000u, PIXEL_I8888), 0u);
    EXPECT_EQ(image.create(0xFFFFFFFF, 0xFFFFFFFF, PIXEL_VECTOR3F), nullptr);
    EXPECT_TRUE(image.empty());
    EXPECT_EQ(image.width(), 0u);
    EXPECT_EQ(image.data(), nullptr);
    // Unknown types give no storage; an adopted block is still freed.
    EXPECT_EQ(image.create(2, 2, 5, std::malloc(4)), nullptr);
    EXPECT_TRUE(image.empty());
    EXPECT_EQ(image.storage(), nullptr);
    // A 0 x 0 image of a known type is fine.
    EXPECT_NE(image.create(0, 0, PIXEL_I888), nullptr);
    EXPECT_TRUE(image.empty());
}

TEST(PixelStorage, ChannelAccessorWidths)
{
    uint8_t bytes[4] = { 255, 128, 1, 0 };
    StorageI8888 s(bytes);
    EXPECT_EQ(s.getChannel16(0), 65280u);
    EXPECT_EQ(s.getChannel32(1), 128u << 24);
    EXPECT_FLOAT_EQ(s.getChannelF(0), 0.99609375f);
    EXPECT_FLOAT_EQ(s.getChannelF(1), 0.5f);
    s.setChannel16(2, 0x1234);
    EXPECT_EQ(bytes[2], 0x12);
    s.setChannel32(3, 0xABCDEF01u);
    EXPECT_EQ(bytes[3], 0xAB);
    const uint8_t values[2] = { 9, 8 };
    s.setChannels8(1, values, 2);
    EXPECT_EQ(bytes[1], 9);
    EXPECT_EQ(bytes[2], 8);

    uint8_t grey = 0;
    Storage8 g(&grey);
    g.setChannel8(2, 77); // every index is the one byte
    EXPECT_EQ(grey, 77);
    EXPECT_EQ(g.getChannel8(3), 77);

    float f[3] = { 0.5f, 1.0f, -0.25f };
    StorageVector3f v(reinterpret_cast<uint8_t*>(f));
    EXPECT_EQ(v.getChannel8(0), 127u); // integer part of 0.5 x 255
    EXPECT_EQ(v.getChannel16(1), 65535u);
    EXPECT_EQ(v.getChannel32(1), 0xFFFFFFFFu);
    EXPECT_EQ(v.getChannel8(2), 0u);
    v.setChannel8(0, 51);
    EXPECT_FLOAT_EQ(f[0], 0.2f);
    v.setChannel16(2, 65535);
    EXPECT_FLOAT_EQ(f[2], 1.0f);

    EXPECT_EQ(PixelStorage::create(5), nullptr);
    ASSERT_NE(PixelStorage::create(PIXEL_I565), nullptr);
    EXPECT_EQ(PixelStorage::create(PIXEL_I565)->bytesPerPixel(), 2u);
}

} // namespace

TEST(ImageBufferPixel, ReadsEachTypeAsItsColourAndZeroOutside)
{
    const struct {
        uint32_t type;
        std::vector<uint8_t> bytes;
        uint32_t colour;
    } cases[] = {
        { PIXEL_8, { 0x5a }, 0x5a5a5a },
        { PIXEL_I565, { 0x00, 0xf8 }, 0u }, // no 8-bit reading of packed pixels
        { PIXEL_VECTOR3F, { 0x00, 0x00, 0x80, 0x3f }, 0u }, // nor of floats (red 1.0)
        { PIXEL_I888, { 0x12, 0x34, 0x56 }, 0x123456 },
        { PIXEL_I8888, { 0x12, 0x34, 0x56, 0x00 }, 0x123456 },
    };
    for (const auto& c : cases) {
        ImageBuffer image(3, 2, c.type);
        std::memset(image.data(), 0, image.byteCount());
        // Pixel (2, 1): the last of the image.
        std::memcpy(image.data() + 5 * image.bytesPerPixel(), c.bytes.data(), c.bytes.size());
        EXPECT_EQ(image.getPixel(2, 1), c.colour) << typeName(c.type);
        EXPECT_EQ(image.getPixel(1, 1), 0u) << typeName(c.type);
        EXPECT_EQ(image.getPixel(3, 1), 0u) << typeName(c.type);
        EXPECT_EQ(image.getPixel(2, 2), 0u) << typeName(c.type);
    }
}

TEST(ImageBufferPixel, MaskOfOneColourShowsExactlyThatColour)
{
    // Every pixel of the mask colour: fully opaque, colours untouched.
    ImageBuffer all(4, 3, PIXEL_I8888);
    for (size_t i = 0; i < 12; ++i) {
        uint8_t* p = all.data() + 4 * i;
        p[0] = 0x10, p[1] = 0x20, p[2] = 0x30, p[3] = uint8_t(i * 20);
    }
    all.setAlphaFromColour(0x102030);
    for (size_t i = 0; i < 12; ++i) {
        const uint8_t* p = all.data() + 4 * i;
        EXPECT_EQ(p[3], 255) << i;
        EXPECT_EQ(p[0], 0x10);
        EXPECT_EQ(p[2], 0x30);
    }

    // Mixed: only the exact colour stays visible (one bit off in blue is not it).
    ImageBuffer mixed(3, 1, PIXEL_I8888);
    const uint8_t pixels[] = { 0x10, 0x20, 0x30, 0, 0x10, 0x20, 0x31, 255, 0xff, 0xff, 0xff, 255 };
    std::memcpy(mixed.data(), pixels, sizeof pixels);
    mixed.setAlphaFromColour(0x102030);
    EXPECT_EQ(mixed.data()[3], 255);
    EXPECT_EQ(mixed.data()[7], 0);
    EXPECT_EQ(mixed.data()[11], 0);

    // An RGB image has no alpha to set: unchanged.
    ImageBuffer rgb(2, 2, PIXEL_I888);
    std::memset(rgb.data(), 0x10, rgb.byteCount());
    const std::vector<uint8_t> before(rgb.data(), rgb.data() + rgb.byteCount());
    rgb.setAlphaFromColour(0x101010);
    EXPECT_EQ(std::vector<uint8_t>(rgb.data(), rgb.data() + rgb.byteCount()), before);
    EXPECT_EQ(rgb.pixelType(), uint32_t(PIXEL_I888));
}
