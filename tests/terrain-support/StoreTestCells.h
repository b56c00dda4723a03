#pragma once
// Cell contents and cell reads shared by the cell-store tests.

#include "terrain-support/QuadtreeIO.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace storetest {

// Deterministic pseudo-random cell bytes; `salt` keeps the stores of
// different test files apart.
inline std::vector<std::uint8_t> cellBytes(std::uint32_t seed, std::size_t size, std::uint32_t salt)
{
    std::vector<std::uint8_t> b(size);
    std::uint32_t s = seed * 2654435761u + salt;
    for (auto& v : b) {
        s = s * 1103515245u + 12345u;
        v = std::uint8_t(s >> 16);
    }
    return b;
}

// One cell's bytes through readCell/releaseCellData; `got` tells whether the
// store had the cell (an absent cell must report size 0).
inline std::vector<std::uint8_t> readCell(
    QuadtreeIO& store, std::uint32_t x, std::uint32_t y, std::uint32_t level, bool& got)
{
    std::uint32_t size = 12345;
    std::uint8_t* data = store.readCell(x, y, level, size);
    got = data != nullptr;
    std::vector<std::uint8_t> out(data, data + size);
    if (!data) {
        EXPECT_EQ(size, 0u);
    }
    store.releaseCellData(x, y, level, data);
    return out;
}

} // namespace storetest
