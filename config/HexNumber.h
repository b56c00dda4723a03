#pragma once
// utils::HexNumber: an unsigned 32-bit number that configuration files write
// in hexadecimal ("0xff", "0XFF"; "0x" alone is 0).

#include <cstdint>
#include <iosfwd>

namespace utils {

struct HexNumber {
    std::uint32_t value = 0;

    constexpr HexNumber() = default;
    constexpr HexNumber(std::uint32_t v)
        : value(v)
    {
    }
    constexpr operator std::uint32_t() const { return value; }
};

// Reads "0x" or "0X" and the hexadecimal digits that follow (taken modulo
// 2^32). Anything else in place of the prefix sets failbit; reading stops
// before the first character that is not a hexadecimal digit.
std::istream& operator>>(std::istream& in, HexNumber& number);
// Writes "0x" and lower-case digits.
std::ostream& operator<<(std::ostream& out, const HexNumber& number);

// The value of a hexadecimal digit ('0'-'9', 'a'-'f', 'A'-'F'); -1 for any
// other character.
int hexDigit(int c);

} // namespace utils
