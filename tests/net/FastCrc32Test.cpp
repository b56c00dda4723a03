#include "net/FastCrc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

using voskletNet::fastCrc32;

namespace {

std::vector<std::uint8_t> noise(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t seed = 2463534242u;
    for (std::uint8_t& byte : bytes) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        byte = std::uint8_t(seed);
    }
    return bytes;
}

std::uint32_t reference(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size)
{
    return std::uint32_t(::crc32(crc, bytes, uInt(size)));
}

} // namespace

// The standard check value and the empty input.
TEST(FastCrc32, KnownValues)
{
    const std::string digits = "123456789";
    EXPECT_EQ(fastCrc32(0, reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()), 0xCBF43926u);
    EXPECT_EQ(fastCrc32(0, nullptr, 0), 0u);
    EXPECT_EQ(fastCrc32(0x12345678u, nullptr, 0), 0x12345678u);
    // 4 KiB of one byte value: long enough for every folding stage.
    const std::vector<std::uint8_t> zeros(4096, 0);
    EXPECT_EQ(fastCrc32(0, zeros.data(), zeros.size()), reference(0, zeros.data(), zeros.size()));
}

// Every length around the folding stages (below 64, the four-lane loop, the
// one-lane loop, the byte tail) at every alignment within a word agrees with
// zlib.
TEST(FastCrc32, AgreesWithZlibAtEveryLengthAndAlignment)
{
    const std::vector<std::uint8_t> bytes = noise(1100);
    for (std::size_t offset = 0; offset < 8; ++offset)
        for (std::size_t size = 0; size + offset <= 1024 + 8 && size <= 1024; ++size)
            ASSERT_EQ(fastCrc32(0, bytes.data() + offset, size), reference(0, bytes.data() + offset, size))
                << "offset " << offset << " size " << size;
}

// A checksum continued over pieces equals the one over the whole.
TEST(FastCrc32, ContinuesOverPieces)
{
    const std::vector<std::uint8_t> bytes = noise(70001);
    const std::uint32_t whole = reference(0, bytes.data(), bytes.size());
    EXPECT_EQ(fastCrc32(0, bytes.data(), bytes.size()), whole);
    for (std::size_t cut : { std::size_t(1), std::size_t(63), std::size_t(64), std::size_t(4097), std::size_t(70000) }) {
        const std::uint32_t first = fastCrc32(0, bytes.data(), cut);
        EXPECT_EQ(fastCrc32(first, bytes.data() + cut, bytes.size() - cut), whole) << "cut at " << cut;
    }
}
