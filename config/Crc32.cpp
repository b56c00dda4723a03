/*
 * Computes a table-driven checksum: crc32 seeds the register with all ones, lets crc32_update fold
 * in the bytes and returns the complement.
 */
#include "config/Crc32.h"

#include <array>

namespace {

// Entry n is the register after byte n has gone through eight single-bit steps, so an update needs
// one lookup per byte.
constexpr std::array<std::uint32_t, 256> makeTable()
{
    std::array<std::uint32_t, 256> table {};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

// Built at compile time, so no first call can race on it.
constexpr std::array<std::uint32_t, 256> kTable = makeTable();

} // namespace

void crc32_init_table() { }

void crc32_update(std::uint32_t& state, const unsigned char* first, const unsigned char* last)
{
    std::uint32_t c = state;
    for (; first < last; ++first)
        c = (c >> 8) ^ kTable[(*first ^ c) & 0xFF];
    state = c;
}

std::uint32_t crc32(const void* data, int length)
{
    std::uint32_t state = 0xFFFFFFFFu;
    // Null data or a length not above 0 leaves the seed untouched, and its complement is 0.
    if (data && length > 0) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        crc32_update(state, bytes, bytes + length);
    }
    return ~state;
}
