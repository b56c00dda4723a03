// The cell bit reader: little-endian words read from their top bit down,
// fields across word boundaries, the short trailing word, reads past the end.
#include "engine/dataset/BitStream.h"
#include "tools/patchwriter/PatchWriter.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

TEST(BitStream, ReadsLittleEndianWordsFromTheTopBitDown)
{
    // Word 0 = 0x12345678, word 1 = 0x9ABCDEF0.
    const std::uint8_t bytes[] = { 0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A };
    BitStream s;
    s.assign(bytes, sizeof bytes);
    EXPECT_EQ(s.bitLength(), 64u);
    EXPECT_EQ(s.read(4), 0x1u);
    EXPECT_EQ(s.read(8), 0x23u);
    EXPECT_EQ(s.read(0), 0u);
    EXPECT_EQ(s.position(), 12u);
    // 20 bits left in word 0 (0x45678), 12 taken from the top of word 1 (0x9AB).
    EXPECT_EQ(s.read(32), 0x456789ABu);
    EXPECT_EQ(s.readBit(), 1u); // 0xC = 1100
    EXPECT_EQ(s.readBit(), 1u);
    EXPECT_EQ(s.readBit(), 0u);
    EXPECT_EQ(s.read(17), 0xDEF0u); // the last bit of 0xC, then 0xDEF0
    EXPECT_EQ(s.bitsLeft(), 0u);
    EXPECT_FALSE(s.overrun());
}

TEST(BitStream, ReadPastTheEndAnswersZeroAndKeepsThePosition)
{
    const std::uint8_t bytes[] = { 0xFF, 0xFF, 0xFF, 0xFF };
    BitStream s;
    s.assign(bytes, sizeof bytes);
    EXPECT_EQ(s.read(30), 0x3FFFFFFFu);
    EXPECT_EQ(s.read(3), 0u);
    EXPECT_TRUE(s.overrun());
    EXPECT_EQ(s.position(), 30u);
    EXPECT_EQ(s.read(2), 3u); // what fits is still read
    EXPECT_EQ(s.readBit(), 0u);
    EXPECT_EQ(s.position(), 32u);
    EXPECT_FALSE(s.seek(33));
    EXPECT_TRUE(s.seek(8));
    EXPECT_EQ(s.read(8), 0xFFu);
    EXPECT_EQ(s.read(33), 0u); // wider than a field can be
}

// A trailing partial word holds its bytes as the low-order bytes; the stream
// is 8 x count bits long, so its readable bits are the high, zero ones.
TEST(BitStream, TrailingPartialWordHoldsItsBytesLowOrder)
{
    const std::uint8_t bytes[] = { 0, 0, 0, 0x80, 0xAB, 0xCD };
    BitStream s;
    s.assign(bytes, sizeof bytes);
    EXPECT_EQ(s.bitLength(), 48u);
    EXPECT_EQ(s.readBit(), 1u);
    EXPECT_TRUE(s.seek(32));
    EXPECT_EQ(s.read(16), 0u);
    EXPECT_FALSE(s.overrun());
    EXPECT_EQ(s.read(1), 0u);
    EXPECT_TRUE(s.overrun());
}

// Random field sequences written by the patch writer's own bit writer read
// back the same, whatever the widths and the word boundaries.
TEST(BitStream, ReadsBackWhatTheWriterWrote)
{
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        patchwriter::BitWriter writer;
        std::vector<std::pair<std::uint32_t, unsigned>> fields;
        const int count = 1 + int(random() % 200);
        for (int i = 0; i < count; ++i) {
            const unsigned bits = unsigned(random() % 33);
            const std::uint32_t value = bits == 0 ? 0 : std::uint32_t(random()) >> (32 - bits);
            writer.write(value, bits);
            fields.emplace_back(value, bits);
        }
        const std::vector<std::uint8_t> bytes = writer.bytes();
        ASSERT_EQ(bytes.size() % 4, 0u);
        BitStream s;
        s.assign(bytes.data(), bytes.size());
        for (const auto& [value, bits] : fields)
            ASSERT_EQ(bits == 1 ? s.readBit() : s.read(bits), value) << bits;
        EXPECT_EQ(s.position(), writer.position());
        EXPECT_FALSE(s.overrun());
    }
}
