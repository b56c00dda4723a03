#pragma once
// Little-endian integers appended to a byte vector, as the store files keep them.

#include <cstdint>
#include <vector>

namespace storewriter {

inline void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

inline void putU64(std::vector<uint8_t>& out, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

} // namespace storewriter
