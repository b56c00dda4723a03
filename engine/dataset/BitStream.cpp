/*
 * Packs a cell's bytes into the words that the header's readers consume, and moves the read
 * position.
 */
#include "engine/dataset/BitStream.h"

void BitStream::assign(const std::uint8_t* bytes, std::size_t count)
{
    const std::size_t words = (count + 3) / 4;
    m_words.assign(words + 2, 0);
    const std::size_t whole = count / 4;
    for (std::size_t k = 0; k < whole; ++k) {
        const std::uint8_t* b = bytes + 4 * k;
        m_words[k] = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16
            | std::uint32_t(b[3]) << 24;
    }
    // With 6 bytes, bytes 4 and 5 land in bits 0 to 15 of word 1.
    for (std::size_t i = whole * 4; i < count; ++i)
        m_words[whole] |= std::uint32_t(bytes[i]) << (8 * (i - whole * 4));
    m_word = 0;
    m_bit = 0;
    m_bitLength = std::uint64_t(count) * 8;
    m_overrun = false;
}

bool BitStream::seek(std::uint64_t bitPosition)
{
    // The end itself is allowed, so restore() can put back a fully read cursor.
    if (bitPosition > m_bitLength)
        return false;
    m_word = std::size_t(bitPosition / 32);
    m_bit = unsigned(bitPosition % 32);
    return true;
}
