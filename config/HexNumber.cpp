/*
 * Converts 32-bit numbers from and to prefixed hexadecimal text. Input is taken straight from the
 * stream buffer, one character at a time, and hexDigit() decides where the number ends, so the
 * first foreign character stays unread.
 */
#include "config/HexNumber.h"

#include <istream>
#include <ostream>

namespace utils {

int hexDigit(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::istream& operator>>(std::istream& in, HexNumber& number)
{
    // Skips leading blanks when the stream's skipws flag is set, and refuses a stream that has
    // already failed.
    std::istream::sentry sentry(in);
    if (!sentry)
        return in;
    using Traits = std::istream::traits_type;
    std::streambuf* buffer = in.rdbuf();
    if (buffer->sgetc() != '0') {
        in.setstate(std::ios_base::failbit);
        return in;
    }
    buffer->sbumpc();
    const int x = buffer->sgetc();
    if (x != 'x' && x != 'X') {
        in.setstate(x == Traits::eof() ? std::ios_base::failbit | std::ios_base::eofbit : std::ios_base::failbit);
        return in;
    }
    buffer->sbumpc();
    std::uint32_t value = 0;
    for (;;) {
        const int c = buffer->sgetc();
        if (c == Traits::eof()) {
            in.setstate(std::ios_base::eofbit);
            break;
        }
        const int digit = hexDigit(c);
        if (digit < 0)
            break;
        // "0x1ff" goes 1, 31, 511; a ninth digit pushes the first one out, so 0x123456789 gives
        // 0x23456789.
        value = (value << 4) | static_cast<std::uint32_t>(digit); // modulo 2^32
        buffer->sbumpc();
    }
    number.value = value;
    return in;
}

std::ostream& operator<<(std::ostream& out, const HexNumber& number)
{
    // Restored below, or the caller's later integers would also print in hexadecimal.
    const std::ios_base::fmtflags flags = out.flags();
    out << "0x" << std::hex << std::nouppercase << number.value;
    out.flags(flags);
    return out;
}

} // namespace utils
