#pragma once
// Conversions between narrow, wide and UTF-8 text, and small string helpers.
//
// Wide strings are std::wstring: 32-bit code points on this platform. Files
// and peers that carry 16-bit units convert at that boundary with
// wideToUtf16 / utf16ToWide.

#include <cstddef>
#include <locale>
#include <string>
#include <vector>

// UTF-8 to wide and back. Malformed input (bad UTF-8, lone surrogates, code
// points beyond U+10FFFF) becomes U+FFFD instead of failing. As with C
// strings, the result ends at the first zero character.
std::wstring utf8ToWide(const std::string& utf8);
std::string wideToUtf8(const std::wstring& wide);

// Wide to UTF-16 units and back (surrogate pairs above U+FFFF); unpaired
// surrogates and invalid code points become U+FFFD.
std::u16string wideToUtf16(const std::wstring& wide);
std::wstring utf16ToWide(const std::u16string& utf16);

// The low byte of each character; ends at the first character whose low byte is 0.
std::string narrowString(const std::wstring& wide);
// One wide character per byte through the global locale; a byte the locale
// cannot widen keeps its value (Latin-1), so narrowString undoes widenString.
std::wstring widenString(const std::string& narrow);
std::vector<std::wstring> widenStringList(const std::vector<std::string>& narrow);

// Change the string in place with the locale's classification; return it.
std::string& toLowerString(std::string& text, const std::locale& locale = std::locale());
std::string& toUpperString(std::string& text, const std::locale& locale = std::locale());
std::wstring& toLowerString(std::wstring& text, const std::locale& locale = std::locale());
std::wstring& toUpperString(std::wstring& text, const std::locale& locale = std::locale());

// A copy of text without every character that occurs in characters.
std::string removeChars(const std::string& text, const std::string& characters);

// Compares the n characters at range with the start of the C string text,
// both lowered with the global locale: 0 when equal, -1 when the first
// differing character of range is smaller, else 1. Stops at the end of text.
int compareIgnoringCase(const char* range, std::size_t n, const char* text);
