#pragma once
// Four-character codes: the tags of chunks, file types and plug-in
// registries. A FourCC holds its four bytes in reading order and is written
// to files as those bytes.
//
// FourCC::fromString is a different thing kept for the table-of-contents
// files and the network layer: a plain 32-bit number with the first
// character in its most significant byte.

#include <cstdint>
#include <string>

class FourCC {
public:
    constexpr FourCC() = default;
    constexpr FourCC(char a, char b, char c, char d)
        : m_bytes { a, b, c, d }
    {
    }
    // Up to four characters of text, stopping at its terminating zero; the
    // remaining bytes are zero. FourCC("CMPM"), FourCC("AB").
    FourCC(const char* text);

    static FourCC fromBytes(const void* bytes);

    const char* bytes() const { return m_bytes; }
    // The characters up to the first zero byte.
    std::string toString() const;
    // The four bytes read as a little-endian number, as they lie in a file.
    std::uint32_t value() const;

    // First character in the most significant byte: fromString("SIDX") is
    // 0x53494458, fromString("AB") 0x41420000, fromString("") 0. Characters
    // after the fourth are ignored.
    static std::uint32_t fromString(const char* text);

    friend bool operator==(const FourCC& a, const FourCC& b) { return a.value() == b.value(); }
    friend bool operator!=(const FourCC& a, const FourCC& b) { return !(a == b); }
    friend bool operator<(const FourCC& a, const FourCC& b) { return a.value() < b.value(); }

private:
    char m_bytes[4] = { 0, 0, 0, 0 };
};

static_assert(sizeof(FourCC) == 4, "a FourCC is its four bytes");
