/*
 * Checks the text helpers: type names from typeid, conversions between UTF-8, wide and UTF-16
 * text, case and comparison helpers, and sizes printed with units. Tables of input and expected
 * text drive the larger tests, and the UTF-8 table is run in both directions. The expected wide
 * texts hold one code point per wchar_t, so they rely on a 32-bit wchar_t. Malformed text is
 * replaced and does not raise an error, whereas DataSizeConverter throws for a mode or order out
 * of range.
 */
#include "foundation/StringConversion.h"
#include "foundation/DataSizeConverter.h"
#include "foundation/Exception.h"
#include "foundation/TypeName.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velmarok_test {
// The helper types stand in a named namespace because the demangled name of a type in an unnamed
// one would carry a marker for it.
struct PlainRecord { };
template <typename T> class Holder {
};
} // namespace velmarok_test

namespace {

TEST(TypeNameTest, DemangledNamesWithoutPrefixes)
{
    EXPECT_STREQ(typeName(typeid(utils::Exception)), "utils::Exception");
    EXPECT_STREQ(typeName(typeid(velmarok_test::PlainRecord)), "velmarok_test::PlainRecord");
    EXPECT_STREQ(typeName(typeid(velmarok_test::Holder<int>)), "velmarok_test::Holder<int>");
    EXPECT_STREQ(typeName(typeid(double)), "double");
    // Cached: the same text every time, also from other threads.
    const char* first = typeName(typeid(velmarok_test::PlainRecord));
    const char* fromThread = nullptr;
    std::thread([&] { fromThread = typeName(typeid(velmarok_test::PlainRecord)); }).join();
    // This compares the pointers, not the characters: both threads must get the one cached text.
    EXPECT_EQ(first, fromThread);
}

TEST(StringConversionTest, Utf8AndWide)
{
    struct Case {
        std::string utf8;
        std::wstring wide;
    };
    const Case cases[] = {
        { "", L"" },
        { "Piz Bernina", L"Piz Bernina" },
        { "Z\xC3\xBCrich \xE2\x82\xAC", L"Z\x00FCrich \x20AC" },
        { "\xF0\x9D\x84\x9E", L"\U0001D11E" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8ToWide(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(wideToUtf8(c.wide), c.utf8) << c.utf8;
    }
}

TEST(StringConversionTest, MalformedTextBecomesReplacementCharacters)
{
    const std::wstring r(1, L'\xFFFD');
    // The literal is split because a "b" right after \xFF would be read as part of the hex escape.
    // 0xFF never occurs in UTF-8 and becomes one replacement character.
    EXPECT_EQ(utf8ToWide("a\xFF"
                         "b"),
        L"a" + r + L"b");
    EXPECT_EQ(utf8ToWide("a\xC3"), L"a" + r); // truncated sequence
    // 0xC0 cannot begin a sequence, so each of the two bytes is replaced by itself, unlike the
    // surrogate below, whose three bytes give one replacement.
    EXPECT_EQ(utf8ToWide("\xC0\xAF"), r + r); // overlong
    EXPECT_EQ(utf8ToWide("\xED\xA0\x80"
                         "x"),
        r + L"x"); // encoded surrogate
    EXPECT_EQ(utf8ToWide("\xE2\x82"
                         "x"),
        r + L"x"); // cut short before an ASCII byte
    EXPECT_EQ(wideToUtf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
    // 0x110000 is one past the last code point, 0x10FFFF. The expected bytes EF BF BD are U+FFFD
    // in UTF-8.
    EXPECT_EQ(wideToUtf8(std::wstring(1, wchar_t(0x110000))), "\xEF\xBF\xBD");
    // Like C strings, the text ends at the first zero.
    EXPECT_EQ(utf8ToWide(std::string("ab\0cd", 5)), L"ab");
    EXPECT_EQ(wideToUtf8(std::wstring(L"ab\0cd", 5)), "ab");
}

TEST(StringConversionTest, Utf16AtTheBoundary)
{
    const std::wstring wide = L"A\x00E9\x20AC\U0001D11E";
    const std::u16string utf16 = wideToUtf16(wide);
    // 0x1D11E - 0x10000 = 0xD11E. Its upper bits 0x34 give 0xD834 and its lower ten bits 0x11E
    // give 0xDD1E.
    EXPECT_EQ(utf16, (std::u16string { u'A', 0x00E9, 0x20AC, 0xD834, 0xDD1E }));
    EXPECT_EQ(utf16ToWide(utf16), wide);
    // A low surrogate with no high one before it, and a high one at the end of the text, are each
    // replaced.
    EXPECT_EQ(utf16ToWide(std::u16string { 0xDC00, u'x', 0xD800 }), std::wstring(L"\xFFFDx\xFFFD"));
}

TEST(StringConversionTest, NarrowAndWidenByBytes)
{
    // Narrowing keeps the low byte. That of 0x100 is zero, which ends the text, so "b" is lost.
    EXPECT_EQ(narrowString(L"a\x0100"
                           L"b"),
        "a");
    EXPECT_EQ(narrowString(L"a\x0141"
                           L"b"),
        "aAb"); // 0x141: low byte 0x41
    EXPECT_EQ(widenString(""), L"");
    EXPECT_EQ(widenString("abc"), L"abc");
    std::string allBytes;
    // Starts at 1 because a zero would end the text. Bytes from 128 up must survive the round trip
    // even where char is signed.
    for (int c = 1; c < 256; ++c)
        allBytes += static_cast<char>(c);
    EXPECT_EQ(narrowString(widenString(allBytes)), allBytes);
    EXPECT_EQ(widenStringList({ "x", "", "yz" }), (std::vector<std::wstring> { L"x", L"", L"yz" }));
}

TEST(StringConversionTest, CaseAndCharacterHelpers)
{
    std::string s = "Piz Palue 3905m";
    // The argument is changed in place and returned by reference, so the next call works on the
    // lower-case text.
    EXPECT_EQ(&toLowerString(s), &s);
    EXPECT_EQ(s, "piz palue 3905m");
    EXPECT_EQ(toUpperString(s), "PIZ PALUE 3905M");
    std::wstring w = L"Gipfel";
    EXPECT_EQ(toUpperString(w), L"GIPFEL");

    EXPECT_EQ(removeChars("a-b_c d", "-_ "), "abcd");
    EXPECT_EQ(removeChars("abc", ""), "abc");

    EXPECT_EQ(compareIgnoringCase("HeLLo", 5, "hello"), 0);
    EXPECT_EQ(compareIgnoringCase("abc", 3, "ABD"), -1);
    EXPECT_EQ(compareIgnoringCase("abe", 3, "ABD"), 1);
    // Only as many characters as the count says are compared, so a prefix equals the longer text.
    EXPECT_EQ(compareIgnoringCase("ab", 2, "abcdef"), 0);
    // A caller that passes too large a count does not read past the text's end.
    EXPECT_EQ(compareIgnoringCase("ab\0\0", 4, "ab"), 0);
    // The third character, "c", meets the end of "ab", which makes the longer text the greater
    // one.
    EXPECT_EQ(compareIgnoringCase("abc", 3, "ab"), 1);
}

TEST(DataSizeConverterTest, ValuesAndUnits)
{
    struct Case {
        int mode;
        double value;
        const char* text;
    };
    // Mode 0 divides by 1000 and mode 1 by 1024, and only while the value is greater than that
    // step: 1000 stays in B, 1001 becomes 1.001 and prints as "1 kB".
    const Case cases[] = {
        { 1, 1024, "1.02e+03 B" }, // not greater than 1024; three significant digits
        { 1, 1536, "1.5 kiB" },
        { 1, 0, "0 B" },
        { 1, -5000, "-5e+03 B" }, // negative values stay at order 0
        { 0, 1000, "1e+03 B" },
        { 0, 999, "999 B" },
        { 0, 1001, "1 kB" },
        { 0, 1500000, "1.5 MB" },
        { 0, 123456789, "123 MB" },
        { 1, 3.5 * 1024 * 1024 * 1024, "3.5 GiB" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataSizeConverter(c.mode).toString(c.value), c.text) << c.value;

    EXPECT_EQ(DataSizeConverter(0).getUnitString(8), "YB");
    EXPECT_EQ(DataSizeConverter(1).getUnitString(3), "GiB");
    EXPECT_DOUBLE_EQ(DataSizeConverter(1).getMultiple(2), 1048576.0);
}

TEST(DataSizeConverterTest, InvalidArgumentsThrowNamedErrors)
{
    // Turns the outcome into text, so a call that does not throw fails the comparison with a
    // readable "no error".
    auto message = [](auto&& call) {
        try {
            call();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message([] { DataSizeConverter(0).getMultiple(-1); }), "DataSizeConverter::getMultiple: invalid order");
    EXPECT_EQ(message([] { DataSizeConverter(2).getMultiple(1); }), "DataSizeConverter::getMultiple: invalid mode");
    EXPECT_EQ(message([] { DataSizeConverter(2).getUnitString(1); }), "DataSizeConverter::getUnitString: invalid mode");
    EXPECT_EQ(
        message([] { DataSizeConverter(0).getUnitString(9); }), "DataSizeConverter::getUnitString: invalid order");
    // 2e27 is 2000 YB, still greater than 1000, so order 9 would be needed while the units end at
    // 8. Infinity never gets smaller by dividing and runs out of units the same way.
    EXPECT_EQ(message([] { DataSizeConverter(0).toString(2e27); }), "DataSizeConverter::getUnitString: invalid order");
    EXPECT_EQ(message([] { DataSizeConverter(0).toString(std::numeric_limits<double>::infinity()); }),
        "DataSizeConverter::getUnitString: invalid order");
}

} // namespace
