/*
 * Converts between four-character tags, their raw bytes and two 32-bit forms. value() puts the
 * first character in the lowest byte, fromString() in the highest, so the two numbers must not be
 * compared with each other.
 */
#include "config/FourCC.h"

#include <cstring>

// Null text leaves the all-zero code.
FourCC::FourCC(const char* text)
{
    for (int i = 0; text && i < 4 && text[i]; ++i)
        m_bytes[i] = text[i];
}

FourCC FourCC::fromBytes(const void* bytes)
{
    FourCC code;
    std::memcpy(code.m_bytes, bytes, 4);
    return code;
}

std::string FourCC::toString() const
{
    std::size_t length = 0;
    while (length < 4 && m_bytes[length])
        ++length;
    return std::string(m_bytes, length);
}

std::uint32_t FourCC::value() const
{
    // Read as unsigned so that bytes above 0x7F are not sign-extended. "AB" gives 0x4241.
    const auto* b = reinterpret_cast<const unsigned char*>(m_bytes);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

std::uint32_t FourCC::fromString(const char* text)
{
    unsigned char b[4] = { 0, 0, 0, 0 };
    for (int i = 0; text && i < 4 && text[i]; ++i)
        b[i] = static_cast<unsigned char>(text[i]);
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]);
}
