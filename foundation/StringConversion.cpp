/*
 * Converts text between UTF-8, UTF-16, wide and single-byte strings, and adds helpers for changing
 * case, removing characters and comparing. The Unicode conversions work one code point at a time
 * and put U+FFFD in place of what they cannot represent, so malformed text does not stop them.
 * utf8ToWide() and wideToUtf8() cut their result at the first zero, whereas the UTF-16 pair keeps
 * zeros. Widening and comparing use the global locale, while the case functions take one from the
 * caller.
 */
#include "foundation/StringConversion.h"

#include <cwchar>

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

bool isValidCodePoint(char32_t c)
{
    // The range 0xD800 to 0xDFFF is reserved for the halves of UTF-16 pairs and does not stand for
    // characters.
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

template <typename String> void cutAtZero(String& text)
{
    const auto zero = text.find(typename String::value_type(0));
    if (zero != String::npos)
        text.resize(zero);
}

void appendUtf8(std::string& out, char32_t c)
{
    if (!isValidCodePoint(c))
        c = replacementCharacter;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC, for example, splits into 2, 2 and 0x2C and gives the bytes E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 sequence starting at i and advances i. An invalid or
// truncated sequence yields U+FFFD and consumes only its valid prefix (at
// least one byte), so decoding always makes progress.
char32_t decodeUtf8(const std::string& in, std::size_t& i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
    const unsigned char lead = byte(i++);
    if (lead < 0x80)
        return lead;
    int extra;
    char32_t c;
    char32_t minimum;
    // Leads 0x80 to 0xC1 are left out: they are continuation bytes, or could only start an
    // overlong two-byte form. Leads above 0xF4 would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, c = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, c = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, c = lead & 0x07, minimum = 0x10000;
    } else {
        return replacementCharacter;
    }
    for (int k = 0; k < extra; ++k) {
        // The offending byte is not consumed, so it is decoded next as a start of its own: E2 41
        // gives U+FFFD and then "A".
        if (i >= in.size() || (byte(i) & 0xC0) != 0x80)
            return replacementCharacter;
        c = (c << 6) | (byte(i) & 0x3F);
        ++i;
    }
    // A value below the minimum was written with more bytes than it needs. E0 80 80 decodes to 0,
    // which is under 0x800, and is rejected, so a zero cannot be smuggled in as a longer sequence.
    if (c < minimum || !isValidCodePoint(c))
        return replacementCharacter;
    return c;
}

} // namespace

std::wstring utf8ToWide(const std::string& utf8)
{
    std::wstring wide;
    // Each decoded character uses up at least one byte, so the byte count is an upper bound for
    // the result.
    wide.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();)
        wide += static_cast<wchar_t>(decodeUtf8(utf8, i));
    cutAtZero(wide);
    return wide;
}

std::string wideToUtf8(const std::wstring& wide)
{
    std::string utf8;
    utf8.reserve(wide.size());
    for (wchar_t c : wide)
        appendUtf8(utf8, static_cast<char32_t>(c));
    cutAtZero(utf8);
    return utf8;
}

std::u16string wideToUtf16(const std::wstring& wide)
{
    std::u16string out;
    out.reserve(wide.size());
    for (wchar_t w : wide) {
        char32_t c = static_cast<char32_t>(w);
        if (!isValidCodePoint(c))
            c = replacementCharacter;
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            // The remaining 20 bits are split into two halves of 10. U+1F600 becomes 0xF600, whose
            // halves 0x3D and 0x200 give the units D83D DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 | (c >> 10));
            out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
        }
    }
    return out;
}

std::wstring utf16ToWide(const std::u16string& utf16)
{
    std::wstring out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unit = utf16[i];
        // A high surrogate counts only with a low one right behind it. Otherwise just this unit is
        // replaced, and the next is examined by itself: D800 0041 gives U+FFFD and then "A".
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00
            && utf16[i + 1] <= 0xDFFF) {
            out += static_cast<wchar_t>(0x10000 + ((char32_t(unit) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            out += static_cast<wchar_t>(replacementCharacter);
        } else {
            out += static_cast<wchar_t>(unit);
        }
    }
    return out;
}

std::string narrowString(const std::wstring& wide)
{
    std::string narrow;
    narrow.reserve(wide.size());
    for (wchar_t c : wide) {
        // Lossy above 0xFF: U+0141 comes out as "A" (0x41), and U+0100, whose low byte is 0, ends
        // the result.
        const char low = static_cast<char>(static_cast<unsigned long>(c) & 0xFF);
        if (low == 0)
            break;
        narrow += low;
    }
    return narrow;
}

std::wstring widenString(const std::string& narrow)
{
    if (narrow.empty())
        return std::wstring();
    const auto& ctype = std::use_facet<std::ctype<wchar_t>>(std::locale());
    std::wstring wide;
    wide.reserve(narrow.size());
    for (char c : narrow) {
        wchar_t w = ctype.widen(c);
        if (w == static_cast<wchar_t>(WEOF))
            w = static_cast<wchar_t>(static_cast<unsigned char>(c));
        wide += w;
    }
    return wide;
}

std::vector<std::wstring> widenStringList(const std::vector<std::string>& narrow)
{
    std::vector<std::wstring> wide;
    wide.reserve(narrow.size());
    for (const std::string& s : narrow)
        wide.push_back(widenString(s));
    return wide;
}

namespace {
template <typename String> String& changeCase(String& text, const std::locale& locale, bool lower)
{
    if (text.empty())
        return text;
    // The character type of the string selects the facet, so one body serves both the narrow and
    // the wide functions. Mapping is one element to one element, which keeps the length; in a
    // narrow string a multi-byte UTF-8 letter is therefore not treated as one letter.
    const auto& ctype = std::use_facet<std::ctype<typename String::value_type>>(locale);
    if (lower)
        ctype.tolower(&text[0], &text[0] + text.size());
    else
        ctype.toupper(&text[0], &text[0] + text.size());
    return text;
}
} // namespace

std::string& toLowerString(std::string& text, const std::locale& locale)
{
    return changeCase(text, locale, true);
}
std::string& toUpperString(std::string& text, const std::locale& locale)
{
    return changeCase(text, locale, false);
}
std::wstring& toLowerString(std::wstring& text, const std::locale& locale)
{
    return changeCase(text, locale, true);
}
std::wstring& toUpperString(std::wstring& text, const std::locale& locale)
{
    return changeCase(text, locale, false);
}

std::string removeChars(const std::string& text, const std::string& characters)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (characters.find(c) == std::string::npos)
            out += c;
    return out;
}

int compareIgnoringCase(const char* range, std::size_t n, const char* text)
{
    // The named copy keeps the facet alive for the whole loop.
    const std::locale locale;
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);
    // Only n characters of range are read, so it needs no terminator. "ab" with n = 2 equals the
    // start of "abc" and gives 0, while "abc" with n = 3 against "ab" meets the terminator at
    // index 2 and gives 1.
    for (std::size_t i = 0; i < n; ++i) {
        const char a = ctype.tolower(range[i]);
        const char b = ctype.tolower(text[i]);
        // Compared as unsigned so that bytes from 0x80 up sort after ASCII even where char is
        // signed.
        if (a != b)
            return static_cast<unsigned char>(a) < static_cast<unsigned char>(b) ? -1 : 1;
        if (text[i] == 0)
            break; // both at a terminator: nothing further of text to read
    }
    return 0;
}
