/*
 * Checks a reversible scrambling of 16-bit sample words that works in place. The inverse transform
 * produces the stored form and the forward transform restores the plain one, so the tests call
 * them in that order. Besides round trips, they pin the exact stored words, compare the byte form
 * with the word form, and pass a scrambled lossless JPEG stream through the decoder.
 */
#include "terrain-support/SampleWordTransform.h"

#include "terrain-support/LosslessJpegDecoder.h"
#include "tools/isofieldwriter/LosslessJpegEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// The same seed gives the same words on each run, so a failure can be repeated. The cast keeps the
// low 16 bits of each generated number.
std::vector<std::uint16_t> randomWords(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint16_t> words(count);
    for (auto& word : words)
        word = static_cast<std::uint16_t>(random());
    return words;
}

TEST(SampleWordTransform, InverseIsUndoneInPlace)
{
    for (std::size_t count : { 0u, 1u, 2u, 7u, 4096u }) {
        SCOPED_TRACE(count);
        const std::vector<std::uint16_t> plain = randomWords(count, unsigned(count));
        std::vector<std::uint16_t> words = plain;
        sample_word_inverse_transform(words.data(), words.size());
        // An empty buffer cannot change, and a single word might by chance map to itself, so only
        // longer buffers have to differ.
        if (count > 1) {
            EXPECT_NE(words, plain);
        }
        sample_word_transform(words.data(), words.size());
        EXPECT_EQ(words, plain);
    }
}

TEST(SampleWordTransform, KnownStoredWords)
{
    // Stored height cells depend on these exact words: a change of the key
    // stream or the mixing makes every scrambled file unreadable.
    std::vector<std::uint16_t> words = { 0, 0, 0, 0, 1000, 1000, 0xFFFF, 0x8000 };
    sample_word_inverse_transform(words.data(), words.size());
    const std::vector<std::uint16_t> stored = words;
    // The four leading zeros are stored as four different words, so the stored value does not
    // depend on the plain value alone.
    EXPECT_EQ(stored, (std::vector<std::uint16_t> { 0x8543, 0x2110, 0x2FEE, 0x3C51, 0xC93E, 0x1433, 0x1A51, 0x914D }));
    sample_word_transform(words.data(), words.size());
    EXPECT_EQ(words, (std::vector<std::uint16_t> { 0, 0, 0, 0, 1000, 1000, 0xFFFF, 0x8000 }));
}

TEST(SampleWordTransform, EqualHeightsGiveDifferentStoredWords)
{
    std::vector<std::uint16_t> words(64, 1200);
    sample_word_inverse_transform(words.data(), words.size());
    // std::unique drops only neighbouring duplicates, so the words are sorted first. At least 61
    // of the 64 must be distinct, which leaves room for a few chance collisions.
    std::sort(words.begin(), words.end());
    EXPECT_GT(std::unique(words.begin(), words.end()) - words.begin(), 60);
}

TEST(SampleWordTransform, BytesAreLittleEndianWordsAndAnOddByteStays)
{
    const std::vector<std::uint16_t> plain = randomWords(50, 3);
    std::vector<std::uint8_t> bytes;
    for (std::uint16_t word : plain) {
        // Low byte first, so 0x1234 becomes 0x34, 0x12. The extra byte pushed after the loop makes
        // the length 101, which leaves one byte without a partner.
        bytes.push_back(static_cast<std::uint8_t>(word));
        bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    bytes.push_back(0xA7);
    std::vector<std::uint16_t> words = plain;
    sample_word_inverse_transform(words.data(), words.size());
    sample_word_inverse_transform(bytes.data(), bytes.size());
    ASSERT_EQ(bytes.size(), 101u);
    for (std::size_t i = 0; i < words.size(); ++i)
        ASSERT_EQ(bytes[2 * i] | (bytes[2 * i + 1] << 8), words[i]) << i;
    EXPECT_EQ(bytes.back(), 0xA7);

    sample_word_transform(bytes.data(), bytes.size());
    for (std::size_t i = 0; i < plain.size(); ++i)
        ASSERT_EQ(bytes[2 * i] | (bytes[2 * i + 1] << 8), plain[i]) << i;
    EXPECT_EQ(bytes.back(), 0xA7);
}

TEST(SampleWordTransform, ScrambledLosslessStreamDecodesAfterTheTransform)
{
    // The stored form of a lossless height cell: the stream scrambled as bytes.
    const int width = 17;
    // The largest height is 1500 + 16 * 3 + 8 * 7 = 1604, well inside the signed 16-bit range, so
    // the comparison through the int16 output loses nothing.
    const int height = 9;
    std::vector<std::uint16_t> grid(width * height);
    for (int i = 0; i < width * height; ++i)
        grid[i] = static_cast<std::uint16_t>(1500 + (i % width) * 3 + (i / width) * 7);
    std::vector<std::uint8_t> stored = ljpeg::encodeLosslessJpeg(grid, width, height);
    sample_word_inverse_transform(stored.data(), stored.size());

    std::vector<std::int16_t> out(grid.size());
    // The scrambled stream must be reported through the result's ok flag. The decoder reads the
    // same buffer again once it has been transformed back in place.
    EXPECT_FALSE(decodeLosslessJpeg(stored.data(), stored.size(), out.data(), out.size()).ok);
    sample_word_transform(stored.data(), stored.size());
    const LosslessJpegResult result = decodeLosslessJpeg(stored.data(), stored.size(), out.data(), out.size());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(std::vector<std::uint16_t>(out.begin(), out.end()), grid);
}

} // namespace
