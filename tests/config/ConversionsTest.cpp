/*
 * Checks the small conversion helpers against fixed values: angles, upper-casing, four-character
 * codes and CRC-32. The checksum is also compared with zlib's over generated input, both in one
 * call and fed in pieces. Codes appear in two layouts, a number with the first character on top
 * and an object that keeps the bytes in reading order, and the tests pin both.
 */
#include "config/Conversions.h"
#include "config/Crc32.h"
#include "config/FourCC.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

TEST(Conversions, Angles)
{
    EXPECT_DOUBLE_EQ(degreesToRadians(180.0), 3.141592653589793);
    EXPECT_DOUBLE_EQ(degreesToRadians(-90.0), -3.141592653589793 / 2);
    EXPECT_EQ(degreesToRadians(0.0), 0.0);
    EXPECT_FLOAT_EQ(radiansToDegrees(3.14159265f), 180.0f);
    EXPECT_FLOAT_EQ(radiansToDegrees(-1.0f), -57.29577951f);
}

TEST(Conversions, UpperCase)
{
    const std::string name = "Abc.ini";
    EXPECT_EQ(toUpperCopy(name), "ABC.INI");
    EXPECT_EQ(name, "Abc.ini");
    // The length is given because the last byte, 0xE4, is outside ASCII. Only the 15 characters
    // before it are compared, so its own result is left open.
    std::string text("mixed Case 123 \xE4", 16);
    EXPECT_EQ(&toUpperInPlace(text), &text);
    EXPECT_EQ(text.substr(0, 15), "MIXED CASE 123 ");
    EXPECT_EQ(toUpperCopy(""), "");
}

TEST(FourCC, FromStringPacksMostSignificantFirst)
{
    struct Case {
        const char* text;
        std::uint32_t code;
    };
    // Short text is padded with zero bytes at the low end: "AB" gives 0x41, 0x42, 0, 0. Characters
    // after the fourth are ignored.
    const Case cases[] = {
        { "", 0u },
        { "SIDX", 0x53494458u },
        { "AB", 0x41420000u },
        { "TEX2X", FourCC::fromString("TEX2") },
        { "A", 0x41000000u },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FourCC::fromString(c.text), c.code) << c.text;
    EXPECT_EQ(FourCC::fromString(nullptr), 0u);
}

TEST(FourCC, HoldsBytesInReadingOrder)
{
    FourCC cmpm("CMPM");
    EXPECT_EQ(std::string(cmpm.bytes(), 4), "CMPM");
    // Here 'C' sits in the lowest byte, the reverse of fromString, so the two numbers must not be
    // mixed.
    EXPECT_EQ(cmpm.value(), std::uint32_t('C') | 'M' << 8 | 'P' << 16 | std::uint32_t('M') << 24);
    EXPECT_EQ(cmpm.toString(), "CMPM");
    EXPECT_EQ(FourCC("AB").toString(), "AB");
    EXPECT_EQ(std::string(FourCC("AB").bytes(), 4), std::string("AB\0\0", 4));
    EXPECT_EQ(FourCC("RESRX"), FourCC("RESR"));
    EXPECT_EQ(FourCC::fromBytes("CMSH"), FourCC('C', 'M', 'S', 'H'));
    EXPECT_NE(FourCC("CMSH"), FourCC("CMND"));
    EXPECT_EQ(FourCC(), FourCC(""));
}

TEST(Crc32, EqualsZlib)
{
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<std::string> inputs = { "", "a", "abc", "123456789", std::string(1, '\0'), std::string(4096, '\xFF'),
        "The quick brown fox jumps over the lazy dog" };
    for (int length : { 3, 17, 255, 1000, 65537 }) {
        std::string bytes(std::size_t(length), '\0');
        for (char& c : bytes)
            c = char(random());
        inputs.push_back(bytes);
    }
    for (const std::string& input : inputs) {
        const auto* bytes = reinterpret_cast<const Bytef*>(input.data());
        const std::uint32_t expected = std::uint32_t(::crc32(0L, bytes, uInt(input.size())));
        EXPECT_EQ(crc32(input.data(), int(input.size())), expected) << input.size();

        // In pieces, as callers do it.
        std::uint32_t state = 0xFFFFFFFFu;
        const auto* first = reinterpret_cast<const unsigned char*>(input.data());
        const auto* middle = first + input.size() / 3;
        // The stepwise form needs its table first, starts from all ones and yields the checksum
        // only after the final inversion.
        crc32_init_table();
        crc32_update(state, first, middle);
        crc32_update(state, middle, first + input.size());
        EXPECT_EQ(~state, expected);
    }
    EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32(nullptr, 0), 0u);
    EXPECT_EQ(crc32("abc", -1), 0u);
}
